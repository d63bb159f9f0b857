#pragma once

#include <QUrl>

// Packages and uninstall scripts come from the network and are then run, often with administrator
// rights. This is the one rule for where such code may come from. The downloader applies it to every
// download of code (FWDownloader::codeDownloaderWithURL): to the first address before it starts, and to
// every redirect before it is followed; nothing else needs to ask.
class FWDownloadedCodePolicy
{
public:
    // True for an https URL with a host, and for http to a loopback host (127.0.0.0/8, ::1, "localhost"),
    // which only the tests and the demo use; false for everything else. Thread-safe and quick (no name
    // lookup): the session's worker thread asks it before each redirect of a code download.
    static bool mayDeliverCode(const QUrl& url);
};
