#pragma once

#include "engine/FWDownloader.h"
#include "engine/FWDownloaderDelegate.h"

#include "tests/common/LocalHttpServer.h"

#include <QString>
#include <QUrl>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fwtest {

struct DownloadEvent
{
    enum class Kind { Started, Progress, Completed, Failed };
    Kind kind;
    double progress = 0;
    bool onMainThread = false;
    std::chrono::steady_clock::time_point at;
    quint64 bytesSoFar = 0;
};

// Records every report of the downloads it is the delegate of.
class RecordingDelegate : public FWDownloaderDelegate
{
public:
    void downloadStarted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadProgress(double progress, const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) override;

    bool finished() const;
    int count(DownloadEvent::Kind kind) const;
    std::vector<DownloadEvent> progressEvents() const;

    std::vector<DownloadEvent> events;
    // Runs after each report is recorded.
    std::function<void(DownloadEvent::Kind, const std::shared_ptr<FWDownloader>&)> hook;

private:
    void record(DownloadEvent::Kind kind, double progress, const std::shared_ptr<FWDownloader>& downloader);
};

// The reports make sense: all on the main thread; "started" at most once and before any progress; exactly
// one final report, and it is the last.
::testing::AssertionResult wellFormed(const RecordingDelegate& delegate);

// A downloader for the URL with the delegate set; fails the test when none could be made.
std::shared_ptr<FWDownloader> makeDownloader(const QUrl& url, RecordingDelegate& delegate,
                                             FWDownloadKind kind = FWDownloadKind::Unspecified);

// Pumps the main thread until every delegate has its final report (bounded).
bool waitForAll(const std::vector<RecordingDelegate*>& delegates, int timeoutMs = 20000);

// Bytes of a recognisable pattern, so that a lost or doubled chunk shows.
std::string patternBytes(size_t size);

// A port on 127.0.0.1 that nothing listens on.
int unusedPort();

} // namespace fwtest
