/*
 * Runs HTTP transfers on one worker thread that drives a libcurl multi handle, while other threads
 * create tasks, queue commands and report consumed bytes. Each task has a Transfer in m_transfers;
 * resume, cancel, unpause and fail reach the worker through m_commands. libcurl calls back into
 * receiveHeader, receiveBody and the progress check, and collectFinishedTransfers then either
 * follows a redirect on the same easy handle or ends the transfer through finish. m_transportLock
 * guards the map, the queue, the flags and the delivery balance, and is released before a delegate
 * call, so that the delegate may call back into the transport.
 */
#include "platform/HttpTransport.h"

#include "platform/HttpError.h"
#include "platform/HttpRedirectPolicy.h"
#include "platform/HttpTransportDelegate.h"

#include <QCoreApplication>

#include <curl/curl.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

namespace platform {

// The state of one transfer, owned by m_transfers until it ends. libcurl holds its raw address as
// callback data and writes into errorBuffer, so the easy handle must be cleaned up before the
// struct is freed.
struct HttpTransport::Transfer
{
    HttpTransport* transport = nullptr;
    std::shared_ptr<HttpTask> task;
    CURL* easy = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Worker only, once the transfer has been handed over.
    QUrl url; // the address of the current request; changes with every redirect followed
    std::function<bool(const QUrl&)> mayFollowRedirect; // the request's own check of redirect targets
    int statusCode = 0;                                 // of the last complete response header
    QByteArray contentType;                             // of the same response; empty when it gave none
    // True while the easy handle is attached to m_multi; it must then be removed before its
    // cleanup.
    bool inMulti = false;
    int redirects = 0;
    bool responseHasLocation = false;
    bool redirecting = false; // the current response is a redirect that will be followed: its body is dropped
    bool sawBody = false;
    bool exceededLimit = false;
    bool idleTimedOut = false;
    qint64 bodyBytes = 0;
    std::chrono::milliseconds idleTimeout{10000};
    std::chrono::steady_clock::time_point lastActivity; // the start of the request, or the last byte received

    // Guarded by m_transportLock.
    qint64 undelivered = 0;
    // Set by receiveBody when it holds data back, cleared by didConsumeBytes when it queues the
    // Unpause.
    bool pausedForDelivery = false;
};

struct HttpTransport::Callbacks
{
    static size_t body(char* data, size_t size, size_t count, void* userData)
    {
        auto* transfer = static_cast<Transfer*>(userData);
        return transfer->transport->receiveBody(*transfer, data, size * count);
    }

    static size_t header(char* data, size_t size, size_t count, void* userData)
    {
        auto* transfer = static_cast<Transfer*>(userData);
        return transfer->transport->receiveHeader(*transfer, data, size * count);
    }

    // The idle clock. libcurl also calls this while no data moves, and a gap since lastActivity
    // above idleTimeout aborts the transfer: with 10000 ms, a gap of exactly 10000 passes and
    // 10001 ends it. idleTimedOut lets errorFor report the abort as a timeout.
    static int progress(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* transfer = static_cast<Transfer*>(userData);
        const auto now = std::chrono::steady_clock::now();
        {
            // Waiting for our own receiver is not a silent server.
            std::lock_guard<std::mutex> lock(transfer->transport->m_transportLock);
            if (transfer->pausedForDelivery)
                transfer->lastActivity = now;
        }
        if (now - transfer->lastActivity <= transfer->idleTimeout)
            return 0;
        transfer->idleTimedOut = true;
        return 1; // ends the transfer with CURLE_ABORTED_BY_CALLBACK
    }
};

namespace {

// Global setup and cleanup are not thread-safe in every libcurl build, so transports made or
// destroyed on different threads take turns.
std::mutex curlGlobalLock;

bool initialiseCurl()
{
    std::lock_guard<std::mutex> lock(curlGlobalLock);
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

// Pairs with one successful initialiseCurl: libcurl counts the setups and releases its global
// state at the last cleanup.
void releaseCurl()
{
    std::lock_guard<std::mutex> lock(curlGlobalLock);
    curl_global_cleanup();
}

// Gives "My%20App/1.2" for an application "My App" of version 1.2, since a space would end the
// product name. The result is empty without a name, and the caller then sets no agent.
QByteArray userAgent()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        return QByteArray();
    name.replace(QLatin1Char(' '), QLatin1String("%20"));
    const QString version = QCoreApplication::applicationVersion();
    return (version.isEmpty() ? name : name + QLatin1Char('/') + version).toUtf8();
}

// Lowers the text alone, so the prefix must be given in lower case: "Location: /b" matches
// "location:". The cast matters because tolower is undefined for the negative values a plain char
// may hold.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// Other 3xx statuses, such as 304, complete as ordinary responses even when they carry a Location
// header.
bool isFollowedRedirectStatus(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

HttpTransport::HttpTransport(const Configuration& configuration, HttpTransportDelegate* delegate)
    : m_configuration(configuration), m_delegate(delegate), m_curlInitialised(initialiseCurl())
{}

// A failed start still returns an object, marked invalid, which creates no tasks. The worker
// starts last, once m_multi is set, and holds a raw pointer: a shared one would keep the transport
// alive for as long as the thread runs.
std::shared_ptr<HttpTransport> HttpTransport::create(const Configuration& configuration,
                                                     HttpTransportDelegate* delegate)
{
    std::shared_ptr<HttpTransport> transport(new HttpTransport(configuration, delegate));
    if (!transport->m_curlInitialised || !delegate) {
        transport->m_invalid = true;
        return transport;
    }
    transport->m_multi = transport->newMultiHandle();
    if (!transport->m_multi) {
        transport->m_invalid = true;
        return transport;
    }
    try {
        transport->m_worker = std::thread([t = transport.get()] { t->run(); });
    } catch (const std::system_error&) {
        curl_multi_cleanup(transport->m_multi);
        // Cleared because shutdown would otherwise free the same handle again.
        transport->m_multi = nullptr;
        transport->m_invalid = true;
    }
    return transport;
}

HttpTransport::~HttpTransport()
{
    // Must come before releaseCurl, as the handles it frees still need libcurl's global state.
    shutdown();
    if (m_curlInitialised)
        releaseCurl();
}

void* HttpTransport::newMultiHandle() const
{
    CURLM* multi = curl_multi_init();
    if (multi)
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, m_configuration.maximumConnectionsPerHost);
    return multi;
}

bool HttpTransport::isValid() const
{
    std::lock_guard<std::mutex> lock(m_transportLock);
    return !m_invalid && !m_stopping && m_multi;
}

// Stops the worker and waits until it has dropped its transfers and freed the multi handle.
// m_shutdownLock keeps two callers from joining the same thread; a later call finds nothing left
// to do.
void HttpTransport::shutdown()
{
    std::lock_guard<std::mutex> shutdownLock(m_shutdownLock);
    {
        std::lock_guard<std::mutex> lock(m_transportLock);
        m_stopping = true;
        if (m_multi)
            curl_multi_wakeup(m_multi);
    }
    // Cuts short the pause in failSession, which curl_multi_wakeup does not reach.
    m_stopCondition.notify_all();
    if (m_worker.joinable()) {
        if (m_worker.get_id() == std::this_thread::get_id())
            return; // a delegate call cannot stop its own thread; the destructor will
        m_worker.join();
        return;
    }
    // Reached when no worker was started or it has been joined already, so this thread may do the
    // cleanup itself.
    removeAllTransfers();
    std::lock_guard<std::mutex> lock(m_transportLock);
    if (m_multi) {
        curl_multi_cleanup(m_multi);
        m_multi = nullptr;
    }
}

// Sets up an easy handle that stays idle until the Resume command. The calling thread may touch it
// until it is stored in m_transfers; from then on it belongs to the worker.
std::shared_ptr<HttpTask> HttpTransport::dataTaskWithRequest(const HttpRequest& request)
{
    if (!isValid())
        return nullptr;
    CURL* easy = curl_easy_init();
    if (!easy)
        return nullptr;

    auto transfer = std::make_unique<Transfer>();
    transfer->transport = this;
    transfer->easy = easy;
    transfer->url = request.url;
    transfer->mayFollowRedirect = request.mayFollowRedirect;
    transfer->idleTimeout = std::chrono::milliseconds(long(std::ceil(request.timeoutInterval * 1000.0)));
    const quint64 identifier = m_nextTaskIdentifier.fetch_add(1);
    transfer->task = std::make_shared<HttpTask>(identifier, weak_from_this());

    const QByteArray url = request.url.toEncoded();
    // Rounded up because libcurl reads 0 as its default connect timeout, and as no speed check at
    // all. So 0.0004 s gives 1 ms and 1 s, and 2.5 s gives 2500 ms and 3 s.
    const long timeoutMs = long(std::ceil(request.timeoutInterval * 1000.0));
    const long timeoutSeconds = std::max(1L, long(std::ceil(request.timeoutInterval)));
    // libcurl copies string options, so url and agent need not outlive the calls. The address and
    // the limit to http and https are the two settings without which no task is created.
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.constData()) == CURLE_OK;
    // Leads collectFinishedTransfers from a finished easy handle back to its Transfer.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    // Keeps libcurl from using signals for its timeouts, which does not work in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // Redirects are followed by hand, so that every hop passes the redirect policy.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // A trickle below one byte a second for the timeout also ends the transfer. libcurl measures that speed
    // over the last five seconds, so a plain stop of the data is caught sooner by the idle clock below.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    // The progress function, and with it the idle clock, is called only with this option off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Callbacks::progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, m_configuration.receiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // Checks that the certificate was issued for this host; the option above checks its chain.
    // Either alone would accept a wrong server.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Callbacks::body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Callbacks::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    const QByteArray agent = userAgent();
    if (!agent.isEmpty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.constData());
    if (!ok) {
        curl_easy_cleanup(easy);
        return nullptr;
    }

    // Taken now, as the move into the map empties transfer.
    std::shared_ptr<HttpTask> task = transfer->task;
    std::lock_guard<std::mutex> lock(m_transportLock);
    // Checked again under the lock: a shutdown may have begun since isValid, and a transfer stored
    // after it would have no worker to run it.
    if (m_stopping || m_invalid) {
        curl_easy_cleanup(easy);
        return nullptr;
    }
    m_transfers.emplace(identifier, std::move(transfer));
    return task;
}

// Queues a command for the worker. False means it was not queued, which HttpTask::resume turns
// into a completed task.
bool HttpTransport::post(Command command)
{
    {
        std::lock_guard<std::mutex> lock(m_transportLock);
        if (m_stopping || !m_multi)
            return false;
        m_commands.push_back(std::move(command));
        // Ends the current curl_multi_poll, or the next one if the worker is not waiting yet, so
        // the command does not sit out the poll's second. The lock keeps the worker from replacing
        // or freeing m_multi meanwhile.
        curl_multi_wakeup(m_multi);
    }
    return true;
}

bool HttpTransport::resumeTask(quint64 taskIdentifier)
{
    return post(Command{Command::Kind::Resume, taskIdentifier, Error()});
}

void HttpTransport::cancelTask(quint64 taskIdentifier)
{
    post(Command{Command::Kind::Cancel, taskIdentifier, Error()});
}

void HttpTransport::failForTesting(const Error& error)
{
    post(Command{Command::Kind::Fail, 0, error});
}

// Lowers the balance of bytes handed to the delegate and not yet consumed, and restarts a paused
// transfer once it is down to DeliveryLowWater. curl_easy_pause must run on the thread that drives
// the handle, hence the queued command. The worker executes it between two curl_multi_perform
// calls, so it cannot overtake a pause that receiveBody is just returning.
void HttpTransport::didConsumeBytes(quint64 taskIdentifier, qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_transportLock);
    const auto it = m_transfers.find(taskIdentifier);
    if (it == m_transfers.end())
        return;
    Transfer& transfer = *it->second;
    // Reporting more bytes than were delivered leaves 0, not a credit for later data.
    transfer.undelivered = std::max<qint64>(0, transfer.undelivered - bytes);
    if (transfer.pausedForDelivery && transfer.undelivered <= DeliveryLowWater && !m_stopping && m_multi) {
        // Cleared at once, so that the next report does not queue a second Unpause.
        transfer.pausedForDelivery = false;
        m_commands.push_back(Command{Command::Kind::Unpause, taskIdentifier, Error()});
        curl_multi_wakeup(m_multi);
    }
}

// The pointer outlives the lock because transfers are erased on the worker while it runs, and the
// worker is the caller. An insertion from another thread may rehash the map but does not move the
// Transfer behind its unique_ptr.
HttpTransport::Transfer* HttpTransport::transferFor(quint64 taskIdentifier)
{
    std::lock_guard<std::mutex> lock(m_transportLock);
    const auto it = m_transfers.find(taskIdentifier);
    return it == m_transfers.end() ? nullptr : it->second.get();
}

// The worker's loop: take the queued commands, carry them out, let libcurl move data, collect what
// has finished, then sleep. The lock is held for the loop condition and the swap alone, since
// commands and callbacks take it themselves.
void HttpTransport::run()
{
    std::unique_lock<std::mutex> lock(m_transportLock);
    while (!m_stopping) {
        std::deque<Command> commands;
        commands.swap(m_commands);
        lock.unlock();

        // Runs in queue order. If one command fails the session, the rest of the batch finds no
        // transfers for its identifiers and does nothing.
        for (const Command& command : commands)
            execute(command);
        if (!m_multi)
            break; // the session failed and no fresh multi handle could be had

        int running = 0;
        CURLMcode code = curl_multi_perform(m_multi, &running);
        if (code == CURLM_OK) {
            collectFinishedTransfers();
            // Waits for a socket, a wakeup or one second. The limit brings the loop round to
            // curl_multi_perform, and so to the idle clock, even when the network is silent.
            code = curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
        if (code != CURLM_OK)
            failSession(HttpError::make(HttpError::Unknown, QString::fromUtf8(curl_multi_strerror(code))));

        lock.lock();
    }
    // The loop condition ends with the lock held, the break without it; removeAllTransfers takes
    // it itself and would deadlock.
    if (lock.owns_lock())
        lock.unlock();

    removeAllTransfers();
    lock.lock();
    // Set to null under the lock before the handle is freed, so that other threads cannot wake a
    // freed handle.
    CURLM* multi = m_multi;
    m_multi = nullptr;
    lock.unlock();
    if (multi)
        curl_multi_cleanup(multi);
}

void HttpTransport::execute(const Command& command)
{
    if (command.kind == Command::Kind::Fail) {
        failSession(command.error);
        return;
    }
    // A transfer may have ended after the command was queued; the command is then dropped.
    Transfer* transfer = transferFor(command.taskIdentifier);
    if (!transfer)
        return;
    switch (command.kind) {
    case Command::Kind::Resume: {
        if (transfer->inMulti || transfer->task->state() != HttpTask::State::Running)
            return; // a cancel follows in the queue
        const qint64 limit = transfer->task->maximumBodySize();
        // Makes libcurl refuse a body whose announced length is above the limit before any of it
        // is delivered.
        if (limit > 0)
            curl_easy_setopt(transfer->easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limit));
        // The idle clock starts here, not at creation, as a task may stay suspended for any time.
        transfer->lastActivity = std::chrono::steady_clock::now();
        if (curl_multi_add_handle(m_multi, transfer->easy) != CURLM_OK) {
            finish(*transfer,
                   HttpError::make(HttpError::Unknown, QStringLiteral("The transfer could not be started")));
            return;
        }
        transfer->inMulti = true;
        return;
    }
    // Also ends a task that was never resumed: finish removes the handle from m_multi only if it
    // was added.
    case Command::Kind::Cancel:
        finish(*transfer, HttpError::make(HttpError::Cancelled));
        return;
    case Command::Kind::Unpause:
        if (transfer->inMulti) {
            // The paused flag is already cleared, so without this the wait for the receiver would
            // count as silence of the server. The call below may deliver the held data at once,
            // and even pause again.
            transfer->lastActivity = std::chrono::steady_clock::now();
            curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
        }
        return;
    case Command::Kind::Fail:
        return;
    }
}

void HttpTransport::collectFinishedTransfers()
{
    int remaining = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &remaining)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // Read out first, because the message is no longer valid once its handle is removed or
        // cleaned up.
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
        if (!transfer)
            continue;
        // A redirect response that broke off is reported as an error, not followed. A status such
        // as 404 is no error here: the transfer completes with a null error and that status.
        if (result == CURLE_OK && transfer->redirecting)
            followRedirect(*transfer);
        else
            finish(*transfer, result == CURLE_OK ? Error() : errorFor(*transfer, result));
    }
}

void HttpTransport::followRedirect(Transfer& transfer)
{
    char* location = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location);
    if (!location || !*location) {
        finish(transfer,
               HttpError::make(HttpError::BadServerResponse, QStringLiteral("Redirect without a target")));
        return;
    }
    // Copied, since the string belongs to the easy handle, which is changed below.
    const QByteArray target(location);
    const QUrl to = QUrl::fromEncoded(target);
    // redirects counts the hops already followed: after 10 of them this asks for number 11, which
    // is refused.
    const Error refusal = HttpRedirectPolicy::refusal(transfer.url, to, transfer.redirects + 1);
    if (!refusal.isNull()) {
        finish(transfer, refusal);
        return;
    }
    if (transfer.mayFollowRedirect && !transfer.mayFollowRedirect(to)) {
        finish(transfer,
               HttpError::make(HttpError::UnsupportedURL,
                               QStringLiteral("Redirect from %1 to %2 refused: the request does not accept "
                                              "that address")
                                   .arg(transfer.url.toString(), to.toString())));
        return;
    }
    ++transfer.redirects;
    // libcurl runs a finished handle again only after it is removed and added anew. inMulti stays
    // false until the add succeeds, so that finish does not remove a detached handle. statusCode
    // and contentType remain those of the redirect until the next header is complete.
    curl_multi_remove_handle(m_multi, transfer.easy);
    transfer.inMulti = false;
    transfer.url = to;
    transfer.responseHasLocation = false;
    transfer.redirecting = false;
    // An old message would otherwise be taken as the reason of a later failure.
    transfer.errorBuffer[0] = '\0';
    transfer.lastActivity = std::chrono::steady_clock::now();
    if (curl_easy_setopt(transfer.easy, CURLOPT_URL, target.constData()) != CURLE_OK ||
        curl_multi_add_handle(m_multi, transfer.easy) != CURLM_OK) {
        finish(transfer, HttpError::make(HttpError::UnsupportedURL, QString::fromUtf8(target)));
        return;
    }
    transfer.inMulti = true;
}

// Ends one transfer and reports it. The transfer is freed here, so callers must return without
// touching it again.
void HttpTransport::finish(Transfer& transfer, const Error& error)
{
    // libcurl requires an easy handle to leave its multi handle before it is cleaned up.
    if (transfer.inMulti)
        curl_multi_remove_handle(m_multi, transfer.easy);
    curl_easy_cleanup(transfer.easy);
    // Copied before the erase frees the transfer; the shared pointer also keeps the task alive if
    // its creator has let go of it.
    const std::shared_ptr<HttpTask> task = transfer.task;
    const int statusCode = transfer.statusCode;
    const QByteArray contentType = transfer.contentType;
    {
        std::lock_guard<std::mutex> lock(m_transportLock);
        m_transfers.erase(task->taskIdentifier()); // frees the transfer
    }
    // Stored before the delegate call, so that the delegate sees a completed task.
    task->m_state.store(HttpTask::State::Completed);
    m_delegate->didComplete(*this, task->taskIdentifier(), error, statusCode, contentType);
}

// Drops the transfers without a didComplete for each. The map is emptied under the lock, and the
// handles are then freed without it.
void HttpTransport::removeAllTransfers()
{
    std::unordered_map<quint64, std::unique_ptr<Transfer>> transfers;
    {
        std::lock_guard<std::mutex> lock(m_transportLock);
        transfers.swap(m_transfers);
    }
    for (auto& [identifier, transfer] : transfers) {
        if (transfer->inMulti)
            curl_multi_remove_handle(m_multi, transfer->easy);
        curl_easy_cleanup(transfer->easy);
        transfer->task->m_state.store(HttpTask::State::Completed);
    }
}

// Answers an error of the multi handle, which concerns all transfers at once, with a single
// didBecomeInvalid. With a fresh handle the transport goes on and accepts new tasks; without one
// it stays invalid and the worker ends. The transfers must go first, as their handles are still
// attached to the old multi handle.
void HttpTransport::failSession(const Error& error)
{
    removeAllTransfers();
    CURLM* fresh = newMultiHandle();
    CURLM* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_transportLock);
        old = m_multi;
        m_multi = fresh;
        if (!fresh)
            m_invalid = true;
        m_commands.clear(); // they name tasks that no longer exist
    }
    if (old)
        curl_multi_cleanup(old);
    m_delegate->didBecomeInvalid(*this, error);

    // A multi handle that keeps failing must not turn the worker into a busy loop.
    const auto now = std::chrono::steady_clock::now();
    // After failures at 0 s and 0.4 s the second one waits up to a second; a shutdown ends the
    // wait early.
    const bool failingAgain = now - m_lastFailure < std::chrono::seconds(1);
    m_lastFailure = now;
    std::unique_lock<std::mutex> lock(m_transportLock);
    if (!fresh)
        m_stopping = true; // nothing left to drive; no task can be created any more
    else if (failingAgain)
        m_stopCondition.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; });
}

// Turns a libcurl result into an error of the HTTP domain, Unknown for results not listed. The
// handle's own message is preferred as the reason because it is more specific than the general
// text for the code.
Error HttpTransport::errorFor(const Transfer& transfer, int curlCode) const
{
    const CURLcode code = CURLcode(curlCode);
    const QString reason = transfer.errorBuffer[0] ? QString::fromUtf8(transfer.errorBuffer)
                                                   : QString::fromUtf8(curl_easy_strerror(code));
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::make(HttpError::TimedOut, reason);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpError::make(HttpError::UnsupportedURL, reason);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError::make(HttpError::CannotFindHost, reason);
    case CURLE_COULDNT_CONNECT:
        return HttpError::make(HttpError::CannotConnectToHost, reason);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpError::make(HttpError::NetworkConnectionLost, reason);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return HttpError::make(HttpError::BadServerResponse, reason);
    case CURLE_FILESIZE_EXCEEDED:
        return HttpError::make(HttpError::DataLengthExceedsMaximum, reason);
    // The result alone does not tell why a callback gave up; idleTimedOut marks the idle clock as
    // the cause.
    case CURLE_ABORTED_BY_CALLBACK:
        if (transfer.idleTimedOut)
            return HttpError::make(
                HttpError::TimedOut,
                QStringLiteral("No data for %1 ms").arg(qint64(transfer.idleTimeout.count())));
        break;
    // libcurl reports the 0 returned by receiveBody as a failed write; exceededLimit shows that
    // the size limit was behind it.
    case CURLE_WRITE_ERROR:
        if (transfer.exceededLimit)
            return HttpError::make(
                HttpError::DataLengthExceedsMaximum,
                QStringLiteral("The body is larger than %1 bytes").arg(transfer.task->maximumBodySize()));
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        return HttpError::make(HttpError::ServerCertificateUntrusted, reason);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
        return HttpError::make(HttpError::SecureConnectionFailed, reason);
    default:
        break;
    }
    return HttpError::make(HttpError::Unknown, reason);
}

// Receives one header line per call, without a terminating zero. A status line starts a response
// and resets the redirect flags, and the blank line ends it: after "HTTP/1.1 302", "Location: /b"
// and the blank line, redirecting is true and receiveBody drops the body. Returning anything but
// length would fail the transfer.
size_t HttpTransport::receiveHeader(Transfer& transfer, const char* data, size_t length)
{
    transfer.lastActivity = std::chrono::steady_clock::now();
    const std::string_view line(data, length);
    if (line.substr(0, 5) == "HTTP/") {
        transfer.responseHasLocation = false;
        transfer.redirecting = false;
    } else if (startsWithNoCase(line, "location:")) {
        transfer.responseHasLocation = true;
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        // Interim (1xx) responses and a proxy's answer to CONNECT precede the real one, which comes last.
        if (status >= 100 && status <= 999) {
            transfer.statusCode = int(status);
            const char* type = nullptr;
            curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_TYPE, &type);
            transfer.contentType = type ? QByteArray(type) : QByteArray();
        }
        transfer.redirecting = transfer.responseHasLocation && isFollowedRedirectStatus(status);
    }
    return length;
}

// Passes one chunk to the delegate and returns length, returns 0 to fail the transfer, or asks for
// a pause, after which libcurl offers the same chunk again.
size_t HttpTransport::receiveBody(Transfer& transfer, const char* data, size_t length)
{
    transfer.lastActivity = std::chrono::steady_clock::now();
    if (length == 0 || transfer.redirecting)
        return length;
    if (!transfer.sawBody) {
        curl_off_t announced = -1;
        curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        transfer.task->m_expected.store(announced >= 0 ? qint64(announced) : -1);
        transfer.sawBody = true;
    }
    // libcurl checks its own size limit only against an announced length; a body without one is
    // counted here.
    const qint64 limit = transfer.task->maximumBodySize();
    // The limit itself is allowed: with 1000 bytes and 900 received, a chunk of 100 passes, while
    // one of 101 fails the transfer and none of it is delivered.
    if (limit > 0 && transfer.bodyBytes + qint64(length) > limit) {
        transfer.exceededLimit = true;
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_transportLock);
        // Tested before the chunk is added, so the balance may pass DeliveryHighWater by part of a
        // chunk. A paused chunk is not counted, as it comes again.
        if (transfer.undelivered >= DeliveryHighWater) {
            transfer.pausedForDelivery = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Counted before the delegate call, since the receiver may report the bytes as consumed
        // during it; the report would otherwise be cut off at 0 and the balance stay too high.
        transfer.undelivered += qint64(length);
    }
    transfer.bodyBytes += qint64(length);
    transfer.task->m_received.fetch_add(qint64(length));
    // The QByteArray copies the data, because libcurl's buffer is valid only during this call.
    m_delegate->didReceiveData(*this, transfer.task->taskIdentifier(), QByteArray(data, qsizetype(length)));
    return length;
}

} // namespace platform
