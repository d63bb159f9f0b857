#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace platform {

// The desktop's services: the default browser, the file manager.
class Workspace
{
public:
    enum class WebPageOpening { Opened, Refused, NotOpened };

    // Any address (a file, a folder): hands it to the desktop as it is.
    static bool openURL(const QUrl& url);

    // A web page: a valid address with the scheme http or https (in any case) and a host. Addresses come
    // from the catalogue, the update feed and the settings, and the desktop would open any other kind
    // (a local file, a program's own scheme) with whatever program it has for it.
    static bool isWebPage(const QUrl& url);
    // Opens the address in the browser when it is a web page; Refused otherwise, NotOpened when the
    // desktop could not open it. The caller logs a refusal as it logs its other failures.
    static WebPageOpening openWebPage(const QUrl& url);
    static bool revealFile(const QString& path);

    // Tests catch what would be opened instead of starting a browser; an empty function restores it.
    static void setTestOpenHandler(std::function<void(const QUrl&)> handler);
};

} // namespace platform
