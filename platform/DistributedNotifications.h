#pragma once

#include "platform/NotificationGate.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace platform {

class BusSignalListener;

// Notifications that any process of the user can post and observe, carried as signals on the D-Bus
// session bus. A name "a.b.c.member" is the signal `member` of interface "a.b.c" on the object path
// "/a/b/c"; the notification's object, when it has one, is the signal's first argument. Delivered on the
// main thread, from any sender.
//
// The centre observes on a connection of its own, read on a thread of its own (BusSignalListener), apart
// from the one that owns the application's bus name, so that what a sender does to it never reaches that
// name. Anything on the bus may send: the connection takes no message longer than
// BusConnectionLimits::maximumMessageSize (libdbus closes it on one, and the centre opens a new one), and
// hands at most a bounded backlog to the main thread (NotificationGate).
class DistributedNotificationCenter
{
public:
    using Handler = std::function<void(const QVariant& object)>;
    enum class Drop {
        TooFrequent, // more of the name arrived in one second than its observer takes
        Backlog,     // the main thread has too many notifications waiting already
    };
    using DropHandler = std::function<void(Drop drop)>;

    static DistributedNotificationCenter& defaultCenter();

    // Starts observing the name; NO when the session bus cannot be reached or the name is not of the form
    // above. The handler gets the first argument of each signal when it is a plain value (a string, a
    // number, a Boolean or bytes), or an invalid value without one or for any other kind.
    // With a maximumPerSecond above 0, at most that many of the name reach the handler in each second and
    // the rest are dropped. Drops are reported to the drop handler at most once a second for each kind.
    bool addObserver(const QString& name, Handler handler, int maximumPerSecond = 0,
                     DropHandler dropped = {});
    void removeObserver(const QString& name);

    // Called on the main thread when the centre's connection has closed (a message over the size limit,
    // or the bus went away). The centre then opens a new connection and observes every name again, within
    // a second (it opens at most one a second), and every second while the bus cannot be reached;
    // notifications sent in between are lost.
    void setConnectionClosedHandler(std::function<void()> handler);
    // The centre has a connection open now.
    bool isConnected() const;

    // Posts the notification with a string object, or without one for a null string, on the process's
    // session bus connection, the given number of times, and returns once all have left; NO without a
    // session bus.
    static bool post(const QString& name, const QString& object, qint64 times = 1);

    static QString objectPath(const QString& name);
    static QString interfaceName(const QString& name);
    static QString memberName(const QString& name);

    // Test seam: the monotonic milliseconds that the per-second counts follow, called on the listening
    // thread (the function must be safe there). An empty function restores the steady clock.
    static void setTestClock(std::function<qint64()> clock);

private:
    struct Observer
    {
        Handler handler;
        DropHandler dropped;
    };

    DistributedNotificationCenter();
    ~DistributedNotificationCenter();
    void deliver(const QString& name, const QVariant& object, qint64 bytes);
    void reportDrop(const QString& name, NotificationGate::Verdict verdict);
    static qint64 now();

    NotificationGate m_gate;
    std::unique_ptr<BusSignalListener> m_listener; // made with the first observer
    QHash<QString, Observer> m_observers;          // by name
    std::function<void()> m_connectionClosed;
};

} // namespace platform
