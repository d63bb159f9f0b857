#pragma once

#include <QString>

#include <functional>

namespace platform {

// The system log (syslog). Tests install a sink that receives every line instead.
class SystemLog
{
public:
    static void write(const QString& line);
    // With a sink set, lines go to it and not to syslog; an empty function restores syslog.
    static void setTestSink(std::function<void(const QString&)> sink);
};

} // namespace platform
