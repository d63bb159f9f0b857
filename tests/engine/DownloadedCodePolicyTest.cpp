// Which addresses may deliver code that will be run: https anywhere, plain http only from this machine.
#include "engine/FWDownloadedCodePolicy.h"

#include <gtest/gtest.h>

namespace {

TEST(DownloadedCodePolicy, HttpsAnywhereHttpOnlyFromLoopback)
{
    const struct
    {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://download.tandrel.example/VM_installers/Plug%20In.pkg", true},
        {"HTTPS://download.tandrel.example/a.pkg", true},
        {"https://10.0.0.1:8443/a.pkg", true},
        {"http://127.0.0.1:8080/a.pkg", true},
        {"http://127.200.3.4/a.pkg", true},
        {"http://localhost:8080/uninstall.bash", true},
        {"http://LOCALHOST/uninstall.bash", true},
        {"http://[::1]:8080/a.pkg", true},
        {"http://[::ffff:127.0.0.1]/a.pkg", true},
        {"http://download.tandrel.example/a.pkg", false},
        {"http://127.0.0.1.tandrel.example/a.pkg", false},
        {"http://localhost.tandrel.example/a.pkg", false},
        {"http://128.0.0.1/a.pkg", false},
        {"http://0.0.0.0/a.pkg", false},
        {"http://[::2]/a.pkg", false},
        {"http://[::ffff:10.0.0.1]/a.pkg", false},
        {"ftp://127.0.0.1/a.pkg", false},
        {"file:///tmp/a.pkg", false},
        {"https:///a.pkg", false},
        {"/tmp/a.pkg", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(FWDownloadedCodePolicy::mayDeliverCode(QUrl(QString::fromLatin1(c.url))), c.allowed);
    }
}

} // namespace
