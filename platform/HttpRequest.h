#pragma once

#include <QUrl>

#include <optional>

namespace platform {

// One GET request for the HTTP transport. The transport keeps no cache of its own, so every request
// reaches the server.
struct HttpRequest
{
    QUrl url;
    // Seconds allowed for the connection, and for any stretch without data once connected.
    double timeoutInterval = 10.0;

    // A request for an absolute, well-formed URL; none for anything else (an empty, relative or broken URL).
    static std::optional<HttpRequest> withURL(const QUrl& url, double timeoutInterval);
};

} // namespace platform
