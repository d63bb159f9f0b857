#pragma once

#include "platform/Error.h"
#include "platform/HttpRequest.h"
#include "platform/HttpTask.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform {

class HttpTransportDelegate;

// An HTTP client session: one object with one worker thread that drives a libcurl multi handle. Tasks are
// created suspended and run in parallel, at most `maximumConnectionsPerHost` connections to one host; every
// event goes to the delegate on the worker thread.
//
// Each transfer is a GET of the URL as given, over http or https only, with the certificate checked and
// the proxies of the usual environment variables (http_proxy, https_proxy, all_proxy, no_proxy). Redirects
// are followed by HttpRedirectPolicy and the request's own check (HttpRequest::mayFollowRedirect). A
// transfer fails when no connection is made within the request's timeout, or when no data arrives for that
// long; the HTTP status does not fail it (an error page is a body like any other) and is handed over with
// the completion.
//
// The worker is stopped by shutdown() (also from the destructor); after that no task can be created.
class HttpTransport : public std::enable_shared_from_this<HttpTransport>
{
public:
    struct Configuration
    {
        long maximumConnectionsPerHost = 32;
        // libcurl's receive buffer: at 512 KiB a loopback transfer reaches the machine's ceiling.
        long receiveBufferSize = 512 * 1024;
    };

    // A receiver that falls this far behind the network pauses its transfer until it is down to the low
    // mark again, so that a slow receiver cannot make the queue to it grow without bound.
    static constexpr qint64 DeliveryHighWater = qint64(4) * 1024 * 1024;
    static constexpr qint64 DeliveryLowWater = qint64(1) * 1024 * 1024;

    // The delegate must outlive the transport. Answers a transport that is not valid when libcurl or the
    // worker thread cannot be had.
    static std::shared_ptr<HttpTransport> create(const Configuration& configuration,
                                                 HttpTransportDelegate* delegate);
    ~HttpTransport();

    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // A new suspended task, or none when the transport is not valid or the request cannot be prepared.
    std::shared_ptr<HttpTask> dataTaskWithRequest(const HttpRequest& request);

    // The receiver of didReceiveData has dealt with that many bytes of the task's body.
    void didConsumeBytes(quint64 taskIdentifier, qint64 bytes);

    // Stops the worker: running transfers end without reports. Safe to call more than once.
    void shutdown();
    bool isValid() const;

    // Runs the failure of the whole session, as after a failing multi handle, with the given error. Tests use
    // it; afterwards the transport starts over with a fresh multi handle.
    void failForTesting(const Error& error);

private:
    friend class HttpTask;
    struct Transfer;
    struct Callbacks;
    struct Command
    {
        enum class Kind { Resume, Cancel, Unpause, Fail } kind;
        quint64 taskIdentifier = 0;
        Error error;
    };

    HttpTransport(const Configuration& configuration, HttpTransportDelegate* delegate);

    bool resumeTask(quint64 taskIdentifier);
    void cancelTask(quint64 taskIdentifier);
    bool post(Command command);

    // The worker's side.
    void run();
    void execute(const Command& command);
    void collectFinishedTransfers();
    void followRedirect(Transfer& transfer);
    void finish(Transfer& transfer, const Error& error);
    void failSession(const Error& error);
    void removeAllTransfers();
    Transfer* transferFor(quint64 taskIdentifier);
    Error errorFor(const Transfer& transfer, int curlCode) const;
    size_t receiveBody(Transfer& transfer, const char* data, size_t length);
    size_t receiveHeader(Transfer& transfer, const char* data, size_t length);
    void* newMultiHandle() const;

    const Configuration m_configuration;
    HttpTransportDelegate* const m_delegate;
    const bool m_curlInitialised;
    std::atomic<quint64> m_nextTaskIdentifier{1};

    // Guards the command queue, the transfer table and the flow-control fields of each transfer, and the
    // multi handle pointer (which the worker replaces after a session failure).
    mutable std::mutex m_transportLock;
    std::condition_variable m_stopCondition;
    std::deque<Command> m_commands;
    std::unordered_map<quint64, std::unique_ptr<Transfer>> m_transfers;
    void* m_multi = nullptr;
    bool m_stopping = false;
    bool m_invalid = false;

    std::mutex m_shutdownLock;                           // one shutdown at a time
    std::chrono::steady_clock::time_point m_lastFailure; // worker only
    std::thread m_worker;
};

} // namespace platform
