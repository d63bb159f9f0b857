/*
 * Turns dotted version strings into three integers and then into one 64-bit number, so that
 * ordering two versions is a comparison of two integers. compareVersion runs both steps for each
 * string, and the reported system version passes through the same parser. Facts about the machine
 * are asked of platform::Settings first and of the system only when that answer is empty. The
 * installed-version calls hand their arguments on to InstalledVersionDetection unchanged.
 */
#include "catalogue/VMUtils.h"

#include "base/VMLogger.h"
#include "catalogue/InstalledVersionDetection.h"
#include "platform/Paths.h"
#include "platform/PlistValue.h"
#include "platform/Settings.h"

#include <QDir>
#include <QSaveFile>
#include <QStringList>
#include <QSysInfo>
#include <QUuid>

#include <sys/utsname.h>

VMVersionInfo VMUtils::versionInfoFromString(const QString& versionString)
{
    VMVersionInfo info;
    if (versionString.isNull())
        return info;
    qint64* const fields[] = {&info.major, &info.minor, &info.maintenance};
    QStringView rest(versionString);
    for (qint64* field : fields) {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        *field = platform::PlistValue::integerValue(dot < 0 ? rest : rest.first(dot));
        // The fields not reached keep their 0: "12" gives 12, 0, 0.
        if (dot < 0)
            break;
        rest = rest.sliced(dot + 1);
    }
    return info;
}

QString VMUtils::versionStringFromInfo(const VMVersionInfo& info)
{
    if (info.maintenance != 0)
        return QStringLiteral("%1.%2.%3").arg(info.major).arg(info.minor).arg(info.maintenance);
    return QStringLiteral("%1.%2").arg(info.major).arg(info.minor);
}

// 10.15.7 gives 100000 + 1500 + 7 = 101507. Keys follow version order while minor and maintenance
// stay within 0 to 99; beyond that they run into the next component, as 1.0.100 and 1.1 both give
// 10100.
qint64 VMUtils::versionKey(const VMVersionInfo& info)
{
    // Saturated components can overflow the key; unsigned arithmetic wraps without undefined behaviour
    // and the conversion back gives the two's-complement result.
    const quint64 key = quint64(info.major) * 10000u + quint64(info.minor) * 100u + quint64(info.maintenance);
    return qint64(key);
}

// Components count as numbers, not text: "1.10" (11000) is above "1.9" (10900), and "1.2" equals
// "1.2.0".
int VMUtils::compareVersion(const QString& version, const QString& otherVersion)
{
    const qint64 key = versionKey(versionInfoFromString(version));
    const qint64 otherKey = versionKey(versionInfoFromString(otherVersion));
    if (key > otherKey)
        return 1;
    if (key < otherKey)
        return -1;
    return 0;
}

QString VMUtils::checkOSXVersion()
{
    QString reported = platform::Settings::osVersion();
    if (reported.isEmpty())
        reported = QSysInfo::productVersion();
    // Only plain numbers count; "unknown" or an empty answer gives zeros.
    const VMVersionInfo parts = versionInfoFromString(reported);
    // All three components are written even when the last is 0, unlike versionStringFromInfo:
    // "14.1" becomes "14.1.0".
    return QStringLiteral("%1.%2.%3").arg(parts.major).arg(parts.minor).arg(parts.maintenance);
}

// VMVersionItem uses these names as the keys of its default host versions, so changing one here
// changes that map too.
QString VMUtils::stringForHostApp(quint64 hostApp)
{
    FW_OPERATION("+[VMUtils stringForHostApp:]");
    switch (hostApp) {
    case HostAppFinalCutPro:
        return QStringLiteral("FCP X");
    case HostAppMotion:
        return QStringLiteral("Motion");
    default:
        FW_LOG_STATUS(QStringLiteral("Host App not recognized"), qint64(hostApp));
        return QString();
    }
}

bool VMUtils::isArm64()
{
    QString machine = platform::Settings::machine();
    if (machine.isEmpty()) {
        struct utsname name = {};
        // When uname fails the name stays empty, and the answer is false.
        if (uname(&name) == 0)
            machine = QString::fromLocal8Bit(name.machine);
    }
    // Apple silicon says "arm64"; Linux calls the same 64-bit ARM machines "aarch64".
    return machine.contains(QLatin1String("arm64")) || machine.contains(QLatin1String("aarch64"));
}

QDateTime VMUtils::currentDate()
{
    return QDateTime::currentDateTime();
}

QString VMUtils::tempFilePathWithData(const std::optional<QByteArray>& data, const QString& extension)
{
    // Only absent data is refused; a present but empty byte array still produces an empty file.
    if (!data)
        return QString();
    const QString folder = platform::Paths::temporaryDirectory();
    if (folder.isEmpty())
        return QString();
    QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    const QString path = QDir(folder).filePath(name);
    // Written beside and renamed into place, so that whatever stood at the path is replaced rather than
    // written through.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // A short write returns before commit, and QSaveFile then discards its temporary file, so no
    // partial file appears at the path.
    if (file.write(*data) != data->size() || !file.commit())
        return QString();
    return path;
}

QString VMUtils::checkInstalledBundleVersion(const QString& bundleIdentifier)
{
    return InstalledVersionDetection::checkInstalledBundleVersion(bundleIdentifier);
}

bool VMUtils::checkInstallDirectory(const QString& path)
{
    return InstalledVersionDetection::checkInstallDirectory(path);
}

QString VMUtils::xpcPathForBundleIdentifier(const QString& bundleIdentifier)
{
    return InstalledVersionDetection::xpcPathForBundleIdentifier(bundleIdentifier);
}

QString VMUtils::pathToWrapperAppForBundleIdentifier(const QString& bundleIdentifier)
{
    return InstalledVersionDetection::pathToWrapperApp(bundleIdentifier);
}

void VMUtils::launchWrapperApp(const QVariantMap& options)
{
    InstalledVersionDetection::launchWrapperApp(options);
}
