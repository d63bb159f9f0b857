#pragma once

#include "engine/FWDownloadKind.h"
#include "platform/Error.h"

#include <QString>
#include <QUrl>

#include <any>
#include <memory>

class FWDownloader;
class FWDownloaderDelegate;

// The one way the rows and runs start a download of code (a package, an uninstall script): a code
// downloader (held to FWDownloadedCodePolicy), started into a file or into memory, with the answer why
// it did not start as a value. Main thread.
struct FWCodeDownloadStart
{
    enum class Refusal {
        None,
        // No usable address, or no downloader could be made for it.
        NoAddress,
        // The downloaded-code rule refused the address; nothing was contacted.
        Policy,
        // The download file could not be made (no free name, a folder that cannot be written).
        FileNotMade,
    };

    // The started downloader; none when it did not start.
    std::shared_ptr<FWDownloader> downloader;
    Refusal refusal = Refusal::None;
    // The downloader's own account of a refused start, for an alert; empty when nothing could be said
    // (no address, no free file name), when the user hears nothing.
    QString failureText;

    bool started() const { return bool(downloader); }

    // Into a new file at filePath, or into memory when it is empty.
    static FWCodeDownloadStart start(const QUrl& url, FWDownloadKind kind, FWDownloaderDelegate* delegate,
                                     const QString& filePath = QString(), std::any representedObject = {});
    // Into a free file of the temporary folder named after the address's file name.
    static FWCodeDownloadStart startIntoTemporaryFile(const QUrl& url, FWDownloadKind kind,
                                                      FWDownloaderDelegate* delegate,
                                                      std::any representedObject = {});
};
