#pragma once

#include "platform/Error.h"

#include <QString>

namespace platform {

// The errors a transfer of the HTTP transport ends with. Domain and codes are the desktop platform's URL
// loading errors, so that a client that tells a cancel from a failure compares one number.
class HttpError
{
public:
    static const QString Domain; // "NSURLErrorDomain"

    enum Code : qint64 {
        Unknown = -1,
        Cancelled = -999,
        BadURL = -1000,
        TimedOut = -1001,
        UnsupportedURL = -1002,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        HTTPTooManyRedirects = -1007,
        BadServerResponse = -1011,
        InsecureRedirect = -1022,
        DataLengthExceedsMaximum = -1103,
        SecureConnectionFailed = -1200,
        ServerCertificateUntrusted = -1202,
    };

    // An error of the domain with the code's standard description; the reason carries the detail (for
    // example libcurl's own message) and may be empty.
    static Error make(qint64 code, const QString& reason = QString());
    static QString descriptionForCode(qint64 code);
    static bool isCancellation(const Error& error);
    // The registered reason phrase of an HTTP status, or its class for a code without one.
    static QString reasonPhrase(int status);
};

} // namespace platform
