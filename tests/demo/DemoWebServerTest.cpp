// The demo's web server: files of its folder with their length, and nothing from outside the folder.
#include "demo/sandbox/DemoWebServer.h"
#include "tests/common/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

namespace {

// The test builds a served folder named web with secret.txt beside it, sends a table of requests
// through one client, then stops the server. The file outside really exists, so a 404 for it means
// the server refused it.
TEST(DemoWebServer, ServesFilesOfItsFolderAndNothingOutsideIt)
{
    const QString top = fwtest::scratchDir(QStringLiteral("server"));
    const QString web = top + QStringLiteral("/web");
    // The body is 70003 bytes, and its distinct tail makes a body cut short or ended wrongly fail
    // the comparison.
    const QByteArray package = QByteArray(70000, 'p') + "end";
    ASSERT_TRUE(fwtest::writeFile(web + QStringLiteral("/VM_installers/packages/Tesk_3.1.pkg"), package));
    ASSERT_TRUE(fwtest::writeFile(web + QStringLiteral("/www/products/tesk/index.html"), "<p>Tesk</p>"));
    ASSERT_TRUE(fwtest::writeFile(web + QStringLiteral("/Product+Versions.plist"), "<plist/>"));
    ASSERT_TRUE(fwtest::writeFile(top + QStringLiteral("/secret.txt"), "secret"));
    // A link's relative target is resolved from the link's own folder, so web/link-out leads to
    // top/secret.txt. The writes above come first because symlink creates no folders.
    ASSERT_EQ(symlink("../secret.txt", QFile::encodeName(web + QStringLiteral("/link-out")).constData()), 0);
    // This link leads to top, so /folder-out/secret.txt leaves the folder without any ".." in the
    // request.
    ASSERT_EQ(symlink("..", QFile::encodeName(web + QStringLiteral("/folder-out")).constData()), 0);
    ASSERT_EQ(symlink("VM_installers/packages/Tesk_3.1.pkg",
                      QFile::encodeName(web + QStringLiteral("/latest.pkg")).constData()),
              0);

    fwdemo::DemoWebServer server(web);
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(server.url().startsWith(QStringLiteral("http://127.0.0.1:")));
    httplib::Client client("127.0.0.1", server.port());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);

    // The package row stays first, since the check after the loop compares it with the first
    // recorded path. A row with status 200 needs a non-null type, because it is compared with a
    // string.
    const struct
    {
        const char* path;
        int status;
        QByteArray body; // checked when the status is 200
        const char* type;
    } cases[] = {
        {"/VM_installers/packages/Tesk_3.1.pkg", 200, package, "application/octet-stream"},
        {"/Product+Versions.plist", 200, "<plist/>", "application/x-plist"},
        {"/Product%2BVersions.plist", 200, "<plist/>", "application/x-plist"},
        {"/www/products/tesk", 200, "<p>Tesk</p>", "text/html; charset=utf-8"},
        {"/www/products/tesk/", 200, "<p>Tesk</p>", "text/html; charset=utf-8"},
        {"/latest.pkg", 200, package, "application/octet-stream"}, // a link that stays inside
        {"/VM_installers/packages/Tesk_9.9.pkg", 404, {}, nullptr},
        {"/www", 404, {}, nullptr}, // a folder without a page
        {"/../secret.txt", 404, {}, nullptr},
        {"/%2e%2e/secret.txt", 404, {}, nullptr},
        {"/www/%2E%2E/../secret.txt", 404, {}, nullptr},
        {"/www/../Product+Versions.plist", 404, {}, nullptr}, // no ".." at all, even one that stays inside
        {"/link-out", 404, {}, nullptr},
        {"/folder-out/secret.txt", 404, {}, nullptr},
        {"/%00secret.txt", 404, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto response = client.Get(c.path);
        // A failed connection gives an empty result, which must not be dereferenced below.
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(QByteArray::fromStdString(response->body), c.body);
            EXPECT_EQ(response->get_header_value("Content-Length"), std::to_string(c.body.size()));
            EXPECT_EQ(response->get_header_value("Content-Type"), c.type);
        } else {
            // The word is both the file's content and part of its name, so an error page that
            // repeats the requested path fails too.
            EXPECT_EQ(response->body.find("secret"), std::string::npos);
        }
    }
    EXPECT_EQ(server.requestedPaths().first(), QStringLiteral("/VM_installers/packages/Tesk_3.1.pkg"));
    // All 15 requests are recorded, refused ones included.
    EXPECT_EQ(server.requestedPaths().size(), int(std::size(cases)));

    server.stop();
    EXPECT_FALSE(server.isRunning());
    // Even a 404 would count as true here; only a request that got no response is false.
    EXPECT_FALSE(client.Get("/Product+Versions.plist"));
}

} // namespace
