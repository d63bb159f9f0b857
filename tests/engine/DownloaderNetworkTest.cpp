// What the shared session does on the network: connections per host, which schemes and redirects it
// follows, certificate checks and proxies from the environment.
#include "tests/engine/DownloaderTestSupport.h"

#include "engine/FWDownloader.h"
#include "platform/HttpError.h"
#include "platform/HttpRedirectPolicy.h"
#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace fwtest;
using Kind = DownloadEvent::Kind;
using platform::HttpError;

// Forty downloads compete for one host whose handler holds each request until 32 are in together.
// The highest number of requests inside the handler at one time then stands for the number of open
// connections.
TEST(DownloaderNetwork, OpensNoMoreThanThirtyTwoConnectionsToOneHost)
{
    // More workers than the limit, so that a 33rd connection would be served and seen.
    LocalHttpServer http(64);
    std::mutex countLock;
    std::condition_variable countChanged;
    int active = 0;
    int most = 0;
    bool reached = false;
    http.server().Get(R"(/hold/\d+)", [&](const httplib::Request& req, httplib::Response& res) {
        {
            // The server runs handlers on several threads at once, so the three counters are
            // touched only under this lock.
            std::unique_lock<std::mutex> lock(countLock);
            most = std::max(most, ++active);
            // Once set, the flag stays set. The eight requests that follow the first 32 may never
            // be 32 at once, and without it each would sit out the full five seconds.
            reached = reached || active >= 32;
            countChanged.notify_all();
            // Hold every request until 32 are in at once (or a while has passed), then a little longer, so
            // that the requests overlap for sure.
            countChanged.wait_for(lock, std::chrono::seconds(5), [&] { return reached; });
        }
        // The pause is taken without the lock, so that a further request can enter and be counted.
        // A 33rd one arriving in these 300 ms would raise the maximum to 33.
        http.pause(300);
        {
            std::lock_guard<std::mutex> lock(countLock);
            --active;
        }
        res.set_content(req.path, "text/plain");
    });
    ASSERT_TRUE(http.start());

    // Eight more than the limit: these have to wait until one of the first 32 finishes.
    constexpr int Downloads = 40;
    std::vector<std::unique_ptr<RecordingDelegate>> delegates;
    std::vector<std::shared_ptr<FWDownloader>> downloaders;
    for (int i = 0; i < Downloads; ++i) {
        delegates.push_back(std::make_unique<RecordingDelegate>());
        downloaders.push_back(makeDownloader(http.url(QStringLiteral("/hold/%1").arg(i)), *delegates.back()));
        ASSERT_TRUE(downloaders.back() && downloaders.back()->start());
    }
    std::vector<RecordingDelegate*> all;
    for (auto& d : delegates)
        all.push_back(d.get());
    ASSERT_TRUE(waitForAll(all, 60000));

    // Equality checks both sides: a higher value means the limit was passed, a lower one that the
    // session never used all it may.
    EXPECT_EQ(most, 32);
    // Each path is echoed as content, so a queued download that got another's answer would show
    // here.
    for (int i = 0; i < Downloads; ++i) {
        EXPECT_EQ(delegates[i]->events.back().kind, Kind::Completed) << i;
        EXPECT_EQ(downloaders[i]->data(), QStringLiteral("/hold/%1").arg(i).toUtf8());
    }
}

// Asks the policy directly, without a server, so that combinations of schemes and counts can be
// tried that are awkward to produce over a real connection.
TEST(DownloaderNetwork, RedirectPolicyFollowsOnlyWebSchemesAndNeverDownToPlainHttp)
{
    struct Case
    {
        const char* from;
        const char* to;
        // The position of this redirect in its chain, counted from 1: the 10th is still followed,
        // the 11th is refused.
        int number;
        qint64 refusal; // 0: followed
    };
    // A step up from http to https is allowed, a step down is not, however the schemes are
    // capitalised. The target must be absolute by the time it gets here: a relative one has no
    // scheme and is refused as unsupported.
    const std::vector<Case> cases = {
        {"http://a.example/x", "https://b.example/y", 1, 0},
        {"https://a.example/x", "https://b.example/y", 1, 0},
        {"http://a.example/x", "http://a.example/y", 10, 0},
        {"HTTPS://a.example/x", "HTTP://a.example/y", 1, HttpError::InsecureRedirect},
        {"https://a.example/x", "http://a.example/y", 1, HttpError::InsecureRedirect},
        {"http://a.example/x", "file:///etc/passwd", 1, HttpError::UnsupportedURL},
        {"http://a.example/x", "ftp://a.example/y", 1, HttpError::UnsupportedURL},
        {"http://a.example/x", "relative/path", 1, HttpError::UnsupportedURL},
        {"http://a.example/x", "http://a.example/y", 11, HttpError::HTTPTooManyRedirects},
    };
    for (const Case& c : cases) {
        const platform::Error e = platform::HttpRedirectPolicy::refusal(
            QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to)), c.number);
        // A null error means the redirect is followed and is mapped to 0, to match the table.
        EXPECT_EQ(e.isNull() ? 0 : e.code, c.refusal) << c.from << " -> " << c.to << " #" << c.number;
    }
}

// Runs whole redirect chains through the downloader, so it also covers what the policy test leaves
// out: resolving relative targets, and URLs refused before any request.
TEST(DownloaderNetwork, FollowsRedirectsAsABrowserWouldAndRefusesOtherSchemes)
{
    LocalHttpServer http;
    http.server().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // The number in the path is the count of redirects still to come: /hop/3 goes to 2, 1 and
        // 0, three redirects, and then delivers the content.
        const int n = std::stoi(req.matches[1]);
        if (n == 0) {
            res.set_content("arrived", "text/plain");
            return;
        }
        res.status = 302;
        res.set_header("Location", "/hop/" + std::to_string(n - 1)); // relative, as servers often send
        res.set_content("a redirect page that nobody should see", "text/html");
    });
    // Lets a case choose the status and target of its redirect through the query.
    http.server().Get("/to", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.get_param_value("code"));
        res.set_header("Location", req.get_param_value("target"));
        res.set_content("moved", "text/plain");
    });
    http.server().Get("/no-location", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_content("a redirect without a target is content", "text/plain");
    });
    ASSERT_TRUE(http.start());
    // The port is that of the running server, so a failure comes from the scheme and not from a
    // port where nothing listens.
    const QString ftp = QStringLiteral("ftp://127.0.0.1:%1/x").arg(http.port());

    struct Case
    {
        QUrl url;
        qint64 failure; // 0: completes
        QByteArray content;
    };
    // The target is encoded because it is a URL inside a query. It is also inserted last: its own
    // sequences, such as %2F, would otherwise be taken for the place marker %2 by a later arg().
    const auto to = [&http](int code, const QString& target) {
        return http.url(QStringLiteral("/to?code=%1&target=%2")
                            .arg(code)
                            .arg(QString::fromLatin1(QUrl::toPercentEncoding(target))));
    };
    // /hop/10 uses up the ten allowed redirects, and /hop/11 fails at the eleventh. The 307 case
    // takes two redirects, one from /to and one from /hop/1. The last three are refused for their
    // own scheme, without any redirect.
    const std::vector<Case> cases = {
        {http.url(QStringLiteral("/hop/3")), 0, "arrived"},
        {http.url(QStringLiteral("/hop/10")), 0, "arrived"},
        {http.url(QStringLiteral("/hop/11")), HttpError::HTTPTooManyRedirects, {}},
        {to(301, http.url(QStringLiteral("/hop/0")).toString()), 0, "arrived"},
        {to(303, QStringLiteral("/hop/0")), 0, "arrived"},
        {to(307, QStringLiteral("/hop/1")), 0, "arrived"},
        {to(308, QStringLiteral("/hop/0")), 0, "arrived"},
        {to(302, QStringLiteral("file:///etc/hostname")), HttpError::UnsupportedURL, {}},
        {to(302, ftp), HttpError::UnsupportedURL, {}},
        {http.url(QStringLiteral("/no-location")), 0, "a redirect without a target is content"},
        {QUrl(QStringLiteral("file:///etc/hostname")), HttpError::UnsupportedURL, {}},
        {QUrl(ftp), HttpError::UnsupportedURL, {}},
        {QUrl(QStringLiteral("gopher://127.0.0.1:%1/x").arg(http.port())), HttpError::UnsupportedURL, {}},
    };
    // All cases run at the same time; the same index links a case with its delegate and its
    // downloader.
    std::vector<std::unique_ptr<RecordingDelegate>> delegates;
    std::vector<std::shared_ptr<FWDownloader>> downloaders;
    std::vector<RecordingDelegate*> all;
    for (const Case& c : cases) {
        delegates.push_back(std::make_unique<RecordingDelegate>());
        all.push_back(delegates.back().get());
        downloaders.push_back(makeDownloader(c.url, *delegates.back()));
        ASSERT_TRUE(downloaders.back() && downloaders.back()->start());
    }
    ASSERT_TRUE(waitForAll(all));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].url.toString().toStdString());
        EXPECT_TRUE(wellFormed(*delegates[i]));
        if (cases[i].failure == 0) {
            EXPECT_EQ(delegates[i]->events.back().kind, Kind::Completed);
            EXPECT_EQ(downloaders[i]->data(), cases[i].content);
        } else {
            EXPECT_EQ(delegates[i]->events.back().kind, Kind::Failed);
            EXPECT_EQ(downloaders[i]->error().code, cases[i].failure);
            EXPECT_EQ(delegates[i]->count(Kind::Started), 0) << "nothing of a refused hop is delivered";
        }
    }
}

TEST(DownloaderNetwork, RefusesAServerWhoseCertificateCannotBeVerified)
{
    const QString cert = QStringLiteral(FW_FIXTURES_DIR "/tls/selfsigned-cert.pem");
    const QString key = QStringLiteral(FW_FIXTURES_DIR "/tls/selfsigned-key.pem");
    LocalHttpServer https(cert, key);
    bool served = false;
    // Set only when a request gets through, which tells a refusal during the handshake from one
    // after the request was already sent.
    https.server().Get("/secret", [&served](const httplib::Request&, httplib::Response& res) {
        served = true;
        res.set_content("should not arrive", "text/plain");
    });
    ASSERT_TRUE(https.start());

    RecordingDelegate delegate;
    std::shared_ptr<FWDownloader> d = makeDownloader(https.url(QStringLiteral("/secret")), delegate);
    ASSERT_TRUE(d && d->start());
    ASSERT_TRUE(waitForAll({&delegate}));
    EXPECT_TRUE(wellFormed(delegate));
    EXPECT_EQ(delegate.events.back().kind, Kind::Failed);
    EXPECT_EQ(d->error().code, HttpError::ServerCertificateUntrusted);
    EXPECT_FALSE(served);
}

// The host name lies in the reserved .invalid domain and cannot resolve, so the content can arrive
// only if the request goes to the proxy.
TEST(DownloaderNetwork, UsesTheProxyOfTheEnvironment)
{
    LocalHttpServer proxy;
    std::mutex seenLock;
    std::string target, host;
    // Matches any target, because a client sends a proxy the full URL and not just a path.
    proxy.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(seenLock);
        target = req.target;
        host = req.get_header_value("Host");
        res.set_content("through the proxy", "text/plain");
    });
    ASSERT_TRUE(proxy.start());
    // Has to be set before the downloader is made and started, and stays until the download has
    // ended.
    qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toUtf8());

    RecordingDelegate delegate;
    std::shared_ptr<FWDownloader> d =
        makeDownloader(QUrl(QStringLiteral("http://downloads.fernwick-test.invalid/file.pkg")), delegate);
    ASSERT_TRUE(d && d->start());
    // The result is kept and asserted only after the variable is removed. A failing ASSERT_TRUE
    // leaves the function at once and would leave later tests in this process with a dead proxy.
    const bool finished = waitForAll({&delegate});
    qunsetenv("http_proxy");
    ASSERT_TRUE(finished);
    EXPECT_EQ(delegate.events.back().kind, Kind::Completed);
    EXPECT_EQ(d->data(), QByteArray("through the proxy"));
    // The strings are written on a server thread, so they are read under the same lock.
    std::lock_guard<std::mutex> lock(seenLock);
    EXPECT_EQ(target, "http://downloads.fernwick-test.invalid/file.pkg");
    EXPECT_EQ(host, "downloads.fernwick-test.invalid");
}
