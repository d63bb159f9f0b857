#pragma once

#include <QString>

#include <optional>

namespace platform {

// Whether the X display that the application's windows would go to answers, asked before the application
// object is made: Qt ends the process with an abort when its platform plug-in cannot connect.
class DisplayCheck
{
public:
    // The X display that was tried when it does not answer: its name, or "(unset)" when there is none;
    // none when it answers or when X is not what the launch asks for. platformOption and displayOption
    // are the values of the command line's -platform and -display, empty when not given; without them
    // QT_QPA_PLATFORM and DISPLAY count. Only an X launch is checked: the platform "xcb", or no platform
    // while WAYLAND_DISPLAY (or WAYLAND_SOCKET) names no Wayland compositor that Qt might choose. Other
    // platforms (offscreen, minimal, wayland, lists of several) are left to Qt. A display that answers is
    // connected to once here and let go at once.
    static std::optional<QString> unansweredXDisplay(const QString& platformOption,
                                                     const QString& displayOption);
};

} // namespace platform
