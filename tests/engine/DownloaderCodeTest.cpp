// Downloads of code (installer packages, uninstall scripts): they start only from an address the policy
// allows, follow no redirect to any other address, and take only a successful answer. Plain downloads
// take any answer as content and record its status.
#include "tests/engine/DownloaderTestSupport.h"

#include "engine/FWDownloader.h"
#include "platform/HttpError.h"
#include "tests/common/TestEnvironment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace fwtest;
using Kind = DownloadEvent::Kind;
using platform::HttpError;

namespace {

const std::string Package = "a package, as the installer expects it";
const std::string ErrorPage = "<html><body>Not here</body></html>";

void servePackagesAndErrors(LocalHttpServer& http)
{
    http.server().Get("/pkg", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Package, "application/octet-stream");
    });
    http.server().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content(ErrorPage, "text/html");
    });
    http.server().Get("/hop-to-pkg", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/pkg");
    });
    http.server().Get("/hop-to-missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", "/status/404");
    });
    http.server().Get("/no-location", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_content(ErrorPage, "text/html");
    });
}

} // namespace

TEST(DownloaderCode, StartsOnlyFromAnAddressThePolicyAllows)
{
    LocalHttpServer http;
    servePackagesAndErrors(http);
    ASSERT_TRUE(http.start());
    const QString folder = scratchDir(QStringLiteral("refused"));

    // TEST-NET-1 and a plain-http vendor address: never contacted, no file made, no report.
    for (const char* address : {"http://192.0.2.1/Plug-In.pkg", "http://download.tandrel.example/a.pkg"}) {
        SCOPED_TRACE(address);
        const QUrl url(QString::fromLatin1(address));
        RecordingDelegate delegate;
        std::shared_ptr<FWDownloader> d = FWDownloader::codeDownloaderWithURL(url);
        ASSERT_TRUE(d);
        d->setDelegate(&delegate);
        EXPECT_TRUE(d->deliversCode());
        const QString file = folder + QStringLiteral("/refused.pkg");
        EXPECT_FALSE(d->startWithDownloadFilePath(file));
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_FALSE(d->start());
        expectNothingFor(300);
        EXPECT_TRUE(delegate.events.empty());
        const QString line = QStringLiteral("'Refused to download code from: %1' in ").arg(url.toString());
        EXPECT_TRUE(logContains(line + QStringLiteral("-[FWDownloader start] line ")));
        EXPECT_TRUE(logContains(line + QStringLiteral("-[FWDownloader startWithDownloadFilePath:] line ")));
    }

    // A loopback address is allowed; a plain downloader is no code download.
    RecordingDelegate delegate;
    std::shared_ptr<FWDownloader> d = FWDownloader::codeDownloaderWithURL(http.url(QStringLiteral("/pkg")));
    ASSERT_TRUE(d);
    d->setDelegate(&delegate);
    ASSERT_TRUE(d->startWithDownloadFilePath(folder + QStringLiteral("/allowed.pkg")));
    ASSERT_TRUE(waitForAll({&delegate}));
    EXPECT_EQ(delegate.events.back().kind, Kind::Completed);
    EXPECT_EQ(readFile(d->downloadFilePath()), QByteArray::fromStdString(Package));
    EXPECT_FALSE(FWDownloader::downloaderWithURL(http.url(QStringLiteral("/pkg")))->deliversCode());
}

TEST(DownloaderCode, FollowsNoRedirectToAnAddressThePolicyRefusesAndNeverContactsIt)
{
    // Any request for an address other than the loopback one goes to this proxy, which records it: what the
    // proxy has not seen was not sent.
    LocalHttpServer proxy;
    std::mutex seenLock;
    std::vector<std::string> seen;
    proxy.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(seenLock);
        seen.push_back(req.target);
        res.set_content("from the remote address", "text/plain");
    });
    ASSERT_TRUE(proxy.start());
    {
        std::lock_guard<std::mutex> lock(seenLock);
        seen.clear(); // the server's own warm-up request
    }
    LocalHttpServer http;
    servePackagesAndErrors(http);
    http.server().Get("/to-remote", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "http://192.0.2.1/Plug-In.pkg");
        res.set_content(ErrorPage, "text/html");
    });
    ASSERT_TRUE(http.start());
    qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toUtf8());
    qputenv("no_proxy", "127.0.0.1");
    const QString file = scratchDir(QStringLiteral("redirect")) + QStringLiteral("/Plug-In.pkg");

    RecordingDelegate refused, local;
    std::shared_ptr<FWDownloader> r =
        FWDownloader::codeDownloaderWithURL(http.url(QStringLiteral("/to-remote")));
    std::shared_ptr<FWDownloader> l =
        FWDownloader::codeDownloaderWithURL(http.url(QStringLiteral("/hop-to-pkg")));
    ASSERT_TRUE(r && l);
    r->setDelegate(&refused);
    l->setDelegate(&local);
    ASSERT_TRUE(r->startWithDownloadFilePath(file));
    ASSERT_TRUE(l->start());
    const bool codeFinished = waitForAll({&refused, &local});

    // The same redirect of a plain download is followed: the remote address would have been reached.
    RecordingDelegate plain;
    std::shared_ptr<FWDownloader> p = makeDownloader(http.url(QStringLiteral("/to-remote")), plain);
    std::vector<std::string> seenByCode;
    {
        std::lock_guard<std::mutex> lock(seenLock);
        seenByCode = seen;
    }
    const bool plainFinished = codeFinished && p && p->start() && waitForAll({&plain});
    qunsetenv("http_proxy");
    qunsetenv("no_proxy");
    ASSERT_TRUE(codeFinished);
    ASSERT_TRUE(plainFinished);

    EXPECT_TRUE(wellFormed(refused));
    EXPECT_EQ(refused.events.back().kind, Kind::Failed);
    EXPECT_EQ(refused.count(Kind::Started), 0);
    EXPECT_EQ(r->error().code, HttpError::UnsupportedURL);
    EXPECT_TRUE(r->error().localizedFailureReason.contains(QStringLiteral("http://192.0.2.1/Plug-In.pkg")));
    EXPECT_EQ(seenByCode, std::vector<std::string>{}) << "the refused address was contacted";
    EXPECT_TRUE(r->deleteDownloadFile());
    r.reset();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(logContains(QStringLiteral("'Refused to download code from: http://192.0.2.1/Plug-In.pkg' in "
                                           "+[FWDownloader mayFollowRedirectOfCode:] line ")));

    EXPECT_EQ(local.events.back().kind, Kind::Completed) << "a redirect to the loopback address is followed";
    EXPECT_EQ(l->data(), QByteArray::fromStdString(Package));

    EXPECT_EQ(plain.events.back().kind, Kind::Completed);
    EXPECT_EQ(p->data(), QByteArray("from the remote address"));
    std::lock_guard<std::mutex> lock(seenLock);
    EXPECT_EQ(seen, std::vector<std::string>{"http://192.0.2.1/Plug-In.pkg"});
}

TEST(DownloaderCode, TakesOnlyASuccessfulAnswerWhilePlainDownloadsTakeAnyAndRecordItsStatus)
{
    LocalHttpServer http;
    servePackagesAndErrors(http);
    ASSERT_TRUE(http.start());
    const QString folder = scratchDir(QStringLiteral("status"));
    const QUrl refusedPort(QStringLiteral("http://127.0.0.1:%1/pkg").arg(unusedPort()));

    struct Case
    {
        QUrl url;
        bool code;
        bool toFile;
        int status;     // statusCode() at the end
        bool completes; // else downloadFailed
        QByteArray content;
    };
    const QByteArray package = QByteArray::fromStdString(Package);
    const QByteArray page = QByteArray::fromStdString(ErrorPage);
    const std::vector<Case> cases = {
        {http.url(QStringLiteral("/pkg")), true, true, 200, true, package},
        {http.url(QStringLiteral("/pkg")), true, false, 200, true, package},
        {http.url(QStringLiteral("/hop-to-pkg")), true, true, 200, true, package},
        {http.url(QStringLiteral("/status/404")), true, true, 404, false, {}},
        {http.url(QStringLiteral("/status/404")), true, false, 404, false, {}},
        {http.url(QStringLiteral("/hop-to-missing")), true, true, 404, false, {}},
        {http.url(QStringLiteral("/status/500")), true, false, 500, false, {}},
        {http.url(QStringLiteral("/status/204")), true, true, 204, true, {}},
        {http.url(QStringLiteral("/no-location")), true, true, 302, false, {}},
        {refusedPort, true, true, 0, false, {}},
        {http.url(QStringLiteral("/status/404")), false, false, 404, true, page},
        {http.url(QStringLiteral("/status/404")), false, true, 404, true, page},
        {http.url(QStringLiteral("/hop-to-missing")), false, false, 404, true, page},
        {http.url(QStringLiteral("/no-location")), false, false, 302, true, page},
        {http.url(QStringLiteral("/pkg")), false, false, 200, true, package},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.url.toString().toStdString() + (c.code ? " as code" : " plain") +
                     (c.toFile ? " to a file" : " into memory"));
        RecordingDelegate delegate;
        std::shared_ptr<FWDownloader> d =
            c.code ? FWDownloader::codeDownloaderWithURL(c.url) : FWDownloader::downloaderWithURL(c.url);
        ASSERT_TRUE(d);
        d->setDelegate(&delegate);
        EXPECT_EQ(d->statusCode(), 0) << "no status before a response";
        const QString file = folder + QStringLiteral("/download%1.pkg").arg(i);
        ASSERT_TRUE(c.toFile ? d->startWithDownloadFilePath(file) : d->start());
        ASSERT_TRUE(waitForAll({&delegate}));

        EXPECT_TRUE(wellFormed(delegate));
        EXPECT_EQ(delegate.events.back().kind, c.completes ? Kind::Completed : Kind::Failed);
        EXPECT_EQ(d->statusCode(), c.status);
        EXPECT_EQ(d->error().isNull(), c.completes);
        if (c.completes) {
            EXPECT_EQ(c.toFile ? readFile(file) : d->data(), c.content);
            EXPECT_FALSE(d->deleteDownloadFile());
        } else {
            EXPECT_TRUE(d->data().isEmpty()) << "a failed code download hands nothing on";
            EXPECT_EQ(d->deleteDownloadFile(), c.toFile);
        }
        if (!c.completes && c.status != 0) {
            EXPECT_EQ(d->error().domain, QStringLiteral("FWDownloader"));
            EXPECT_EQ(d->error().code, c.status);
            EXPECT_EQ(d->error().localizedDescription,
                      QStringLiteral("The server answered with HTTP status %1.").arg(c.status));
        }
        d.reset();
        if (c.toFile) {
            EXPECT_EQ(QFileInfo::exists(file), c.completes) << "a failed download leaves no file behind";
        }
    }
    // The session's thread logs after handing the end over.
    const QString refusedLine =
        QStringLiteral("'The server answered with HTTP status 404. (FWDownloader 404): A "
                       "package or script is only taken from a successful (2xx) answer: "
                       "%1' in +[FWDownloader URLSession:task:didCompleteWithError:] line ")
            .arg(http.url(QStringLiteral("/status/404")).toString());
    EXPECT_TRUE(waitUntil([&] { return logContains(refusedLine); }));
}

TEST(DownloaderCode, AScriptThatIsAWebPageIsRefusedWhilePackagesAndPlainDownloadsAreLeftAlone)
{
    LocalHttpServer http;
    http.server().Get(R"(/served/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        static const std::pair<const char*, const char*> bodies[] = {
            {"<html><body>Sign in to the network</body></html>", "text/plain"},
            {" \r\n\t<!DOCTYPE html><html></html>", "application/octet-stream"},
            {"\xEF\xBB\xBF<html></html>", "application/x-sh"},
            {"#!/bin/sh\necho 0\n", "text/html; charset=utf-8"},
            {"#!/bin/sh\necho 0\n", " Text/HTML "},
            {"#!/bin/sh\necho '<b>'\n", "text/plain"},
            {"#!/bin/sh\necho 0\n", "text/htmlx"},
        };
        const auto& [body, type] = bodies[std::stoi(req.matches[1])];
        res.set_content(body, type);
    });
    ASSERT_TRUE(http.start());
    const QString folder = scratchDir(QStringLiteral("pages"));

    struct Case
    {
        int served;
        bool code;
        bool toFile;
        bool refused;
    };
    const Case cases[] = {
        {0, true, false, true}, {1, true, false, true},   {2, true, false, true},   {3, true, false, true},
        {4, true, false, true}, {5, true, false, false},  {6, true, false, false},  {0, true, true, false},
        {3, true, true, false}, {0, false, false, false}, {3, false, false, false},
    };
    for (const Case& c : cases) {
        const QUrl url = http.url(QStringLiteral("/served/%1").arg(c.served));
        SCOPED_TRACE(url.toString().toStdString() + (c.code ? " as code" : " plain") +
                     (c.toFile ? " to a file" : " into memory"));
        RecordingDelegate delegate;
        std::shared_ptr<FWDownloader> d =
            c.code ? FWDownloader::codeDownloaderWithURL(url) : FWDownloader::downloaderWithURL(url);
        ASSERT_TRUE(d);
        d->setDelegate(&delegate);
        const QString file = folder + QStringLiteral("/served%1.pkg").arg(c.served);
        ASSERT_TRUE(c.toFile ? d->startWithDownloadFilePath(file) : d->start());
        ASSERT_TRUE(waitForAll({&delegate}));
        EXPECT_TRUE(wellFormed(delegate));
        EXPECT_EQ(d->statusCode(), 200);
        if (c.refused) {
            EXPECT_EQ(delegate.events.back().kind, Kind::Failed);
            EXPECT_EQ(d->error().domain, QStringLiteral("FWDownloader"));
            EXPECT_EQ(d->error().code, FWDownloader::ScriptIsWebPage);
            EXPECT_EQ(d->error().localizedDescription,
                      QStringLiteral("The server sent a web page instead of the script."));
            EXPECT_TRUE(d->error().localizedFailureReason.endsWith(url.toString()));
            EXPECT_TRUE(d->data().isEmpty()) << "nothing of the page is handed on";
            EXPECT_TRUE(logContains(QStringLiteral("'The server sent a web page instead of the script. "
                                                   "(FWDownloader 1): A network sign-in page or a proxy may "
                                                   "stand in the way: sign in to the network, or try again "
                                                   "later. Nothing was run. %1' in -[FWDownloader "
                                                   "didCompleteWithError:] line ")
                                        .arg(url.toString())));
        } else {
            EXPECT_EQ(delegate.events.back().kind, Kind::Completed);
            EXPECT_FALSE(c.toFile ? readFile(file).isEmpty() : d->data().isEmpty());
        }
    }
}

TEST(DownloaderCode, AScriptWithoutACommandIsRefusedLikeAnEmptyOne)
{
    struct Case
    {
        const char* script;
        bool holdsCommand;
    };
    const Case cases[] = {
        {"", false},
        {" \t\r\n\n", false},
        {"#!/bin/sh\n", false},
        {"#!/bin/sh\n\n   # removes nothing\n", false},
        {"\xEF\xBB\xBF\n", false},
        {"rm -rf /tmp/x", true},
        {"#!/bin/sh\nexit 0\n", true},
        {"\n  :\n", true},
        {"\xEF\xBB\xBF"
         "echo 0\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(FWDownloader::scriptHoldsCommand(QByteArray(c.script)), c.holdsCommand);
    }

    // As downloads: a script into memory that holds no command fails; a package or a plain download of
    // the same bytes is delivered.
    LocalHttpServer http;
    http.server().Get("/comment", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("#!/bin/sh\n# nothing to do\n", "text/plain");
    });
    ASSERT_TRUE(http.start());
    const QUrl url = http.url(QStringLiteral("/comment"));
    const QString file = scratchDir(QStringLiteral("comment")) + QStringLiteral("/comment.pkg");
    RecordingDelegate script, package, plain;
    std::shared_ptr<FWDownloader> s = FWDownloader::codeDownloaderWithURL(url);
    std::shared_ptr<FWDownloader> p = FWDownloader::codeDownloaderWithURL(url);
    std::shared_ptr<FWDownloader> d = FWDownloader::downloaderWithURL(url);
    s->setDelegate(&script);
    p->setDelegate(&package);
    d->setDelegate(&plain);
    ASSERT_TRUE(s->start() && p->startWithDownloadFilePath(file) && d->start());
    ASSERT_TRUE(waitForAll({&script, &package, &plain}));
    EXPECT_EQ(script.events.back().kind, Kind::Failed);
    EXPECT_EQ(s->error().code, FWDownloader::ScriptHoldsNoCommand);
    EXPECT_TRUE(s->data().isEmpty());
    EXPECT_EQ(package.events.back().kind, Kind::Completed);
    EXPECT_EQ(plain.events.back().kind, Kind::Completed);
    EXPECT_EQ(d->data(), QByteArray("#!/bin/sh\n# nothing to do\n"));
}

TEST(DownloaderCode, SaysWhyADownloadDidNotDeliverAndNothingAfterASuccessOrACancel)
{
    LocalHttpServer http;
    servePackagesAndErrors(http);
    http.server().Get(
        "/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    ASSERT_TRUE(http.start());
    const QString folder = scratchDir(QStringLiteral("why"));
    const QString missingFolder = folder + QStringLiteral("/missing/Plug-In.pkg");
    const QString refusedPort = QStringLiteral("http://127.0.0.1:%1/pkg").arg(unusedPort());
    const QString withPassword =
        QStringLiteral("http://user:secret@127.0.0.1:%1/status/404").arg(http.port());
    const QString shown404 = QStringLiteral("http://127.0.0.1:%1/status/404").arg(http.port());

    struct Case
    {
        QString address;
        bool code;
        QString file; // empty: into memory
        bool starts;
        QString text; // %1: the address as shown
        QString shown{};
    };
    const QString pkg = http.url(QStringLiteral("/pkg")).toString();
    const std::vector<Case> cases = {
        {shown404, true, {}, true, QStringLiteral("The server answered 404 Not Found for %1.")},
        {http.url(QStringLiteral("/status/500")).toString(), true, folder + QStringLiteral("/500.pkg"), true,
         QStringLiteral("The server answered 500 Internal Server Error for %1.")},
        {withPassword, true, {}, true, QStringLiteral("The server answered 404 Not Found for %1."), shown404},
        {http.url(QStringLiteral("/status/200")).toString(),
         true,
         {},
         true,
         QStringLiteral("What %1 sent is a web page, not a script.")},
        {http.url(QStringLiteral("/empty")).toString(),
         true,
         {},
         true,
         QStringLiteral("The script at %1 is empty.")},
        {refusedPort,
         true,
         {},
         true,
         QStringLiteral("The download from %1 failed: Could not connect to the server.")},
        {QStringLiteral("http://192.0.2.1/Plug-In.pkg"), true, folder + QStringLiteral("/refused.pkg"), false,
         QStringLiteral(
             "Nothing was downloaded from %1: packages and scripts come only from https addresses.")},
        {pkg, true, missingFolder, false,
         QStringLiteral("The download file ") + missingFolder +
             QStringLiteral(" could not be created: No such file or directory.")},
        {pkg, true, {}, true, QString()},
        {http.url(QStringLiteral("/status/404")).toString(), false, {}, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString() + (c.code ? " as code" : " plain") +
                     (c.file.isEmpty() ? " into memory" : " to a file"));
        RecordingDelegate delegate;
        const QUrl url(c.address);
        std::shared_ptr<FWDownloader> d =
            c.code ? FWDownloader::codeDownloaderWithURL(url) : FWDownloader::downloaderWithURL(url);
        ASSERT_TRUE(d);
        d->setDelegate(&delegate);
        EXPECT_TRUE(d->failureText().isEmpty()) << "nothing before the start";
        const bool started = c.file.isEmpty() ? d->start() : d->startWithDownloadFilePath(c.file);
        ASSERT_EQ(started, c.starts);
        if (started) {
            EXPECT_TRUE(d->failureText().isEmpty()) << "nothing while it runs";
            ASSERT_TRUE(waitForAll({&delegate}));
        }
        const QString expected =
            c.text.isEmpty() ? QString() : c.text.arg(c.shown.isEmpty() ? c.address : c.shown);
        EXPECT_EQ(d->failureText(), expected);
        EXPECT_FALSE(d->failureText().contains(QStringLiteral("secret")));
    }

    // A cancelled download is the user's choice: no cause to tell.
    RecordingDelegate cancelled;
    std::shared_ptr<FWDownloader> d = FWDownloader::codeDownloaderWithURL(QUrl(refusedPort));
    d->setDelegate(&cancelled);
    ASSERT_TRUE(d->start());
    d->cancel();
    ASSERT_TRUE(waitForAll({&cancelled}));
    EXPECT_TRUE(HttpError::isCancellation(d->error()));
    EXPECT_TRUE(d->failureText().isEmpty());
}
