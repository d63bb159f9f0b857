#pragma once

#include <QString>

#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

namespace fwdemo {

// An HTTP server on 127.0.0.1 that serves the files of one folder: GET (and HEAD) with a Content-Length,
// 404 for everything else. A request reaches only regular files inside the folder: paths with ".." (also
// percent-encoded), and links that lead out of the folder, are answered as missing. A folder answers its
// "index.html". It serves on worker threads of its own from start() until stop() or its destruction.
class DemoWebServer
{
public:
    explicit DemoWebServer(const QString& folder);
    ~DemoWebServer();
    DemoWebServer(const DemoWebServer&) = delete;
    DemoWebServer& operator=(const DemoWebServer&) = delete;

    // Binds a free port of 127.0.0.1 and starts serving; false when that failed. Once only.
    bool start();
    // Stops serving and waits for the worker threads. Idempotent.
    void stop();
    bool isRunning() const;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>".
    QString url() const;

    // The path of every GET or HEAD request so far, in the order of arrival, whatever its answer.
    QStringList requestedPaths() const;

    // The file that a request path (as decoded from the request line) names in the folder, or a null
    // string when the path leaves the folder or names nothing that may be served.
    static QString fileForRequestPath(const QString& folder, const QString& requestPath);
    // The content type for a file name.
    static QString contentType(const QString& fileName);

private:
    QString m_folder;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_listener;
    int m_port = 0;
    mutable std::mutex m_requestsLock; // guards m_requests, written on the worker threads
    QStringList m_requests;
};

} // namespace fwdemo
