/*
 * Works out which X display a launch would use, the command line's values first and the
 * environment's next, and tries it with a real connection. An early nullopt means that there is
 * nothing to report, not that a display answered.
 */
#include "platform/DisplayCheck.h"

#include <xcb/xcb.h>

namespace platform {

namespace {

QString environmentText(const char* name)
{
    return qEnvironmentVariable(name).trimmed();
}

} // namespace

std::optional<QString> DisplayCheck::unansweredXDisplay(const QString& platformOption,
                                                        const QString& displayOption)
{
    const QString platform = platformOption.isEmpty() ? environmentText("QT_QPA_PLATFORM") : platformOption;
    if (platform.isEmpty()) {
        if (!environmentText("WAYLAND_DISPLAY").isEmpty() || !environmentText("WAYLAND_SOCKET").isEmpty())
            return std::nullopt;
    } else if (platform.section(QLatin1Char(':'), 0, 0).trimmed() != QLatin1String("xcb")) {
        // The plug-in's own arguments follow its name after a colon ("xcb:...").
        return std::nullopt;
    }

    const QString display = displayOption.isEmpty() ? environmentText("DISPLAY") : displayOption;
    if (display.isEmpty())
        return QStringLiteral("(unset)");
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    // xcb_connect() does not return null on failure but a connection in an error state, which
    // needs xcb_disconnect() as well.
    const bool answered = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (answered)
        return std::nullopt;
    return display;
}

} // namespace platform
