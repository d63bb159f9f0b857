/*
 * Judges one redirect by its two addresses and its number, keeping no state of its own, and
 * returns the first refusal that applies or a null error.
 */
#include "platform/HttpRedirectPolicy.h"

#include "platform/HttpError.h"

namespace platform {

bool HttpRedirectPolicy::isAllowedScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

Error HttpRedirectPolicy::refusal(const QUrl& from, const QUrl& to, int redirectNumber)
{
    // The limit itself still passes: number 10 may be followed, number 11 is refused.
    if (redirectNumber > MaximumRedirects)
        return HttpError::make(HttpError::HTTPTooManyRedirects,
                               QStringLiteral("More than %1 redirects").arg(MaximumRedirects));
    if (!to.isValid() || to.isRelative() || !isAllowedScheme(to))
        return HttpError::make(HttpError::UnsupportedURL,
                               QStringLiteral("Redirect to %1 refused").arg(to.toString()));
    // The target is http or https by now, so just the step down is left to catch.
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        to.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        return HttpError::make(
            HttpError::InsecureRedirect,
            QStringLiteral("Redirect from %1 to %2 refused").arg(from.toString(), to.toString()));
    return Error();
}

} // namespace platform
