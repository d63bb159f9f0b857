#pragma once

#include <memory>

class FWDownloader;

// Receives the reports of a downloader, every one on the main thread, with the downloader as argument:
// `downloadStarted` when the first chunk of data has arrived; `downloadProgress` after a chunk, at most once
// a second, with the percentage received or -1 when the server gave no size; then exactly one of
// `downloadCompleted` (the transfer ended without a transport error, whatever the HTTP status) and
// `downloadFailed` (a transport error, a cancel, or a failure of the whole session).
//
// A downloader does not own its delegate. It holds it through a guard that this base class keeps: when
// the delegate is destroyed first, the reports still to come are dropped, never delivered to freed memory.
// Delegates are destroyed on the main thread, like the downloaders.
class FWDownloaderDelegate
{
public:
    virtual ~FWDownloaderDelegate() = default;

    virtual void downloadStarted(const std::shared_ptr<FWDownloader>& downloader) = 0;
    virtual void downloadProgress(double progress, const std::shared_ptr<FWDownloader>& downloader) = 0;
    virtual void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) = 0;
    virtual void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) = 0;

protected:
    FWDownloaderDelegate() = default;
    // A copy is another delegate with a guard of its own.
    FWDownloaderDelegate(const FWDownloaderDelegate&) : FWDownloaderDelegate() {}
    FWDownloaderDelegate& operator=(const FWDownloaderDelegate&) { return *this; }

private:
    friend class FWDownloader;
    // Lives exactly as long as this delegate; downloaders keep weak references to it.
    std::shared_ptr<FWDownloaderDelegate*> m_downloaderDelegateGuard =
        std::make_shared<FWDownloaderDelegate*>(this);
};
