#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCheckBox>
#include <QWidget>

// The user's settings, kept in the per-user defaults, with their built-in defaults; every write is
// announced with an in-process notification named after the key. Also owns the small preferences window.
class FWPreferences : public QObject
{
    Q_OBJECT
public:
    static FWPreferences* sharedPreferences();

    // An invalid QVariant is "none".
    QVariant propertyForKey(const QString& key) const;
    static QVariant initialDefaultValueForKey(const QString& key);
    void setDefaultProperty(const QVariant& value, const QString& key);

    void useExtendedLogging(bool on);
    bool usesExtendedLogging() const;
    // The extended-logging test for call sites on any thread; reads the defaults at the moment of the call.
    static bool usesExtendedLoggingNow();

    void show();
    void hide();

    void showIconInMenuBarButtonAction(QCheckBox* sender);
    void autoLaunchButtonAction(QCheckBox* sender);
    void useExtendedLoggingButtonAction(QCheckBox* sender);
    void windowWillClose();

    QWidget* window() const { return m_window; }
    QCheckBox* showIconInMenuBarButton() const { return m_showIconInMenuBarButton; }
    QCheckBox* autoLaunchButton() const { return m_autoLaunchButton; }
    QCheckBox* useExtendedLoggingButton() const { return m_useExtendedLoggingButton; }

    static const QString ShowIconInMenubarKey;        // "FWPrefsShowIconInMenubar"
    static const QString AutoLaunchKey;               // "FWPrefsAutoLaunch"
    static const QString UseExtendedLoggingKey;       // "FWPrefsUseExtendedLogging"
    static const QString ShowDiscontinuedProductsKey; // "showDiscontinuedProducts"
    static const QString LicenseAgreementURLKey;      // "FWLicenseAgreementURL"

    // The integer value of a stored setting, as the original reads numbers and Booleans alike.
    static qint64 integerValue(const QVariant& value);

private:
    FWPreferences();
    static QVariant storedValue(const QString& key);

    QPointer<QWidget> m_window;
    QPointer<QCheckBox> m_showIconInMenuBarButton;
    QPointer<QCheckBox> m_autoLaunchButton;
    QPointer<QCheckBox> m_useExtendedLoggingButton;
};
