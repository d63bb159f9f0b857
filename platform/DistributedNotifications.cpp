/*
 * Maps dotted names to D-Bus signals for posting and keeps the table of observers for receiving.
 * The first valid addObserver() makes the one listener, whose callbacks lead back into deliver()
 * and reportDrop(); both look the name up again, so a report that comes after removeObserver()
 * ends there. The gate is handed to the listener too, while the centre sets the rates and gives
 * back the bytes of what was delivered.
 */
#include "platform/DistributedNotifications.h"

#include "platform/BusSignalListener.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRegularExpression>

#include <chrono>
#include <mutex>

namespace platform {

namespace {

// Each part a D-Bus name element: a letter or underscore, then letters, digits and underscores.
bool isValidName(const QString& name)
{
    // The {2,} asks for at least three parts, so that what is left without the last one still has
    // the two that D-Bus demands of an interface name: "a.b.c" passes, "a.b" does not.
    static const QRegularExpression form(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*){2,}$"));
    return form.match(name).hasMatch();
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

DistributedNotificationCenter::~DistributedNotificationCenter() = default;

QString DistributedNotificationCenter::interfaceName(const QString& name)
{
    // Expects a checked name. Without a dot lastIndexOf() is -1, and both this and memberName()
    // answer the whole name.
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
        // The clock runs with the lock held: setTestClock() cannot swap it in mid-call, and a
        // clock that called setTestClock() itself would deadlock.
        if (testClock())
            return testClock()();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void DistributedNotificationCenter::setConnectionClosedHandler(std::function<void()> handler)
{
    m_connectionClosed = std::move(handler);
}

bool DistributedNotificationCenter::isConnected() const
{
    return m_listener && m_listener->isConnected();
}

bool DistributedNotificationCenter::addObserver(const QString& name, Handler handler, int maximumPerSecond,
                                                DropHandler dropped)
{
    if (!isValidName(name) || !handler)
        return false;
    if (!m_listener) {
        BusSignalListener::Callbacks callbacks;
        // The centre lives for the run: the listener's reports may always reach it.
        callbacks.deliver = [this](const QString& name, const QVariant& object, qint64 bytes) {
            deliver(name, object, bytes);
        };
        callbacks.dropped = [this](const QString& name, NotificationGate::Verdict verdict) {
            reportDrop(name, verdict);
        };
        callbacks.closed = [this] {
            if (m_connectionClosed)
                m_connectionClosed();
        };
        callbacks.now = [] { return now(); };
        m_listener = std::make_unique<BusSignalListener>(m_gate, std::move(callbacks));
    }
    // The rate is in place before the first signal can arrive.
    m_gate.setRate(name, maximumPerSecond);
    // A name already observed is not subscribed again: only its rate and, below, its handlers are
    // replaced. When a new subscription fails, the rate just set is taken back.
    if (!m_observers.contains(name) && !m_listener->observe(name)) {
        m_gate.forget(name);
        return false;
    }
    m_observers.insert(name, Observer{std::move(handler), std::move(dropped)});
    return true;
}

void DistributedNotificationCenter::removeObserver(const QString& name)
{
    if (!m_observers.remove(name))
        return;
    m_gate.forget(name);
    m_listener->forget(name);
}

void DistributedNotificationCenter::deliver(const QString& name, const QVariant& object, qint64 bytes)
{
    // Comes before the look-up, so that the bytes of a notification whose observer has gone are
    // given back too.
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
    // Copied for the same reason as in deliver(): the call may remove the entry that holds it.
    const DropHandler dropped = it->dropped;
    dropped(verdict == NotificationGate::Verdict::TooFrequent ? Drop::TooFrequent : Drop::Backlog);
}

bool DistributedNotificationCenter::post(const QString& name, const QString& object, qint64 times)
{
    if (!isValidName(name))
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(name), interfaceName(name), memberName(name));
    // A null string sends a signal without arguments; an empty one that is not null still goes out
    // as an argument.
    if (!object.isNull())
        signal << object;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // With times at 0 or below nothing is sent and the answer is still true. A failed send ends
    // the loop, but the signals sent before it are not taken back.
    for (qint64 i = 0; i < times; ++i)
        if (!bus.send(signal))
            return false;
    // A blocking call goes out after the queued signals: when it returns, they have left, also when the
    // poster ends right away.
    bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    return true;
}

} // namespace platform
