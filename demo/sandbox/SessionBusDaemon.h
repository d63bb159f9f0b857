#pragma once

#include "platform/ChildProcess.h"

#include <QString>

namespace fwdemo {

// A dbus-daemon of our own for a session bus that nothing else shares: the demo's application and the
// tests run on one, so that a manager the user already runs, or another test program, never hears them.
// The daemon is started through the platform's spawning (no fork of this process, which the thread
// sanitizer's runtime does not survive) and is killed and reaped with the object.
class SessionBusDaemon
{
public:
    SessionBusDaemon() = default;
    SessionBusDaemon(const SessionBusDaemon&) = delete;
    SessionBusDaemon& operator=(const SessionBusDaemon&) = delete;

    // Starts the daemon and waits at most five seconds for the address it listens on; false with the
    // reason when there is none.
    bool start(QString* error);
    QString address() const { return m_address; }

private:
    platform::ChildProcess m_daemon;
    QString m_address;
};

} // namespace fwdemo
