#pragma once

#include "platform/Error.h"

#include <QByteArray>

namespace platform {

class HttpTransport;

// Receives the events of an HttpTransport. Every call is made on the transport's worker thread, one at a
// time and in the order the events happened, so a task's data always precedes its completion. An
// implementation must return quickly and never wait for another thread: it is the transport's only thread.
class HttpTransportDelegate
{
public:
    virtual ~HttpTransportDelegate() = default;

    // A chunk of the response body. The receiver reports with HttpTransport::didConsumeBytes when it has
    // dealt with the chunk (see there).
    virtual void didReceiveData(HttpTransport& session, quint64 taskIdentifier, const QByteArray& data) = 0;
    // The task has ended; a null error means the whole body arrived. The status and the content type (the
    // Content-Type header as sent, empty when there was none) are those of the last response received,
    // after the redirects followed (0 and empty when no response came). A transfer without error may carry
    // any status: an error page is a body like any other.
    virtual void didComplete(HttpTransport& session, quint64 taskIdentifier, const Error& error,
                             int statusCode, const QByteArray& contentType) = 0;
    // The transport failed as a whole: every task it had has ended without a completion report.
    virtual void didBecomeInvalid(HttpTransport& session, const Error& error) = 0;
};

} // namespace platform
