#pragma once

class QWidget;

namespace widgets {

// The application's main window: the manager's floating window, the one window that asks to stay on top.
// Null before it is made and after it has gone.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// Makes the window transient for the main window, so that the window manager keeps it above the main
// window and places it over it; no other window asks to stay on top itself. A plain top-level window
// becomes a dialog, since X11 records the relation only for dialogs, tool windows and the like. A window
// with a parent widget stays transient for its parent's window. Without a main window the window is left
// as it is, and the main window itself is never made transient. The window manager reads the relation when
// the window is shown: call it before every showing (orderFront and the alerts' runs do).
void keepAboveMainWindow(QWidget* window);

// Shows the window (above the main window, unless it is the main window), brings it to the front and makes
// it the one that takes the keyboard.
void orderFront(QWidget* window);

} // namespace widgets
