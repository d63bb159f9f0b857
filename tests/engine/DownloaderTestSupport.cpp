/*
 * Captures each download callback as an event in a plain list, then answers questions about that
 * list for tests. A test makes a downloader with its delegate attached, waits until each delegate
 * holds a Completed or Failed event, and can then have the order and thread of the reports
 * checked. The delegate is handed over by address, so it has to live as long as reports can
 * arrive. The event list has no lock, which makes recording and reading a matter for one thread.
 */
#include "tests/engine/DownloaderTestSupport.h"

#include "platform/MainThread.h"
#include "tests/common/TestEnvironment.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fwtest {
void RecordingDelegate::record(DownloadEvent::Kind kind, double progress,
                               const std::shared_ptr<FWDownloader>& downloader)
{
    DownloadEvent event;
    event.kind = kind;
    event.progress = progress;
    event.onMainThread = platform::isMainThread();
    event.at = std::chrono::steady_clock::now();
    // Read at the moment of the report, so the event keeps the size as it was then; a null
    // downloader counts as 0 bytes.
    event.bytesSoFar = downloader ? downloader->currentDownloadDataSize() : 0;
    events.push_back(event);
    // Called after the event is stored, so a hook that looks at the list finds the current report
    // in it, and finished() is already true inside the hook for a final one.
    if (hook)
        hook(kind, downloader);
}

void RecordingDelegate::downloadStarted(const std::shared_ptr<FWDownloader>& downloader)
{
    record(DownloadEvent::Kind::Started, 0, downloader);
}

void RecordingDelegate::downloadProgress(double progress, const std::shared_ptr<FWDownloader>& downloader)
{
    record(DownloadEvent::Kind::Progress, progress, downloader);
}

void RecordingDelegate::downloadCompleted(const std::shared_ptr<FWDownloader>& downloader)
{
    record(DownloadEvent::Kind::Completed, 0, downloader);
}

void RecordingDelegate::downloadFailed(const std::shared_ptr<FWDownloader>& downloader)
{
    record(DownloadEvent::Kind::Failed, 0, downloader);
}

bool RecordingDelegate::finished() const
{
    // Completed or Failed both end the wait, and duplicates pass here; wellFormed is what insists
    // on a single final report.
    return count(DownloadEvent::Kind::Completed) + count(DownloadEvent::Kind::Failed) > 0;
}

int RecordingDelegate::count(DownloadEvent::Kind kind) const
{
    int n = 0;
    for (const DownloadEvent& e : events)
        n += e.kind == kind ? 1 : 0;
    return n;
}

std::vector<DownloadEvent> RecordingDelegate::progressEvents() const
{
    std::vector<DownloadEvent> result;
    for (const DownloadEvent& e : events)
        if (e.kind == DownloadEvent::Kind::Progress)
            result.push_back(e);
    return result;
}

::testing::AssertionResult wellFormed(const RecordingDelegate& delegate)
{
    const auto& events = delegate.events;
    int finals = 0;
    bool started = false;
    for (size_t i = 0; i < events.size(); ++i) {
        const DownloadEvent& e = events[i];
        if (!e.onMainThread)
            return ::testing::AssertionFailure() << "report " << i << " came on another thread";
        switch (e.kind) {
        case DownloadEvent::Kind::Started:
            // A list without any Started passes this check, so a download that fails straight away
            // may consist of one Failed event.
            if (started || i != 0)
                return ::testing::AssertionFailure() << "downloadStarted at position " << i;
            started = true;
            break;
        case DownloadEvent::Kind::Progress:
            if (!started)
                return ::testing::AssertionFailure() << "progress before downloadStarted at " << i;
            break;
        case DownloadEvent::Kind::Completed:
        case DownloadEvent::Kind::Failed:
            ++finals;
            // The subtraction cannot wrap, because the loop body runs only when there is at least
            // one event.
            if (i != events.size() - 1)
                return ::testing::AssertionFailure() << "a report after the final one, at " << i;
            break;
        }
    }
    // A second final report has already failed the position check above, so this catches the count
    // of 0: an empty list or a download still under way.
    if (finals != 1)
        return ::testing::AssertionFailure() << finals << " final reports";
    return ::testing::AssertionSuccess();
}

std::shared_ptr<FWDownloader> makeDownloader(const QUrl& url, RecordingDelegate& delegate,
                                             FWDownloadKind kind)
{
    std::shared_ptr<FWDownloader> downloader = FWDownloader::downloaderWithURL(url);
    // Records the failure but does not stop the test, so the caller still receives the null
    // pointer and must be ready for it.
    EXPECT_TRUE(downloader) << url.toString().toStdString();
    if (downloader) {
        downloader->setDelegate(&delegate);
        downloader->setIdentifier(kind);
    }
    return downloader;
}

bool waitForAll(const std::vector<RecordingDelegate*>& delegates, int timeoutMs)
{
    // An empty list of delegates meets the condition at once.
    return waitUntil(
        [&] {
            for (const RecordingDelegate* d : delegates)
                if (!d->finished())
                    return false;
            return true;
        },
        timeoutMs);
}

std::string patternBytes(size_t size)
{
    std::string bytes(size, '\0');
    quint32 state = 0x2545F491u;
    for (size_t i = 0; i < size; ++i) {
        // A xorshift step turns a nonzero state into another nonzero one, so the nonzero start
        // keeps the sequence from sticking at zero. The start is fixed, so equal sizes give equal
        // bytes and a shorter result is a prefix of a longer one.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = char(state & 0xff);
    }
    return bytes;
}

int unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads back which one it was. If
    // either call fails, the result stays 0.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd); // never listened on: a connection is refused
    return port;
}

} // namespace fwtest
