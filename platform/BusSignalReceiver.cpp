/*
 * Turns bus signals into calls on the main thread. A message must first yield a name, then its
 * first argument is reduced to a plain value and sized, and the gate decides on name and size.
 * Passed signals are queued with that same size, so what is later released equals what was
 * counted. A closed connection bypasses the gate.
 */
#include "platform/BusSignalReceiver.h"

#include "platform/MainThread.h"

#include <QMetaType>

namespace platform {

namespace {

// What a passed object is counted as in the gate's backlog: its characters' bytes, or a small value.
qint64 backlogBytes(const QVariant& object)
{
    constexpr qint64 overhead = 64;
    switch (object.typeId()) {
    case QMetaType::QString:
        return overhead + qint64(object.toString().size()) * qint64(sizeof(QChar));
    case QMetaType::QByteArray:
        return overhead + object.toByteArray().size();
    case QMetaType::QStringList: {
        // Each item carries its own overhead, so many empty strings still count: items of 3 and 5
        // characters give 64 + (64 + 6) + (64 + 10) = 208.
        qint64 bytes = overhead;
        for (const QString& item : object.toStringList())
            bytes += overhead + qint64(item.size()) * qint64(sizeof(QChar));
        return bytes;
    }
    default:
        return overhead;
    }
}

} // namespace

BusSignalReceiver::BusSignalReceiver(NotificationGate& gate, Callbacks callbacks) : m_gate(gate)
{
    // The callbacks are assigned in the body, not the initializer list, so that the write happens
    // under the lock.
    std::lock_guard<std::mutex> lock(m_setupLock);
    m_callbacks = std::move(callbacks);
}

const BusSignalReceiver::Callbacks& BusSignalReceiver::callbacks()
{
    // The reference outlives the lock, which holds because nothing assigns the callbacks after
    // construction.
    std::lock_guard<std::mutex> lock(m_setupLock);
    return m_callbacks;
}

QString BusSignalReceiver::notificationName(const QDBusMessage& message)
{
    QString path = QLatin1Char('/') + message.interface();
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    // Interface "a.b" requires path "/a/b". Without the empty check, a signal lacking an interface
    // but sent on "/" would match.
    if (message.interface().isEmpty() || message.path() != path)
        return QString();
    return message.interface() + QLatin1Char('.') + message.member();
}

QVariant BusSignalReceiver::plainFirstArgument(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.isEmpty())
        return QVariant();
    const QVariant& first = arguments.first();
    switch (first.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
    case QMetaType::Bool:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return first;
    default:
        return QVariant();
    }
}

void BusSignalReceiver::receive(const QDBusMessage& message)
{
    const QString name = notificationName(message);
    if (name.isEmpty())
        return;
    const Callbacks& handover = callbacks();
    const QVariant object = plainFirstArgument(message);
    const qint64 bytes = backlogBytes(object);
    const NotificationGate::Decision decision = m_gate.admit(name, bytes, handover.now());
    // The receiver lives for the run: the main thread may use it whenever its turn comes.
    if (decision.verdict == NotificationGate::Verdict::Pass) {
        performOnMainThread([this, name, object, bytes] { m_callbacks.deliver(name, object, bytes); });
        return;
    }
    // Later drops of the same kind within the second end here silently.
    if (decision.firstInSecond)
        performOnMainThread([this, name, verdict = decision.verdict] { m_callbacks.dropped(name, verdict); });
}

void BusSignalReceiver::connectionClosed(const QDBusMessage&)
{
    // Called for its lock alone; the result is not needed.
    callbacks();
    performOnMainThread([this] { m_callbacks.disconnected(); });
}

} // namespace platform
