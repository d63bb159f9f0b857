#include "tests/engine/DownloaderTestSupport.h"

#include "platform/MainThread.h"
#include "tests/common/TestEnvironment.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fwtest {

// The server's threads, with every job bracketed by one mutex. The server library is not built for
// ThreadSanitizer, so the guards of its lazily made statics are invisible to it; the mutex orders each job
// after every job that ended before it began, and the warm-up request in start() makes the first job end
// before the test's own requests begin.
class LocalHttpServer::OrderedTaskQueue : public httplib::TaskQueue
{
public:
    explicit OrderedTaskQueue(size_t threads) : m_pool(threads) {}

    void enqueue(std::function<void()> fn) override
    {
        m_pool.enqueue([this, fn = std::move(fn)] {
            {
                std::lock_guard<std::mutex> lock(m_jobLock);
            }
            fn();
            {
                std::lock_guard<std::mutex> lock(m_jobLock);
                ++m_finished;
            }
            m_jobEnded.notify_all();
        });
    }
    void shutdown() override { m_pool.shutdown(); }

    bool waitForFinishedJobs(int count)
    {
        std::unique_lock<std::mutex> lock(m_jobLock);
        return m_jobEnded.wait_for(lock, std::chrono::seconds(10), [&] { return m_finished >= count; });
    }

private:
    httplib::ThreadPool m_pool;
    std::mutex m_jobLock;
    std::condition_variable m_jobEnded;
    int m_finished = 0;
};

LocalHttpServer::LocalHttpServer(int threads) : m_server(std::make_unique<httplib::Server>())
{
    configure(threads);
}

LocalHttpServer::LocalHttpServer(const QString& certificatePath, const QString& keyPath, int threads)
    : m_server(std::make_unique<httplib::SSLServer>(certificatePath.toUtf8().constData(),
                                                    keyPath.toUtf8().constData())),
      m_tls(true)
{
    configure(threads);
}

void LocalHttpServer::configure(int threads)
{
    m_server->new_task_queue = [this, threads] {
        m_tasks = new OrderedTaskQueue(size_t(threads));
        return m_tasks;
    };
    // Short keep-alive and I/O time-outs keep the stop at the end of a test quick.
    m_server->set_keep_alive_timeout(1);
    m_server->set_read_timeout(5);
    m_server->set_write_timeout(5);
}

bool LocalHttpServer::start()
{
    if (!m_server->is_valid())
        return false;
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    m_listener = std::thread([this] { m_server->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!m_server->is_running())
        return false;
    // One request, answered and finished before the test begins (see OrderedTaskQueue).
    if (m_tls) {
        httplib::SSLClient client("127.0.0.1", m_port);
        client.enable_server_certificate_verification(false);
        client.Get("/warm-up");
    } else {
        httplib::Client client("127.0.0.1", m_port);
        client.Get("/warm-up");
    }
    return m_tasks && m_tasks->waitForFinishedJobs(1);
}

LocalHttpServer::~LocalHttpServer()
{
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stopping = true;
    }
    m_stopCondition.notify_all();
    m_server->stop();
    if (m_listener.joinable())
        m_listener.join();
}

QUrl LocalHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_port)
                    .arg(pathAndQuery));
}

bool LocalHttpServer::pause(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_stopLock);
    return !m_stopCondition.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                     [this] { return m_stopping; });
}

void RecordingDelegate::record(DownloadEvent::Kind kind, double progress,
                               const std::shared_ptr<FWDownloader>& downloader)
{
    DownloadEvent event;
    event.kind = kind;
    event.progress = progress;
    event.onMainThread = platform::isMainThread();
    event.at = std::chrono::steady_clock::now();
    event.bytesSoFar = downloader ? downloader->currentDownloadDataSize() : 0;
    events.push_back(event);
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
            if (i != events.size() - 1)
                return ::testing::AssertionFailure() << "a report after the final one, at " << i;
            break;
        }
    }
    if (finals != 1)
        return ::testing::AssertionFailure() << finals << " final reports";
    return ::testing::AssertionSuccess();
}

std::shared_ptr<FWDownloader> makeDownloader(const QUrl& url, RecordingDelegate& delegate, qint64 identifier)
{
    std::shared_ptr<FWDownloader> downloader = FWDownloader::downloaderWithURL(url);
    EXPECT_TRUE(downloader) << url.toString().toStdString();
    if (downloader) {
        downloader->setDelegate(&delegate);
        downloader->setIdentifier(identifier);
    }
    return downloader;
}

bool waitForAll(const std::vector<RecordingDelegate*>& delegates, int timeoutMs)
{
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
