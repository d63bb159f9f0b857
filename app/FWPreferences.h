#pragma once

#include <QString>
#include <QVariant>

// The user's settings, kept in the per-user defaults, with their built-in defaults; every write is
// announced with an in-process notification named after the key (delivered before the write returns).
// The preferences window (FWPreferencesWindow) mirrors three of the keys. Main thread, except
// usesExtendedLoggingNow.
class FWPreferences
{
public:
    static FWPreferences* sharedPreferences();

    // An invalid QVariant is "none".
    QVariant propertyForKey(const QString& key) const;
    static QVariant initialDefaultValueForKey(const QString& key);
    // Stores the value (none removes it, so that the built-in default applies again) and posts the
    // notification named after the key with the value as its object, also when nothing changed.
    void setDefaultProperty(const QVariant& value, const QString& key);

    void useExtendedLogging(bool on);
    bool usesExtendedLogging() const;
    // The extended-logging test for call sites on any thread; reads the defaults at the moment of the call.
    static bool usesExtendedLoggingNow();

    static const QString ShowIconInMenubarKey;        // "FWPrefsShowIconInMenubar"
    static const QString AutoLaunchKey;               // "FWPrefsAutoLaunch"
    static const QString UseExtendedLoggingKey;       // "FWPrefsUseExtendedLogging"
    static const QString ShowDiscontinuedProductsKey; // "showDiscontinuedProducts"
    static const QString LicenseAgreementURLKey;      // "FWLicenseAgreementURL"

    // The integer value of a stored setting: numbers and Booleans as numbers (YES is 1), strings by their
    // leading digits, anything else 0.
    static qint64 integerValue(const QVariant& value);

private:
    FWPreferences() = default;
    static QVariant storedValue(const QString& key);
};
