/*
 * Answers the program's settings by looking first at an environment variable and then at a default
 * fixed at build time or written here. Text settings go through value(), folder lists through
 * folderList() on top of it, and the numeric limits through positiveNumber(), which turns unusable
 * text into 0 so that the next fallback is tried. No state is kept, so every call reads the
 * environment again. bundleVersion() alone consults no variable.
 */
#include "platform/Settings.h"

#include "BuildConfig.h"

#include <QDir>

namespace platform {

QString Settings::value(const char* variable, const QString& fallback)
{
    // An unset variable and one set to nothing both give an empty string here, so an override
    // cannot blank out a setting that has a default.
    const QString v = qEnvironmentVariable(variable);
    return v.isEmpty() ? fallback : v;
}

QString Settings::bundleVersion()
{
    return QStringLiteral(FW_CFG_BUNDLE_VERSION);
}

QString Settings::downloadServer()
{
    return value("FERNWICK_DOWNLOAD_SERVER", QStringLiteral(FW_CFG_DOWNLOAD_SERVER));
}

QString Settings::catalogueURL()
{
    // The override replaces the whole address, while a changed download server moves only the
    // default built from it.
    return value("FERNWICK_CATALOGUE_URL",
                 downloadServer() + QStringLiteral("/VM_installers/Product+Versions.plist"));
}

QString Settings::feedURL()
{
    return value("FERNWICK_FEED_URL",
                 downloadServer() + QStringLiteral("/VM_installers/fw_manager_cast_1.xml"));
}

QString Settings::uninstallersURL()
{
    return value("FERNWICK_UNINSTALLERS_URL",
                 downloadServer() + QStringLiteral("/VM_installers/uninstallers"));
}

QString Settings::webSite()
{
    return value("FERNWICK_WEB_SITE", QStringLiteral(FW_CFG_WEB_SITE));
}

QString Settings::supportSite()
{
    return value("FERNWICK_SUPPORT_SITE", QStringLiteral(FW_CFG_SUPPORT_SITE));
}

QString Settings::supportEmail()
{
    return value("FERNWICK_SUPPORT_EMAIL", QStringLiteral(FW_CFG_SUPPORT_EMAIL));
}

QString Settings::applicationsDir()
{
    return value("FERNWICK_APPLICATIONS_DIR", QStringLiteral(FW_CFG_APPLICATIONS_DIR));
}

// Empty entries are dropped, so with the home folder /Users/x, "~/Apps::/opt" gives
// "/Users/x/Apps" and "/opt". A value of just ":" is not empty, so it gives an empty list rather
// than the fallback.
QStringList Settings::folderList(const char* variable, const QString& fallback)
{
    QStringList result;
    const QStringList parts = value(variable, fallback).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (QString part : parts) {
        // Only a "~" that is the whole entry or stands before a slash is expanded; "~name/Apps"
        // stays as written.
        if (part == QLatin1String("~") || part.startsWith(QLatin1String("~/")))
            part.replace(0, 1, QDir::homePath());
        result.append(part);
    }
    return result;
}

QStringList Settings::applicationPath()
{
    return folderList("FERNWICK_APPLICATION_PATH", QStringLiteral(FW_CFG_APPLICATION_PATH));
}

QStringList Settings::expendableSearchPath()
{
    return folderList("FERNWICK_EXPENDABLE_SEARCH_PATH", QStringLiteral(FW_CFG_EXPENDABLE_SEARCH_PATH));
}

QStringList Settings::volumeRoots()
{
    return folderList("FERNWICK_VOLUME_ROOTS", QStringLiteral(FW_CFG_VOLUME_ROOTS));
}

QString Settings::installerTool()
{
    return value("FERNWICK_INSTALLER_TOOL", QStringLiteral(FW_CFG_INSTALLER_TOOL));
}

QString Settings::pluginkitTool()
{
    return value("FERNWICK_PLUGINKIT_TOOL", QStringLiteral(FW_CFG_PLUGINKIT_TOOL));
}

QString Settings::shell()
{
    return value("FERNWICK_SHELL", QStringLiteral(FW_CFG_SHELL));
}

QString Settings::authorization()
{
    return value("FERNWICK_AUTHORIZATION", QString());
}

namespace {

// Zero means unusable: text such as "64M", a number too large for 64 bits, zero and negatives all
// end there.
qint64 positiveNumber(const QString& text)
{
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok && number > 0 ? number : qint64(0);
}

} // namespace

qint64 Settings::memoryDownloadLimit()
{
    // An unusable override falls back to the build's limit, and only an unusable build setting to 256 MiB.
    if (const qint64 limit = positiveNumber(value("FERNWICK_MEMORY_DOWNLOAD_LIMIT", QString())))
        return limit;
    // The build setting must be a string literal, as it is parsed like the override.
    if (const qint64 limit = positiveNumber(QStringLiteral(FW_CFG_MEMORY_DOWNLOAD_LIMIT)))
        return limit;
    return qint64(256) * 1024 * 1024;
}

qint64 Settings::commandPayloadLimit()
{
    if (const qint64 limit = positiveNumber(value("FERNWICK_COMMAND_PAYLOAD_LIMIT", QString())))
        return limit;
    return qint64(1024) * 1024;
}

qint64 Settings::idleTimeoutMs()
{
    // Zero counts as unusable, so it selects the 10 seconds below instead of turning the timeout
    // off.
    if (const qint64 timeout = positiveNumber(value("FERNWICK_IDLE_TIMEOUT_MS", QString())))
        return timeout;
    return 10000;
}

QString Settings::osVersion()
{
    return value("FERNWICK_OS_VERSION", QString());
}

QString Settings::machine()
{
    return value("FERNWICK_MACHINE", QString());
}

double Settings::timeScale()
{
    bool ok = false;
    const double scale = value("FERNWICK_TIME_SCALE", QStringLiteral("1")).toDouble(&ok);
    // The comparison is also false for "nan", which therefore gives 1.0.
    return ok && scale > 0 ? scale : 1.0;
}

QString Settings::sandboxRoot()
{
    return value("FERNWICK_SANDBOX_ROOT", QString());
}

QString Settings::sandboxHome()
{
    const QString root = sandboxRoot();
    // Without the check, an empty root would yield "/home", a real path outside any sandbox.
    return value("FERNWICK_SANDBOX_HOME", root.isEmpty() ? QString() : root + QStringLiteral("/home"));
}

} // namespace platform
