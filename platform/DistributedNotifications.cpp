#include "platform/DistributedNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QRegularExpression>

namespace platform {

namespace {

// Each part a D-Bus name element: a letter or underscore, then letters, digits and underscores.
bool isValidName(const QString& name)
{
    static const QRegularExpression form(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*){2,}$"));
    return form.match(name).hasMatch();
}

} // namespace

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter()
{
    static DistributedNotificationCenter* center = new DistributedNotificationCenter; // lives for the run
    return *center;
}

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

bool DistributedNotificationCenter::addObserver(const QString& name, Handler handler)
{
    if (!isValidName(name) || !handler)
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (!m_handlers.contains(name)) {
        // A slot that takes only the message receives the signal whatever its arguments.
        if (!bus.connect(QString(), objectPath(name), interfaceName(name), memberName(name), this,
                         SLOT(receive(QDBusMessage))))
            return false;
    }
    m_handlers.insert(name, std::move(handler));
    return true;
}

void DistributedNotificationCenter::removeObserver(const QString& name)
{
    if (!m_handlers.remove(name))
        return;
    QDBusConnection::sessionBus().disconnect(QString(), objectPath(name), interfaceName(name),
                                             memberName(name), this, SLOT(receive(QDBusMessage)));
}

bool DistributedNotificationCenter::post(const QString& name, const QString& object)
{
    if (!isValidName(name))
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(name), interfaceName(name), memberName(name));
    if (!object.isNull())
        signal << object;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.send(signal))
        return false;
    // A blocking call goes out after the queued signal: when it returns, the signal has left, also when
    // the poster ends right away.
    bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    return true;
}

void DistributedNotificationCenter::receive(const QDBusMessage& message)
{
    const QString name = message.interface() + QLatin1Char('.') + message.member();
    const auto it = m_handlers.constFind(name);
    if (it == m_handlers.constEnd() || message.path() != objectPath(name))
        return;
    const QVariantList arguments = message.arguments();
    const Handler handler = *it; // the handler may remove itself
    handler(arguments.isEmpty() ? QVariant() : arguments.first());
}

} // namespace platform
