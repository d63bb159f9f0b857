#include "platform/BusSignalListener.h"

#include "platform/BusConnectionLimits.h"
#include "platform/DistributedNotifications.h"
#include "platform/MainThread.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the connection holds of received messages before it stops reading: a few of the longest. This
// thread releases each message as soon as it has looked at it, so the bound only matters while it works.
qint64 maximumReceivedBytes()
{
    return 4 * BusConnectionLimits::maximumMessageSize();
}

// The signal of a name "interface.member", sent on the interface's own object path.
QByteArray matchRule(const QString& name)
{
    using Center = DistributedNotificationCenter;
    return QStringLiteral("type='signal',interface='%1',member='%2',path='%3'")
        .arg(Center::interfaceName(name), Center::memberName(name), Center::objectPath(name))
        .toUtf8();
}

// A private connection to the session bus, registered with it, that never ends the process when it
// closes (libdbus's default for bus connections).
DBusConnection* openConnection()
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (!connection)
        return nullptr;
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    BusConnectionLimits::setMaximumSizes(connection, BusConnectionLimits::maximumMessageSize(),
                                         maximumReceivedBytes());
    return connection;
}

void closeConnection(DBusConnection* connection)
{
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

bool addRule(DBusConnection* connection, const QString& name)
{
    DBusError error;
    dbus_error_init(&error);
    dbus_bus_add_match(connection, matchRule(name).constData(), &error);
    const bool added = !dbus_error_is_set(&error);
    dbus_error_free(&error);
    return added;
}

// The first argument of a signal when it is a plain value; anything else is passed on as none.
QVariant plainFirstArgument(DBusMessage* message)
{
    DBusMessageIter arguments;
    if (!dbus_message_iter_init(message, &arguments))
        return QVariant();
    DBusBasicValue value;
    switch (dbus_message_iter_get_arg_type(&arguments)) {
    case DBUS_TYPE_STRING:
        dbus_message_iter_get_basic(&arguments, &value);
        return QString::fromUtf8(value.str); // libdbus has checked that it is UTF-8
    case DBUS_TYPE_BOOLEAN:
        dbus_message_iter_get_basic(&arguments, &value);
        return bool(value.bool_val);
    case DBUS_TYPE_BYTE:
        dbus_message_iter_get_basic(&arguments, &value);
        return uchar(value.byt);
    case DBUS_TYPE_INT16:
        dbus_message_iter_get_basic(&arguments, &value);
        return short(value.i16);
    case DBUS_TYPE_UINT16:
        dbus_message_iter_get_basic(&arguments, &value);
        return ushort(value.u16);
    case DBUS_TYPE_INT32:
        dbus_message_iter_get_basic(&arguments, &value);
        return int(value.i32);
    case DBUS_TYPE_UINT32:
        dbus_message_iter_get_basic(&arguments, &value);
        return uint(value.u32);
    case DBUS_TYPE_INT64:
        dbus_message_iter_get_basic(&arguments, &value);
        return qint64(value.i64);
    case DBUS_TYPE_UINT64:
        dbus_message_iter_get_basic(&arguments, &value);
        return quint64(value.u64);
    case DBUS_TYPE_DOUBLE:
        dbus_message_iter_get_basic(&arguments, &value);
        return value.dbl;
    case DBUS_TYPE_ARRAY:
        if (dbus_message_iter_get_element_type(&arguments) == DBUS_TYPE_BYTE) {
            DBusMessageIter bytes;
            dbus_message_iter_recurse(&arguments, &bytes);
            const char* data = nullptr;
            int length = 0;
            dbus_message_iter_get_fixed_array(&bytes, &data, &length);
            return QByteArray(data, length);
        }
        return QVariant();
    default:
        return QVariant();
    }
}

// What a passed object is counted as in the gate's backlog: what it holds, and a little for itself.
qint64 backlogBytes(const QVariant& object)
{
    constexpr qint64 overhead = 64;
    switch (object.typeId()) {
    case QMetaType::QString:
        return overhead + qint64(object.toString().size()) * qint64(sizeof(QChar));
    case QMetaType::QByteArray:
        return overhead + object.toByteArray().size();
    default:
        return overhead;
    }
}

} // namespace

// libdbus releases each message itself once its filters have seen it.
struct BusSignalListener::Filter
{
    static DBusHandlerResult apply(DBusConnection*, DBusMessage* message, void* listener)
    {
        return static_cast<BusSignalListener*>(listener)->handle(message)
                   ? DBUS_HANDLER_RESULT_HANDLED
                   : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
};

BusSignalListener::BusSignalListener(NotificationGate& gate, Callbacks callbacks)
    : m_gate(gate), m_callbacks(std::move(callbacks)), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // QtDBus shares the library; both ask for its locks, once is enough and more is harmless.
    dbus_threads_init_default();
}

BusSignalListener::~BusSignalListener()
{
    {
        std::lock_guard<std::mutex> lock(m_requestsLock);
        m_stopping = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void BusSignalListener::wake()
{
    const quint64 one = 1;
    while (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool BusSignalListener::observe(const QString& name)
{
    if (m_wakeFd < 0)
        return false;
    auto request = std::make_shared<Request>(Request{Request::Kind::Observe, name});
    std::unique_lock<std::mutex> lock(m_requestsLock);
    m_requests.push_back(request);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    wake();
    // The thread answers once the bus has: a connection is made and the rule added, or not.
    m_requestDone.wait(lock, [&] { return request->done; });
    return request->ok;
}

void BusSignalListener::forget(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_requestsLock);
    if (!m_thread.joinable())
        return;
    m_requests.push_back(std::make_shared<Request>(Request{Request::Kind::Forget, name}));
    wake();
}

void BusSignalListener::run()
{
    DBusConnection* connection = nullptr;
    qint64 openedAt = steadyMilliseconds() - 1000; // when the last connection was made, or tried
    for (;;) {
        std::deque<std::shared_ptr<Request>> requests;
        {
            std::lock_guard<std::mutex> lock(m_requestsLock);
            if (m_stopping)
                break;
            requests.swap(m_requests);
        }
        QStringList added; // the names that requests observe for the first time
        for (const std::shared_ptr<Request>& request : requests) {
            if (request->kind == Request::Kind::Observe) {
                if (!m_names.contains(request->name)) {
                    m_names.insert(request->name, false);
                    added.append(request->name);
                }
            } else if (m_names.take(request->name) && connection) {
                dbus_bus_remove_match(connection, matchRule(request->name).constData(), nullptr);
            }
        }

        // A new connection: at once for a new observer, else at most one a second, so that a sender that
        // closes each one with a long message gets one closing and one log line a second at most.
        const qint64 now = steadyMilliseconds();
        const bool asked =
            std::any_of(requests.cbegin(), requests.cend(),
                        [](const std::shared_ptr<Request>& r) { return r->kind == Request::Kind::Observe; });
        if (!connection && !m_names.isEmpty() && (asked || now - openedAt >= 1000)) {
            connection = openConnection();
            if (connection)
                dbus_connection_add_filter(connection, &Filter::apply, this, nullptr);
            openedAt = now;
            for (auto it = m_names.begin(); it != m_names.end(); ++it)
                it.value() = false;
        }
        if (connection)
            for (auto it = m_names.begin(); it != m_names.end(); ++it)
                if (!it.value())
                    it.value() = addRule(connection, it.key());
        m_connected = connection && dbus_connection_get_is_connected(connection);

        {
            std::lock_guard<std::mutex> lock(m_requestsLock);
            for (const std::shared_ptr<Request>& request : requests) {
                request->ok = connection && m_names.value(request->name, false);
                request->done = true;
            }
        }
        m_requestDone.notify_all();
        // A name whose first observer was refused is not observed.
        for (const QString& name : added)
            if (!connection || !m_names.value(name, false))
                m_names.remove(name);

        if (connection) {
            // Hands each received message to the filter and releases it; a call that nothing here wants
            // gets libdbus's own answer.
            while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
            }
            if (!dbus_connection_get_is_connected(connection)) {
                closeConnection(connection);
                connection = nullptr;
                m_connected = false;
                performOnMainThread(m_callbacks.closed);
                continue;
            }
        }

        // Waits for the bus, for a request, or for the time of the next connection.
        pollfd ready[2] = {{m_wakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
        int fd = -1;
        if (connection && dbus_connection_get_unix_fd(connection, &fd)) {
            ready[1].fd = fd;
            if (dbus_connection_has_messages_to_send(connection))
                ready[1].events |= POLLOUT;
        }
        const int timeout = !connection && !m_names.isEmpty()
                                ? int(qMax<qint64>(0, openedAt + 1000 - steadyMilliseconds()))
                                : -1;
        if (::poll(ready, connection ? 2 : 1, timeout) < 0 && errno != EINTR)
            break;
        if (ready[0].revents & POLLIN) {
            quint64 count = 0;
            while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
        // Reads what is there (and writes what waits to go) without blocking; whole messages are queued.
        if (connection && ready[1].revents != 0)
            dbus_connection_read_write(connection, 0);
    }
    if (connection)
        closeConnection(connection);
    m_connected = false;
}

bool BusSignalListener::handle(DBusMessage* message)
{
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL)
        return false;
    const char* interface = dbus_message_get_interface(message);
    const char* member = dbus_message_get_member(message);
    const char* path = dbus_message_get_path(message);
    if (!interface || !member || !path)
        return false;
    const QString name = QString::fromUtf8(interface) + QLatin1Char('.') + QString::fromUtf8(member);
    if (!m_names.contains(name) || QString::fromUtf8(path) != DistributedNotificationCenter::objectPath(name))
        return false;
    const QVariant object = plainFirstArgument(message);
    const qint64 bytes = backlogBytes(object);
    const NotificationGate::Decision decision = m_gate.admit(name, bytes, m_callbacks.now());
    // The reports carry the callbacks, not the listener, which may be gone when the main thread runs them.
    if (decision.verdict == NotificationGate::Verdict::Pass) {
        performOnMainThread(
            [deliver = m_callbacks.deliver, name, object, bytes] { deliver(name, object, bytes); });
        return true;
    }
    if (decision.firstInSecond)
        performOnMainThread(
            [dropped = m_callbacks.dropped, name, verdict = decision.verdict] { dropped(name, verdict); });
    return true;
}

} // namespace platform
