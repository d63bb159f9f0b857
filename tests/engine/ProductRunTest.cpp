// One product run on its own: download, right, install or uninstall scripts, and its single end report;
// a cancel that ends it as cancelled whatever was already on its way, and a run that goes mid-way.
#include "engine/FWDownloader.h"
#include "engine/FWInstaller.h"
#include "engine/FWProductRun.h"
#include "engine/FWRunReporting.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/LocalHttpServer.h"
#include "tests/common/TestEnvironment.h"

#include "base/FWPreferences.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Outcome = FWProductRunEnd::Outcome;

// Turns a run's delegate calls into short event names, so a test can compare a whole sequence with
// one list. The calls arrive while the test waits in the main thread's event loop, and the wait
// conditions read these same fields. Outcomes are kept in a list of their own because the event
// list folds repeats and would hide a second end report.
class RunRecorder : public FWProductRunDelegate
{
public:
    void productRunDownloadStarted(FWProductRun*) override { note(QStringLiteral("downloading")); }
    void productRunDownloaded(FWProductRun*) override { note(QStringLiteral("downloaded")); }
    void productRunInstallStarted(FWProductRun*) override { note(QStringLiteral("installing")); }
    void productRunInstallerFinished(FWProductRun*) override { note(QStringLiteral("tool ended")); }
    void productRunUninstallStarted(FWProductRun*) override { note(QStringLiteral("uninstalling")); }
    void productRunEnded(FWProductRun*, const FWProductRunEnd& end) override
    {
        // Stored before the event is noted, and without folding: two end reports give two entries
        // here even though the event list shows a single "ended".
        ends.append(end.outcome);
        last = end;
        note(QStringLiteral("ended"));
    }

    QStringList events;
    // Comparing this with a one-element list checks two things at once, the outcome and that it
    // was reported once.
    QList<Outcome> ends;
    FWProductRunEnd last;
    // Stays false after the first call from another thread; later calls on the main thread do not
    // set it back.
    bool onMainThread = true;

private:
    void note(const QString& event)
    {
        // Checked before the folding below, so a repeated event from a wrong thread is still
        // noticed.
        onMainThread = onMainThread && platform::isMainThread();
        // A download reports its start once per script; one line says it began.
        if (!events.isEmpty() && events.last() == event)
            return;
        // Adjacent repeats alone are folded: "downloading" twice in a row gives one entry, but
        // with another event between them both stay.
        events.append(event);
    }
};

// Gives each test a local server, a scratch folder and a run log. The installer tool and the
// served scripts append their names to that log, so it shows what was really executed,
// independently of what the delegate was told.
class ProductRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::useShortDelays();
        FWPreferences::sharedPreferences()->useExtendedLogging(false);
        m_env.set("FERNWICK_AUTHORIZATION", QStringLiteral("test-grant"));
        m_dir = fwtest::scratchDir(QStringLiteral("run"));
        m_log = m_dir + QStringLiteral("/ran");
        // An installer tool that notes each run.
        m_tool = m_dir + QStringLiteral("/installer");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its installer tool.
        ASSERT_TRUE(
            fwtest::writeExecutable(m_tool, "#!/bin/sh\necho installer >> '" + m_log.toUtf8() + "'\n"));
        m_env.set("FERNWICK_INSTALLER_TOOL", m_tool);
        ASSERT_TRUE(m_http.start());
    }

    // Serves the body; a slow one comes in small pieces over about `pieces` * 20 ms.
    void serve(const std::string& path, const std::string& body, int pieces = 1, int delayMs = 0)
    {
        // The handler outlives this call, so it holds copies of the body and the numbers, and a
        // plain pointer to the server, which is a member of the fixture.
        fwtest::LocalHttpServer* http = &m_http;
        m_http.server().Get(path, [=](const httplib::Request&, httplib::Response& res) {
            // This pause comes before the response is set up, so the client waits for the headers
            // too, not just for the body.
            if (delayMs)
                http->pause(delayMs);
            // At least one byte, since a piece of zero would never move the offset on: 200000
            // bytes in 4 pieces gives 50000, while 3 bytes in 50 pieces would divide to 0. A
            // remainder goes out as one extra, shorter piece.
            const size_t piece = std::max<size_t>(1, body.size() / size_t(pieces));
            // The server calls the provider again with a growing offset until the whole body is
            // sent; returning false breaks the transfer off.
            res.set_content_provider(
                body.size(), "application/octet-stream", [=](size_t offset, size_t, httplib::DataSink& sink) {
                    // The first piece goes out at once and the pauses lie between pieces, so 4
                    // pieces take about 60 ms and 50 pieces about 980 ms.
                    if (offset > 0 && pieces > 1 && !http->pause(20))
                        return false;
                    sink.write(body.data() + offset, std::min(piece, body.size() - offset));
                    return true;
                });
        });
    }

    QByteArray script(const QByteArray& name) const
    {
        // The echo goes into the log, so the script itself prints nothing and ends with status 0.
        return "echo " + name + " >> '" + m_log.toUtf8() + "'\n";
    }
    QStringList ran() const
    {
        // Names in the order of execution. The empty part after the last newline is skipped, so
        // one logged name gives one entry.
        return QString::fromUtf8(fwtest::readFile(m_log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static QStringList temporaryFiles()
    {
        // Lists the whole folder, not just the files of one run, so the tests that expect it to be
        // empty also notice leftovers from elsewhere.
        return QDir(platform::Paths::temporaryDirectory()).entryList(QDir::Files);
    }

    std::shared_ptr<FWProductRun> installRun(const QString& path)
    {
        FWProductRunRequest request;
        request.action = FWProductRunRequest::Action::Install;
        request.productName = QStringLiteral("Glow");
        request.installerURL = m_http.url(path);
        request.installerOptions = {{FWInstaller::optionRequiresAuthentication(), false}};
        return FWProductRun::make(std::move(request));
    }

    std::shared_ptr<FWProductRun> uninstallRun(const QStringList& paths)
    {
        // The addresses keep the given order and repeats are passed on, so dropping a duplicate is
        // left to the run.
        FWProductRunRequest request;
        request.action = FWProductRunRequest::Action::Uninstall;
        request.productName = QStringLiteral("Glow");
        for (const QString& path : paths)
            request.scriptURLs.append(m_http.url(path));
        return FWProductRun::make(std::move(request));
    }

    // Long enough for a second end report, which would follow the tool by the scaled end delay.
    static void pumpPastEndDelay()
    {
        // The factor turns seconds into milliseconds and doubles them: a delay of 2 with a scale
        // of 0.05 would be due after 100 ms, and this pumps for 200 ms.
        fwtest::pump(int(FWRunReporting::endReportDelay * platform::delayScale() * 2000));
    }

    fwtest::ScopedEnvironment m_env;
    fwtest::LocalHttpServer m_http;
    QString m_dir;
    QString m_log;
    QString m_tool;
};

TEST_F(ProductRunTest, AnInstallDownloadsRunsTheInstallerAndEndsOnceWithThePackageRemoved)
{
    serve("/Glow.pkg", std::string(200000, 'p'), 4);
    const std::shared_ptr<FWProductRun> run = installRun(QStringLiteral("/Glow.pkg"));
    RunRecorder recorder;
    run->setDelegate(&recorder);
    ASSERT_TRUE(run->start().started());
    ASSERT_TRUE(fwtest::waitUntil([&] { return !recorder.ends.isEmpty(); }));
    // The first end has been seen; the event loop keeps turning so that a second one would still
    // be recorded.
    pumpPastEndDelay();

    EXPECT_EQ(recorder.ends, QList<Outcome>{Outcome::Installed});
    // An install goes straight from "downloading" to "installing"; the recorder would have noted a
    // "downloaded" report between them.
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("downloading"), QStringLiteral("installing"),
                                            QStringLiteral("tool ended"), QStringLiteral("ended")}));
    EXPECT_TRUE(recorder.onMainThread);
    EXPECT_EQ(ran(), QStringList{QStringLiteral("installer")});
    // The package may go a little after the end report, so its removal is waited for instead of
    // being checked once.
    EXPECT_TRUE(fwtest::waitUntil([] { return temporaryFiles().isEmpty(); }))
        << temporaryFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(run->installer(), nullptr);
}

TEST_F(ProductRunTest, UninstallScriptsRunInTheOrderOfTheirAddressesWhateverOrderTheyArriveIn)
{
    // The first script arrives last.
    serve("/first.sh", script("first").toStdString(), 1, 300);
    serve("/second.sh", script("second").toStdString());
    serve("/third.sh", script("third").toStdString());
    // "/first.sh" is listed twice but expected once in the log, at its first position. The second
    // and third scripts can be there some 300 ms earlier and must still wait for it.
    const std::shared_ptr<FWProductRun> run =
        uninstallRun({QStringLiteral("/first.sh"), QStringLiteral("/second.sh"), QStringLiteral("/first.sh"),
                      QStringLiteral("/third.sh")});
    RunRecorder recorder;
    run->setDelegate(&recorder);
    ASSERT_TRUE(run->start().started());
    ASSERT_TRUE(fwtest::waitUntil([&] { return !recorder.ends.isEmpty(); }));
    pumpPastEndDelay();

    EXPECT_EQ(recorder.ends, QList<Outcome>{Outcome::Uninstalled});
    EXPECT_EQ(ran(),
              (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_TRUE(recorder.onMainThread);
}

TEST_F(ProductRunTest, ARefusedRightEndsTheUninstallWithoutRunningAScript)
{
    const char* backends[] = {"test-deny", "test-cancel"};
    serve("/only.sh", script("only").toStdString());
    for (const char* backend : backends) {
        SCOPED_TRACE(backend);
        // Constructed before the run and destroyed after it, so the refusing setting holds for the
        // run's whole life in each pass.
        fwtest::ScopedEnvironment refusing("FERNWICK_AUTHORIZATION", QString::fromLatin1(backend));
        const std::shared_ptr<FWProductRun> run = uninstallRun({QStringLiteral("/only.sh")});
        RunRecorder recorder;
        run->setDelegate(&recorder);
        ASSERT_TRUE(run->start().started());
        ASSERT_TRUE(fwtest::waitUntil([&] { return !recorder.ends.isEmpty(); }));
        pumpPastEndDelay();
        // A denied right and a dismissed request give the same outcome, which is distinct from the
        // one for a cancelled run.
        EXPECT_EQ(recorder.ends, QList<Outcome>{Outcome::RightRefused});
        // The refusal has to come before the uninstall is announced, not merely before the script
        // is executed.
        EXPECT_FALSE(recorder.events.contains(QStringLiteral("uninstalling")));
        EXPECT_TRUE(ran().isEmpty());
    }
}

TEST_F(ProductRunTest, ACancelledDownloadEndsAsCancelledOnlyAlsoWhenItsEndWasAlreadyOnItsWay)
{
    const struct
    {
        const char* name;
        bool endQueued; // the transfer has ended, its report waits in the main thread's queue
    } cases[] = {{"while receiving", false}, {"with the end queued", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path for each case, because the server uses the first handler that matches: with a
        // shared path the second case would get the 50 slow pieces of the first.
        const std::string path = std::string("/Slow-") + (c.endQueued ? "queued" : "running") + ".pkg";
        // Fifty pieces keep the transfer going for about a second, so the cancel lands in the
        // middle of it; two pieces end after a single pause.
        serve(path, std::string(100000, 'p'), c.endQueued ? 2 : 50);
        const std::shared_ptr<FWProductRun> run = installRun(QString::fromStdString(path));
        RunRecorder recorder;
        run->setDelegate(&recorder);
        ASSERT_TRUE(run->start().started());
        ASSERT_TRUE(
            fwtest::waitUntil([&] { return recorder.events.contains(QStringLiteral("downloading")); }));
        if (c.endQueued) {
            // The main thread handles nothing until the transfer has ended.
            const std::shared_ptr<FWDownloader> download = run->downloader();
            ASSERT_NE(download, nullptr);
            // Sleeps instead of using waitUntil, which would let the main thread handle the queued
            // report and lose the situation under test. The bound makes a stuck transfer fail
            // after roughly 10 seconds instead of hanging.
            for (int i = 0; i < 10000 && !download->transferEnded(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(download->transferEnded());
        }
        run->cancel();
        // The event loop has not turned since the cancel, so an entry here could only come from a
        // delegate call made inside cancel itself.
        EXPECT_TRUE(recorder.ends.isEmpty()) << "told in a later turn, not inside cancel";
        ASSERT_TRUE(fwtest::waitUntil([&] { return !recorder.ends.isEmpty(); }));
        // Also gives a completed download time to start the installer by mistake, which the checks
        // below would then see.
        pumpPastEndDelay();
        EXPECT_EQ(recorder.ends, QList<Outcome>{Outcome::Cancelled});
        EXPECT_FALSE(recorder.events.contains(QStringLiteral("installing")));
        EXPECT_TRUE(ran().isEmpty());
        EXPECT_TRUE(fwtest::waitUntil([] { return temporaryFiles().isEmpty(); }))
            << temporaryFiles().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(ProductRunTest, ARunThatGoesMidWayReportsNothingMore)
{
    // Also once its installer runs: the tool finishes on its own and removes the package.
    const QByteArray slowTool = "#!/bin/sh\nsleep 0.3\necho installer >> '" + m_log.toUtf8() + "'\n";
    // Replaces the tool from SetUp. Its sleep of 0.3 seconds leaves time to drop the run while the
    // tool is still working.
    ASSERT_TRUE(fwtest::writeExecutable(m_tool, slowTool));
    const struct
    {
        const char* name;
        const char* until;
    } cases[] = {{"downloading", "downloading"}, {"installing", "installing"}};
    serve("/Glow.pkg", std::string(100000, 'p'), 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<FWProductRun> run = installRun(QStringLiteral("/Glow.pkg"));
        RunRecorder recorder;
        run->setDelegate(&recorder);
        ASSERT_TRUE(run->start().started());
        ASSERT_TRUE(
            fwtest::waitUntil([&] { return recorder.events.contains(QString::fromLatin1(c.until)); }));
        // The comparison is with what had been reported by this moment, as the wait may have let
        // more through than the awaited event.
        const QStringList before = recorder.events;
        std::weak_ptr<FWProductRun> gone = run;
        // Drops the test's one strong reference, so the weak pointer expires right here unless
        // something else still owns the run.
        run.reset();
        EXPECT_TRUE(gone.expired()) << "nothing in the background holds the run";
        // Longer than the tool's 300 ms sleep, so the tool ends within this wait and a report
        // about it would have its chance to arrive. The end delay is added after that.
        fwtest::pump(500);
        pumpPastEndDelay();
        EXPECT_EQ(recorder.events, before);
        EXPECT_TRUE(recorder.ends.isEmpty());
        EXPECT_TRUE(fwtest::waitUntil([] { return temporaryFiles().isEmpty(); }))
            << temporaryFiles().join(QLatin1Char(' ')).toStdString();
    }
}

} // namespace
