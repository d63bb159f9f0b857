/*
 * Lets notifications pass or drops them under one lock, which guards the per-name counters and the
 * backlog totals shared by all names. admit tests the backlog first and the name's rate second,
 * and charges both only for a notification that passes. Each pass needs one release with the same
 * byte count; otherwise the backlog stays charged and in time shuts out every name.
 */
#include "platform/NotificationGate.h"

#include <utility>

namespace platform {

void NotificationGate::setRate(const QString& name, int perSecond)
{
    std::lock_guard<std::mutex> lock(m_gateLock);
    m_names[name].perSecond = qMax(0, perSecond);
}

void NotificationGate::forget(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_gateLock);
    m_names.remove(name);
}

NotificationGate::Decision NotificationGate::admit(const QString& name, qint64 bytes, qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(m_gateLock);
    // A name that is not observed (any more) is counted as one without a rate; the observer's side drops it.
    Second unobserved;
    const auto found = m_names.find(name);
    Second& second = found != m_names.end() ? *found : unobserved;
    // Testing for the unset start first keeps the subtraction from overflowing. A clock that went
    // back also opens a new second; the rate carries over, the count and both report flags do not.
    if (second.start == std::numeric_limits<qint64>::min() || nowMs - second.start >= 1000 ||
        nowMs < second.start)
        second = Second{second.perSecond, nowMs, 0, false, false};

    Decision decision;
    if (m_backlog >= maximumBacklog || m_backlogBytes + bytes > maximumBacklogBytes) {
        decision.verdict = Verdict::Backlog;
        decision.firstInSecond = !std::exchange(second.reportedBacklog, true);
        return decision;
    }
    if (second.perSecond > 0 && second.passed >= second.perSecond) {
        decision.verdict = Verdict::TooFrequent;
        decision.firstInSecond = !std::exchange(second.reportedTooFrequent, true);
        return decision;
    }
    second.passed += 1;
    m_backlog += 1;
    m_backlogBytes += bytes;
    return decision;
}

void NotificationGate::release(qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_gateLock);
    m_backlog = qMax(0, m_backlog - 1);
    m_backlogBytes = qMax<qint64>(0, m_backlogBytes - bytes);
}

} // namespace platform
