/*
 * Reads the user's settings from the platform store and falls back to a built-in value when
 * nothing is stored; writes go to the same store and are then announced. Reads and writes alike
 * fetch the store through userDefaults(), so the report on unusable files comes out whichever of
 * them runs first. No value is cached in the class: each read asks the store again, and a change
 * therefore shows at the next call.
 */
#include "app/FWPreferences.h"

#include "app/VMLogger.h"
#include "platform/NotificationCenter.h"
#include "platform/PlistValue.h"
#include "platform/UserDefaults.h"

const QString FWPreferences::ShowIconInMenubarKey = QStringLiteral("FWPrefsShowIconInMenubar");
const QString FWPreferences::AutoLaunchKey = QStringLiteral("FWPrefsAutoLaunch");
const QString FWPreferences::UseExtendedLoggingKey = QStringLiteral("FWPrefsUseExtendedLogging");
const QString FWPreferences::ShowDiscontinuedProductsKey = QStringLiteral("showDiscontinuedProducts");
const QString FWPreferences::LicenseAgreementURLKey = QStringLiteral("FWLicenseAgreementURL");

FWPreferences* FWPreferences::sharedPreferences()
{
    static FWPreferences* preferences = new FWPreferences; // lives to the end of the process
    return preferences;
}

platform::UserDefaults& FWPreferences::userDefaults()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The store cannot log: what it did with an unusable file is reported here, once per file, at the
    // first use of the settings after it was read.
    for (const platform::UserDefaults::CorruptFile& corrupt : defaults.takeCorruptFiles()) {
        const QString message =
            corrupt.movedTo.isEmpty()
                ? QStringLiteral("The preferences file %1 is not usable (%2) and could not be moved aside "
                                 "(%3); the defaults apply")
                      .arg(corrupt.filePath, corrupt.reason, corrupt.moveError)
                : QStringLiteral("The preferences file %1 is not usable (%2); it was moved to %3 and the "
                                 "defaults apply")
                      .arg(corrupt.filePath, corrupt.reason, corrupt.movedTo);
        FW_LOG_ERROR(message, "+[FWPreferences userDefaults]");
    }
    return defaults;
}

QVariant FWPreferences::storedValue(const QString& key)
{
    return userDefaults().object(key);
}

QVariant FWPreferences::initialDefaultValueForKey(const QString& key)
{
    if (key == ShowIconInMenubarKey)
        return QVariant(false);
    if (key == AutoLaunchKey)
        return QVariant(true);
    if (key == UseExtendedLoggingKey)
        return QVariant(false);
    // Keys without a built-in default, such as ShowDiscontinuedProductsKey, give "none", so a
    // caller has to cope with an invalid value.
    return QVariant();
}

QVariant FWPreferences::propertyForKey(const QString& key) const
{
    if (key.isNull())
        return QVariant();
    const QVariant stored = storedValue(key);
    // Validity decides, not truth: AutoLaunchKey stored as false stays false although its built-in
    // default is true.
    return stored.isValid() ? stored : initialDefaultValueForKey(key);
}

qint64 FWPreferences::integerValue(const QVariant& value)
{
    return platform::PlistValue::numberIntegerValue(value);
}

void FWPreferences::setDefaultProperty(const QVariant& value, const QString& key)
{
    // A null key is neither stored nor announced; an empty but non-null one passes this test.
    if (key.isNull())
        return;
    // Stored before it is announced, so an observer that reads the key back during delivery finds
    // the new value.
    userDefaults().setObject(key, value);
    platform::NotificationCenter::defaultCenter().post(key, value);
}

void FWPreferences::useExtendedLogging(bool on)
{
    setDefaultProperty(QVariant(on), UseExtendedLoggingKey);
}

bool FWPreferences::usesExtendedLogging() const
{
    return usesExtendedLoggingNow();
}

bool FWPreferences::usesExtendedLoggingNow()
{
    // The same stored-or-default choice as in propertyForKey, made here without the shared object
    // because the method is static.
    const QVariant stored = storedValue(UseExtendedLoggingKey);
    return platform::PlistValue::truthValue(
        stored.isValid() ? stored : initialDefaultValueForKey(UseExtendedLoggingKey));
}
