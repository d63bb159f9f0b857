#pragma once

#include <QWidget>

namespace platform {

// Shows the window, brings it to the front and makes it the one that takes the keyboard.
inline void orderFront(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace platform
