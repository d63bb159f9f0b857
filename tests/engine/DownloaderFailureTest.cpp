// How downloads end badly: a stalled server, a connection cut mid-body, a refused connection, a cancel, the
// in-memory size limit, a download file that takes no more data and a failure of the whole session. A
// failed file download leaves no file behind once cleaned up.
#include "tests/engine/DownloaderTestSupport.h"

#include "engine/FWDownloader.h"
#include "platform/HttpError.h"
#include "platform/HttpTransport.h"
#include "platform/Process.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>

using namespace fwtest;
using Kind = DownloadEvent::Kind;
using platform::HttpError;

namespace {

// Sends `sent` bytes of a body announced as `announced` bytes long (or chunked when 0), then either waits
// until the server stops or cuts the connection.
void servePartial(LocalHttpServer& http, const std::string& path, size_t announced, size_t sent, bool cut)
{
    const std::string body = patternBytes(sent);
    auto provider = [&http, body, cut](size_t offset, httplib::DataSink& sink) {
        if (offset < body.size()) {
            sink.write(body.data() + offset, std::min<size_t>(65536, body.size() - offset));
            return true;
        }
        if (!cut)
            http.pause(60000);
        return false; // closes the connection
    };
    http.server().Get(path, [=](const httplib::Request&, httplib::Response& res) {
        if (announced > 0)
            res.set_content_provider(announced, "application/octet-stream",
                                     [provider](size_t offset, size_t, httplib::DataSink& sink) {
                                         return provider(offset, sink);
                                     });
        else
            res.set_chunked_content_provider("application/octet-stream", provider);
    });
}

// Serves `total` bytes in 64 KiB pieces, chunked or with a length.
void serveBody(LocalHttpServer& http, const std::string& path, size_t total, bool withLength)
{
    const std::string body = patternBytes(total);
    http.server().Get(path, [body, withLength](const httplib::Request&, httplib::Response& res) {
        if (withLength) {
            res.set_content(body, "application/octet-stream");
            return;
        }
        res.set_chunked_content_provider("application/octet-stream",
                                         [body](size_t offset, httplib::DataSink& sink) {
                                             const size_t n = std::min<size_t>(65536, body.size() - offset);
                                             sink.write(body.data() + offset, n);
                                             if (offset + n == body.size())
                                                 sink.done();
                                             return true;
                                         });
    });
}

// Lowers this process's file-size limit, with SIGXFSZ ignored so that a write past the limit fails with
// EFBIG as on a full disk instead of killing the process; both are restored at the end of the scope.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore
        {};
        ignore.sa_handler = SIG_IGN;
        m_ok = getrlimit(RLIMIT_FSIZE, &m_saved) == 0 && sigaction(SIGXFSZ, &ignore, &m_savedAction) == 0;
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        m_ok = m_ok && (m_saved.rlim_max == RLIM_INFINITY || m_saved.rlim_max >= bytes) &&
               setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        sigaction(SIGXFSZ, &m_savedAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    struct sigaction m_savedAction
    {};
    bool m_ok = false;
};

} // namespace

TEST(DownloaderFailure, AFileThatTakesNoMoreDataFailsTheDownloadAndStopsTheTransfer)
{
    // Far more than the file may hold, so that a transfer that went on would be seen to reach the end.
    constexpr size_t Total = size_t(256) * 1024 * 1024;
    constexpr rlim_t Limit = 2 * 1024 * 1024;
    const std::string piece = patternBytes(65536);
    std::atomic<size_t> served{0};
    std::atomic<bool> cutOff{false};
    LocalHttpServer http;
    http.server().Get("/big.pkg", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(Total, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     const size_t n = std::min(piece.size(), Total - offset);
                                     if (!sink.write(piece.data(), n)) {
                                         cutOff = true;
                                         return false;
                                     }
                                     served = offset + n;
                                     return true;
                                 });
    });
    ASSERT_TRUE(http.start());
    const QString file = scratchDir(QStringLiteral("full")) + QStringLiteral("/big.pkg");

    RecordingDelegate delegate;
    quint64 bytesAtFailure = 0;
    delegate.hook = [&bytesAtFailure](Kind kind, const std::shared_ptr<FWDownloader>& d) {
        if (kind == Kind::Failed)
            bytesAtFailure = d->currentDownloadDataSize();
    };
    std::shared_ptr<FWDownloader> d = makeDownloader(http.url(QStringLiteral("/big.pkg")), delegate);
    ASSERT_TRUE(d);
    bool finished = false;
    qint64 sizeOnDisk = -1;
    {
        FileSizeLimit limit(Limit);
        ASSERT_TRUE(limit.ok());
        ASSERT_TRUE(d->startWithDownloadFilePath(file));
        finished = waitForAll({&delegate}, 60000);
        sizeOnDisk = QFileInfo(file).size();
    }
    ASSERT_TRUE(finished);

    EXPECT_TRUE(wellFormed(delegate));
    EXPECT_EQ(delegate.events.back().kind, Kind::Failed);
    EXPECT_EQ(d->error().domain, QStringLiteral("NSPOSIXErrorDomain"));
    EXPECT_EQ(d->error().code, EFBIG);
    EXPECT_EQ(d->error().localizedDescription, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(d->error().localizedFailureReason,
              QStringLiteral("Couldn't write to download file at: ") + file);
    EXPECT_EQ(sizeOnDisk, qint64(Limit));
    EXPECT_TRUE(d->deleteDownloadFile());

    // The transfer was stopped: the server is cut off well before the end, and nothing more is taken in.
    ASSERT_TRUE(waitUntil([&] { return cutOff.load(); }, 30000)) << "served " << served.load();
    EXPECT_LT(served.load(), Total);
    expectNothingFor(300);
    EXPECT_EQ(d->currentDownloadDataSize(), bytesAtFailure);
    EXPECT_TRUE(logContains(QStringLiteral("'Couldn't write to download file at: %1 (%2)' in "
                                           "-[FWDownloader didReceiveData:] line ")
                                .arg(file, QString::fromLocal8Bit(std::strerror(EFBIG)))));
    EXPECT_TRUE(QFileInfo::exists(file));
    d.reset();
    EXPECT_FALSE(QFileInfo::exists(file)) << "the truncated file goes with its downloader";
}

// The child's part of the next test: the application's own start-up setting and nothing of the test's,
// then a download far beyond a file-size limit. It reports how the download ended and exits normally
// only when it failed as a full file system makes it fail; SIGXFSZ would kill it first.
[[noreturn]] void downloadBeyondAFileSizeLimit(const QUrl& url)
{
    platform::Process::ignoreFileSizeLimitSignal();
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1024 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::_Exit(2);
    RecordingDelegate delegate;
    std::shared_ptr<FWDownloader> d = FWDownloader::codeDownloaderWithURL(url);
    const QString file = FWDownloader::downloadFilePathWithSuggestedFileName(QStringLiteral("Big.pkg"));
    if (!d || file.isEmpty())
        std::_Exit(2);
    d->setDelegate(&delegate);
    if (!d->startWithDownloadFilePath(file) || !waitForAll({&delegate}, 60000))
        std::_Exit(2);
    const bool failed = delegate.events.back().kind == Kind::Failed;
    const platform::Error error = d->error();
    d.reset();
    const bool fileGone = !QFileInfo::exists(file);
    std::fprintf(stderr, "%s: %s %lld %s; %s\n", failed ? "failed" : "completed",
                 error.domain.toUtf8().constData(), static_cast<long long>(error.code),
                 error.localizedFailureReason.toUtf8().constData(), fileGone ? "no file left" : "file left");
    std::_Exit(failed && error.code == EFBIG && fileGone ? 0 : 1);
}

TEST(DownloaderFailure, AFileSizeLimitFailsTheDownloadWithEFBIGWhileTheProcessLivesOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LocalHttpServer http;
    serveBody(http, "/big.pkg", size_t(16) * 1024 * 1024, true);
    ASSERT_TRUE(http.start());
    EXPECT_EXIT(downloadBeyondAFileSizeLimit(http.url(QStringLiteral("/big.pkg"))),
                ::testing::ExitedWithCode(0),
                "failed: NSPOSIXErrorDomain " + std::to_string(EFBIG) +
                    " Couldn't write to download file at: .*/Big.pkg; no file left");
}

TEST(DownloaderFailure, AStalledServerTimesOutAfterTenSecondsWithoutData)
{
    LocalHttpServer http;
    http.server().Get("/silent", [&http](const httplib::Request&, httplib::Response& res) {
        http.pause(60000); // accepts, then never answers
        res.set_content("late", "text/plain");
    });
    servePartial(http, "/stall", 100000, 10000, false);
    ASSERT_TRUE(http.start());

    RecordingDelegate silent, stalled;
    std::shared_ptr<FWDownloader> a = makeDownloader(http.url(QStringLiteral("/silent")), silent);
    std::shared_ptr<FWDownloader> b = makeDownloader(http.url(QStringLiteral("/stall")), stalled);
    ASSERT_TRUE(a && b);
    const QString file = scratchDir(QStringLiteral("stall")) + QStringLiteral("/stalled.pkg");
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->startWithDownloadFilePath(file));
    ASSERT_TRUE(waitForAll({&silent, &stalled}, 40000));

    for (RecordingDelegate* d : {&silent, &stalled}) {
        EXPECT_TRUE(wellFormed(*d));
        EXPECT_EQ(d->events.back().kind, Kind::Failed);
        EXPECT_GE(d->events.back().at - begin, std::chrono::milliseconds(9500)) << "not before ten seconds";
    }
    EXPECT_EQ(stalled.count(Kind::Started), 1);
    EXPECT_EQ(a->error().code, HttpError::TimedOut);
    EXPECT_EQ(b->error().code, HttpError::TimedOut);
    EXPECT_EQ(b->error().domain, HttpError::Domain);
    EXPECT_TRUE(b->deleteDownloadFile());
    EXPECT_TRUE(QFileInfo::exists(file));
    b->cleanUp();
    EXPECT_FALSE(QFileInfo::exists(file)) << "a timed-out download leaves no truncated file";
    ASSERT_TRUE(waitUntil([] { return logContains(QStringLiteral("The request timed out.")); }));
    EXPECT_TRUE(
        logContains(QStringLiteral("in +[FWDownloader URLSession:task:didCompleteWithError:] line ")));
}

TEST(DownloaderFailure, AConnectionCutMidBodyFailsAndItsFileGoesAtCleanUp)
{
    LocalHttpServer http;
    servePartial(http, "/cut", 1000000, 200000, true);
    servePartial(http, "/cut-chunked", 0, 200000, true);
    ASSERT_TRUE(http.start());

    for (const char* path : {"/cut", "/cut-chunked"}) {
        SCOPED_TRACE(path);
        RecordingDelegate toFile, inMemory;
        std::shared_ptr<FWDownloader> f = makeDownloader(http.url(QString::fromLatin1(path)), toFile);
        std::shared_ptr<FWDownloader> m = makeDownloader(http.url(QString::fromLatin1(path)), inMemory);
        ASSERT_TRUE(f && m);
        const QString file =
            scratchDir(QStringLiteral("cut")) + QString::fromLatin1(path) + QStringLiteral(".pkg");
        ASSERT_TRUE(f->startWithDownloadFilePath(file));
        ASSERT_TRUE(m->start());
        ASSERT_TRUE(waitForAll({&toFile, &inMemory}));

        for (RecordingDelegate* d : {&toFile, &inMemory}) {
            EXPECT_TRUE(wellFormed(*d));
            EXPECT_EQ(d->events.back().kind, Kind::Failed);
        }
        EXPECT_EQ(f->error().code, HttpError::NetworkConnectionLost);
        EXPECT_EQ(m->error().code, HttpError::NetworkConnectionLost);
        EXPECT_EQ(m->data(), QByteArray::fromStdString(patternBytes(200000)));
        EXPECT_EQ(QFileInfo(file).size(), 200000);
        EXPECT_TRUE(f->deleteDownloadFile());
        f->cleanUp();
        EXPECT_FALSE(QFileInfo::exists(file));
    }
}

TEST(DownloaderFailure, CancelAndRefusedConnectionsEndWithDownloadFailed)
{
    LocalHttpServer http;
    servePartial(http, "/endless", 10000000, 50000, false);
    ASSERT_TRUE(http.start());
    const QString folder = scratchDir(QStringLiteral("cancel"));

    // Cancel of a running file download, as soon as it has started.
    RecordingDelegate running;
    std::shared_ptr<FWDownloader> r = makeDownloader(http.url(QStringLiteral("/endless")), running);
    ASSERT_TRUE(r);
    const QString file = folder + QStringLiteral("/running.pkg");
    running.hook = [](Kind kind, const std::shared_ptr<FWDownloader>& d) {
        if (kind == Kind::Started)
            d->cancel();
    };
    ASSERT_TRUE(r->startWithDownloadFilePath(file));

    // Cancel before the start, and a port nobody listens on.
    RecordingDelegate suspended, refused;
    std::shared_ptr<FWDownloader> s = makeDownloader(http.url(QStringLiteral("/endless")), suspended);
    std::shared_ptr<FWDownloader> x =
        makeDownloader(QUrl(QStringLiteral("http://127.0.0.1:%1/nothing").arg(unusedPort())), refused);
    ASSERT_TRUE(s && x);
    s->cancel();
    ASSERT_TRUE(x->startWithDownloadFilePath(folder + QStringLiteral("/refused.pkg")));

    ASSERT_TRUE(waitForAll({&running, &suspended, &refused}));
    for (RecordingDelegate* d : {&running, &suspended, &refused}) {
        EXPECT_TRUE(wellFormed(*d));
        EXPECT_EQ(d->events.back().kind, Kind::Failed);
    }
    EXPECT_TRUE(HttpError::isCancellation(r->error()));
    EXPECT_EQ(r->error().localizedDescription, QStringLiteral("cancelled"));
    EXPECT_TRUE(HttpError::isCancellation(s->error()));
    EXPECT_EQ(x->error().code, HttpError::CannotConnectToHost);
    EXPECT_TRUE(r->deleteDownloadFile());
    EXPECT_TRUE(QFileInfo::exists(file));
    r->cleanUp();
    EXPECT_FALSE(QFileInfo::exists(file)) << "the partial file is gone after cleanUp";
    EXPECT_FALSE(s->start()) << "a cancelled downloader cannot start";
    x->cleanUp();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/refused.pkg")));
}

TEST(DownloaderFailure, ACancelAfterTheEndWasQueuedEndsAsACancellation)
{
    // The main thread runs nothing until the session has ended the transfer: the data and the end of the
    // download then wait in the main thread's queue when the cancel comes, as when the user presses Stop
    // just as a download finishes.
    LocalHttpServer http;
    http.server().Get("/script", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("#!/bin/sh\necho 0\n", "application/octet-stream");
    });
    ASSERT_TRUE(http.start());
    const QString folder = scratchDir(QStringLiteral("queued"));
    struct Case
    {
        const char* name;
        bool code;
        bool toFile;
    };
    const Case cases[] = {
        {"a package into a file", true, true},
        {"a script into memory", true, false},
        {"a plain download into memory", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate delegate;
        const QUrl url = http.url(QStringLiteral("/script"));
        std::shared_ptr<FWDownloader> d =
            c.code ? FWDownloader::codeDownloaderWithURL(url) : FWDownloader::downloaderWithURL(url);
        ASSERT_TRUE(d);
        d->setDelegate(&delegate);
        const QString file = folder + QStringLiteral("/%1.pkg").arg(QString::fromLatin1(c.name).size());
        ASSERT_TRUE(c.toFile ? d->startWithDownloadFilePath(file) : d->start());
        for (int i = 0; i < 10000 && !d->transferEnded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(d->transferEnded());
        d->cancel();
        ASSERT_TRUE(waitForAll({&delegate}));
        ASSERT_EQ(delegate.events.size(), 1u)
            << "neither the queued data nor the queued completion is reported";
        EXPECT_EQ(delegate.events.back().kind, Kind::Failed);
        EXPECT_TRUE(HttpError::isCancellation(d->error()));
        EXPECT_TRUE(d->data().isEmpty());
        EXPECT_TRUE(d->deleteDownloadFile());
        if (c.toFile) {
            d->cleanUp();
            EXPECT_FALSE(QFileInfo::exists(file));
        }
        // Once the final report is made, a cancel changes nothing.
        d->cancel();
        expectNothingFor(50);
        EXPECT_EQ(delegate.events.size(), 1u);
    }

    // A download that has completed keeps its file when a cancel comes afterwards: an installer has it now.
    RecordingDelegate completed;
    std::shared_ptr<FWDownloader> done =
        FWDownloader::codeDownloaderWithURL(http.url(QStringLiteral("/script")));
    done->setDelegate(&completed);
    const QString file = folder + QStringLiteral("/completed.pkg");
    ASSERT_TRUE(done->startWithDownloadFilePath(file));
    ASSERT_TRUE(waitForAll({&completed}));
    EXPECT_EQ(completed.events.back().kind, Kind::Completed);
    done->cancel();
    EXPECT_FALSE(done->isCancelled());
    done.reset();
    EXPECT_EQ(readFile(file), QByteArray("#!/bin/sh\necho 0\n"));
}

TEST(DownloaderFailure, AnInMemoryDownloadCannotGrowPastTheLimit)
{
    LocalHttpServer http;
    serveBody(http, "/chunked-big", 300000, false);
    serveBody(http, "/length-big", 300000, true);
    serveBody(http, "/chunked-exact", 100000, false);
    ASSERT_TRUE(http.start());
    qputenv("FERNWICK_MEMORY_DOWNLOAD_LIMIT", "100000");

    struct Case
    {
        const char* path;
        bool toFile;
        bool completes;
    };
    for (const Case& c : {Case{"/chunked-big", false, false}, Case{"/length-big", false, false},
                          Case{"/chunked-exact", false, true}, Case{"/chunked-big", true, true}}) {
        SCOPED_TRACE(std::string(c.path) + (c.toFile ? " to a file" : " into memory"));
        RecordingDelegate delegate;
        std::shared_ptr<FWDownloader> d = makeDownloader(http.url(QString::fromLatin1(c.path)), delegate);
        ASSERT_TRUE(d);
        ASSERT_TRUE(c.toFile ? d->startWithDownloadFilePath(scratchDir(QStringLiteral("limit")) +
                                                            QStringLiteral("/f"))
                             : d->start());
        ASSERT_TRUE(waitForAll({&delegate}));
        EXPECT_TRUE(wellFormed(delegate));
        EXPECT_EQ(delegate.events.back().kind, c.completes ? Kind::Completed : Kind::Failed);
        if (!c.completes) {
            EXPECT_EQ(d->error().code, HttpError::DataLengthExceedsMaximum);
            EXPECT_LE(d->data().size(), 100000);
        }
    }
    qunsetenv("FERNWICK_MEMORY_DOWNLOAD_LIMIT");
}

TEST(DownloaderFailure, ADownloadsOwnLimitLowersTheSettingAndNeverRaisesIt)
{
    LocalHttpServer http;
    serveBody(http, "/chunked-1000", 1000, false);
    serveBody(http, "/chunked-1001", 1001, false);
    serveBody(http, "/length-1001", 1001, true);
    serveBody(http, "/length-300000", 300000, true);
    ASSERT_TRUE(http.start());
    ScopedEnvironment limit("FERNWICK_MEMORY_DOWNLOAD_LIMIT", QStringLiteral("100000"));

    struct Case
    {
        const char* path;
        qint64 maximum;
        bool completes;
    };
    for (const Case& c : {Case{"/chunked-1000", 1000, true}, Case{"/chunked-1001", 1000, false},
                          Case{"/length-1001", 1000, false}, Case{"/length-300000", 10000000, false}}) {
        SCOPED_TRACE(std::string(c.path) + " within " + std::to_string(c.maximum));
        RecordingDelegate delegate;
        std::shared_ptr<FWDownloader> d = makeDownloader(http.url(QString::fromLatin1(c.path)), delegate);
        ASSERT_TRUE(d);
        d->setMaximumDataSize(c.maximum);
        ASSERT_TRUE(d->start());
        ASSERT_TRUE(waitForAll({&delegate}));
        EXPECT_TRUE(wellFormed(delegate));
        EXPECT_EQ(delegate.events.back().kind, c.completes ? Kind::Completed : Kind::Failed);
        if (c.completes)
            EXPECT_EQ(d->data().size(), 1000);
        else
            EXPECT_EQ(d->error().code, HttpError::DataLengthExceedsMaximum);
    }
}

TEST(DownloaderFailure, ASessionFailureFailsEveryUnfinishedDownloadOnce)
{
    LocalHttpServer http;
    servePartial(http, "/endless", 10000000, 50000, false);
    serveBody(http, "/small", 1000, true);
    ASSERT_TRUE(http.start());
    const QString file = scratchDir(QStringLiteral("session")) + QStringLiteral("/running.pkg");

    RecordingDelegate running, unstarted, finished;
    std::shared_ptr<FWDownloader> done = makeDownloader(http.url(QStringLiteral("/small")), finished);
    ASSERT_TRUE(done && done->start());
    ASSERT_TRUE(waitForAll({&finished}));
    std::shared_ptr<FWDownloader> r = makeDownloader(http.url(QStringLiteral("/endless")), running);
    std::shared_ptr<FWDownloader> u = makeDownloader(http.url(QStringLiteral("/endless")), unstarted);
    ASSERT_TRUE(r && u && r->startWithDownloadFilePath(file));
    ASSERT_TRUE(waitUntil([&] { return running.count(Kind::Started) == 1; }));

    FWDownloader::sharedSession()->failForTesting(
        HttpError::make(HttpError::Unknown, QStringLiteral("multi gone")));
    ASSERT_TRUE(waitForAll({&running, &unstarted}));
    expectNothingFor(200);
    for (RecordingDelegate* d : {&running, &unstarted}) {
        EXPECT_TRUE(wellFormed(*d));
        EXPECT_EQ(d->events.back().kind, Kind::Failed);
    }
    EXPECT_EQ(finished.count(Kind::Completed), 1);
    EXPECT_EQ(finished.count(Kind::Failed), 0) << "a finished download gets no second final report";
    EXPECT_EQ(r->error().localizedFailureReason, QStringLiteral("multi gone"));
    EXPECT_TRUE(r->deleteDownloadFile());
    EXPECT_TRUE(u->deleteDownloadFile());
    r->cleanUp();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(u->start()) << "its task ended with the session";
    EXPECT_TRUE(
        logContains(QStringLiteral("in +[FWDownloader URLSession:didBecomeInvalidWithError:] line ")));

    // The session starts over: new downloads work.
    RecordingDelegate later;
    std::shared_ptr<FWDownloader> l = makeDownloader(http.url(QStringLiteral("/small")), later);
    ASSERT_TRUE(l && l->start());
    ASSERT_TRUE(waitForAll({&later}));
    EXPECT_EQ(later.events.back().kind, Kind::Completed);
    EXPECT_EQ(l->data(), QByteArray::fromStdString(patternBytes(1000)));
}
