/*
 * Gives HTTP failures their fixed English texts and packs them into Error values. Transport
 * failures go by code: make() takes the text from descriptionForCode() and puts Domain on the
 * result, which isCancellation() checks together with the code. HTTP statuses are a separate set
 * of numbers, handled by reasonPhrase() alone. Both look-ups answer an unknown number with a
 * generic text, not an empty string.
 */
#include "platform/HttpError.h"

namespace platform {

// make() and isCancellation() share this one string, so the two stay in step when it changes; a
// comparison with the literal text elsewhere would not.
const QString HttpError::Domain = QStringLiteral("NSURLErrorDomain");

// A code outside the list is not refused but gets "unknown error", so a new code needs its own
// case here to be told apart in the text.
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

// The code is stored as given even when it has only the generic text, so the number still tells
// what failed. As neither Domain nor the text is empty, the result is not isNull(), and its
// description() does not fall back to the sentence with domain and code.
Error HttpError::make(qint64 code, const QString& reason)
{
    Error error;
    error.domain = Domain;
    error.code = code;
    error.localizedDescription = descriptionForCode(code);
    error.localizedFailureReason = reason;
    return error;
}

// The code alone would not do: another domain may use the same number for something else.
bool HttpError::isCancellation(const Error& error)
{
    return error.domain == Domain && error.code == Cancelled;
}

// The standard reason phrase of an HTTP status. HTTP/2 and HTTP/3 answers carry none, and a phrase a
// server makes up is no better: the registered one is shown, or the status class for a code without one.
QString HttpError::reasonPhrase(int status)
{
    // Built at the first call and only read afterwards; when several threads arrive together, the
    // language has one build it while the others wait.
    static const QHash<int, QString> phrases{
        {100, QStringLiteral("Continue")},
        {101, QStringLiteral("Switching Protocols")},
        {200, QStringLiteral("OK")},
        {201, QStringLiteral("Created")},
        {202, QStringLiteral("Accepted")},
        {203, QStringLiteral("Non-Authoritative Information")},
        {204, QStringLiteral("No Content")},
        {205, QStringLiteral("Reset Content")},
        {206, QStringLiteral("Partial Content")},
        {300, QStringLiteral("Multiple Choices")},
        {301, QStringLiteral("Moved Permanently")},
        {302, QStringLiteral("Found")},
        {303, QStringLiteral("See Other")},
        {304, QStringLiteral("Not Modified")},
        {305, QStringLiteral("Use Proxy")},
        {307, QStringLiteral("Temporary Redirect")},
        {308, QStringLiteral("Permanent Redirect")},
        {400, QStringLiteral("Bad Request")},
        {401, QStringLiteral("Unauthorized")},
        {402, QStringLiteral("Payment Required")},
        {403, QStringLiteral("Forbidden")},
        {404, QStringLiteral("Not Found")},
        {405, QStringLiteral("Method Not Allowed")},
        {406, QStringLiteral("Not Acceptable")},
        {407, QStringLiteral("Proxy Authentication Required")},
        {408, QStringLiteral("Request Timeout")},
        {409, QStringLiteral("Conflict")},
        {410, QStringLiteral("Gone")},
        {411, QStringLiteral("Length Required")},
        {412, QStringLiteral("Precondition Failed")},
        {413, QStringLiteral("Content Too Large")},
        {414, QStringLiteral("URI Too Long")},
        {415, QStringLiteral("Unsupported Media Type")},
        {416, QStringLiteral("Range Not Satisfiable")},
        {417, QStringLiteral("Expectation Failed")},
        {421, QStringLiteral("Misdirected Request")},
        {422, QStringLiteral("Unprocessable Content")},
        {425, QStringLiteral("Too Early")},
        {426, QStringLiteral("Upgrade Required")},
        {428, QStringLiteral("Precondition Required")},
        {429, QStringLiteral("Too Many Requests")},
        {431, QStringLiteral("Request Header Fields Too Large")},
        {451, QStringLiteral("Unavailable For Legal Reasons")},
        {500, QStringLiteral("Internal Server Error")},
        {501, QStringLiteral("Not Implemented")},
        {502, QStringLiteral("Bad Gateway")},
        {503, QStringLiteral("Service Unavailable")},
        {504, QStringLiteral("Gateway Timeout")},
        {505, QStringLiteral("HTTP Version Not Supported")},
        {506, QStringLiteral("Variant Also Negotiates")},
        {507, QStringLiteral("Insufficient Storage")},
        {508, QStringLiteral("Loop Detected")},
        {511, QStringLiteral("Network Authentication Required")},
    };
    // An exact entry wins over the class: 404 gives "Not Found" here and does not reach the
    // switch.
    if (const auto it = phrases.constFind(status); it != phrases.cend())
        return *it;
    // Integer division leaves the first digit of a three-digit status: 418 is not in the table, so
    // 418 / 100 = 4 gives "Client Error", and 299 gives "Success".
    switch (status / 100) {
    case 1:
        return QStringLiteral("Informational");
    case 2:
        return QStringLiteral("Success");
    case 3:
        return QStringLiteral("Redirection");
    case 4:
        return QStringLiteral("Client Error");
    case 5:
        return QStringLiteral("Server Error");
    // Numbers outside 100 to 599 end here, such as 0 (0 / 100 = 0) or 600 (600 / 100 = 6).
    default:
        return QStringLiteral("Unknown Status");
    }
}

} // namespace platform
