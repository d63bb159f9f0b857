#pragma once

#include "platform/NotificationGate.h"

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <mutex>

namespace platform {

// Receives the signals that a notification centre observes, on QtDBus's own thread: each message is then
// released on that thread, which keeps the connection's bound on received bytes safe to use (see
// BusConnectionLimits::setMaximumReceivedSize). What the gate lets pass, and each drop worth reporting, is
// handed to the main thread without waiting. Made on the main thread and then moved; it lives for the run,
// as its centre does.
class BusSignalReceiver : public QObject
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // Main thread. The object is the signal's first argument when that is a plain value, else invalid;
        // bytes is what the gate counted for it, to be released.
        std::function<void(const QString& name, const QVariant& object, qint64 bytes)> deliver;
        // Main thread: the first drop of its kind for the name in the current second.
        std::function<void(const QString& name, NotificationGate::Verdict verdict)> dropped;
        // Main thread: a connection of the centre's may have closed.
        std::function<void()> disconnected;
        // Any thread: the monotonic milliseconds that the gate's seconds follow.
        std::function<qint64()> now;
    };

    BusSignalReceiver(NotificationGate& gate, Callbacks callbacks);

    // The name "interface.member" of a signal, for the signal's own object path only; empty otherwise.
    static QString notificationName(const QDBusMessage& message);
    // The first argument when it is a string, a number, a Boolean, bytes or a list of strings. Containers
    // and variants come out of QtDBus holding the whole message, which must not outlive this thread's
    // handling of it; they are passed on as an invalid value, as a signal without arguments is.
    static QVariant plainFirstArgument(const QDBusMessage& message);

public Q_SLOTS:
    void receive(const QDBusMessage& message);
    // libdbus's own "Disconnected" signal, which a closing connection receives last.
    void connectionClosed(const QDBusMessage& message);

private:
    const Callbacks& callbacks();

    // Taken by the constructor and at every use, so that ThreadSanitizer sees the fields made on the main
    // thread before this thread reads them: the hand-over through Qt's own locks is invisible to it.
    std::mutex m_setupLock;
    NotificationGate& m_gate;
    Callbacks m_callbacks;
};

} // namespace platform
