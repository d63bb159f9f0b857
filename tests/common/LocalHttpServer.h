#pragma once

#include <QString>
#include <QUrl>

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace fwtest {

// An HTTP server on 127.0.0.1 and a free port, in this process, for one test. Handlers that wait use pause(),
// which ends early when the server is being stopped, so that the destructor never hangs on a handler.
class LocalHttpServer
{
public:
    // A plain server with the given number of worker threads.
    explicit LocalHttpServer(int threads = 8);
    // A TLS server with the certificate and key files.
    LocalHttpServer(const QString& certificatePath, const QString& keyPath, int threads = 8);
    ~LocalHttpServer();

    httplib::Server& server() { return *m_server; }
    // Binds and starts listening; false when that failed.
    bool start();
    int port() const { return m_port; }
    QUrl url(const QString& pathAndQuery) const;

    // Sleeps for the milliseconds; false (at once) when the server is stopping.
    bool pause(int milliseconds);

private:
    class OrderedTaskQueue;
    void configure(int threads);

    std::unique_ptr<httplib::Server> m_server;
    OrderedTaskQueue* m_tasks = nullptr; // owned by the server
    std::thread m_listener;
    int m_port = 0;
    bool m_tls = false;
    std::mutex m_stopLock;
    std::condition_variable m_stopCondition;
    bool m_stopping = false;
};

} // namespace fwtest
