/*
 * Builds a request from an absolute, valid URL and a timeout above zero, leaving the redirect
 * check empty.
 */
#include "platform/HttpRequest.h"

namespace platform {

std::optional<HttpRequest> HttpRequest::withURL(const QUrl& url, double timeoutInterval)
{
    if (url.isEmpty() || !url.isValid() || url.isRelative() || timeoutInterval <= 0)
        return std::nullopt;
    HttpRequest request;
    request.url = url;
    request.timeoutInterval = timeoutInterval;
    return request;
}

} // namespace platform
