#pragma once

#include "platform/Error.h"

#include <QUrl>

namespace platform {

// Which redirects a transfer follows: as a browser would, but only between http and https addresses,
// never from https down to http, and at most MaximumRedirects in a row.
class HttpRedirectPolicy
{
public:
    static constexpr int MaximumRedirects = 10;

    // The schemes a transfer may use at all.
    static bool isAllowedScheme(const QUrl& url);

    // The refusal of the redirect number `redirectNumber` (1 for the first) from `from` to `to`, or a null
    // error when it may be followed.
    static Error refusal(const QUrl& from, const QUrl& to, int redirectNumber);
};

} // namespace platform
