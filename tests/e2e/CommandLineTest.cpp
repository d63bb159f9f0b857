// The command line of fernwick-manager: --help and --version answer and end without a display or a
// session bus, a wrong command line ends with status 2 and says why, a launch without a display that
// answers ends with status 1 and says what to set, and --log starts the run with extended logging on, as
// holding Shift at launch does.
#include "app/AppDelegate.h"
#include "demo/sandbox/DemoSandbox.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/TestEnvironment.h"
#include "tests/e2e/ManagerProcess.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using fwtest::ManagerProcess;

TEST(CommandLine, AnswersOrRefusesWithoutADisplayOrASessionBus)
{
    const QString version = QStringLiteral("Fernwick Manager %1 [%2]\n")
                                .arg(platform::Settings::bundleVersion())
                                .arg(AppDelegate::AboutBuildNumber);
    const QString tryHelp = QStringLiteral("\nTry 'fernwick-manager --help' for more information.\n");
    const struct
    {
        QStringList arguments;
        int status;
        QString output; // what standard output holds
        QString errors; // what standard error holds
        bool exact;     // the streams hold exactly that
    } cases[] = {
        {{QStringLiteral("--version")}, 0, version, QString(), true},
        // Qt's own options are left to Qt.
        {{QStringLiteral("-display"), QStringLiteral(":1"), QStringLiteral("--version")},
         0,
         version,
         QString(),
         true},
        {{QStringLiteral("--help")}, 0, QStringLiteral("--log"), QString(), false},
        {{QStringLiteral("-h")}, 0, QStringLiteral("--version"), QString(), false},
        {{QStringLiteral("--bogus")},
         2,
         QString(),
         QStringLiteral("fernwick-manager: unknown option '--bogus'") + tryHelp,
         true},
        {{QStringLiteral("--log"), QStringLiteral("-x=1")},
         2,
         QString(),
         QStringLiteral("fernwick-manager: unknown option '-x'") + tryHelp,
         true},
        {{QStringLiteral("stray")},
         2,
         QString(),
         QStringLiteral("fernwick-manager: unexpected argument 'stray'") + tryHelp,
         true},
    };

    // A graphical application object would fail without a display, and the one-instance check would
    // need the bus.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        ManagerProcess run(environment, c.arguments);
        ASSERT_TRUE(run.waitForEnd(30000));
        EXPECT_TRUE(run.exitedNormally());
        EXPECT_EQ(run.exitCode(), c.status);
        const QString output = QString::fromLocal8Bit(run.standardOutput());
        const QString errors = QString::fromLocal8Bit(run.standardError());
        if (c.exact) {
            EXPECT_EQ(output, c.output);
            EXPECT_EQ(errors, c.errors);
        } else {
            EXPECT_TRUE(output.contains(c.output)) << output.toStdString();
            EXPECT_TRUE(output.startsWith(QLatin1String("Usage: "))) << output.toStdString();
        }
    }
}

// Without a display that answers, the program says so in one line and ends with status 1 before any
// application object is made (Qt would abort, status 134, with advice to reinstall).
TEST(CommandLine, WithoutADisplayThatAnswersOneLineSaysWhatToSet)
{
    const QString realDisplay = qEnvironmentVariable("DISPLAY");
    const struct
    {
        const char* name;
        QString display;  // DISPLAY; empty: unset
        QString platform; // QT_QPA_PLATFORM; empty: unset
        QStringList arguments;
        QString tried;
    } cases[] = {
        {"a stale DISPLAY", QStringLiteral(":99999"), QString(), {}, QStringLiteral(":99999")},
        {"no DISPLAY", QString(), QString(), {}, QStringLiteral("(unset)")},
        {"-display of Qt's own options",
         realDisplay,
         QStringLiteral("xcb"),
         {QStringLiteral("-display"), QStringLiteral(":99998")},
         QStringLiteral(":99998")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        if (!c.display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), c.display);
        if (!c.platform.isEmpty())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
        ManagerProcess run(environment, c.arguments);
        ASSERT_TRUE(run.waitForEnd(30000));
        EXPECT_TRUE(run.exitedNormally());
        EXPECT_EQ(run.exitCode(), 1);
        EXPECT_EQ(QString::fromLocal8Bit(run.standardError()),
                  QStringLiteral("fernwick-manager: cannot open the display ") + c.tried +
                      QStringLiteral("; set DISPLAY or WAYLAND_DISPLAY\n"));
        EXPECT_TRUE(run.standardOutput().isEmpty());
    }
}

// Extended logging is the preference of that name, stored at launch; while it is on, the log window is
// on screen.
TEST(CommandLine, LogStartsTheRunWithExtendedLoggingOn)
{
    for (const bool log : {true, false}) {
        SCOPED_TRACE(log ? "--log" : "no option");
        QString error;
        const std::unique_ptr<fwdemo::DemoSandbox> sandbox = fwdemo::DemoSandbox::create(
            fwtest::scratchDir(log ? QStringLiteral("log") : QStringLiteral("plain")), &error);
        ASSERT_TRUE(sandbox) << error.toStdString();
        fwtest::PrivateSessionBus bus(fwtest::PrivateSessionBus::Scope::ChildrenOnly);
        ASSERT_TRUE(bus.isRunning());
        ManagerProcess manager(fwtest::managerEnvironment(*sandbox, bus.address()),
                               log ? QStringList{QStringLiteral("--log")} : QStringList{});
        ASSERT_TRUE(manager.waitForRowsShown(30000)) << manager.standardError().constData();

        const QString preferences = sandbox->variables().value(QStringLiteral("XDG_CONFIG_HOME")) +
                                    QStringLiteral("/tandrel/com.tandrel.Fernwick-Manager.plist");
        const QVariant stored =
            platform::UserDefaults(preferences).object(QStringLiteral("FWPrefsUseExtendedLogging"));
        EXPECT_EQ(stored.metaType().id(), QMetaType::Bool);
        EXPECT_EQ(stored.toBool(), log);

        bool logWindowShown = false;
        fwtest::waitUntil(
            [&] {
                for (const fwtest::ManagedWindow& window : fwtest::windowsOf(manager.pid()))
                    logWindowShown = logWindowShown || window.title == QLatin1String("Log");
                return logWindowShown;
            },
            log ? 10000 : 1000);
        EXPECT_EQ(logWindowShown, log);
    }
}

} // namespace
