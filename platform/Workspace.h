#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace platform {

// The desktop's services: the default browser, the file manager.
class Workspace
{
public:
    static bool openURL(const QUrl& url);
    static bool revealFile(const QString& path);

    // Tests catch what would be opened instead of starting a browser; an empty function restores it.
    static void setTestOpenHandler(std::function<void(const QUrl&)> handler);
};

} // namespace platform
