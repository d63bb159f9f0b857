// The package installer: its checks and errors, the two command lines, how the tool's output and exit
// status are judged, the start and end reports (two scaled seconds after the tool, cache cleared first),
// the authorization it is given or makes, and the package file's removal.
#include "catalogue/InstalledVersionDetection.h"
#include "engine/FWInstaller.h"
#include "engine/FWRunReporting.h"
#include "platform/MainThread.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PluginFixtures.h"
#include "tests/common/TestEnvironment.h"

#include "base/FWPreferences.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using platform::Authorization;

// Keeps the reports in the order they come, for the tests to compare as a list. The members have
// no lock, so the reports and the polling through ended() have to happen on one thread.
class InstallRecorder : public FWInstallerDelegate
{
public:
    void installStarted(FWInstaller* installer) override { note(QStringLiteral("started"), installer); }
    void installCompleted(FWInstaller* installer) override { note(QStringLiteral("completed"), installer); }
    // The error is stored before note() appends the event, so that ended() turning true and the
    // atEnd callback both find it in place.
    void installFailed(FWInstaller* installer) override
    {
        error = installer->error();
        note(QStringLiteral("failed"), installer);
    }

    // Turns true with the first end report and stays so. A second one would not show here but in
    // the length of events, which is why run() waits on after this.
    bool ended() const
    {
        return events.contains(QStringLiteral("completed")) || events.contains(QStringLiteral("failed"));
    }

    QStringList events;
    platform::Error error;
    // Starts true and can only fall: one report from another thread leaves it false for the rest
    // of the run.
    bool onMainThread = true;
    // Wall-clock milliseconds since the epoch, so that it can be compared with a time another
    // process wrote down; -1 until an end report has come.
    qint64 endedAt = -1;
    // Runs inside the end report, for checks on what holds at that very moment, such as the
    // version cache or the package file. Afterwards both may have changed.
    std::function<void(FWInstaller*)> atEnd;

private:
    // Takes every event other than "started" as an end. The event is appended before atEnd runs,
    // so a callback sees the full list.
    void note(const QString& event, FWInstaller* installer)
    {
        onMainThread = onMainThread && platform::isMainThread();
        events.append(event);
        if (event != QLatin1String("started")) {
            endedAt = QDateTime::currentMSecsSinceEpoch();
            if (atEnd)
                atEnd(installer);
        }
    }
};

class InstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::useShortDelays();
        // The preferences are one shared object, so a setting from an earlier test could carry
        // over. The check on the logged tool output is made with extended logging off.
        FWPreferences::sharedPreferences()->useExtendedLogging(false);
        m_dir = fwtest::scratchDir(QStringLiteral("installer"));
        m_env.set("FERNWICK_AUTHORIZATION", QStringLiteral("test-grant"));
        // A fake installer tool: records its arguments, prints m_dir/output, exits with m_dir/status.
        const QByteArray dir = m_dir.toUtf8();
        m_tool = m_dir + QStringLiteral("/installer");
        // The record starts with the argument count, then has one bracketed line for each
        // argument, so blanks and borders show: -pkg and "/x/Plug In 1.pkg" give 2, [-pkg] and
        // [/x/Plug In 1.pkg]. Without an output file nothing is printed, and without a status file
        // the exit status is 0. The folder stands in single quotes in the script, so its path must
        // not contain an apostrophe.
        ASSERT_TRUE(fwtest::writeExecutable(
            m_tool, "#!/bin/sh\n"
                    "rec='" +
                        dir +
                        "/arguments'\n"
                        "echo $# > \"$rec\"\n"
                        "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$rec\"; done\n"
                        "cat '" +
                        dir +
                        "/output' 2>/dev/null\n"
                        "exit $(cat '" +
                        dir + "/status' 2>/dev/null || echo 0)\n"));
        m_env.set("FERNWICK_INSTALLER_TOOL", m_tool);
        // The name has blanks, so a command line split at blanks would show as extra lines in the
        // record. The content is no real package, which is enough for the fake tool because it
        // does not open the file.
        m_package = m_dir + QStringLiteral("/Plug In 1.pkg");
        ASSERT_TRUE(fwtest::writeFile(m_package, "package"));
    }

    // Writes both files each time, so that the status of an earlier case does not linger. A failed
    // ASSERT in here leaves just this helper; the calling test goes on.
    void toolPrints(const QByteArray& output, int status = 0)
    {
        ASSERT_TRUE(fwtest::writeFile(m_dir + QStringLiteral("/output"), output));
        ASSERT_TRUE(fwtest::writeFile(m_dir + QStringLiteral("/status"), QByteArray::number(status)));
    }

    // An argument that is empty still counts, as its line is "[]". A run without arguments gives
    // an empty list, so toolRan() has to tell whether the tool was started at all.
    QStringList toolArguments() const
    {
        QStringList lines = QString::fromUtf8(fwtest::readFile(m_dir + QStringLiteral("/arguments")))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeFirst(); // the count
        return lines;
    }
    // The record outlasts a run, so the answer covers all runs in m_dir since the record was last
    // removed.
    bool toolRan() const { return QFileInfo::exists(m_dir + QStringLiteral("/arguments")); }

    // A null string leaves the arguments option out, while an empty one is passed on as an empty
    // value. CommandLines uses both to show that they lead to the same command line.
    static QVariantMap options(bool withRights, const QString& arguments = QString())
    {
        QVariantMap o{{FWInstaller::optionRequiresAuthentication(), withRights}};
        if (!arguments.isNull())
            o.insert(FWInstaller::optionArguments(), arguments);
        return o;
    }

    // What start() itself answered, apart from what the delegate was told; the two are checked
    // separately.
    struct Run
    {
        bool returned = false;
    };

    // Starts the installer on a background thread and waits for its end report (and a little longer, so
    // that a second report would be seen). The test's reference is given up before the wait.
    Run run(std::shared_ptr<FWInstaller> installer, const std::shared_ptr<InstallRecorder>& recorder)
    {
        // Both are shared with the background task and captured by value: if the wait below times
        // out, the task may still write to them after run() has returned.
        auto result = std::make_shared<Run>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        platform::runInBackground([installer = std::move(installer), result, done]() mutable {
            // Written before done is set. The atomic store makes the value visible to the thread
            // that waits for done, so the plain bool needs no lock of its own.
            result->returned = installer->start();
            // Let go before done is set, so that the task no longer holds the installer once the
            // wait is over. The lambda is mutable for the sake of this reset.
            installer.reset();
            *done = true;
        });
        // Needs both conditions: start() can return before the delayed end report arrives, and the
        // result may be read only once done is set.
        EXPECT_TRUE(fwtest::waitUntil([&] { return *done && recorder->ended(); }, 20000));
        fwtest::expectNothingFor(int(platform::delayScale() * 1000));
        return *result;
    }

    // The installer gets the bare pointer, so the caller must hold on to the returned recorder for
    // as long as reports should be recorded. Call it before run(), or the start report is lost.
    std::shared_ptr<InstallRecorder> recorderFor(const std::shared_ptr<FWInstaller>& installer)
    {
        auto recorder = std::make_shared<InstallRecorder>();
        installer->setDelegate(recorder.get());
        return recorder;
    }

    fwtest::ScopedEnvironment m_env;
    QString m_dir;
    QString m_tool;
    QString m_package;
};

TEST_F(InstallerTest, CreationNeedsAPathAndTakesThePassedAuthorization)
{
    EXPECT_FALSE(FWInstaller::installerWithFilePath(QString(), {}));
    EXPECT_TRUE(fwtest::logContains(
        QStringLiteral("'filePath = nil' in +[FWInstaller installerWithFilePath:options:]")));

    std::shared_ptr<Authorization> authorization;
    ASSERT_EQ(Authorization::create(&authorization), Authorization::Success);
    auto installer = FWInstaller::installerWithFilePath(
        m_package,
        {{FWInstaller::optionAuthorizationRef(), FWInstaller::authorizationOption(authorization)}});
    ASSERT_TRUE(installer);
    // Compares the pointers: the installer holds the very object that was wrapped into the
    // options, not a new one.
    EXPECT_EQ(installer->authorizationRef(), authorization);
    EXPECT_EQ(installer->filePath(), m_package);
    // Creation alone makes no authorization. A run with rights that was given none makes its own.
    EXPECT_FALSE(FWInstaller::installerWithFilePath(m_package, {})->authorizationRef());
}

TEST_F(InstallerTest, AZipPathNeverReachesTheTool)
{
    const QString zip = m_dir + QStringLiteral("/Plug In.zip");
    ASSERT_TRUE(fwtest::writeFile(zip, "zip"));

    auto asUser = FWInstaller::installerWithFilePath(zip, options(false));
    auto userRecorder = recorderFor(asUser);
    run(asUser, userRecorder);
    // As the user the path is checked before the start is reported, so the failure stands alone.
    // With rights, below, the start report comes first.
    EXPECT_EQ(userRecorder->events, QStringList{QStringLiteral("failed")});
    EXPECT_EQ(userRecorder->error.domain, QStringLiteral("FWInstaller"));
    EXPECT_EQ(userRecorder->error.code, 164);
    EXPECT_EQ(userRecorder->error.localizedDescription,
              QStringLiteral("An internal Error occured: 'Not a pkg file'"));

    auto withRights = FWInstaller::installerWithFilePath(zip, options(true));
    auto rightsRecorder = recorderFor(withRights);
    run(withRights, rightsRecorder);
    EXPECT_EQ(rightsRecorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("failed")}));
    // With rights the delegate learns just the general failure; the cause, "Not a pkg file", is
    // found in the log alone.
    EXPECT_EQ(rightsRecorder->error.code, -1);
    EXPECT_EQ(rightsRecorder->error.localizedDescription, QStringLiteral("Installation Failed"));
    EXPECT_TRUE(rightsRecorder->error.localizedFailureReason.isEmpty());

    EXPECT_FALSE(toolRan());
    EXPECT_TRUE(
        fwtest::logContains(QStringLiteral("'Not a pkg file' in -[FWInstaller installWithAuthorization:]")));
}

TEST_F(InstallerTest, CommandLines)
{
    const struct
    {
        bool withRights;
        QString arguments;
        QStringList expected;
    } cases[] = {
        {false,
         QString(),
         {QStringLiteral("[-pkg]"), QStringLiteral("[%1]").arg(m_package), QStringLiteral("[-target]"),
          QStringLiteral("[CurrentUserHomeDirectory]")}},
        {false,
         QStringLiteral(""),
         {QStringLiteral("[-pkg]"), QStringLiteral("[%1]").arg(m_package), QStringLiteral("[-target]"),
          QStringLiteral("[CurrentUserHomeDirectory]")}},
        // Two words stay one argument, blank included.
        {false,
         QStringLiteral("-verboseR -allowUntrusted"),
         {QStringLiteral("[-pkg]"), QStringLiteral("[%1]").arg(m_package), QStringLiteral("[-target]"),
          QStringLiteral("[CurrentUserHomeDirectory]"), QStringLiteral("[-verboseR -allowUntrusted]")}},
        // With rights the command line is fixed: the arguments are not passed.
        {true,
         QStringLiteral("-verboseR -allowUntrusted"),
         {QStringLiteral("[-pkg]"), QStringLiteral("[%1]").arg(m_package), QStringLiteral("[-target]"),
          QStringLiteral("[/]")}},
    };
    // The sentence matters for the case with rights, where the output is judged. The cases as the
    // user complete because the exit status is 0.
    toolPrints("installer: The upgrade was successful.\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.toStdString());
        // The first two cases expect the same arguments, so with the old record in place the
        // second would pass even if the tool had not been started.
        QFile::remove(m_dir + QStringLiteral("/arguments"));
        auto installer = FWInstaller::installerWithFilePath(m_package, options(c.withRights, c.arguments));
        auto recorder = recorderFor(installer);
        const Run r = run(installer, recorder);
        EXPECT_TRUE(r.returned);
        EXPECT_EQ(recorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("completed")}));
        EXPECT_EQ(toolArguments(), c.expected);
    }
}

TEST_F(InstallerTest, OutputAndExitStatusDecideTheResult)
{
    const QByteArray upgraded =
        "installer: Package name is Plug In\ninstaller: The upgrade was successful.\n";
    const QByteArray installed =
        "installer: Package name is Plug In\ninstaller: The install was successful.\n";
    const QByteArray refused = "installer: Error - the package is damaged.\n";
    // With rights the success sentence may stand anywhere in the output, but its case has to
    // match: the lower-case copy fails with -1. As the user the exit status becomes the error
    // code, so a refusal with status 3 gives 3, and the success text with status 1 still fails
    // with 1. The rows with rights all use status 0, so they say nothing about other statuses
    // there.
    const struct
    {
        bool withRights;
        QByteArray output;
        int status;
        qint64 code; // 0: completed
    } cases[] = {
        {true, upgraded, 0, 0},
        {true, "some text before. The upgrade was successful and after", 0, 0},
        {true, installed, 0, 0},
        {true, refused, 0, -1},
        {true, "", 0, -1},
        {true, upgraded.toLower(), 0, -1},
        // as the user the output is not judged, the exit status is
        {false, refused, 0, 0},
        {false, refused, 3, 3},
        {false, upgraded, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3")
                         .arg(c.withRights)
                         .arg(QString::fromUtf8(c.output))
                         .arg(c.status)
                         .toStdString());
        toolPrints(c.output, c.status);
        // Two cases as the user print the same refusal. Without the clearing, the second would
        // find the line the first one logged.
        fwtest::clearSystemLog();
        auto installer = FWInstaller::installerWithFilePath(m_package, options(c.withRights));
        auto recorder = recorderFor(installer);
        run(installer, recorder);
        // Must be an ASSERT, because the lines below index into the list.
        ASSERT_EQ(recorder->events.size(), 2);
        EXPECT_EQ(recorder->events[0], QStringLiteral("started"));
        if (c.code == 0) {
            EXPECT_EQ(recorder->events[1], QStringLiteral("completed"));
        } else {
            EXPECT_EQ(recorder->events[1], QStringLiteral("failed"));
            EXPECT_EQ(recorder->error.domain, QStringLiteral("FWInstaller"));
            EXPECT_EQ(recorder->error.code, c.code);
            EXPECT_EQ(recorder->error.localizedDescription, QStringLiteral("Installation Failed"));
            // The whole output of the tool is handed on as the failure reason, while the
            // description stays the same for each failure here.
            EXPECT_EQ(recorder->error.localizedFailureReason, QString::fromUtf8(c.output));
        }
        // Checks both directions: the output has to be in the system log after a run as the user
        // and must be absent after one with rights.
        EXPECT_EQ(fwtest::systemLogLines().contains(
                      QStringLiteral("installer output: %1").arg(QString::fromUtf8(c.output))),
                  !c.withRights);
    }
}

// A false answer from start() does not replace the end report: the delegate still hears of the
// failure, which run() relies on to finish its wait.
TEST_F(InstallerTest, AMissingFileReturnsNoAndStillReportsTheEnd)
{
    const QString missing = m_dir + QStringLiteral("/Gone.pkg");
    for (bool withRights : {false, true}) {
        SCOPED_TRACE(withRights);
        auto installer = FWInstaller::installerWithFilePath(missing, options(withRights));
        auto recorder = recorderFor(installer);
        const Run r = run(installer, recorder);
        EXPECT_FALSE(r.returned);
        if (withRights) {
            EXPECT_EQ(recorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("failed")}));
            EXPECT_EQ(recorder->error.code, -1);
            EXPECT_EQ(recorder->error.localizedDescription, QStringLiteral("Installation Failed"));
        } else {
            EXPECT_EQ(recorder->events, QStringList{QStringLiteral("failed")});
            EXPECT_EQ(recorder->error.code, 172);
            EXPECT_EQ(recorder->error.localizedDescription,
                      QStringLiteral("An internal Error occured: 'file does not exists'"));
        }
    }
    // Both runs log the full path under their own operation name, although the run with rights
    // tells its delegate no more than the general failure.
    for (const char* operation :
         {"-[FWInstaller installAsUser:]", "-[FWInstaller installWithAuthorization:]"})
        EXPECT_TRUE(fwtest::logContains(
            QStringLiteral("'File does not exist: %1' in %2").arg(missing, QString::fromLatin1(operation))));
    EXPECT_FALSE(toolRan());
}

TEST_F(InstallerTest, OtherFailuresOfTheRuns)
{
    // A path too long for the 1023-byte buffer that the privileged run allows.
    QString longFolder = m_dir;
    // Each turn adds 201 bytes, a slash and 200 letters, which keeps every folder name below the
    // usual limit of 255 bytes. From a folder of 60 bytes, five turns reach 1065, and "/p.pkg"
    // makes it 1071.
    while (longFolder.toUtf8().size() < 1030)
        longFolder += QStringLiteral("/") + QString(200, QLatin1Char('d'));
    const QString longPackage = longFolder + QStringLiteral("/p.pkg");
    // The file really exists, so the run fails on the length of its path and not on the check for
    // a missing file.
    ASSERT_TRUE(fwtest::writeFile(longPackage, "package"));
    auto tooLong = FWInstaller::installerWithFilePath(longPackage, options(true));
    auto tooLongRecorder = recorderFor(tooLong);
    run(tooLong, tooLongRecorder);
    EXPECT_EQ(tooLongRecorder->error.code, -1);
    EXPECT_TRUE(fwtest::logContains(
        QStringLiteral("'getCString failed' in -[FWInstaller installWithAuthorization:]")));
    EXPECT_FALSE(toolRan());

    // No tool to start: as the user the system's error, with rights the execution failure's status.
    m_env.set("FERNWICK_INSTALLER_TOOL", m_dir + QStringLiteral("/no-installer"));
    auto asUser = FWInstaller::installerWithFilePath(m_package, options(false));
    auto userRecorder = recorderFor(asUser);
    run(asUser, userRecorder);
    // Path and package are in order here, so the start is reported before the launch fails, unlike
    // the runs as the user with a zip or a missing file.
    EXPECT_EQ(userRecorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("failed")}));
    EXPECT_EQ(userRecorder->error.domain, QStringLiteral("NSPOSIXErrorDomain"));
    // ENOENT, passed on in the system's own error domain instead of the installer's.
    EXPECT_EQ(userRecorder->error.code, 2);

    auto withRights = FWInstaller::installerWithFilePath(m_package, options(true));
    auto rightsRecorder = recorderFor(withRights);
    run(withRights, rightsRecorder);
    EXPECT_EQ(rightsRecorder->error.code, Authorization::ToolExecuteFailure);
    EXPECT_EQ(rightsRecorder->error.localizedDescription, QStringLiteral("Installation Failed"));
    EXPECT_TRUE(fwtest::logContains(
        QStringLiteral("'Installer Execution failed': -60031 in -[FWInstaller installWithAuthorization:]")));

    // An unknown backend: the authorization cannot be created.
    m_env.set("FERNWICK_AUTHORIZATION", QStringLiteral("no-such-backend"));
    // The tool is still the one that does not exist, yet the error is InternalError: the
    // authorization is made before the tool is tried.
    auto noAuthorization = FWInstaller::installerWithFilePath(m_package, options(true));
    auto noAuthorizationRecorder = recorderFor(noAuthorization);
    run(noAuthorization, noAuthorizationRecorder);
    EXPECT_EQ(noAuthorizationRecorder->error.code, Authorization::InternalError);
    EXPECT_TRUE(fwtest::logContains(
        QStringLiteral("'AuthorizationCreate failed' in -[FWInstaller installWithAuthorization:]")));
}

TEST_F(InstallerTest, ARefusedRightEndsTheRunWithItsStatus)
{
    // The tool would report success if it were started, so a run that went on after the refusal
    // would end as completed.
    toolPrints("installer: The upgrade was successful.\n");
    const struct
    {
        const char* backend;
        int status;
    } cases[] = {{"test-cancel", Authorization::Canceled}, {"test-deny", Authorization::Denied}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend);
        // Set before each run, since the installer is given no authorization and makes its own
        // while running, with the backend named here.
        m_env.set("FERNWICK_AUTHORIZATION", QString::fromLatin1(c.backend));
        auto installer = FWInstaller::installerWithFilePath(m_package, options(true));
        auto recorder = recorderFor(installer);
        run(installer, recorder);
        EXPECT_EQ(recorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("failed")}));
        EXPECT_EQ(recorder->error.code, c.status);
        EXPECT_EQ(recorder->error.localizedDescription, QStringLiteral("Installation Failed"));
        EXPECT_TRUE(recorder->error.localizedFailureReason.isEmpty());
    }
    EXPECT_FALSE(toolRan());
}

TEST_F(InstallerTest, OneAuthorizationServesTwoRunsAndIsNotFreed)
{
    toolPrints("installer: The upgrade was successful.\n");
    std::shared_ptr<Authorization> authorization;
    ASSERT_EQ(Authorization::create(&authorization), Authorization::Success);
    // The counter is shared by the whole program and other tests raise it too, so just the
    // difference from here counts.
    const int before = Authorization::testGrantRightRequests();
    ASSERT_EQ(
        authorization->copyRights(Authorization::adminRight(), FWInstaller::defaultAuthorizationFlags()),
        Authorization::Success);
    const QVariantMap shared{
        {FWInstaller::optionRequiresAuthentication(), true},
        {FWInstaller::optionAuthorizationRef(), FWInstaller::authorizationOption(authorization)}};
    for (int i = 0; i < 2; ++i) {
        auto installer = FWInstaller::installerWithFilePath(m_package, shared);
        auto recorder = recorderFor(installer);
        run(installer, recorder);
        EXPECT_EQ(recorder->events.value(1), QStringLiteral("completed"));
    }
    EXPECT_EQ(Authorization::testGrantRightRequests() - before, 1);
    // Still holding the right: not freed by the runs.
    EXPECT_EQ(authorization->copyRights(Authorization::adminRight(), 0), Authorization::Success);

    // Without one, every run makes and frees its own.
    for (int i = 0; i < 2; ++i) {
        auto installer = FWInstaller::installerWithFilePath(m_package, options(true));
        auto recorder = recorderFor(installer);
        run(installer, recorder);
    }
    EXPECT_EQ(Authorization::testGrantRightRequests() - before, 3);
}

TEST_F(InstallerTest, TheEndComesTwoSecondsAfterTheToolWithTheCacheCleared)
{
    // The stand-in installer replaces an installed plug-in 1.0 with 2.0 inside the test's applications
    // folder; a lookup made before the run has cached 1.0.
    const QString sandbox = QFileInfo(fwtest::applicationsDir()).absolutePath();
    m_env.set("FERNWICK_SANDBOX_ROOT", sandbox);
    // The tool notes the moment it ends (milliseconds since the epoch), after the stand-in has run.
    const QString finished = m_dir + QStringLiteral("/finished");
    const QString tool = m_dir + QStringLiteral("/timed installer");
    ASSERT_TRUE(fwtest::writeExecutable(tool, "#!/bin/sh\n'" + fwtest::standInInstaller().toUtf8() +
                                                  "' \"$@\"\nstatus=$?\ndate +%s%3N > '" + finished.toUtf8() +
                                                  "'\nexit $status\n"));
    m_env.set("FERNWICK_INSTALLER_TOOL", tool);
    fwtest::WrapperLayout layout;
    layout.applicationName = QStringLiteral("Plug In");
    layout.pluginName = QStringLiteral("Plug In");
    layout.pluginIdentifier = QStringLiteral("com.tandrel.plugin");
    layout.pluginVersion = QStringLiteral("1.0.0");
    fwtest::makeWrapperApplication(layout);
    // The same layout is used twice: version 1.0.0 is now installed in the default folder, and
    // 2.0.0 goes into a staging folder that serves just as the source of the package.
    layout.folder = fwtest::scratchDir(QStringLiteral("staging"));
    layout.pluginVersion = QStringLiteral("2.0.0");
    fwtest::makeWrapperApplication(layout);
    QList<fwtest::PackageMember> members;
    // Lists files only; folders enter the package through the paths of their files. A staged file
    // a/b becomes Applications/Fernwick/a/b and so lands on the installed copy.
    for (QDirIterator it(layout.folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        members.append({QStringLiteral("Applications/Fernwick/") + QDir(layout.folder).relativeFilePath(file),
                        fwtest::PackageMember::File, fwtest::readFile(file), QString()});
    }
    ASSERT_TRUE(fwtest::makePackage(m_package, members));

    // An entry left by an earlier test would hide the bundle just made. The ASSERT below then
    // fills the cache with 1.0.0, which the run has to clear.
    InstalledVersionDetection::clearBundleIdentifierCache();
    // A lookup that finds nothing turns into an empty string, which equals neither version, so the
    // checks fail instead of reading an absent value.
    const auto cached = [] {
        return InstalledVersionDetection::checkProductVersionsInBundle(QStringLiteral("com.tandrel.plugin"))
            .value_or(QVariantMap())
            .value(QStringLiteral("XPC_"))
            .toString();
    };
    ASSERT_EQ(cached(), QStringLiteral("1.0.0"));

    auto installer = FWInstaller::installerWithFilePath(m_package, options(true));
    auto recorder = recorderFor(installer);
    QString seenAtEnd;
    // Looks the version up during the end report itself. If the cache were cleared after the
    // report, 1.0.0 would still be seen here.
    recorder->atEnd = [&](FWInstaller*) { seenAtEnd = cached(); };
    EXPECT_TRUE(run(installer, recorder).returned);
    ASSERT_EQ(recorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("completed")}));
    EXPECT_TRUE(recorder->onMainThread);
    EXPECT_EQ(seenAtEnd, QStringLiteral("2.0.0"));
    const qint64 toolEnded = fwtest::readFile(finished).trimmed().toLongLong();
    ASSERT_GT(toolEnded, 0);
    // The delay is in seconds: 2 at a scale of 0.05 would give 100 ms, and the check below would
    // then ask for at least 98.
    const qint64 delayMs = qint64(FWRunReporting::endReportDelay * platform::delayScale() * 1000);
    // The slack of 2 ms allows for times cut to whole milliseconds. The tool notes its time just
    // before it exits, which can only lengthen the span. There is no upper bound, so a slow
    // machine does not fail the test.
    EXPECT_GE(recorder->endedAt - toolEnded, delayMs - 2);
}

TEST_F(InstallerTest, ThePackageGoesWithTheInstallerAfterItsEndReport)
{
    toolPrints("installer: The upgrade was successful.\n");
    bool presentAtEnd = false;
    {
        // run() gets a copy of this reference, so the installer lives at least until the block
        // ends. The inner block is what lets it go before the wait for the deletion.
        auto installer = FWInstaller::installerWithFilePath(m_package, options(true));
        installer->setDeleteFileAfterInstallation(true);
        auto recorder = recorderFor(installer);
        // Records whether the file is still there while the delegate is being told, since a
        // delegate may want to use it at that point.
        recorder->atEnd = [&](FWInstaller* i) { presentAtEnd = QFileInfo::exists(i->filePath()); };
        run(installer, recorder);
        EXPECT_EQ(recorder->events.value(1), QStringLiteral("completed"));
    }
    EXPECT_TRUE(presentAtEnd);
    // The last reference went with the end report; the deletion runs on the main thread.
    EXPECT_TRUE(fwtest::waitUntil([&] { return !QFileInfo::exists(m_package); }));

    // Without the flag the file stays.
    const QString kept = m_dir + QStringLiteral("/Kept.pkg");
    ASSERT_TRUE(fwtest::writeFile(kept, "package"));
    {
        auto installer = FWInstaller::installerWithFilePath(kept, options(true));
        auto recorder = recorderFor(installer);
        run(installer, recorder);
    }
    // A deletion would come with some delay, so a wrong one gets 50 ms to happen before the file
    // is looked for.
    fwtest::expectNothingFor(50);
    EXPECT_TRUE(QFileInfo::exists(kept));
}

// Counts reports in a place that outlives the delegates, so that a report to a deleted one would show.
int reportsToGoneDelegates = 0;

// Touches no member, just the counter outside, so that a call on a deleted object would most
// likely be counted instead of crashing first.
class CountingDelegate : public FWInstallerDelegate
{
public:
    void installStarted(FWInstaller*) override { ++reportsToGoneDelegates; }
    void installCompleted(FWInstaller*) override { ++reportsToGoneDelegates; }
    void installFailed(FWInstaller*) override { ++reportsToGoneDelegates; }
};

// A delegate that is a QObject as well. The test needs both kinds, since the end of either one has
// to be noticed.
class QObjectDelegate : public QObject, public CountingDelegate
{};

TEST_F(InstallerTest, ReportsToADelegateThatIsGoneAreDropped)
{
    toolPrints("installer: The upgrade was successful.\n");
    // The counter lasts across tests and repeats, so it starts from zero here; both turns of the
    // loop then add to the same count.
    reportsToGoneDelegates = 0;
    for (bool qobject : {true, false}) {
        SCOPED_TRACE(qobject);
        auto installer = FWInstaller::installerWithFilePath(m_package, options(true));
        auto* object = new QObjectDelegate;
        auto shared = std::make_shared<CountingDelegate>();
        if (qobject)
            installer->setDelegate(object);
        else
            installer->setDelegate(shared.get());
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // The task has its own reference to the installer, so start() can finish after the test
        // has dropped its one. Nothing here waits before the delegate is deleted.
        platform::runInBackground([installer, finished] {
            installer->start();
            *finished = true;
        });
        // The delegate goes before the main thread has run any report.
        delete object;
        // Both objects go in each turn, though just one of them was set as the delegate.
        shared.reset();
        installer.reset();
        ASSERT_TRUE(fwtest::waitUntil([&] { return finished->load(); }, 20000));
        // Three times the report delay, counted from the end of start(): with 2 s at a scale of
        // 0.05 that is 300 ms, against a report due 100 ms after the tool. A late report would
        // thus still fall into the wait.
        fwtest::expectNothingFor(int(3 * FWRunReporting::endReportDelay * platform::delayScale() * 1000));
    }
    EXPECT_EQ(reportsToGoneDelegates, 0);
}

} // namespace
