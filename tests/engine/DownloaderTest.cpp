// The downloader against a server in this process: content, progress, the start rules, waiting, naming of
// download files, the life of a downloader and its delegate, and its log lines.
#include "tests/engine/DownloaderTestSupport.h"

#include "base/FWPreferences.h"
#include "base/VMLogger.h"
#include "engine/FWDownloader.h"
#include "platform/Paths.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

using namespace fwtest;
using Kind = DownloadEvent::Kind;

namespace {

// Long enough to need several pieces: in steps of 32768 bytes, /chunked sends nine full ones and a
// last one of 5088.
const std::string Body = patternBytes(300000);
const std::string ErrorPage = "<html><body>Not here</body></html>";

// Registers the quick answers shared by several tests. Call it before the server is started, as
// the tests here do.
void serveContent(LocalHttpServer& http)
{
    http.server().Get("/length", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Body, "application/octet-stream");
    });
    http.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](size_t offset, httplib::DataSink& sink) {
                                             // The last piece is cut to what is left, so the read
                                             // never passes the end of Body.
                                             const size_t n = std::min<size_t>(32768, Body.size() - offset);
                                             sink.write(Body.data() + offset, n);
                                             // Without a length, only done() tells the client that
                                             // the content is complete. It is called together with
                                             // the last piece, so the provider is not asked again
                                             // at the end.
                                             if (offset + n == Body.size())
                                                 sink.done();
                                             return true;
                                         });
    });
    http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(ErrorPage, "text/html");
    });
    http.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "application/octet-stream");
    });
}

// Serves `chunks` pieces of `chunkSize` bytes, one every `intervalMs`, with or without a length.
void serveSlowly(LocalHttpServer& http, const std::string& path, bool withLength, int chunks,
                 size_t chunkSize, int intervalMs)
{
    const size_t total = size_t(chunks) * chunkSize;
    const std::string body = patternBytes(total);
    // The body is captured by value because the handler runs long after this function has
    // returned. The server is captured by reference and has to outlive its own handlers.
    auto provider = [&http, body, chunkSize, intervalMs, withLength](size_t offset, httplib::DataSink& sink) {
        // The first piece goes out at once, and a pause comes before each later one. If the pause
        // answers false, the provider does too, which breaks off the transfer.
        if (offset > 0 && !http.pause(intervalMs))
            return false;
        const std::string piece = body.substr(offset, chunkSize);
        sink.write(piece.data(), piece.size());
        // With a length, the server stops by itself at the total. Without one the end must be
        // signalled: for 50 pieces of 1000 bytes, that is at offset 49000.
        if (!withLength && offset + piece.size() == body.size())
            sink.done();
        return true;
    };
    // Everything is copied into the handler, since the parameters and the provider are gone by the
    // time a request comes.
    http.server().Get(path, [=](const httplib::Request&, httplib::Response& res) {
        if (withLength)
            res.set_content_provider(total, "application/octet-stream",
                                     [provider](size_t offset, size_t, httplib::DataSink& sink) {
                                         return provider(offset, sink);
                                     });
        else
            res.set_chunked_content_provider("application/octet-stream", provider);
    });
}

// The size is passed along, so that a zero byte in the content does not cut it short.
QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

// Runs the same checks over both ways of sending and both destinations, so that a difference
// between memory and file, or between known and unknown length, shows up as a single failing case.
TEST(Downloader, DeliversContentWithAndWithoutLengthIntoMemoryAndFiles)
{
    LocalHttpServer http;
    serveContent(http);
    ASSERT_TRUE(http.start());

    struct Case
    {
        const char* path;
        bool toFile;
        QByteArray expected;
        // Decides which progress is expected: a percentage when the length is known, or -1 when it
        // is not.
        bool announcesLength;
        int status;
    };
    const std::vector<Case> cases = {
        {"/length", false, bytes(Body), true, 200},       {"/length", true, bytes(Body), true, 200},
        {"/chunked", false, bytes(Body), false, 200},     {"/chunked", true, bytes(Body), false, 200},
        {"/missing", false, bytes(ErrorPage), true, 404}, // an error page is the content of a plain download
        {"/empty", true, QByteArray(), true, 200},
    };
    const QString folder = scratchDir(QStringLiteral("downloads"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.toFile ? " to a file" : " into memory"));
        RecordingDelegate delegate;
        std::shared_ptr<FWDownloader> d = makeDownloader(http.url(QString::fromLatin1(c.path)), delegate);
        ASSERT_TRUE(d);
        // The identifier is already there before the start, so the file can be named after the
        // task.
        const QString file = folder + QStringLiteral("/download%1").arg(d->taskIdentifier());
        ASSERT_TRUE(c.toFile ? d->startWithDownloadFilePath(file) : d->start());
        ASSERT_TRUE(waitForAll({&delegate}));

        EXPECT_TRUE(wellFormed(delegate));
        EXPECT_EQ(delegate.events.back().kind, Kind::Completed);
        EXPECT_TRUE(d->error().isNull());
        EXPECT_EQ(d->statusCode(), c.status);
        // The received size stays readable after the end, while the expected size goes back to 0
        // with the task.
        EXPECT_EQ(d->currentDownloadDataSize(), quint64(c.expected.size()));
        EXPECT_EQ(d->expectedDataSize(), 0) << "the task is released at the end";
        // The start is reported with the first content, so an empty download goes straight to its
        // completion.
        EXPECT_EQ(delegate.count(Kind::Started), c.expected.isEmpty() ? 0 : 1);
        EXPECT_EQ(c.toFile ? readFile(file) : d->data(), c.expected);
        if (c.toFile) {
            EXPECT_TRUE(d->data().isNull());
        }
        // Percentages are taken from the bytes received so far: 150000 of 300000 give exactly
        // 50.0. For /chunked each report has to be -1.
        for (const DownloadEvent& p : delegate.progressEvents()) {
            if (c.announcesLength) {
                EXPECT_GT(p.progress, 0.0);
                EXPECT_LE(p.progress, 100.0);
                EXPECT_DOUBLE_EQ(p.progress, double(p.bytesSoFar) * 100.0 / double(c.expected.size()));
            } else {
                EXPECT_EQ(p.progress, -1.0);
            }
        }
        // Once the download is complete there is nothing to delete, so the answer is NO. Neither
        // this call nor cleanUp() may remove the file.
        EXPECT_FALSE(d->deleteDownloadFile());
        d->cleanUp();
        if (c.toFile) {
            EXPECT_TRUE(QFileInfo::exists(file)) << "a completed download keeps its file";
        }
    }
}

// Times the reports of two downloads that run side by side, one into memory with a length, one
// into a file without.
TEST(Downloader, ReportsProgressAboutOnceASecondFromTheFirstChunkOn)
{
    LocalHttpServer http;
    // 50 chunks, one every 100 ms: about five seconds of data without a pause.
    serveSlowly(http, "/slow-length", true, 50, 1000, 100);
    serveSlowly(http, "/slow-chunked", false, 50, 1000, 100);
    ASSERT_TRUE(http.start());

    RecordingDelegate withLength, withoutLength;
    std::shared_ptr<FWDownloader> a = makeDownloader(http.url(QStringLiteral("/slow-length")), withLength);
    std::shared_ptr<FWDownloader> b =
        makeDownloader(http.url(QStringLiteral("/slow-chunked")), withoutLength);
    ASSERT_TRUE(a && b);
    // Both run at once, so the test takes about five seconds and not ten.
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(
        b->startWithDownloadFilePath(scratchDir(QStringLiteral("slow")) + QStringLiteral("/slow.bin")));
    ASSERT_TRUE(waitForAll({&withLength, &withoutLength}, 30000));

    for (RecordingDelegate* delegate : {&withLength, &withoutLength}) {
        const bool hasLength = delegate == &withLength;
        SCOPED_TRACE(hasLength ? "with a length" : "without a length");
        EXPECT_TRUE(wellFormed(*delegate));
        ASSERT_GE(delegate->events.size(), 3u);
        EXPECT_EQ(delegate->events.back().kind, Kind::Completed);
        // The first report comes with the first chunk, right after downloadStarted.
        EXPECT_EQ(delegate->events[0].kind, Kind::Started);
        EXPECT_EQ(delegate->events[1].kind, Kind::Progress);
        EXPECT_GT(delegate->events[1].bytesSoFar, 0u);
        // Two chunks at most: a second one may join the first before the report, but the report
        // must not wait for the first second to pass.
        EXPECT_LE(delegate->events[1].bytesSoFar, 2000u);

        const std::vector<DownloadEvent> reports = delegate->progressEvents();
        // The 49 pauses of 100 ms add up to 4.9 seconds, so reports are due at about 0, 1, 2, 3
        // and 4 seconds. The bounds allow one fewer or one more.
        EXPECT_GE(reports.size(), 4u);
        EXPECT_LE(reports.size(), 6u);
        for (size_t i = 1; i < reports.size(); ++i) {
            // The interval is one second; 10 ms are left for inexact timing.
            EXPECT_GE(reports[i].at - reports[i - 1].at, std::chrono::milliseconds(990)) << "report " << i;
            if (hasLength) {
                // About ten chunks arrive between two reports, each worth two percent, so the
                // value has to grow every time.
                EXPECT_GT(reports[i].progress, reports[i - 1].progress);
            }
        }
        for (const DownloadEvent& p : reports) {
            if (hasLength)
                EXPECT_DOUBLE_EQ(p.progress, double(p.bytesSoFar) * 100.0 / 50000.0);
            else
                EXPECT_EQ(p.progress, -1.0);
        }
    }
    EXPECT_EQ(a->data(), bytes(patternBytes(50000)));
    EXPECT_EQ(readFile(b->downloadFilePath()), bytes(patternBytes(50000)));
}

TEST(Downloader, KeepsEveryByteWhenTheMainThreadFallsBehind)
{
    // Far more than the session lets wait for the main thread, so that the transfer is paused and resumed.
    const std::string big = patternBytes(24 * 1024 * 1024);
    // Declared after the content, so it is destroyed before the string that its handler refers to.
    LocalHttpServer http;
    http.server().Get("/big", [&big](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    ASSERT_TRUE(http.start());

    RecordingDelegate inMemory, toFile;
    // The hook blocks the main thread at the start of each download, while the server goes on
    // sending. It is set before either download starts, so that neither start is missed.
    for (RecordingDelegate* d : {&inMemory, &toFile})
        d->hook = [](Kind kind, const std::shared_ptr<FWDownloader>&) {
            if (kind == Kind::Started)
                std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // a busy main thread
        };
    std::shared_ptr<FWDownloader> a = makeDownloader(http.url(QStringLiteral("/big")), inMemory);
    std::shared_ptr<FWDownloader> b = makeDownloader(http.url(QStringLiteral("/big")), toFile);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(
        b->startWithDownloadFilePath(scratchDir(QStringLiteral("behind")) + QStringLiteral("/big.bin")));
    ASSERT_TRUE(waitForAll({&inMemory, &toFile}, 60000));
    EXPECT_EQ(inMemory.events.back().kind, Kind::Completed);
    EXPECT_EQ(toFile.events.back().kind, Kind::Completed);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 24 MB arrays when they
    // differ.
    EXPECT_TRUE(a->data() == bytes(big));
    EXPECT_TRUE(readFile(b->downloadFilePath()) == bytes(big));
}

// Separates two kinds of refusal: a second start, which is final, and a file that cannot be
// created, which leaves the downloader free to start later.
TEST(Downloader, StartsOnlyOnceAndOnlyWithAFileItCanCreate)
{
    LocalHttpServer http;
    serveContent(http);
    ASSERT_TRUE(http.start());

    RecordingDelegate first;
    std::shared_ptr<FWDownloader> d = makeDownloader(http.url(QStringLiteral("/length")), first);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->start());
    EXPECT_FALSE(d->start());
    // A refused second start must not disturb the running download, so exactly one completion is
    // expected below.
    EXPECT_FALSE(d->startWithDownloadFilePath(scratchDir(QStringLiteral("twice")) + QStringLiteral("/f")));
    ASSERT_TRUE(waitForAll({&first}));
    EXPECT_FALSE(d->start()) << "a finished downloader cannot be restarted";
    EXPECT_EQ(first.count(Kind::Completed), 1);

    // A file that cannot be created: NO, a log line, and nothing follows; the task is still unused.
    RecordingDelegate second;
    std::shared_ptr<FWDownloader> e = makeDownloader(http.url(QStringLiteral("/length")), second);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->startWithDownloadFilePath(QString()));
    const QString impossible =
        scratchDir(QStringLiteral("nowhere")) + QStringLiteral("/no/such/folder/f.pkg");
    EXPECT_FALSE(e->startWithDownloadFilePath(impossible));
    // Gives a wrongly started task time to report, since an event would come only after the call
    // has returned.
    expectNothingFor(300);
    EXPECT_TRUE(second.events.empty());
    EXPECT_TRUE(logContains(QStringLiteral("'Couldn't create download file at: %1' in "
                                           "-[FWDownloader startWithDownloadFilePath:] line ")
                                .arg(impossible)));
    // Neither failed attempt used up the one start that a downloader has.
    EXPECT_TRUE(e->start());
    ASSERT_TRUE(waitForAll({&second}));
    EXPECT_EQ(e->data(), bytes(Body));
}

// Covers the two things that may already be at the path: a regular file and a link to another
// file. In both cases a new regular file has to take its place.
TEST(Downloader, ReplacesWhatIsAtTheDownloadPathWithoutWritingThroughALink)
{
    LocalHttpServer http;
    serveContent(http);
    ASSERT_TRUE(http.start());
    const QString folder = scratchDir(QStringLiteral("replace"));
    const QString oldFile = folder + QStringLiteral("/old.pkg");
    const QString victim = folder + QStringLiteral("/victim");
    const QString link = folder + QStringLiteral("/link.pkg");
    // Far longer than the 34 bytes of the error page, so old content left behind the new would be
    // noticed.
    ASSERT_TRUE(writeFile(oldFile, QByteArray(500000, 'x')));
    ASSERT_TRUE(writeFile(victim, "keep me"));
    ASSERT_TRUE(QFile::link(victim, link));

    // A 404 page counts as content, so /missing gives a short and complete download for each path.
    for (const QString& path : {oldFile, link}) {
        RecordingDelegate delegate;
        std::shared_ptr<FWDownloader> d = makeDownloader(http.url(QStringLiteral("/missing")), delegate);
        ASSERT_TRUE(d && d->startWithDownloadFilePath(path));
        ASSERT_TRUE(waitForAll({&delegate}));
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(readFile(path), bytes(ErrorPage));
    }
    // Had the download been written through the link, this file would hold the error page.
    EXPECT_EQ(readFile(victim), QByteArray("keep me"));
}

// Tries a null URL, a malformed one and one without a scheme. Each must give no downloader at all,
// rather than one that fails later.
TEST(Downloader, RefusesToBeMadeWithoutAUsableURL)
{
    EXPECT_FALSE(FWDownloader::downloaderWithURL(QUrl()));
    EXPECT_FALSE(FWDownloader::downloaderWithURL(QUrl(QStringLiteral("http://[broken"))));
    EXPECT_FALSE(FWDownloader::downloaderWithURL(QUrl(QStringLiteral("just/a/path"))));
    // The log is polled instead of read once, so a line that arrives a little after the call is
    // still found.
    ASSERT_TRUE(waitUntil([] { return logContains(QStringLiteral("theRequest = nil")); }));
    EXPECT_TRUE(logContains(QStringLiteral("'url = nil' in +[FWDownloader make::] line ")));
    EXPECT_TRUE(logContains(QStringLiteral("'theRequest = nil' in -[FWDownloader initWithURL:] line ")));
}

// Checks the wait from both sides: on a background thread it ends with the download, and on the
// main thread it can only time out while the download runs.
TEST(Downloader, WaitUntilCompleteWaitsForTheMainThreadToHandleTheEnd)
{
    LocalHttpServer http;
    serveSlowly(http, "/slow", true, 8, 100, 100);
    // Holds its answer back far longer than the short waits below, so those have to end by their
    // own timeout.
    http.server().Get("/silent", [&http](const httplib::Request&, httplib::Response& res) {
        http.pause(60000);
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(http.start());

    // A background thread waits for a running download.
    RecordingDelegate delegate;
    std::shared_ptr<FWDownloader> d = makeDownloader(http.url(QStringLiteral("/slow")), delegate);
    ASSERT_TRUE(d && d->start());
    std::atomic<bool> finishedWhenSignalled{false};
    std::atomic<bool> waitAnswer{false};
    std::atomic<bool> waitDone{false};
    std::atomic<bool> completedSeen{false};
    // Setting the hook after the start misses nothing: events are delivered on this thread, which
    // has not yet begun to wait for them.
    delegate.hook = [&](Kind kind, const std::shared_ptr<FWDownloader>&) {
        if (kind == Kind::Completed)
            completedSeen = true;
    };
    std::thread waiter([&] {
        // The order of the three steps matters. The completion flag is read right after the wait
        // returns, and waitDone comes last because the main thread takes it as the sign that the
        // other two are set.
        waitAnswer = d->waitUntilComplete(30.0);
        finishedWhenSignalled = completedSeen.load();
        waitDone = true;
    });
    // The main thread has to keep handling events here. Joining at once would block the very
    // thread that delivers the end, and the waiter would run into its 30 seconds.
    ASSERT_TRUE(waitUntil([&] { return waitDone.load(); }, 30000));
    waiter.join();
    EXPECT_TRUE(waitAnswer.load());
    EXPECT_TRUE(finishedWhenSignalled.load()) << "the wait ends after the main thread handled the end";
    // After the end, a wait answers YES at once, also on the main thread.
    EXPECT_TRUE(d->waitUntilComplete(5.0));

    // A download that does not end: the wait times out, no earlier than asked.
    RecordingDelegate silentDelegate;
    std::shared_ptr<FWDownloader> s = makeDownloader(http.url(QStringLiteral("/silent")), silentDelegate);
    ASSERT_TRUE(s && s->start());
    // Starts as true, so that a false afterwards can come only from the call itself.
    bool timedOutAnswer = true;
    std::chrono::steady_clock::duration waited{};
    std::thread timer([&] {
        const auto begin = std::chrono::steady_clock::now();
        timedOutAnswer = s->waitUntilComplete(0.3);
        waited = std::chrono::steady_clock::now() - begin;
    });
    // Joining directly is fine this time, since the wait is meant to time out. It also makes the
    // two plain variables ready to be read here.
    timer.join();
    EXPECT_FALSE(timedOutAnswer);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    // On the main thread the end cannot be delivered during the wait.
    EXPECT_FALSE(s->waitUntilComplete(0.2));
    // Cancelling also brings a final event. Once that is handled, even a wait of zero seconds
    // answers YES.
    s->cancel();
    ASSERT_TRUE(waitForAll({&silentDelegate}));
    EXPECT_TRUE(s->waitUntilComplete(0));
}

// Checks two rules together: only the last part of a suggested name is used, so the result stays
// in the temporary folder, and a taken name gets the next free number.
TEST(Downloader, NamesDownloadFilesAfterThePlainSuggestedName)
{
    const QString folder = platform::Paths::temporaryDirectory();
    ASSERT_FALSE(folder.isEmpty());
    const auto path = [&folder](const char* name) {
        return folder + QLatin1Char('/') + QString::fromUtf8(name);
    };

    struct Case
    {
        const char* suggested;
        std::vector<const char*> expectedInTurn; // each is created before the next is asked for
    };
    // The number goes before the last extension only, so archive.tar.gz becomes archive.tar 1.gz.
    // A leading dot does not begin an extension, which gives .profile 1. A slash at the end is
    // ignored, so folder/ still yields a name.
    const std::vector<Case> cases = {
        {"Plug In.pkg", {"Plug In.pkg", "Plug In 1.pkg", "Plug In 2.pkg"}},
        {"README", {"README", "README 1"}},
        {"archive.tar.gz", {"archive.tar.gz", "archive.tar 1.gz"}},
        {"../../etc/passwd", {"passwd", "passwd 1"}},
        {"/absolute/folder/Tool.zip", {"Tool.zip"}},
        {"folder/", {"folder"}},
        {".profile", {".profile", ".profile 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suggested);
        for (const char* expected : c.expectedInTurn) {
            const QString p =
                FWDownloader::downloadFilePathWithSuggestedFileName(QString::fromUtf8(c.suggested));
            EXPECT_EQ(p, path(expected));
            EXPECT_FALSE(QFileInfo::exists(p)) << "the file itself is not created";
            // Creating the file is what takes the name. Without it, the next call would return the
            // same path again.
            ASSERT_TRUE(writeFile(p, "taken"));
        }
    }
    // A dangling link also takes a name.
    ASSERT_TRUE(QFile::link(path("nowhere"), path("Link.pkg")));
    EXPECT_EQ(FWDownloader::downloadFilePathWithSuggestedFileName(QStringLiteral("Link.pkg")),
              path("Link 1.pkg"));

    // Nothing usable as a file name is left of these: a/.. ends in the parent folder, and // is
    // only separators. The answer is a null string and not the folder itself.
    for (const char* refused : {"", ".", "..", "/", "a/..", "//"})
        EXPECT_TRUE(FWDownloader::downloadFilePathWithSuggestedFileName(QString::fromUtf8(refused)).isNull())
            << refused;
}

// Looks downloaders up by identifier to see whether they still exist, because holding a pointer
// would itself keep them alive.
TEST(Downloader, LivesUntilItsFinalReportAndDropsReportsToAGoneDelegate)
{
    LocalHttpServer http;
    serveSlowly(http, "/slow", true, 30, 1000, 50);
    ASSERT_TRUE(http.start());

    // A downloader that is never started lives as long as its client holds it.
    {
        RecordingDelegate delegate;
        std::shared_ptr<FWDownloader> unused = makeDownloader(http.url(QStringLiteral("/slow")), delegate);
        ASSERT_TRUE(unused);
        const quint64 id = unused->taskIdentifier();
        EXPECT_EQ(FWDownloader::downloaderWithID(id), unused);
        // This was the last reference: the lookup by identifier does not keep an unstarted
        // downloader alive.
        unused.reset();
        EXPECT_FALSE(FWDownloader::downloaderWithID(id));
    }

    // A started one outlives its client and its delegate; reports to the gone delegate are dropped.
    auto delegate = std::make_unique<RecordingDelegate>();
    quint64 id = 0;
    {
        std::shared_ptr<FWDownloader> d = makeDownloader(http.url(QStringLiteral("/slow")), *delegate);
        ASSERT_TRUE(d && d->start());
        // Only the number leaves the block. From here on, the running download has to keep its
        // downloader alive.
        id = d->taskIdentifier();
    }
    ASSERT_TRUE(FWDownloader::downloaderWithID(id));
    // At this point the transfer is under way. Its 29 pauses of 50 ms take about 1.5 seconds, so
    // the delegate is destroyed in the middle of it.
    ASSERT_TRUE(waitUntil([&] { return delegate->count(Kind::Started) == 1; }));
    EXPECT_EQ(FWDownloader::downloaderWithID(id)->delegate(), delegate.get());
    delegate.reset();
    // The downloader does not own its delegate and answers null once it is gone, so the remaining
    // reports have no receiver.
    EXPECT_EQ(FWDownloader::downloaderWithID(id)->delegate(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !FWDownloader::downloaderWithID(id); }, 20000))
        << "the downloader goes away after its final report";
}

TEST(Downloader, WritesItsLogLinesOnlyWithExtendedLoggingWhereSoMeant)
{
    LocalHttpServer http;
    serveContent(http);
    ASSERT_TRUE(http.start());
    const QString file = scratchDir(QStringLiteral("log")) + QStringLiteral("/log.bin");
    const QUrl url = http.url(QStringLiteral("/length"));
    // The expected text stops before the line number, so that moving code in the downloader does
    // not break the test.
    const QString startLine =
        QStringLiteral("'Start download from: %1' in -[FWDownloader start] line ").arg(url.toString());
    const QString fileLine = QStringLiteral("'Start download from: %1 to file: %2' in "
                                            "-[FWDownloader startWithDownloadFilePath:] line ")
                                 .arg(url.toString(), file);
    const QString completedLine =
        QStringLiteral(
            "'Download completed: %1' in +[FWDownloader URLSession:task:didCompleteWithError:] line ")
            .arg(url.toString());

    // The plain pass comes first and has to find none of the three lines; the extended pass has to
    // find all of them.
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended logging" : "plain logging");
        FWPreferences::sharedPreferences()->useExtendedLogging(extended);
        // The log is shared by the whole process, so lines from the previous pass or from earlier
        // tests would otherwise be counted.
        VMLogger::sharedLogger()->clearText();
        RecordingDelegate inMemory, toFile;
        // One download for each way of starting, because each writes a start line of its own.
        std::shared_ptr<FWDownloader> a = makeDownloader(url, inMemory);
        std::shared_ptr<FWDownloader> b = makeDownloader(url, toFile);
        ASSERT_TRUE(a && b && a->start() && b->startWithDownloadFilePath(file));
        ASSERT_TRUE(waitForAll({&inMemory, &toFile}));
        // The session's thread logs after handing the end over.
        if (extended) {
            EXPECT_TRUE(waitUntil([&] { return logContains(completedLine); }));
        } else {
            // A line that should not be written might still come late, so its absence is checked
            // only after a short wait.
            expectNothingFor(100);
        }
        EXPECT_EQ(logContains(startLine), extended);
        EXPECT_EQ(logContains(fileLine), extended);
        EXPECT_EQ(logContains(completedLine), extended);
    }
    // The preference is shared too and is switched off again for the tests that follow.
    FWPreferences::sharedPreferences()->useExtendedLogging(false);
}
