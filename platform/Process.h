#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

struct ProcessResult
{
    bool started = false; // false when the tool could not be run at all
    int exitStatus = -1;  // the tool's exit status; -1 when it did not exit normally
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a tool with arguments (never through a shell) and waits for it; blocks the calling thread, so
// call it from a background thread where the caller must not wait.
class Process
{
public:
    static ProcessResult run(const QString& program, const QStringList& arguments,
                             const QByteArray& standardInput = QByteArray(), int timeoutMs = -1);
};

} // namespace platform
