#pragma once

#include <QString>
#include <QVariant>

namespace platform {
class UserDefaults;
}

// The user's settings, kept in the per-user defaults, with their built-in defaults; every write is
// announced with an in-process notification named after the key (delivered before the write returns).
// The preferences window (FWPreferencesWindow) mirrors three of the keys. Main thread, except
// usesExtendedLoggingNow. A preferences file that holds no dictionary is moved aside by the store, logged
// once as an error, and the defaults apply. A file that cannot be read is logged once as an error with its
// cause, and the defaults apply; a write that does not reach the file (that one, or any other failure) is
// logged once with its cause and its value is kept for the rest of the run.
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

    // The integer value of a stored setting, by the number rule (PlistValue::numberIntegerValue): a Boolean
    // is a number (YES is 1, NO 0), integers as they are, reals truncated, strings by their leading digits,
    // anything else 0. The checkboxes follow it. Unlike a catalogue's integer field, where a Boolean reads
    // as 0.
    static qint64 integerValue(const QVariant& value);

private:
    FWPreferences() = default;
    // The application's defaults store, after logging what it did with a corrupt file and what it could
    // not read or write (FW_LOG_ERROR, one line per event).
    static platform::UserDefaults& userDefaults();
    static void reportStoreProblems(platform::UserDefaults& defaults);
    static QVariant storedValue(const QString& key);
};
