#include "platform/Workspace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

#include <mutex>

namespace platform {

namespace {
std::mutex handlerLock;
std::function<void(const QUrl&)>& openHandler()
{
    static std::function<void(const QUrl&)> h;
    return h;
}
} // namespace

bool Workspace::openURL(const QUrl& url)
{
    if (!url.isValid())
        return false;
    std::function<void(const QUrl&)> handler;
    {
        std::lock_guard<std::mutex> lock(handlerLock);
        handler = openHandler();
    }
    if (handler) {
        handler(url);
        return true;
    }
    // Without a graphical session there is no browser to hand the address to.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QDesktopServices::openUrl(url);
}

bool Workspace::isWebPage(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ||
            scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}

Workspace::WebPageOpening Workspace::openWebPage(const QUrl& url)
{
    if (!isWebPage(url))
        return WebPageOpening::Refused;
    return openURL(url) ? WebPageOpening::Opened : WebPageOpening::NotOpened;
}

bool Workspace::revealFile(const QString& path)
{
    // File managers differ in how they select a file; opening its folder works everywhere.
    return openURL(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void Workspace::setTestOpenHandler(std::function<void(const QUrl&)> handler)
{
    std::lock_guard<std::mutex> lock(handlerLock);
    openHandler() = std::move(handler);
}

} // namespace platform
