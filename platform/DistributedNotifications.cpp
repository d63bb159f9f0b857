#include "platform/DistributedNotifications.h"

#include "platform/BusConnectionLimits.h"
#include "platform/BusSignalReceiver.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QRegularExpression>
#include <QThread>

#include <chrono>
#include <mutex>

namespace platform {

namespace {

const QString kLocalPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString kLocalInterface = QStringLiteral("org.freedesktop.DBus.Local");
const QString kDisconnected = QStringLiteral("Disconnected");

// Each part a D-Bus name element: a letter or underscore, then letters, digits and underscores.
bool isValidName(const QString& name)
{
    static const QRegularExpression form(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*){2,}$"));
    return form.match(name).hasMatch();
}

// What the connection holds of received messages before it stops reading: a few of the longest.
qint64 maximumReceivedBytes()
{
    return 4 * BusConnectionLimits::maximumMessageSize();
}

qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::mutex testClockLock;
std::function<qint64()>& testClock()
{
    static std::function<qint64()> clock;
    return clock;
}

} // namespace

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter()
{
    static DistributedNotificationCenter* center = new DistributedNotificationCenter; // lives for the run
    return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter() = default;

QString DistributedNotificationCenter::interfaceName(const QString& name)
{
    return name.left(name.lastIndexOf(QLatin1Char('.')));
}

QString DistributedNotificationCenter::memberName(const QString& name)
{
    return name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
}

QString DistributedNotificationCenter::objectPath(const QString& name)
{
    return QLatin1Char('/') + interfaceName(name).replace(QLatin1Char('.'), QLatin1Char('/'));
}

void DistributedNotificationCenter::setTestClock(std::function<qint64()> clock)
{
    std::lock_guard<std::mutex> lock(testClockLock);
    testClock() = std::move(clock);
}

qint64 DistributedNotificationCenter::now()
{
    {
        std::lock_guard<std::mutex> lock(testClockLock);
        if (testClock())
            return testClock()();
    }
    return steadyMilliseconds();
}

QDBusConnection DistributedNotificationCenter::connection() const
{
    return m_bus ? *m_bus : QDBusConnection(QString());
}

void DistributedNotificationCenter::setConnectionClosedHandler(std::function<void()> handler)
{
    m_connectionClosed = std::move(handler);
}

bool DistributedNotificationCenter::open()
{
    m_connectionName = QStringLiteral("fernwick-notifications-%1").arg(++m_connectionsMade);
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        return false;
    }
    BusConnectionLimits::setMaximumMessageSize(bus, BusConnectionLimits::maximumMessageSize());

    if (!m_receiver) {
        BusSignalReceiver::Callbacks callbacks;
        callbacks.deliver = [this](const QString& name, const QVariant& object, qint64 bytes) {
            deliver(name, object, bytes);
        };
        callbacks.dropped = [this](const QString& name, NotificationGate::Verdict verdict) {
            reportDrop(name, verdict);
        };
        callbacks.disconnected = [this] { connectionMayHaveClosed(); };
        callbacks.now = [] { return now(); };
        m_receiver = new BusSignalReceiver(m_gate, std::move(callbacks));
        // QtDBus's objects live on its own thread, where it reads and dispatches every connection.
        QThread* dispatch = bus.interface() ? bus.interface()->thread() : nullptr;
        if (dispatch && dispatch != thread())
            m_receiver->moveToThread(dispatch);
    }
    // Only a receiver on QtDBus's thread releases the messages where the bound on received bytes can be
    // lifted again; on the main thread the connection would stay deaf once the bound was reached.
    if (m_receiver->thread() != thread())
        BusConnectionLimits::setMaximumReceivedSize(bus, maximumReceivedBytes());
    bus.connect(QString(), kLocalPath, kLocalInterface, kDisconnected, m_receiver,
                SLOT(connectionClosed(QDBusMessage)));

    for (auto it = m_observers.constBegin(); it != m_observers.constEnd(); ++it)
        if (!observe(bus, it.key())) {
            QDBusConnection::disconnectFromBus(m_connectionName);
            return false;
        }
    m_bus = bus;
    m_openedAt = steadyMilliseconds();
    return true;
}

bool DistributedNotificationCenter::observe(QDBusConnection& bus, const QString& name)
{
    // A slot that takes only the message receives the signal whatever its arguments.
    return bus.connect(QString(), objectPath(name), interfaceName(name), memberName(name), m_receiver,
                       SLOT(receive(QDBusMessage)));
}

void DistributedNotificationCenter::closeConnection()
{
    m_bus.reset();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool DistributedNotificationCenter::addObserver(const QString& name, Handler handler, int maximumPerSecond,
                                                DropHandler dropped)
{
    if (!isValidName(name) || !handler)
        return false;
    if (!m_bus || !m_bus->isConnected()) {
        if (m_bus)
            closeConnection();
        if (!open())
            return false;
    }
    if (!m_observers.contains(name) && !observe(*m_bus, name))
        return false;
    m_gate.setRate(name, maximumPerSecond);
    m_observers.insert(name, Observer{std::move(handler), std::move(dropped)});
    return true;
}

void DistributedNotificationCenter::removeObserver(const QString& name)
{
    if (!m_observers.remove(name))
        return;
    m_gate.forget(name);
    if (m_bus)
        m_bus->disconnect(QString(), objectPath(name), interfaceName(name), memberName(name), m_receiver,
                          SLOT(receive(QDBusMessage)));
}

// Every closing connection says so, also one replaced already: only the one in use counts.
void DistributedNotificationCenter::connectionMayHaveClosed()
{
    if (!m_bus || m_bus->isConnected())
        return;
    closeConnection();
    if (m_connectionClosed)
        m_connectionClosed();
    reopen();
}

// At most one new connection a second: a sender that closes each one with a message too long costs a
// bounded share of the main thread, and the log a line a second at most.
void DistributedNotificationCenter::reopen()
{
    if (m_bus || m_observers.isEmpty() || m_reopening)
        return;
    const qint64 sinceOpened = steadyMilliseconds() - m_openedAt;
    if (sinceOpened >= 1000 && open())
        return;
    m_reopening = true;
    afterDelay(
        sinceOpened >= 1000 ? 1.0 : (1000 - sinceOpened) / 1000.0,
        [this] {
            m_reopening = false;
            reopen();
        },
        this);
}

void DistributedNotificationCenter::deliver(const QString& name, const QVariant& object, qint64 bytes)
{
    m_gate.release(bytes);
    const auto it = m_observers.constFind(name);
    if (it == m_observers.constEnd())
        return;
    const Handler handler = it->handler; // the handler may remove itself
    handler(object);
}

void DistributedNotificationCenter::reportDrop(const QString& name, NotificationGate::Verdict verdict)
{
    const auto it = m_observers.constFind(name);
    if (it == m_observers.constEnd() || !it->dropped)
        return;
    const DropHandler dropped = it->dropped;
    dropped(verdict == NotificationGate::Verdict::TooFrequent ? Drop::TooFrequent : Drop::Backlog);
}

bool DistributedNotificationCenter::post(const QString& name, const QString& object, qint64 times)
{
    if (!isValidName(name))
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(name), interfaceName(name), memberName(name));
    if (!object.isNull())
        signal << object;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    for (qint64 i = 0; i < times; ++i)
        if (!bus.send(signal))
            return false;
    // A blocking call goes out after the queued signal: when it returns, the signal has left, also when
    // the poster ends right away.
    bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    return true;
}

} // namespace platform
