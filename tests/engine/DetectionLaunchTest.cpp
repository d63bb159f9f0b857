// The one launch of a wrapper application after an install: found through the wrapper identifier,
// started with its two arguments, reported in the log, and asked to quit after its start.
#include "engine/InstalledVersionDetection.h"
#include "tests/common/PluginFixtures.h"
#include "tests/common/TestEnvironment.h"

#include "app/FWPreferences.h"
#include "platform/ApplicationLauncher.h"
#include "platform/MainThread.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using Detection = InstalledVersionDetection;

class DetectionLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shortens the wait before the wrapper is asked to quit (read once per program; a longer wait is
        // still within the time-outs below).
        qputenv("FERNWICK_TIME_SCALE", "0.05");
        FWPreferences::sharedPreferences()->useExtendedLogging(true);
        m_record = fwtest::scratchDir(QStringLiteral("launch")) + QStringLiteral("/record");
    }

    // A wrapper application whose executable records its arguments, one a line, then waits to be
    // asked to quit and records that too.
    QString makeWrapper(const QString& applicationIdentifier)
    {
        const QByteArray record = m_record.toUtf8();
        const QByteArray script = "#!/bin/sh\n"
                                  "trap 'echo terminated >> \"" +
                                  record +
                                  "\"; exit 0' TERM\n"
                                  "for a in \"$@\"; do echo \"$a\" >> \"" +
                                  record +
                                  "\"; done\n"
                                  "echo \"cwd $(pwd)\" >> \"" +
                                  record +
                                  "\"\n"
                                  "sleep 30 &\n"
                                  "wait $!\n";
        return fwtest::makeApplication(fwtest::vendorFolder(), QStringLiteral("Pellora"),
                                       applicationIdentifier, QStringLiteral("1.0"), script);
    }

    QStringList recorded() const
    {
        return QString::fromUtf8(fwtest::readFile(m_record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString m_record;
};

TEST_F(DetectionLaunchTest, WrapperIsStartedWithItsArgumentsThenAskedToQuit)
{
    makeWrapper(QStringLiteral("com.tandrel.FxPlug.Pellora.app"));
    Detection::launchWrapperApp(
        {{QStringLiteral("optionBundleIdentifier"), QStringLiteral("com.tandrel.FxPlug.Pellora.pluginkit")}});

    const QStringList started{QStringLiteral("DontShowLaunchWindow"), QStringLiteral("DontShowWindow"),
                              QStringLiteral("cwd /")};
    ASSERT_TRUE(fwtest::waitUntil([&] { return recorded().size() >= 3; }, 10000));
    EXPECT_EQ(recorded().mid(0, 3), started);
    EXPECT_TRUE(fwtest::waitUntil([&] {
        return fwtest::logContains(
            QStringLiteral("'Launched application: 'com.tandrel.FxPlug.Pellora.pluginkit' "
                           "successfully' in +[VMUtils launchWrapperApp:] line"));
    }));
    ASSERT_TRUE(fwtest::waitUntil([&] { return recorded().size() >= 4; }, 20000));
    EXPECT_EQ(recorded().value(3), QStringLiteral("terminated"));
}

TEST_F(DetectionLaunchTest, WrapperIsAskedToQuitAlsoWithoutExtendedLogging)
{
    FWPreferences::sharedPreferences()->useExtendedLogging(false);
    makeWrapper(QStringLiteral("com.tandrel.FxPlug.Orbit"));
    Detection::launchWrapperApp(
        {{QStringLiteral("optionBundleIdentifier"), QStringLiteral("com.tandrel.FxPlug.OrbitXPC")}});
    ASSERT_TRUE(fwtest::waitUntil([&] { return recorded().size() >= 4; }, 20000));
    EXPECT_EQ(recorded().value(3), QStringLiteral("terminated"));
    EXPECT_TRUE(fwtest::loggedLines().isEmpty());
}

TEST_F(DetectionLaunchTest, MissingOrBrokenWrapperIsLoggedAsAnError)
{
    Detection::launchWrapperApp(
        {{QStringLiteral("optionBundleIdentifier"), QStringLiteral("com.tandrel.FxPlug.Nowhere")}});
    EXPECT_TRUE(fwtest::waitUntil([&] {
        return fwtest::logContains(QStringLiteral(
            "'Wrapper app not found: 'com.tandrel.FxPlug.Nowhere'' in +[VMUtils launchWrapperApp:] line"));
    }));
    Detection::launchWrapperApp({});
    EXPECT_TRUE(fwtest::waitUntil([&] {
        return fwtest::logContains(
            QStringLiteral("'Wrapper app not found: '(null)'' in +[VMUtils launchWrapperApp:]"));
    }));

    // The bundle names an executable that is not there.
    const QString application = makeWrapper(QStringLiteral("com.tandrel.FxPlug.Broken"));
    QFile::remove(application + QStringLiteral("/Contents/MacOS/Pellora"));
    Detection::launchWrapperApp(
        {{QStringLiteral("optionBundleIdentifier"), QStringLiteral("com.tandrel.FxPlug.BrokenXPC")}});
    EXPECT_TRUE(fwtest::waitUntil([&] {
        return fwtest::logContains(QStringLiteral(
            "'Failed to launch application: com.tandrel.FxPlug.BrokenXPC, The application "
            "\u201cPellora.app\u201d can\u2019t be opened.' in +[VMUtils launchWrapperApp:] line"));
    }));
}

TEST_F(DetectionLaunchTest, LauncherReportsOnABackgroundThreadAndNeverSignalsAnEndedApplication)
{
    const QString application = fwtest::makeApplication(
        fwtest::scratchDir(QStringLiteral("apps")), QStringLiteral("Quick"),
        QStringLiteral("com.example.quick"), QString(), QByteArray("#!/bin/sh\nexit 0\n"));
    std::atomic<bool> done{false};
    std::atomic<bool> onMain{true};
    std::shared_ptr<platform::LaunchedApplication> launched;
    std::mutex launchedLock;
    platform::ApplicationLauncher::openApplication(
        application, {}, [&](std::shared_ptr<platform::LaunchedApplication> app, platform::Error error) {
            onMain = platform::isMainThread();
            std::lock_guard<std::mutex> lock(launchedLock);
            launched = std::move(app);
            done = true;
        });
    ASSERT_TRUE(fwtest::waitUntil([&] { return done.load(); }));
    EXPECT_FALSE(onMain.load());
    std::shared_ptr<platform::LaunchedApplication> app;
    {
        std::lock_guard<std::mutex> lock(launchedLock);
        app = launched;
    }
    ASSERT_TRUE(app);
    ASSERT_TRUE(fwtest::waitUntil([&] { return app->hasExited(); }));
    EXPECT_FALSE(app->terminate());
}

} // namespace
