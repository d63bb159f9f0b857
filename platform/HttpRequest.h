#pragma once

#include <QUrl>

#include <functional>
#include <optional>

namespace platform {

// One GET request for the HTTP transport. The transport keeps no cache of its own, so every request
// reaches the server.
struct HttpRequest
{
    QUrl url;
    // Seconds allowed for the connection, and for any stretch without data once connected.
    double timeoutInterval = 10.0;
    // Asked before a redirect that HttpRedirectPolicy allows is followed, with the address redirected to;
    // false refuses it: the transfer then fails without contacting that address. Empty: every such
    // redirect is followed. It runs on the transport's worker thread, so it must be thread-safe and return
    // at once (no waiting for another thread, no I/O).
    std::function<bool(const QUrl&)> mayFollowRedirect;

    // A request for an absolute, well-formed URL; none for anything else (an empty, relative or broken URL).
    static std::optional<HttpRequest> withURL(const QUrl& url, double timeoutInterval);
};

} // namespace platform
