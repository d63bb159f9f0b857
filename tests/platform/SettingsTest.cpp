// The settings of the build: each one's compiled-in default, its FERNWICK_* override, the settings derived
// from others, and what an empty or unusable override does.
#include "platform/Settings.h"

#include "BuildConfig.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using platform::Settings;

namespace {

// readWith() clears these before each reading. A setting that gets a new variable needs an entry
// here, or a value from the shell that runs the tests would leak into the rows that expect the
// default.
const char* const kVariables[] = {
    "FERNWICK_DOWNLOAD_SERVER",
    "FERNWICK_CATALOGUE_URL",
    "FERNWICK_FEED_URL",
    "FERNWICK_WEB_SITE",
    "FERNWICK_SUPPORT_SITE",
    "FERNWICK_SUPPORT_EMAIL",
    "FERNWICK_APPLICATIONS_DIR",
    "FERNWICK_APPLICATION_PATH",
    "FERNWICK_INSTALLER_TOOL",
    "FERNWICK_PLUGINKIT_TOOL",
    "FERNWICK_SHELL",
    "FERNWICK_AUTHORIZATION",
    "FERNWICK_OS_VERSION",
    "FERNWICK_MEMORY_DOWNLOAD_LIMIT",
    "FERNWICK_MACHINE",
    "FERNWICK_TIME_SCALE",
    "FERNWICK_SANDBOX_ROOT",
    "FERNWICK_SANDBOX_HOME",
};

using Environment = std::vector<std::pair<const char*, QString>>;

// One case of the table: with this environment, this setting answers this value. The label appears
// only in the failure message, so several rows can share it.
struct Row
{
    const char* what;
    // A call to be made later, not a value: the table is built before any row's environment is in
    // place.
    std::function<QVariant()> read;
    Environment environment; // every other FERNWICK_* variable is unset
    QVariant expected;
};

QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

// Gives settings of different return types one signature, so they fit in one table. It calls its
// argument without an object, so it takes free or static functions and lambdas.
template <typename Read>
std::function<QVariant()> reading(Read read)
{
    return [read] { return QVariant::fromValue(read()); };
}

// QVariant::toString() gives an empty string for a list of several entries, so lists are joined
// here; otherwise a failure in the application path would print nothing useful.
std::string show(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList)
        return "[" + value.toStringList().join(QStringLiteral(", ")).toStdString() + "]";
    return value.toString().toStdString();
}

// What a setting answers with exactly the given variables set.
QVariant readWith(const std::function<QVariant()>& read, const Environment& environment)
{
    fwtest::ScopedEnvironment scope;
    // Clearing has to come before setting, since the variables of the row are in this list as
    // well.
    for (const char* variable : kVariables)
        scope.unset(variable);
    for (const auto& [variable, value] : environment)
        scope.set(variable, value);
    // The result is computed before the scope is destroyed, so the setting still sees the
    // variables of the row.
    return read();
}

// Builds the table of cases. Most settings have a row with nothing set, which expects the
// compiled-in value or an empty string, and a row with an override. The default application path
// is absent here because its expected value would need the splitting and expansion done by hand;
// the last test covers it by comparison.
std::vector<Row> rows()
{
    const QString server = QStringLiteral("http://127.0.0.1:8080");
    const QString catalogue = QStringLiteral("/VM_installers/Product+Versions.plist");
    const QString feed = QStringLiteral("/VM_installers/fw_manager_cast_1.xml");
    const QString home = fwtest::homeDir();
    // The limit is configured as text, so it is converted here to the number the setting should
    // return. The rows with unusable overrides expect this same value.
    const qint64 defaultLimit = QByteArray(FW_CFG_MEMORY_DOWNLOAD_LIMIT).toLongLong();

    // These settings appear in several rows below, so their readers are made once and copied into
    // each.
    const auto downloadServer = reading(&Settings::downloadServer);
    const auto catalogueURL = reading(&Settings::catalogueURL);
    const auto feedURL = reading(&Settings::feedURL);
    const auto applicationPath = reading(&Settings::applicationPath);
    const auto memoryLimit = reading(&Settings::memoryDownloadLimit);
    const auto timeScale = reading(&Settings::timeScale);
    const auto sandboxHome = reading(&Settings::sandboxHome);

    // The catalogue and the feed are the server plus a fixed path, so a new server moves both,
    // unless they have a variable of their own; an empty one counts as unset. The application path
    // splits into seven parts, of which the two empty ones go and five remain. Numbers must be
    // valid as a whole and above zero: "12kB" is not read as 12, and 0 or -5 gives the default.
    // The sandbox home is the root plus /home, but its own variable wins, even without a root.
    return {
        {"bundle version", reading(&Settings::bundleVersion), {}, text(FW_CFG_BUNDLE_VERSION)},

        {"download server", downloadServer, {}, text(FW_CFG_DOWNLOAD_SERVER)},
        {"download server", downloadServer, {{"FERNWICK_DOWNLOAD_SERVER", server}}, server},
        {"download server, empty",
         downloadServer,
         {{"FERNWICK_DOWNLOAD_SERVER", QString()}},
         text(FW_CFG_DOWNLOAD_SERVER)},

        {"catalogue", catalogueURL, {}, text(FW_CFG_DOWNLOAD_SERVER) + catalogue},
        {"catalogue on another server",
         catalogueURL,
         {{"FERNWICK_DOWNLOAD_SERVER", server}},
         server + catalogue},
        {"catalogue, empty",
         catalogueURL,
         {{"FERNWICK_DOWNLOAD_SERVER", server}, {"FERNWICK_CATALOGUE_URL", QString()}},
         server + catalogue},
        {"catalogue set",
         catalogueURL,
         {{"FERNWICK_DOWNLOAD_SERVER", server},
          {"FERNWICK_CATALOGUE_URL", QStringLiteral("http://127.0.0.1:9/c")}},
         QStringLiteral("http://127.0.0.1:9/c")},

        {"feed", feedURL, {}, text(FW_CFG_DOWNLOAD_SERVER) + feed},
        {"feed on another server", feedURL, {{"FERNWICK_DOWNLOAD_SERVER", server}}, server + feed},
        {"feed set",
         feedURL,
         {{"FERNWICK_DOWNLOAD_SERVER", server},
          {"FERNWICK_FEED_URL", QStringLiteral("http://127.0.0.1:9/f.xml")}},
         QStringLiteral("http://127.0.0.1:9/f.xml")},

        {"web site", reading(&Settings::webSite), {}, text(FW_CFG_WEB_SITE)},
        {"web site", reading(&Settings::webSite), {{"FERNWICK_WEB_SITE", server}}, server},
        {"support site", reading(&Settings::supportSite), {}, text(FW_CFG_SUPPORT_SITE)},
        {"support site", reading(&Settings::supportSite), {{"FERNWICK_SUPPORT_SITE", server}}, server},
        {"support e-mail", reading(&Settings::supportEmail), {}, text(FW_CFG_SUPPORT_EMAIL)},
        {"support e-mail",
         reading(&Settings::supportEmail),
         {{"FERNWICK_SUPPORT_EMAIL", QStringLiteral("help@127.0.0.1")}},
         QStringLiteral("help@127.0.0.1")},
        {"applications folder", reading(&Settings::applicationsDir), {}, text(FW_CFG_APPLICATIONS_DIR)},
        {"applications folder",
         reading(&Settings::applicationsDir),
         {{"FERNWICK_APPLICATIONS_DIR", QStringLiteral("/srv/Apps")}},
         QStringLiteral("/srv/Apps")},
        {"installer tool", reading(&Settings::installerTool), {}, text(FW_CFG_INSTALLER_TOOL)},
        {"installer tool",
         reading(&Settings::installerTool),
         {{"FERNWICK_INSTALLER_TOOL", QStringLiteral("/srv/installer")}},
         QStringLiteral("/srv/installer")},
        {"plug-in registry tool", reading(&Settings::pluginkitTool), {}, text(FW_CFG_PLUGINKIT_TOOL)},
        {"plug-in registry tool",
         reading(&Settings::pluginkitTool),
         {{"FERNWICK_PLUGINKIT_TOOL", QStringLiteral("/srv/pluginkit")}},
         QStringLiteral("/srv/pluginkit")},
        {"shell", reading(&Settings::shell), {}, text(FW_CFG_SHELL)},
        {"shell",
         reading(&Settings::shell),
         {{"FERNWICK_SHELL", QStringLiteral("/bin/dash")}},
         QStringLiteral("/bin/dash")},
        {"authorization backend", reading(&Settings::authorization), {}, QString()},
        {"authorization backend",
         reading(&Settings::authorization),
         {{"FERNWICK_AUTHORIZATION", QStringLiteral("test-deny")}},
         QStringLiteral("test-deny")},
        {"system version", reading(&Settings::osVersion), {}, QString()},
        {"system version",
         reading(&Settings::osVersion),
         {{"FERNWICK_OS_VERSION", QStringLiteral("13.4")}},
         QStringLiteral("13.4")},
        {"machine", reading(&Settings::machine), {}, QString()},
        {"machine",
         reading(&Settings::machine),
         {{"FERNWICK_MACHINE", QStringLiteral("arm64")}},
         QStringLiteral("arm64")},

        // "~" stands for the home folder only as a whole part or before a slash; empty parts are dropped.
        {"application path",
         applicationPath,
         {{"FERNWICK_APPLICATION_PATH", QStringLiteral("~/Apps:/opt/Apps::~:~other/Apps:/x/~/y:")}},
         QStringList{home + QStringLiteral("/Apps"), QStringLiteral("/opt/Apps"), home,
                     QStringLiteral("~other/Apps"), QStringLiteral("/x/~/y")}},

        {"memory limit", memoryLimit, {}, defaultLimit},
        {"memory limit",
         memoryLimit,
         {{"FERNWICK_MEMORY_DOWNLOAD_LIMIT", QStringLiteral("1024")}},
         qint64(1024)},
        {"memory limit, not a number",
         memoryLimit,
         {{"FERNWICK_MEMORY_DOWNLOAD_LIMIT", QStringLiteral("12kB")}},
         defaultLimit},
        {"memory limit, zero",
         memoryLimit,
         {{"FERNWICK_MEMORY_DOWNLOAD_LIMIT", QStringLiteral("0")}},
         defaultLimit},
        {"memory limit, negative",
         memoryLimit,
         {{"FERNWICK_MEMORY_DOWNLOAD_LIMIT", QStringLiteral("-5")}},
         defaultLimit},

        {"time scale", timeScale, {}, 1.0},
        {"time scale", timeScale, {{"FERNWICK_TIME_SCALE", QStringLiteral("0.05")}}, 0.05},
        {"time scale", timeScale, {{"FERNWICK_TIME_SCALE", QStringLiteral("3")}}, 3.0},
        {"time scale, not a number", timeScale, {{"FERNWICK_TIME_SCALE", QStringLiteral("fast")}}, 1.0},
        {"time scale, zero", timeScale, {{"FERNWICK_TIME_SCALE", QStringLiteral("0")}}, 1.0},
        {"time scale, negative", timeScale, {{"FERNWICK_TIME_SCALE", QStringLiteral("-2")}}, 1.0},

        {"sandbox root", reading(&Settings::sandboxRoot), {}, QString()},
        {"sandbox root",
         reading(&Settings::sandboxRoot),
         {{"FERNWICK_SANDBOX_ROOT", QStringLiteral("/srv/sandbox")}},
         QStringLiteral("/srv/sandbox")},
        {"sandbox home without a root", sandboxHome, {}, QString()},
        {"sandbox home under the root",
         sandboxHome,
         {{"FERNWICK_SANDBOX_ROOT", QStringLiteral("/srv/sandbox")}},
         QStringLiteral("/srv/sandbox/home")},
        {"sandbox home set",
         sandboxHome,
         {{"FERNWICK_SANDBOX_ROOT", QStringLiteral("/srv/sandbox")},
          {"FERNWICK_SANDBOX_HOME", QStringLiteral("/srv/elsewhere")}},
         QStringLiteral("/srv/elsewhere")},
        {"sandbox home set without a root",
         sandboxHome,
         {{"FERNWICK_SANDBOX_HOME", QStringLiteral("/srv/elsewhere")}},
         QStringLiteral("/srv/elsewhere")},
    };
}

} // namespace

// Runs the rows one after the other, each in its own environment, so no row depends on what an
// earlier one has set. A mismatch does not stop the loop, and one run reports all rows that
// differ.
TEST(Settings, DefaultsOverridesAndDerivedSettings)
{
    for (const Row& row : rows()) {
        std::string environment;
        // Serves the failure message only. Labels repeat between rows, so the variables are what
        // tells a default from an override there.
        for (const auto& [variable, value] : row.environment)
            environment += std::string(" ") + variable + "=" + value.toStdString();
        const QVariant actual = readWith(row.read, row.environment);
        // Compared as a plain condition because the values are QVariants; show() then writes both
        // sides in readable form.
        EXPECT_TRUE(actual == row.expected)
            << row.what << " with" << (environment.empty() ? " nothing set" : environment) << ": "
            << show(actual) << " instead of " << show(row.expected);
    }
}

TEST(Settings, TheDefaultApplicationPathReadsLikeTheSameTextSet)
{
    // The compiled-in path goes through the same splitting and "~" expansion as an override.
    const auto read = reading(&Settings::applicationPath);
    // Both sides are turned into string lists, which compares them entry by entry and in order.
    // The first side has no variable set and so takes the built-in text, while the second gets
    // that same text through the environment.
    EXPECT_EQ(readWith(read, {}).toStringList(),
              readWith(read, {{"FERNWICK_APPLICATION_PATH", text(FW_CFG_APPLICATION_PATH)}}).toStringList());
}
