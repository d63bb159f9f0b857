#include "widgets/Windows.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace widgets {

namespace {

QPointer<QWidget>& theMainWindow()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

void setMainWindow(QWidget* window)
{
    theMainWindow() = window;
}

QWidget* mainWindow()
{
    return theMainWindow();
}

void keepAboveMainWindow(QWidget* window)
{
    QWidget* main = mainWindow();
    if (!window || !window->isWindow() || window == main)
        return;
    if (window->windowType() == Qt::Window) {
        const bool visible = window->isVisible();
        window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        if (visible)
            window->show(); // a change of type hides the window
    }
    // A window with a parent widget (a sheet) is transient for its parent's window, which is kept above
    // the main window itself or is the main window.
    if (window->parentWidget())
        return;
    // The main window's native window exists once it has been shown; until then there is nothing to stay
    // above.
    QWindow* above = main ? main->windowHandle() : nullptr;
    if (!above)
        return;
    window->winId(); // the window's own native window, which carries the relation
    if (QWindow* handle = window->windowHandle())
        handle->setTransientParent(above);
}

void orderFront(QWidget* window)
{
    if (!window)
        return;
    keepAboveMainWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace widgets
