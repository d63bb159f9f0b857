#pragma once

#include "platform/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// An application started by ApplicationLauncher, as long as anybody holds it. The launcher reaps the
// process when it ends, so that its process identifier cannot be handed to another process while this
// object still believes it runs.
class LaunchedApplication
{
public:
    explicit LaunchedApplication(qint64 processIdentifier);

    qint64 processIdentifier() const { return m_processIdentifier; }
    bool hasExited() const;

    // Asks the application to quit: SIGTERM to its process group (the launcher gives it a session of its
    // own, so that helpers it started go with it). Answers false when it had already ended.
    bool terminate();

    // Called by the launcher once the process has ended: collects it and marks it ended.
    void reap();

private:
    const qint64 m_processIdentifier;
    mutable std::mutex m_stateLock; // guards m_exited, and orders terminate() before the reaping
    bool m_exited = false;
};

// Launches application bundles the way a desktop opens them: the bundle's executable
// (Contents/MacOS/<CFBundleExecutable>) is run with the given arguments, detached from us: in a session of
// its own, with "/" as working folder, our environment, default signal handling, and standard streams on
// /dev/null. It keeps running when we end.
//
// Launches are always "hidden" as far as this platform allows: a plain process has no window-manager
// notion of starting hidden, and another program's windows cannot be hidden from outside, so the caller
// asks the application itself through its arguments; the launcher adds no terminal and no output of its
// own, and nothing is added to a recently-used list.
class ApplicationLauncher
{
public:
    // application: the launched application, or empty on failure; error: null on success, else what
    // went wrong (the localised description says which application and why).
    using Completion = std::function<void(std::shared_ptr<LaunchedApplication> application, Error error)>;

    // Returns at once. The completion runs on a background thread once the executable has been started
    // or has failed to start; it may be empty.
    static void openApplication(const QString& applicationPath, const QStringList& arguments,
                                Completion completion);
};

} // namespace platform
