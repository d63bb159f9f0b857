// The uninstall script runner: the "0\n" rule and the exit status, the first failure ending the run, every
// error, the reports (start after start returns on the main thread, end two scaled seconds later), the
// authorization, and the temporary script files.
#include "engine/FWInstaller.h"
#include "engine/FWRunReporting.h"
#include "engine/FWUninstaller.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include "base/FWPreferences.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using platform::Authorization;

// Keeps each report in order and without folding, so a repeated start or end makes the list
// comparisons in the tests fail. Reports are expected on the main thread, where the waiting test
// also reads these fields.
class UninstallRecorder : public FWUninstallerDelegate
{
public:
    void uninstallStarted(FWUninstaller*) override { note(QStringLiteral("started")); }
    void uninstallCompleted(FWUninstaller*) override { note(QStringLiteral("completed")); }
    void uninstallFailed(FWUninstaller* uninstaller) override
    {
        // Taken before the event is noted, so once ended() is true after a failure the error is
        // filled in. The copy also stays readable when the uninstaller is gone.
        error = uninstaller->error();
        note(QStringLiteral("failed"));
    }

    bool ended() const
    {
        // Either ending counts, so a test that expects success does not wait for the timeout when
        // the run fails.
        return events.contains(QStringLiteral("completed")) || events.contains(QStringLiteral("failed"));
    }

    QStringList events;
    platform::Error error;
    // One report from another thread turns this false for the rest of the test.
    bool onMainThread = true;

private:
    void note(const QString& event)
    {
        onMainThread = onMainThread && platform::isMainThread();
        events.append(event);
    }
};

// Each test builds an uninstaller from small shell scripts, attaches a recorder and drives it with
// run(). The log file tells which scripts were executed and the recorder what was reported; a test
// usually needs both, since a failed run may have executed some of its scripts.
class UninstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::useShortDelays();
        FWPreferences::sharedPreferences()->useExtendedLogging(false);
        // The default for these tests; some of them set another backend through the same member
        // before they create an uninstaller.
        m_env.set("FERNWICK_AUTHORIZATION", QStringLiteral("test-grant"));
        m_dir = fwtest::scratchDir(QStringLiteral("uninstaller"));
        m_log = m_dir + QStringLiteral("/ran");
    }

    // A script that notes its name in the run log, then prints the output.
    QByteArray script(const QByteArray& name, const QByteArray& output) const
    {
        // With '%s' the output is printed unchanged and no newline is added, so "0\n" reaches the
        // runner with exactly one and "" prints nothing. The status is that of printf, normally 0,
        // unless a test appends further commands.
        return "echo " + name + " >> '" + m_log.toUtf8() + "'\nprintf '%s' '" + output + "'\n";
    }
    QStringList ran() const
    {
        return QString::fromUtf8(fwtest::readFile(m_log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::shared_ptr<UninstallRecorder> recorderFor(const std::shared_ptr<FWUninstaller>& uninstaller)
    {
        // The uninstaller gets a plain pointer, so the caller must hold the returned recorder for
        // as long as reports can arrive.
        auto recorder = std::make_shared<UninstallRecorder>();
        uninstaller->setDelegate(recorder.get());
        return recorder;
    }

    // Runs on a background thread; waits for the end report and a little past it.
    void run(std::shared_ptr<FWUninstaller> uninstaller, const std::shared_ptr<UninstallRecorder>& recorder)
    {
        // Shared with the background task, which may still set it after a timed-out wait has let
        // this method return.
        auto done = std::make_shared<std::atomic<bool>>(false);
        platform::runInBackground([uninstaller = std::move(uninstaller), done]() mutable {
            EXPECT_TRUE(uninstaller->start());
            // Released before the flag is set, so when the wait below succeeds this thread no
            // longer holds the uninstaller. The tests keep their own reference, as they pass a
            // copy.
            uninstaller.reset();
            *done = true;
        });
        // Needs both: start has returned on its thread, and the end report has arrived on this
        // one.
        EXPECT_TRUE(fwtest::waitUntil([&] { return *done && recorder->ended(); }, 20000));
        // One further scaled end delay, in which a surplus report would land in the event list and
        // break the comparison that follows.
        fwtest::expectNothingFor(int(FWRunReporting::endReportDelay * platform::delayScale() * 1000));
    }

    fwtest::ScopedEnvironment m_env;
    QString m_dir;
    QString m_log;
};

// These scripts exit with status 0, so the output alone decides. The match is exact: a zero
// without its newline fails, and so does a second zero line.
TEST_F(UninstallerTest, OnlyNothingOrALoneZeroLineIsSuccess)
{
    const struct
    {
        QByteArray output;
        bool success;
    } cases[] = {
        {"", true},        {"0\n", true},   {"0", false},      {"0\nmore", false},
        {"0\n0\n", false}, {" 0\n", false}, {"done\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        auto uninstaller = FWUninstaller::uninstallerWithScript(script("one", c.output), {});
        auto recorder = recorderFor(uninstaller);
        run(uninstaller, recorder);
        EXPECT_TRUE(recorder->onMainThread);
        if (c.success) {
            EXPECT_EQ(recorder->events,
                      (QStringList{QStringLiteral("started"), QStringLiteral("completed")}));
        } else {
            EXPECT_EQ(recorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("failed")}));
            EXPECT_EQ(recorder->error.domain, QStringLiteral("FWUninstaller"));
            // With a status of 0 there is no failing status to pass on, so an output failure is
            // reported as -1.
            EXPECT_EQ(recorder->error.code, -1);
            EXPECT_EQ(recorder->error.localizedDescription, QStringLiteral("Uninstallation Failed"));
            // The reason is the script's output unchanged, leading spaces and final newline
            // included.
            EXPECT_EQ(recorder->error.localizedFailureReason, QString::fromUtf8(c.output));
        }
    }
}

// Several cases print a lone zero line first, which would pass on its own, to show that a failing
// status outweighs good output.
TEST_F(UninstallerTest, AFailureStatusFailsTheScriptWithTheStatusAsCode)
{
    const struct
    {
        const char* name;
        QByteArray body;
        // A script killed by a signal has no exit status of its own and is expected as -1, not as
        // the signal's number.
        qint64 code; // 0: the script succeeds
        QByteArray reason;
    } cases[] = {
        {"exit 0 after a lone zero line", "echo 0\nexit 0\n", 0, ""},
        {"exit 1, printing nothing", "exit 1\n", 1, ""},
        {"exit 7 after a lone zero line", "echo 0\nexit 7\n", 7, "0\n"},
        {"exit 3 after other output", "echo busy\nexit 3\n", 3, "busy\n"},
        {"killed by a signal", "echo 0\nkill -9 $$\n", -1, "0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's commands follow the logging line and an empty printf, so they determine the
        // status. The second script is there to show whether the run went on.
        auto uninstaller = FWUninstaller::uninstallerWithScripts(
            QList<QByteArray>{script("first", "") + c.body, script("second", "")}, {});
        auto recorder = recorderFor(uninstaller);
        run(uninstaller, recorder);
        if (c.code == 0) {
            EXPECT_EQ(recorder->events,
                      (QStringList{QStringLiteral("started"), QStringLiteral("completed")}));
            EXPECT_EQ(ran(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        } else {
            EXPECT_EQ(recorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("failed")}));
            EXPECT_EQ(ran(), QStringList{QStringLiteral("first")}) << "a failed script ends the run";
            EXPECT_EQ(recorder->error.domain, QStringLiteral("FWUninstaller"));
            EXPECT_EQ(recorder->error.code, c.code);
            EXPECT_EQ(recorder->error.localizedDescription, QStringLiteral("Uninstallation Failed"));
            EXPECT_EQ(recorder->error.localizedFailureReason, QString::fromUtf8(c.reason));
        }
        // The scripts append, so the log must go before the next case. Otherwise the second case
        // would find "first", "second", "first" where it expects "first" alone.
        QFile::remove(m_log);
    }
}

// The first script prints the accepted zero line and lets the run continue. The second exits with
// 0 but prints other text, which stops the run before the third.
TEST_F(UninstallerTest, TheFirstFailureEndsTheRun)
{
    auto uninstaller = FWUninstaller::uninstallerWithScripts(
        QList<QByteArray>{script("first", "0\n"), script("second", "cannot remove it\n"),
                          script("third", "")},
        {});
    auto recorder = recorderFor(uninstaller);
    run(uninstaller, recorder);
    EXPECT_EQ(ran(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(recorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("failed")}));
    EXPECT_EQ(recorder->error.localizedFailureReason, QStringLiteral("cannot remove it\n"));
}

TEST_F(UninstallerTest, NoScriptsStillReportStartAndCompletion)
{
    // The counter is static and keeps the requests of earlier tests, so only the difference from
    // here on means anything.
    const int before = Authorization::testGrantRightRequests();
    // An empty list is valid and gives an uninstaller that completes; a missing list, tried below,
    // gives none.
    auto uninstaller = FWUninstaller::uninstallerWithScripts(QList<QByteArray>{}, {});
    ASSERT_TRUE(uninstaller);
    auto recorder = recorderFor(uninstaller);
    run(uninstaller, recorder);
    EXPECT_EQ(recorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("completed")}));
    // With no script to run, the right is not asked for at all.
    EXPECT_EQ(Authorization::testGrantRightRequests(), before);

    EXPECT_FALSE(FWUninstaller::uninstallerWithScripts(std::nullopt, {}));
    EXPECT_TRUE(fwtest::logContains(
        QStringLiteral("'scriptsData = nil' in +[FWUninstaller uninstallerWithScripts:options:]")));
    // The single-script form likewise gives no uninstaller for null data.
    EXPECT_FALSE(FWUninstaller::uninstallerWithScript(QByteArray(), {}));
}

// The start is still reported before the failure, as the right is asked for as part of the run.
TEST_F(UninstallerTest, ARefusedRightEndsWithItsStatus)
{
    const struct
    {
        const char* backend;
        int status;
    } cases[] = {{"test-cancel", Authorization::Canceled}, {"test-deny", Authorization::Denied}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend);
        m_env.set("FERNWICK_AUTHORIZATION", QString::fromLatin1(c.backend));
        auto uninstaller = FWUninstaller::uninstallerWithScript(script("one", ""), {});
        auto recorder = recorderFor(uninstaller);
        run(uninstaller, recorder);
        EXPECT_EQ(recorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("failed")}));
        // The authorization status itself becomes the error code, so a caller can tell a dismissed
        // request from a denied one.
        EXPECT_EQ(recorder->error.code, c.status);
        EXPECT_EQ(recorder->error.localizedDescription, QStringLiteral("Uninstallation Failed"));
        // The reason holds script output elsewhere, and here no script has run to give any.
        EXPECT_TRUE(recorder->error.localizedFailureReason.isEmpty());
    }
    // Checked once after the loop, since the log would keep an entry from either case.
    EXPECT_TRUE(ran().isEmpty());
}

// Three separate causes follow one another, each with its own code. The setting behind one is put
// back before the next, so that each run fails for its own reason.
TEST_F(UninstallerTest, FailuresBeforeTheScriptRuns)
{
    // The shell cannot be run.
    m_env.set("FERNWICK_SHELL", m_dir + QStringLiteral("/no-shell"));
    auto noShell = FWUninstaller::uninstallerWithScript(script("one", ""), {});
    auto noShellRecorder = recorderFor(noShell);
    run(noShell, noShellRecorder);
    // The error carries this code, while the system's own status, -60031, appears in the log line
    // alone.
    EXPECT_EQ(noShellRecorder->error.code, 267);
    EXPECT_EQ(noShellRecorder->error.localizedDescription, QStringLiteral("Uninstaller Execution failed"));
    EXPECT_TRUE(fwtest::logContains(
        QStringLiteral("'Uninstaller Execution failed': -60031 in -[FWUninstaller runScript:]")));
    m_env.unset("FERNWICK_SHELL");

    // No authorization can be made.
    m_env.set("FERNWICK_AUTHORIZATION", QStringLiteral("no-such-backend"));
    auto noAuthorization = FWUninstaller::uninstallerWithScript(script("one", ""), {});
    auto noAuthorizationRecorder = recorderFor(noAuthorization);
    run(noAuthorization, noAuthorizationRecorder);
    EXPECT_EQ(noAuthorizationRecorder->error.code, 224);
    EXPECT_EQ(noAuthorizationRecorder->error.localizedDescription,
              QStringLiteral("AuthorizationCreate failed"));
    EXPECT_TRUE(
        fwtest::logContains(QStringLiteral("'AuthorizationCreate failed' in -[FWUninstaller runScript:]")));
    // The right must be granted again, or the next run would stop at the authorization before it
    // reaches the path.
    m_env.set("FERNWICK_AUTHORIZATION", QStringLiteral("test-grant"));

    // A temporary folder so deep that the script's path does not fit the 1023-byte buffer of the run.
    QString deep = fwtest::scratchDir(QStringLiteral("deep"));
    // Grows by 201 bytes a step: a start of 60 bytes ends at 1065 after five steps. Splitting it
    // into names of 200 keeps each one below the usual limit of 255 bytes for a file name.
    while (deep.toUtf8().size() < 1030)
        deep += QStringLiteral("/") + QString(200, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    // Set before the uninstaller is created, because the script files get their paths at creation
    // and not at start.
    m_env.set("XDG_RUNTIME_DIR", deep);
    auto tooLong = FWUninstaller::uninstallerWithScript(script("one", ""), {});
    // Makes sure the deep folder was really used; a fallback to another folder would give a short
    // path and test nothing.
    ASSERT_TRUE(tooLong->scriptFilePaths().value(0).startsWith(deep));
    auto tooLongRecorder = recorderFor(tooLong);
    run(tooLong, tooLongRecorder);
    EXPECT_EQ(tooLongRecorder->error.code, 211);
    EXPECT_EQ(tooLongRecorder->error.localizedDescription, QStringLiteral("getCString failed"));
    EXPECT_TRUE(fwtest::logContains(QStringLiteral("'getCString failed' in -[FWUninstaller runScript:]")));

    // Covers all three parts, as they share one log.
    EXPECT_TRUE(ran().isEmpty());
}

TEST_F(UninstallerTest, AScriptThatCouldNotBeWrittenFailsTheRun)
{
    // No private temporary folder can be had: both candidates are plain files.
    const QString blocker = m_dir + QStringLiteral("/file");
    ASSERT_TRUE(fwtest::writeFile(blocker, "x"));
    m_env.set("XDG_RUNTIME_DIR", blocker);
    m_env.set("TMPDIR", blocker);
    // Creation succeeds although no file can be written; the failure shows up later, as an
    // ordinary failed run.
    auto uninstaller = FWUninstaller::uninstallerWithScripts(
        QList<QByteArray>{script("first", ""), script("second", "")}, {});
    // The variables matter during creation alone. With them restored, the run still fails, because
    // the scripts are not written a second time.
    m_env.unset("XDG_RUNTIME_DIR");
    m_env.unset("TMPDIR");
    // The intended path is kept even without a file behind it, and the log message checked below
    // names it.
    const QString first = uninstaller->scriptFilePaths().value(0);
    ASSERT_FALSE(first.isEmpty());
    auto recorder = recorderFor(uninstaller);
    run(uninstaller, recorder);
    EXPECT_EQ(recorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("failed")}));
    EXPECT_EQ(recorder->error.code, 202);
    EXPECT_EQ(recorder->error.localizedDescription,
              QStringLiteral("An internal Error occured: 'file does not exists'"));
    EXPECT_TRUE(fwtest::logContains(
        QStringLiteral("'File does not exist: %1' in -[FWUninstaller runScript:]").arg(first)));
    EXPECT_TRUE(ran().isEmpty());
}

TEST_F(UninstallerTest, ScriptFilesArePrivateAndGoWithTheUninstaller)
{
    // Declared outside the block, so the paths and the logged modes can be checked after the
    // uninstaller is gone.
    QStringList paths;
    QStringList seenByScripts;
    {
        // Each script prints the mode of its own file; "0\n" and "" keep the run going.
        auto uninstaller = FWUninstaller::uninstallerWithScripts(
            QList<QByteArray>{"stat -c '%a' \"$0\" >> '" + m_log.toUtf8() + "'\n",
                              "stat -c '%a' \"$0\" >> '" + m_log.toUtf8() + "'\necho 0\n"},
            {});
        paths = uninstaller->scriptFilePaths();
        ASSERT_EQ(paths.size(), 2);
        for (const QString& path : paths) {
            EXPECT_EQ(QFileInfo(path).absolutePath(), platform::Paths::temporaryDirectory());
            // A name equal to its own upper-case form contains no lower-case letters.
            EXPECT_EQ(QFileInfo(path).fileName(), QFileInfo(path).fileName().toUpper());
            EXPECT_TRUE(QFileInfo::exists(path));
        }
        // The two scripts must not share a file, or one would overwrite the other.
        EXPECT_NE(paths[0], paths[1]);
        auto recorder = recorderFor(uninstaller);
        run(uninstaller, recorder);
        // value() gives an empty string when there is no second event, so a missing report fails
        // the check instead of reading past the list.
        EXPECT_EQ(recorder->events.value(1), QStringLiteral("completed"));
        seenByScripts = ran();
        // Still there while the test holds the uninstaller.
        EXPECT_TRUE(QFileInfo::exists(paths[0]));
    }
    // The scripts read the mode of "$0", the file the shell was given. 600 lets the owner read and
    // write and gives others nothing; no execute bit is needed as the shell reads the file.
    EXPECT_EQ(seenByScripts, (QStringList{QStringLiteral("600"), QStringLiteral("600")}));
    // Both files go after the last reference is dropped, possibly a moment later, hence the wait.
    EXPECT_TRUE(
        fwtest::waitUntil([&] { return !QFileInfo::exists(paths[0]) && !QFileInfo::exists(paths[1]); }));
}

TEST_F(UninstallerTest, StartOnTheMainThreadReportsAfterItReturns)
{
    auto uninstaller = FWUninstaller::uninstallerWithScript(script("one", "0\n"), {});
    auto recorder = recorderFor(uninstaller);
    // Blocks until the script has finished, as the log check below shows, while its reports wait
    // for the event loop.
    EXPECT_TRUE(uninstaller->start());
    EXPECT_TRUE(recorder->events.isEmpty());
    EXPECT_EQ(ran(), QStringList{QStringLiteral("one")});
    // Started after the return, so the measured time does not include the script's own running
    // time.
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    ASSERT_TRUE(fwtest::waitUntil([&] { return !recorder->events.isEmpty(); }));
    // The start arrives by itself; the end must not come in the same turn.
    EXPECT_EQ(recorder->events, QStringList{QStringLiteral("started")});
    ASSERT_TRUE(fwtest::waitUntil([&] { return recorder->ended(); }));
    // The end may not come before the full scaled delay; 5 ms are allowed for timer rounding.
    EXPECT_GE(sinceReturn.elapsed(),
              qint64(FWRunReporting::endReportDelay * platform::delayScale() * 1000) - 5);
    EXPECT_EQ(recorder->events, (QStringList{QStringLiteral("started"), QStringLiteral("completed")}));
}

TEST_F(UninstallerTest, OneAuthorizationForSeveralRunsAsksOnce)
{
    std::shared_ptr<Authorization> authorization;
    ASSERT_EQ(Authorization::create(&authorization), Authorization::Success);
    const int before = Authorization::testGrantRightRequests();
    // The one request that the two runs below should need; they reuse the right obtained here.
    ASSERT_EQ(
        authorization->copyRights(Authorization::adminRight(), FWUninstaller::defaultAuthorizationFlags()),
        Authorization::Success);
    const QVariantMap options{
        {FWInstaller::optionAuthorizationRef(), FWInstaller::authorizationOption(authorization)}};
    for (const char* name : {"first", "second"}) {
        // Two scripts in each of two runs make the four log entries expected after the loop.
        auto uninstaller = FWUninstaller::uninstallerWithScripts(
            QList<QByteArray>{script(name, ""), script(name, "0\n")}, options);
        EXPECT_EQ(uninstaller->authorizationRef(), authorization);
        // The authorization is taken out of the options and kept separately, so nothing remains in
        // them here.
        EXPECT_TRUE(uninstaller->options().isEmpty());
        auto recorder = recorderFor(uninstaller);
        run(uninstaller, recorder);
        EXPECT_EQ(recorder->events.value(1), QStringLiteral("completed"));
    }
    EXPECT_EQ(ran().size(), 4);
    EXPECT_EQ(Authorization::testGrantRightRequests() - before, 1);
    // Still usable after both uninstallers are gone, so a run does not give up an authorization it
    // was handed. The final count shows that this call, made without flags, is not counted as a
    // request.
    EXPECT_EQ(authorization->copyRights(Authorization::adminRight(), 0), Authorization::Success);

    // Without one, every script asks for the right again.
    auto own = FWUninstaller::uninstallerWithScripts(QList<QByteArray>{script("a", ""), script("b", "")}, {});
    auto recorder = recorderFor(own);
    run(own, recorder);
    // One request from the shared authorization plus one for each of the two scripts here: 1 + 2 =
    // 3.
    EXPECT_EQ(Authorization::testGrantRightRequests() - before, 3);
}

} // namespace
