#pragma once

#include <QHash>
#include <QString>

#include <limits>
#include <mutex>

namespace platform {

// Decides which notifications received from the bus go on to their observers: at most a set number of one
// name in each second, and never more undelivered ones than a bounded backlog, so that a sender that floods
// the bus costs a bounded amount of memory and of the main thread's time. A second begins with the first
// notification of the name after the last second ended. Called on the thread that receives; safe from any
// thread.
class NotificationGate
{
public:
    enum class Verdict {
        Pass,
        TooFrequent, // the name had its number in this second already
        Backlog,     // too many passed ones wait for the main thread already
    };
    struct Decision
    {
        Verdict verdict = Verdict::Pass;
        // The first drop of its kind for the name in the current second: the one worth reporting.
        bool firstInSecond = false;
    };

    static constexpr int maximumBacklog = 1000;
    static constexpr qint64 maximumBacklogBytes = qint64(8) * 1024 * 1024;

    // At most perSecond notifications of the name pass in each second; 0 lets any number pass.
    void setRate(const QString& name, int perSecond);
    void forget(const QString& name);

    // A notification of the name whose object holds the given bytes, received at nowMs (a monotonic
    // clock in milliseconds). One that passes is in the backlog until release.
    Decision admit(const QString& name, qint64 bytes, qint64 nowMs);
    // A passed notification has been handed to its observer, or dropped unseen.
    void release(qint64 bytes);

private:
    struct Second
    {
        int perSecond = 0;
        qint64 start = std::numeric_limits<qint64>::min();
        int passed = 0;
        bool reportedTooFrequent = false;
        bool reportedBacklog = false;
    };

    std::mutex m_gateLock;
    QHash<QString, Second> m_names;
    int m_backlog = 0;
    qint64 m_backlogBytes = 0;
};

} // namespace platform
