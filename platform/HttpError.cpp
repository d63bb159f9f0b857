#include "platform/HttpError.h"

namespace platform {

const QString HttpError::Domain = QStringLiteral("NSURLErrorDomain");

QString HttpError::descriptionForCode(qint64 code)
{
    switch (code) {
    case Cancelled:
        return QStringLiteral("cancelled");
    case BadURL:
        return QStringLiteral("bad URL");
    case TimedOut:
        return QStringLiteral("The request timed out.");
    case UnsupportedURL:
        return QStringLiteral("unsupported URL");
    case CannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case CannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case NetworkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case HTTPTooManyRedirects:
        return QStringLiteral("too many HTTP redirects");
    case BadServerResponse:
        return QStringLiteral("bad server response");
    case InsecureRedirect:
        return QStringLiteral("The download was redirected from a secure to an insecure address.");
    case DataLengthExceedsMaximum:
        return QStringLiteral("resource exceeds maximum size");
    case SecureConnectionFailed:
        return QStringLiteral(
            "An SSL error has occurred and a secure connection to the server cannot be made.");
    case ServerCertificateUntrusted:
        return QStringLiteral("The certificate for this server is invalid.");
    default:
        break;
    }
    return QStringLiteral("unknown error");
}

Error HttpError::make(qint64 code, const QString& reason)
{
    Error error;
    error.domain = Domain;
    error.code = code;
    error.localizedDescription = descriptionForCode(code);
    error.localizedFailureReason = reason;
    return error;
}

bool HttpError::isCancellation(const Error& error)
{
    return error.domain == Domain && error.code == Cancelled;
}

} // namespace platform
