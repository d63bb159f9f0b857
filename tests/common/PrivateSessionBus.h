#pragma once

#include "demo/sandbox/SessionBusDaemon.h"

#include <QString>

namespace fwtest {

// A D-Bus session bus of the test's own, so that test programs running side by side never hear each
// other: a dbus-daemon started for the test. It ends the daemon when it goes.
class PrivateSessionBus
{
public:
    enum class Scope {
        // The process uses the bus as its session bus from then on: make it before anything in the
        // process touches the session bus.
        ThisProcess,
        // Only for the programs the test starts, which get address() as DBUS_SESSION_BUS_ADDRESS; the
        // process's own session bus stays as it was.
        ChildrenOnly,
    };

    // The process's one private bus, started on the first call and ended with the application object
    // (the process keeps its session bus connection for the whole run, so there can be only one).
    static PrivateSessionBus& forThisProcess();

    explicit PrivateSessionBus(Scope scope = Scope::ThisProcess);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_daemon.address().isEmpty(); }
    QString address() const { return m_daemon.address(); }

private:
    fwdemo::SessionBusDaemon m_daemon;
};

} // namespace fwtest
