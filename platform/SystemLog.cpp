/*
 * Copies the current sink under a mutex and hands it the line, or falls back to syslog, which is
 * opened once on first use.
 */
#include "platform/SystemLog.h"

#include <mutex>
#include <syslog.h>

namespace platform {

namespace {
std::mutex sinkLock;
std::function<void(const QString&)>& sink()
{
    static std::function<void(const QString&)> s;
    return s;
}
} // namespace

void SystemLog::write(const QString& line)
{
    std::function<void(const QString&)> target;
    {
        std::lock_guard<std::mutex> lock(sinkLock);
        target = sink();
    }
    // The lock is released by now, so a sink may itself call write or setTestSink without
    // deadlock.
    if (target) {
        target(line);
        return;
    }
    static const bool opened = [] {
        openlog("fernwick-manager", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    syslog(LOG_NOTICE, "%s", line.toUtf8().constData());
}

void SystemLog::setTestSink(std::function<void(const QString&)> s)
{
    std::lock_guard<std::mutex> lock(sinkLock);
    sink() = std::move(s);
}

} // namespace platform
