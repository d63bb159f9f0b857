#pragma once

#include "platform/NotificationGate.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct DBusMessage;

namespace platform {

// Receives signals of the session bus on a connection of its own, read on a thread of its own with libdbus
// itself. The thread reads, asks the gate and hands what passes to the main thread without waiting, so
// that a flood costs neither the main thread's time nor, while the main thread is busy, memory beyond the
// gate's backlog. The connection takes no message longer than BusConnectionLimits::maximumMessageSize:
// libdbus closes it on one. A closed connection is reported to the main thread, and the thread opens a new
// one and adds every rule again, at most one connection a second.
//
// QtDBus is not used here: with the bound on received bytes that libdbus needs to keep a flood out of our
// memory, QtDBus 6.4 stops reading a connection for good once messages released on another thread than its
// own bring the total under the bound again (it cannot switch its read notifier back from there).
class BusSignalListener
{
public:
    struct Callbacks
    {
        // Main thread. The object is the signal's first argument when it is a string, a Boolean, a number
        // or bytes, else invalid; bytes is what the gate counted for it, to be released.
        std::function<void(const QString& name, const QVariant& object, qint64 bytes)> deliver;
        // Main thread: the first drop of its kind for the name in the current second.
        std::function<void(const QString& name, NotificationGate::Verdict verdict)> dropped;
        // Main thread: the connection in use has closed.
        std::function<void()> closed;
        // The listening thread: the monotonic milliseconds that the gate's seconds follow.
        std::function<qint64()> now;
    };

    // The thread starts with the first observe.
    BusSignalListener(NotificationGate& gate, Callbacks callbacks);
    // Ends the thread and closes the connection.
    ~BusSignalListener();
    BusSignalListener(const BusSignalListener&) = delete;
    BusSignalListener& operator=(const BusSignalListener&) = delete;

    // Receives the signals of the name ("interface.member", at the interface's own object path) from now on,
    // and on every later connection. Opens a connection when there is none and waits for the bus to take
    // the rule; NO when the bus cannot be reached or refuses it. Main thread.
    bool observe(const QString& name);
    void forget(const QString& name);
    // There is a connection open now.
    bool isConnected() const { return m_connected; }

private:
    struct Request
    {
        enum class Kind { Observe, Forget } kind;
        QString name;
        bool done = false;
        bool ok = false;
    };
    struct Filter; // the connection's message filter, which calls handle

    void run();
    // On the listening thread: YES for a signal of an observed name, which goes to the gate.
    bool handle(DBusMessage* message);
    void wake();

    NotificationGate& m_gate;
    const Callbacks m_callbacks;
    int m_wakeFd = -1;
    std::atomic<bool> m_connected{false};

    std::mutex m_requestsLock; // guards m_requests and m_stopping
    std::condition_variable m_requestDone;
    std::deque<std::shared_ptr<Request>> m_requests;
    bool m_stopping = false;

    QHash<QString, bool>
        m_names; // the listening thread's: the names observed, and whether the rule is in place
    std::thread m_thread;
};

} // namespace platform
