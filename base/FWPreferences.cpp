/*
 * Reads and writes the user's settings through the one standard defaults store. A built-in default
 * is not stored: it is put in at read time when the store has no value. Each access gets the store
 * through userDefaults(), which first takes and logs the file problems that the store has
 * collected; a write does so once more afterwards, to report its own failure at once. The
 * notification comes last, when the store has been given the new value.
 */
#include "base/FWPreferences.h"

#include "base/VMLogger.h"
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
    reportStoreProblems(defaults);
    return defaults;
}

// The store cannot log: what it did with an unusable file, and what it could not read or write, is reported
// here, once per event, at the next use of the settings.
void FWPreferences::reportStoreProblems(platform::UserDefaults& defaults)
{
    // Nothing here may use FW_LOG_EXTENDED: it reads a preference, and that read comes back
    // through userDefaults() into this function. FW_LOG_ERROR reads no setting.
    FW_OPERATION("+[FWPreferences reportStoreProblems:]");
    for (const platform::UserDefaults::CorruptFile& corrupt : defaults.takeCorruptFiles()) {
        // One arg() call with several texts fills the places in a single pass, so a "%1" inside a
        // path or a reason stays as it is; chained calls would replace it.
        const QString message =
            corrupt.movedTo.isEmpty()
                ? QStringLiteral("The preferences file %1 is not usable (%2) and could not be moved aside "
                                 "(%3); the defaults apply")
                      .arg(corrupt.filePath, corrupt.reason, corrupt.moveError)
                : QStringLiteral("The preferences file %1 is not usable (%2); it was moved to %3 and the "
                                 "defaults apply")
                      .arg(corrupt.filePath, corrupt.reason, corrupt.movedTo);
        FW_LOG_ERROR(message);
    }
    for (const platform::UserDefaults::FileFailure& failure : defaults.takeFileFailures()) {
        const QString message =
            failure.operation == platform::UserDefaults::FileFailure::Operation::Read
                ? QStringLiteral("The preferences file %1 could not be read (%2); the defaults apply and "
                                 "settings are kept only until the application quits: remove it or make it "
                                 "a readable file to keep them")
                      .arg(failure.filePath, failure.reason)
                : QStringLiteral("Couldn't save the preferences file %1 (%2); settings changed now are kept "
                                 "only until the application quits")
                      .arg(failure.filePath, failure.reason);
        FW_LOG_ERROR(message);
    }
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
    // The remaining keys have no built-in default: unset, they read as none.
    return QVariant();
}

QVariant FWPreferences::propertyForKey(const QString& key) const
{
    if (key.isNull())
        return QVariant();
    // Validity decides, not truth: a stored false for AutoLaunchKey is valid and wins over the
    // built-in true.
    const QVariant stored = storedValue(key);
    return stored.isValid() ? stored : initialDefaultValueForKey(key);
}

qint64 FWPreferences::integerValue(const QVariant& value)
{
    return platform::PlistValue::numberIntegerValue(value);
}

void FWPreferences::setDefaultProperty(const QVariant& value, const QString& key)
{
    if (key.isNull())
        return;
    platform::UserDefaults& defaults = userDefaults();
    defaults.setObject(key, value);
    // A write that did not reach the file keeps the value for this run (the store holds it in memory):
    // a licence agreed to is not asked again before the application quits.
    reportStoreProblems(defaults);
    // The value goes out as given: after a removal the notification carries an invalid QVariant,
    // not the built-in default that applies again. An observer that needs the value in force asks
    // propertyForKey().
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
    // Needs no shared object, which suits FW_LOG_EXTENDED. Pending store problems may thus be
    // logged off the main thread; VMLogger hands those entries over.
    const QVariant stored = storedValue(UseExtendedLoggingKey);
    return platform::PlistValue::truthValue(
        stored.isValid() ? stored : initialDefaultValueForKey(UseExtendedLoggingKey));
}
