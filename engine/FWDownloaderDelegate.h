#pragma once

#include "base/FWDelegateHandle.h"

#include <memory>

class FWDownloader;

// Receives the reports of a downloader, every one on the main thread, with the downloader as argument:
// `downloadStarted` when the first chunk of data has arrived; `downloadProgress` after a chunk, at most once
// a second, with the percentage received or -1 when the server gave no size; then exactly one of
// `downloadCompleted` (the transfer ended without an error; a plain download completes whatever the HTTP
// status) and `downloadFailed` (a transport error, a cancel, a file that cannot be written, a failure of
// the whole session, or a code download whose status is not 2xx).
//
// A downloader does not own its delegate: when the delegate is destroyed first, the reports still to come
// are dropped, never delivered to freed memory. Delegates are destroyed on the main thread, like the
// downloaders.
class FWDownloaderDelegate : public FWDelegate
{
public:
    virtual ~FWDownloaderDelegate() = default;

    virtual void downloadStarted(const std::shared_ptr<FWDownloader>& downloader) = 0;
    virtual void downloadProgress(double progress, const std::shared_ptr<FWDownloader>& downloader) = 0;
    virtual void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) = 0;
    virtual void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) = 0;
};
