#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <any>
#include <functional>
#include <vector>

namespace platform {

struct Notification
{
    QString name;
    std::any object; // the poster's object: a value, a shared_ptr to an entry, a QObject pointer ...
};

// The in-process notification centre: named, synchronous, main thread only. An observer belongs to an
// owner QObject and is removed when the owner goes away.
class NotificationCenter
{
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Observes every post of name (any object). Several observers of one owner are allowed.
    void addObserver(QObject* owner, const QString& name, Handler handler);
    // Removes the owner's observers of name, or all of them when name is null.
    void removeObserver(QObject* owner, const QString& name = QString());

    // Delivers to every current observer before returning, in the order they were added.
    void post(const QString& name, const std::any& object = {});

    int observerCount(const QString& name) const;

private:
    struct Entry
    {
        quint64 id;
        QPointer<QObject> owner;
        QString name;
        Handler handler;
    };
    std::vector<Entry> m_entries;
    quint64 m_nextID = 1;
};

} // namespace platform
