#pragma once

#include "platform/ChildProcess.h"

#include <QString>

namespace fwdemo {

// The accessibility bus of a session bus of our own: at-spi-bus-launcher, started on that session bus with
// assistive technology switched on (org.a11y.Status.IsEnabled). Qt 6.4 finds the accessibility bus only
// through the launcher's name org.a11y.Bus on the session bus and reads IsEnabled only when that name
// appears, so an application started on the session bus puts its interface on the accessibility bus, and
// a screen reader (or a test's client) started on the same session bus reaches it. The launcher keeps its
// sockets in a runtime folder of its own, so that such buses side by side never meet. It is ended, and
// the accessibility bus with it, when the object goes; end it before the session bus.
class AccessibilityBus
{
public:
    AccessibilityBus() = default;
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Starts the launcher on the session bus at the address, its sockets in the folder (made when missing,
    // mode 0700); false with the reason when it cannot start.
    bool start(const QString& sessionBusAddress, const QString& runtimeFolder, QString* error);
    bool isRunning() const { return m_launcher.started(); }

private:
    platform::ChildProcess m_launcher;
};

} // namespace fwdemo
