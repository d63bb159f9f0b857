#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::addObserver(QObject* owner, const QString& name, Handler handler)
{
    if (!owner || !handler)
        return;
    m_entries.push_back({m_nextID++, owner, name, std::move(handler)});
}

void NotificationCenter::removeObserver(QObject* owner, const QString& name)
{
    std::erase_if(m_entries, [&](const Entry& e) {
        return e.owner.isNull() || (e.owner == owner && (name.isNull() || e.name == name));
    });
}

void NotificationCenter::post(const QString& name, const std::any& object)
{
    std::erase_if(m_entries, [](const Entry& e) { return e.owner.isNull(); });
    // Observers may add or remove observers while being notified: walk a snapshot of the identifiers
    // and look each one up again before calling it.
    std::vector<quint64> ids;
    for (const Entry& e : m_entries)
        if (e.name == name)
            ids.push_back(e.id);
    const Notification note{name, object};
    for (quint64 id : ids) {
        auto it =
            std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
        if (it == m_entries.end() || it->owner.isNull())
            continue;
        Handler handler = it->handler; // the entry may go away during the call
        handler(note);
    }
}

int NotificationCenter::observerCount(const QString& name) const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [&](const Entry& e) { return !e.owner.isNull() && e.name == name; }));
}

} // namespace platform
