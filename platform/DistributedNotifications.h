#pragma once

#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace platform {

// Notifications that any process of the user can post and observe, carried as signals on the D-Bus
// session bus. A name "a.b.c.member" is the signal `member` of interface "a.b.c" on the object path
// "/a/b/c"; the notification's object, when it has one, is the signal's first argument. Delivered on the
// main thread, from any sender.
class DistributedNotificationCenter : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QVariant& object)>;

    static DistributedNotificationCenter& defaultCenter();

    // Starts observing the name; NO when the session bus cannot be reached or the name is not of the form
    // above. The handler gets the first argument of each signal, or an invalid value without one.
    bool addObserver(const QString& name, Handler handler);
    void removeObserver(const QString& name);
    // Posts the notification with a string object, or without one for a null string, and returns once it
    // has left; NO without a session bus.
    static bool post(const QString& name, const QString& object);

    static QString objectPath(const QString& name);
    static QString interfaceName(const QString& name);
    static QString memberName(const QString& name);

private Q_SLOTS:
    void receive(const QDBusMessage& message);

private:
    QHash<QString, Handler> m_handlers; // by name
};

} // namespace platform
