#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The settings of the build. Each answers its FERNWICK_* environment variable when set, else the default
// compiled in by CMake. Nothing is cached, so that tests can change a setting between two calls.
class Settings
{
public:
    static QString bundleVersion();
    static QString downloadServer();      // FERNWICK_DOWNLOAD_SERVER
    static QString catalogueURL();        // FERNWICK_CATALOGUE_URL
    static QString feedURL();             // FERNWICK_FEED_URL
    static QString uninstallersURL();     // FERNWICK_UNINSTALLERS_URL, the remove-all tool's scripts
    static QString webSite();             // FERNWICK_WEB_SITE
    static QString supportSite();         // FERNWICK_SUPPORT_SITE
    static QString supportEmail();        // FERNWICK_SUPPORT_EMAIL
    static QString applicationsDir();     // FERNWICK_APPLICATIONS_DIR
    static QStringList applicationPath(); // FERNWICK_APPLICATION_PATH, "~" expanded
    // More folders where stray copies of the vendor's applications are looked for, besides the
    // application folders, the Trash and the volume roots: FERNWICK_EXPENDABLE_SEARCH_PATH, "~" expanded.
    static QStringList expendableSearchPath();
    static QStringList volumeRoots();    // FERNWICK_VOLUME_ROOTS: where other volumes are mounted
    static QString installerTool();      // FERNWICK_INSTALLER_TOOL
    static QString pluginkitTool();      // FERNWICK_PLUGINKIT_TOOL
    static QString shell();              // FERNWICK_SHELL
    static QString authorization();      // FERNWICK_AUTHORIZATION ("" means the default backend)
    static qint64 memoryDownloadLimit(); // FERNWICK_MEMORY_DOWNLOAD_LIMIT, bytes
    // FERNWICK_COMMAND_PAYLOAD_LIMIT: the longest command-channel payload read, in Base64 characters
    static qint64 commandPayloadLimit();
    // FERNWICK_IDLE_TIMEOUT_MS: how long a download may go without data before it fails, 10000 by default
    static qint64 idleTimeoutMs();
    static QString osVersion();   // FERNWICK_OS_VERSION ("" means the running system's)
    static QString machine();     // FERNWICK_MACHINE ("" means uname's)
    static double timeScale();    // FERNWICK_TIME_SCALE, 1 when unset or invalid
    static QString sandboxRoot(); // FERNWICK_SANDBOX_ROOT
    static QString sandboxHome(); // FERNWICK_SANDBOX_HOME, else <sandbox root>/home

    // The value of an environment variable, or the fallback when it is unset or empty.
    static QString value(const char* variable, const QString& fallback);
    // A colon list of folders of the variable (or the fallback), each "~" at the front expanded.
    static QStringList folderList(const char* variable, const QString& fallback);
};

} // namespace platform
