// The one launch of a wrapper application after an install: found through the wrapper identifier,
// started with its two arguments, reported in the log, and asked to quit after its start. And the
// registration before it, whose tool may fail to start.
#include "catalogue/InstalledVersionDetection.h"
#include "tests/common/PluginFixtures.h"
#include "tests/common/TestEnvironment.h"

#include "base/FWPreferences.h"
#include "platform/ApplicationLauncher.h"
#include "platform/MainThread.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using Detection = InstalledVersionDetection;

// The launch writes its log lines and runs its wrappers in the background, so the tests here poll
// for lines and records and don't look right after a call. Each wrapper is a shell script in the
// test's own folders whose record file shows what it was given and how it ended.
class DetectionLaunchTest : public ::testing::Test
{
protected:
    // The lines about a found, missing or failed wrapper are awaited by these tests, so logging is
    // on by default. The preference is shared by the whole process, and a test that turns it off
    // need not restore it, since this runs before the next one.
    void SetUp() override { FWPreferences::sharedPreferences()->useExtendedLogging(true); }

    // A wrapper application whose executable records its arguments and its working folder, one a line,
    // then waits to be asked to quit and records that too.
    static QString makeWrapper(const QString& name, const QString& applicationIdentifier,
                               const QString& record)
    {
        const QByteArray file = record.toUtf8();
        // The trap is set before anything is recorded, so a request to quit is caught as soon as
        // the first line exists. The sleep runs in the background because a shell handles a
        // trapped signal only after a foreground command ends, while `wait` is interrupted at
        // once. Without a signal the script ends by itself after 30 seconds and writes no
        // "terminated" line.
        const QByteArray script = "#!/bin/sh\n"
                                  "trap 'echo terminated >> \"" +
                                  file +
                                  "\"; exit 0' TERM\n"
                                  "for a in \"$@\"; do echo \"$a\" >> \"" +
                                  file +
                                  "\"; done\n"
                                  "echo \"cwd $(pwd)\" >> \"" +
                                  file +
                                  "\"\n"
                                  "sleep 30 &\n"
                                  "wait $!\n";
        // The bundle goes into the vendor folder, where the launch looks for an application with
        // the derived identifier. The returned path lets a test damage the bundle afterwards.
        return fwtest::makeApplication(fwtest::vendorFolder(), name, applicationIdentifier,
                                       QStringLiteral("1.0"), script);
    }

    // Empty parts are dropped, so the newline after the last record doesn't count as a line and
    // the sizes compared below are true line counts.
    static QStringList recorded(const QString& record)
    {
        return QString::fromUtf8(fwtest::readFile(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST_F(DetectionLaunchTest, WrapperIsStartedWithItsArgumentsAndAskedToQuitAfterItsStartWhateverTheLogging)
{
    const QString scratch = fwtest::scratchDir(QStringLiteral("launch"));
    const QString logged = scratch + QStringLiteral("/logged");
    const QString quiet = scratch + QStringLiteral("/quiet");
    // The two names cover both ways to a wrapper identifier: "Pellora.pluginkit" becomes
    // "Pellora.app", and "OrbitXPC" becomes "Orbit". Separate record files keep their lines from
    // mixing.
    makeWrapper(QStringLiteral("Pellora"), QStringLiteral("com.tandrel.FxPlug.Pellora.app"), logged);
    makeWrapper(QStringLiteral("Orbit"), QStringLiteral("com.tandrel.FxPlug.Orbit"), quiet);
    const QStringList started{QStringLiteral("DontShowLaunchWindow"), QStringLiteral("DontShowWindow"),
                              QStringLiteral("cwd /")};

    Detection::launchWrapperApp(
        {{QStringLiteral("optionBundleIdentifier"), QStringLiteral("com.tandrel.FxPlug.Pellora.pluginkit")}});
    // Three lines are the two arguments and the working folder. The folder is written last, so the
    // comparison that follows sees a finished start.
    ASSERT_TRUE(fwtest::waitUntil([&] { return recorded(logged).size() >= 3; }, 10000));
    EXPECT_EQ(recorded(logged), started);
    // The log names the plug-in identifier that was passed in, not the wrapper identifier derived
    // from it.
    EXPECT_TRUE(fwtest::waitUntil([&] {
        return fwtest::logContains(
            QStringLiteral("'Launched application: 'com.tandrel.FxPlug.Pellora.pluginkit' "
                           "successfully' in +[VMUtils launchWrapperApp:] line"));
    }));

    FWPreferences::sharedPreferences()->useExtendedLogging(false);
    // Taken only after the first launch's success line has been seen. Counted earlier, that line
    // could arrive late and upset the comparison at the end.
    const int linesBefore = int(fwtest::loggedLines().size());
    Detection::launchWrapperApp(
        {{QStringLiteral("optionBundleIdentifier"), QStringLiteral("com.tandrel.FxPlug.OrbitXPC")}});
    ASSERT_TRUE(fwtest::waitUntil([&] { return recorded(quiet).size() >= 3; }, 10000));
    EXPECT_EQ(recorded(quiet), started);

    // Not asked to quit at once: each wrapper gets its time to start.
    fwtest::expectNothingFor(1000);
    EXPECT_EQ(recorded(quiet).size(), 3);
    // A fourth line appears only when the trap has run. The 20 second limit stays below the
    // script's 30 second sleep.
    ASSERT_TRUE(fwtest::waitUntil([&] { return recorded(logged).size() >= 4 && recorded(quiet).size() >= 4; },
                                  20000));
    EXPECT_EQ(recorded(logged).value(3), QStringLiteral("terminated"));
    EXPECT_EQ(recorded(quiet).value(3), QStringLiteral("terminated"));
    // With logging off, neither the second launch nor the quitting of the two wrappers adds a
    // line.
    EXPECT_EQ(fwtest::loggedLines().size(), linesBefore);
}

TEST_F(DetectionLaunchTest, MissingOrBrokenWrapperIsLoggedAsAnError)
{
    Detection::launchWrapperApp(
        {{QStringLiteral("optionBundleIdentifier"), QStringLiteral("com.tandrel.FxPlug.Nowhere")}});
    EXPECT_TRUE(fwtest::waitUntil([&] {
        return fwtest::logContains(QStringLiteral(
            "'Wrapper app not found: 'com.tandrel.FxPlug.Nowhere'' in +[VMUtils launchWrapperApp:] line"));
    }));
    // Without the option there is no identifier at all, and the log shows it as "(null)".
    Detection::launchWrapperApp({});
    EXPECT_TRUE(fwtest::waitUntil([&] {
        return fwtest::logContains(
            QStringLiteral("'Wrapper app not found: '(null)'' in +[VMUtils launchWrapperApp:]"));
    }));

    // The bundle names an executable that is not there.
    const QString application =
        makeWrapper(QStringLiteral("Pellora"), QStringLiteral("com.tandrel.FxPlug.Broken"),
                    fwtest::scratchDir(QStringLiteral("launch")) + QStringLiteral("/record"));
    // Only the executable goes. The Info.plist still carries the identifier, so the wrapper is
    // found and the failure comes from opening it, not from the search.
    QFile::remove(application + QStringLiteral("/Contents/MacOS/Pellora"));
    Detection::launchWrapperApp(
        {{QStringLiteral("optionBundleIdentifier"), QStringLiteral("com.tandrel.FxPlug.BrokenXPC")}});
    // The quotes and the apostrophe around the application name are typographic ones, written as
    // escapes; the plain characters would not match.
    EXPECT_TRUE(fwtest::waitUntil([&] {
        return fwtest::logContains(QStringLiteral(
            "'Failed to launch application: com.tandrel.FxPlug.BrokenXPC, The application "
            "\u201cPellora.app\u201d can\u2019t be opened.' in +[VMUtils launchWrapperApp:] line"));
    }));

    // An executable name that would lead out of the bundle is not run.
    const QString outside = fwtest::scratchDir(QStringLiteral("outside")) + QStringLiteral("/ran");
    const QString escaping =
        fwtest::makeApplication(fwtest::vendorFolder(), QStringLiteral("Escape"),
                                QStringLiteral("com.tandrel.FxPlug.Escape"), QStringLiteral("1.0"));
    // From Contents/MacOS the name "../../evil" leads to this script at the top of the bundle. If
    // it ran, it would create the `outside` file, which is the proof looked for at the end.
    fwtest::writeFile(escaping + QStringLiteral("/evil"), "#!/bin/sh\ntouch '" + outside.toUtf8() + "'\n");
    // Made executable, so a missing permission can't be the reason why it doesn't run.
    QFile::setPermissions(escaping + QStringLiteral("/evil"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    fwtest::writeInfoPlist(
        escaping + QStringLiteral("/Contents"),
        {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.tandrel.FxPlug.Escape")},
         {QStringLiteral("CFBundleExecutable"), QStringLiteral("../../evil")}});
    Detection::launchWrapperApp(
        {{QStringLiteral("optionBundleIdentifier"), QStringLiteral("com.tandrel.FxPlug.EscapeXPC")}});
    // Only the start of the line is compared; the wording of the reason is left open. Waiting for
    // it also means that the launch has been decided before the file is looked for.
    EXPECT_TRUE(fwtest::waitUntil([&] {
        return fwtest::logContains(
            QStringLiteral("'Failed to launch application: com.tandrel.FxPlug.EscapeXPC, "));
    }));
    EXPECT_FALSE(QFile::exists(outside));
}

TEST_F(DetectionLaunchTest, APluginkitThatCannotStartIsLoggedWhateverTheLogging)
{
    // A tool that can't start is reported even with extended logging off, unlike the lines about a
    // wrapper launch.
    FWPreferences::sharedPreferences()->useExtendedLogging(false);
    const QString scratch = fwtest::scratchDir(QStringLiteral("pluginkit"));
    const QString plain = scratch + QStringLiteral("/not-executable");
    ASSERT_TRUE(fwtest::writeFile(plain, "#!/bin/sh\nexit 0\n"));
    // Each reason is the system's own text for the failed start: one path doesn't exist, the other
    // is a file without permission to execute.
    const struct
    {
        QString tool;
        QString reason;
    } cases[] = {
        {scratch + QStringLiteral("/missing"), QStringLiteral("No such file or directory")},
        {plain, QStringLiteral("Permission denied")},
    };
    // `qgetenv` gives a null array for an unset variable and an empty one for a variable set to
    // nothing. The restore at the end uses that difference, so that later tests find the
    // environment as it was.
    const QByteArray previous = qgetenv("FERNWICK_PLUGINKIT_TOOL");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool.toStdString());
        qputenv("FERNWICK_PLUGINKIT_TOOL", c.tool.toUtf8());
        // The bundle path need not exist, as the tool that would read it never runs.
        EXPECT_FALSE(Detection::registerPluginkitBundle(QStringLiteral("/plug/In.pluginkit")));
        const QString line =
            QStringLiteral("'Couldn't launch %1: %2' in +[FWInstallManager registerPluginkitBundle:] line")
                .arg(c.tool, c.reason);
        EXPECT_TRUE(fwtest::waitUntil([&] { return fwtest::logContains(line); })) << line.toStdString();
    }
    if (previous.isNull())
        qunsetenv("FERNWICK_PLUGINKIT_TOOL");
    else
        qputenv("FERNWICK_PLUGINKIT_TOOL", previous);
}

TEST_F(DetectionLaunchTest, LauncherReportsOnABackgroundThreadAndNeverSignalsAnEndedApplication)
{
    const QString application = fwtest::makeApplication(
        fwtest::scratchDir(QStringLiteral("apps")), QStringLiteral("Quick"),
        QStringLiteral("com.example.quick"), QString(), QByteArray("#!/bin/sh\nexit 0\n"));
    // `onMain` starts as true, so the check below passes only if the callback really ran and found
    // itself on another thread.
    std::atomic<bool> done{false};
    std::atomic<bool> onMain{true};
    std::shared_ptr<platform::LaunchedApplication> launched;
    std::mutex launchedLock;
    // The callback writes to locals of this test by reference and sets `done` last. Once the wait
    // has seen `done`, both the thread answer and the application are in place.
    platform::ApplicationLauncher::openApplication(
        application, {}, [&](std::shared_ptr<platform::LaunchedApplication> app, platform::Error) {
            onMain = platform::isMainThread();
            std::lock_guard<std::mutex> lock(launchedLock);
            launched = std::move(app);
            done = true;
        });
    ASSERT_TRUE(fwtest::waitUntil([&] { return done.load(); }));
    EXPECT_FALSE(onMain.load());
    std::shared_ptr<platform::LaunchedApplication> app;
    {
        // Copied out under the lock, which the callback still holds while it sets `done`.
        std::lock_guard<std::mutex> lock(launchedLock);
        app = launched;
    }
    ASSERT_TRUE(app);
    // The exit has to be seen first. After it, `terminate()` must refuse, since the system may
    // give the number of an ended process to another one.
    ASSERT_TRUE(fwtest::waitUntil([&] { return app->hasExited(); }));
    EXPECT_FALSE(app->terminate());
}

} // namespace
