/*
 * Checks that a web page opens only for http and https URLs with a host: openWebPage() and
 * isWebPage() must agree on each address, while a test handler records what would be opened.
 */
#include "platform/Workspace.h"

#include <QList>
#include <QUrl>

#include <gtest/gtest.h>

using platform::Workspace;

TEST(WorkspaceWebPage, OpensOnlyHttpAndHttpsAddressesWithAHost)
{
    QList<QUrl> opened;
    Workspace::setTestOpenHandler([&](const QUrl& url) { opened.append(url); });
    const struct
    {
        const char* address;
        bool opens;
    } cases[] = {
        {"https://www.example.com/page?q=1", true},
        {"http://127.0.0.1:8080/", true},
        {"HTTPS://Example.com/", true},
        {"HtTp://example.com", true},
        {"file:///etc/passwd", false},
        {"ftp://example.com/file", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com", false},
        {"x-scheme-handler://example.com", false},
        {"http:///no-host", false},
        {"https:", false},
        {"www.example.com/page", false},
        {"", false},
        {"http://exa mple.com/", false},
    };
    for (const auto& c : cases) {
        opened.clear();
        // Strict parsing makes the address with a space in its host an invalid URL, where the
        // tolerant mode might mend it.
        const QUrl url(QString::fromUtf8(c.address), QUrl::StrictMode);
        const Workspace::WebPageOpening result = Workspace::openWebPage(url);
        EXPECT_EQ(result, c.opens ? Workspace::WebPageOpening::Opened : Workspace::WebPageOpening::Refused)
            << c.address;
        EXPECT_EQ(Workspace::isWebPage(url), c.opens) << c.address;
        EXPECT_EQ(opened, c.opens ? QList<QUrl>{url} : QList<QUrl>{}) << c.address;
    }
    // The first handler holds a reference to the local list, so it is replaced before that list
    // goes away.
    Workspace::setTestOpenHandler([](const QUrl&) {});
}
