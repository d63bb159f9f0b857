/*
 * Serves the files of one folder over HTTP on the loopback address. start() binds a port and hands
 * the accept loop to a listener thread; the handler set up in the constructor then runs on the
 * server's worker threads. For a request it records the path, lets fileForRequestPath() turn it
 * into a checked file, and answers with the whole file or a 404. The list of requests is shared
 * between threads, so it is touched only under its mutex.
 */
#include "demo/sandbox/DemoWebServer.h"

#include <QFile>
#include <QFileInfo>

#include <httplib.h>

#include <chrono>
#include <sys/stat.h>

namespace fwdemo {

namespace {

bool isInside(const QString& root, const QString& path)
{
    // The added slash keeps siblings out: with root "/s/web", "/s/web/a" passes and "/s/website/a"
    // does not.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// The canonical path of a regular file or folder inside root, else a null string.
QString canonicalInside(const QString& root, const QString& path, bool* isFolder)
{
    // Resolves links before the comparison, so a link is judged by where it leads; a path that
    // doesn't exist gives an empty string.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !isInside(root, canonical))
        return QString();
    struct stat st
    {};
    if (stat(QFile::encodeName(canonical).constData(), &st) != 0)
        return QString();
    // Refuses pipes, sockets and devices; opening a pipe for reading, for one, could block a
    // worker thread.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return QString();
    *isFolder = S_ISDIR(st.st_mode);
    return canonical;
}

} // namespace

DemoWebServer::DemoWebServer(const QString& folder)
    : m_folder(folder), m_server(std::make_unique<httplib::Server>())
{
    // Short keep-alive and I/O time-outs keep stop() quick while a client holds a connection open.
    m_server->set_keep_alive_timeout(1);
    m_server->set_read_timeout(5);
    m_server->set_write_timeout(5);
    m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        const QString path = QString::fromStdString(request.path);
        {
            // The lock ends with this block, so file reading doesn't hold up other requests.
            std::lock_guard<std::mutex> lock(m_requestsLock);
            m_requests.append(path);
        }
        const QString file = fileForRequestPath(m_folder, path);
        QFile f(file);
        if (file.isNull() || !f.open(QIODevice::ReadOnly)) {
            response.status = 404;
            response.set_content("Not found\n", "text/plain");
            return;
        }
        const QByteArray body = f.readAll();
        response.status = 200;
        response.set_content(body.constData(), size_t(body.size()), contentType(file).toStdString().c_str());
    });
}

DemoWebServer::~DemoWebServer()
{
    stop();
}

bool DemoWebServer::start()
{
    if (m_listener.joinable() || !m_server->is_valid())
        return false;
    // Binding comes before the thread starts, so the port is known, and a failure reported,
    // without a listener to clean up.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    m_listener = std::thread([this] { m_server->listen_after_bind(); });
    // Bounded: 2,500 looks in about 5 seconds.
    for (int i = 0; i < 2500 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (m_server->is_running())
        return true;
    stop();
    return false;
}

void DemoWebServer::stop()
{
    // Must precede join(), which waits for listen_after_bind() to return.
    m_server->stop();
    if (m_listener.joinable())
        m_listener.join();
}

bool DemoWebServer::isRunning() const
{
    return m_server->is_running();
}

QString DemoWebServer::url() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

QStringList DemoWebServer::requestedPaths() const
{
    std::lock_guard<std::mutex> lock(m_requestsLock);
    return m_requests;
}

QString DemoWebServer::fileForRequestPath(const QString& folder, const QString& requestPath)
{
    if (!requestPath.startsWith(QLatin1Char('/')) || requestPath.contains(QChar(0)) ||
        requestPath.contains(QLatin1Char('\\')))
        return QString();
    QStringList parts;
    // Empty and "." parts drop out: "/a//./b.png" becomes "a/b.png".
    for (const QString& part : requestPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return QString();
        if (part != QLatin1String("."))
            parts.append(part);
    }
    // Both sides of the inside check must be canonical; otherwise a folder reached through a link
    // would refuse its own files.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return QString();
    bool isFolder = false;
    QString found = canonicalInside(root, root + QLatin1Char('/') + parts.join(QLatin1Char('/')), &isFolder);
    // Checked afresh, since index.html may itself be a link out of the folder or a folder. The
    // request "/" takes this way too.
    if (!found.isNull() && isFolder)
        found = canonicalInside(root, found + QStringLiteral("/index.html"), &isFolder);
    return found.isNull() || isFolder ? QString() : found;
}

QString DemoWebServer::contentType(const QString& fileName)
{
    static const struct
    {
        const char* suffix;
        const char* type;
    } types[] = {
        {"html", "text/html; charset=utf-8"},
        {"png", "image/png"},
        {"plist", "application/x-plist"},
        {"xml", "application/xml"},
        {"rtf", "application/rtf"},
        {"zip", "application/zip"},
        {"bash", "text/plain; charset=utf-8"},
        {"pkg", "application/octet-stream"},
    };
    // Only the last suffix counts, in any case: "A.B.PNG" gives "png".
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const auto& t : types)
        if (suffix == QLatin1String(t.suffix))
            return QLatin1String(t.type);
    return QStringLiteral("application/octet-stream");
}

} // namespace fwdemo
