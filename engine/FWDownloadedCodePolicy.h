#pragma once

#include <QUrl>

// Packages and uninstall scripts come from the network and are then run, often with administrator
// rights. Every caller that downloads such code asks here before it starts the download, and treats a
// refusal as a failed download (with a log line of its own).
class FWDownloadedCodePolicy
{
public:
    // True for an https URL with a host, and for http to a loopback host (127.0.0.0/8, ::1, "localhost"),
    // which only the tests and the demo use; false for everything else.
    static bool mayDeliverCode(const QUrl& url);
};
