#include "tests/common/LocalHttpServer.h"

#include <QString>

#include <chrono>

namespace fwtest {

// The server's threads, with every job bracketed by one mutex. The server library is not built for
// ThreadSanitizer, so the guards of its lazily made statics are invisible to it; the mutex orders each job
// after every job that ended before it began, and the warm-up request in start() makes the first job end
// before the test's own requests begin.
class LocalHttpServer::OrderedTaskQueue : public httplib::TaskQueue
{
public:
    explicit OrderedTaskQueue(size_t threads) : m_pool(threads) {}
    // The server's thread deletes the queue when listening has ended. Taking the lock orders that after
    // the last wait of the test's thread in start(), which the library's own stop does not show when no
    // request followed the warm-up.
    ~OrderedTaskQueue() override { std::lock_guard<std::mutex> lock(m_jobLock); }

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
    // The server calls this on its listening thread just before it deletes the queue. Taking the lock
    // orders the deletion after the main thread's last use of it (the wait in start()), which the
    // library's own stop does not show to ThreadSanitizer.
    void shutdown() override
    {
        {
            std::lock_guard<std::mutex> lock(m_jobLock);
        }
        m_pool.shutdown();
    }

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

} // namespace fwtest
