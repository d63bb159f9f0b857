#include "platform/Settings.h"
#include "platform/Workspace.h"
#include "window/FWInstallManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>

namespace {

bool takesTabFocus(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy();
}

// Inside a list: its rows' controls and its own parts (scroll bars, viewport) are the list's to order.
bool isInsideList(const QWidget* widget, const QWidget* top)
{
    for (const QWidget* w = widget->parentWidget(); w && w != top; w = w->parentWidget())
        if (qobject_cast<const FWOutlineView*>(w))
            return true;
    return false;
}

} // namespace

void FWInstallManager::setUpKeyboard()
{
    if (!m_containerView)
        return;
    struct Shortcut
    {
        QKeySequence keys;
        Qt::ShortcutContext context;
        void (FWInstallManager::*action)();
    };
    // Quitting and the help page work from every window of the application; a refresh belongs to the
    // manager window.
    const Shortcut shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Q), Qt::ApplicationShortcut, &FWInstallManager::quitButtonAction},
        {QKeySequence(Qt::CTRL | Qt::Key_R), Qt::WindowShortcut, &FWInstallManager::updateAction},
        {QKeySequence(Qt::Key_F5), Qt::WindowShortcut, &FWInstallManager::updateAction},
        {QKeySequence(Qt::Key_F1), Qt::ApplicationShortcut, &FWInstallManager::helpAction},
    };
    for (const Shortcut& s : shortcuts) {
        auto* shortcut = new QShortcut(s.keys, m_containerView);
        shortcut->setContext(s.context);
        connect(shortcut, &QShortcut::activated, this, [this, action = s.action] { (this->*action)(); });
    }
}

void FWInstallManager::helpAction()
{
    platform::Workspace::openWebPage(QUrl(platform::Settings::supportSite()));
}

// The stops of the window outside the rows, in the order of its focus chain (that of the interface
// resource): the header's buttons, the segments of the selectors and the list of the shown page.
QList<QWidget*> FWInstallManager::focusStopsOutsideRows() const
{
    QList<QWidget*> stops;
    QWidget* top = m_containerView;
    if (!top)
        return stops;
    int guard = 0;
    for (QWidget* w = top->nextInFocusChain(); w && w != top && guard < 100000;
         w = w->nextInFocusChain(), ++guard)
        if (top->isAncestorOf(w) && takesTabFocus(w) && !isInsideList(w, top))
            stops.append(w);
    return stops;
}

bool FWInstallManager::focusNextStop(bool forward)
{
    const QList<QWidget*> stops = focusStopsOutsideRows();
    if (stops.isEmpty())
        return false;
    QWidget* focus = QApplication::focusWidget();
    const Qt::FocusReason reason = forward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    auto focusOn = [reason](QWidget* target) {
        target->setFocus(reason);
        return true;
    };
    // Coming into a list backwards: the last control of its rows, else the list.
    auto enterBackwards = [&](QWidget* stop) {
        if (auto* list = qobject_cast<FWOutlineView*>(stop))
            if (QWidget* last = list->lastRowFocusStop())
                return focusOn(last);
        return focusOn(stop);
    };
    const qsizetype count = stops.size();
    auto stopAfter = [&](qsizetype i) { return stops[(i + 1) % count]; };
    auto stopBefore = [&](qsizetype i) { return stops[(i + count - 1) % count]; };

    // A control in a row: on through the rows, then out of the list.
    for (QWidget* stop : stops)
        if (auto* list = qobject_cast<FWOutlineView*>(stop);
            list && focus && list->indexOfRowControl(focus).isValid()) {
            if (QWidget* next = list->focusStopBeside(focus, forward))
                return focusOn(next);
            return forward ? focusOn(stopAfter(stops.indexOf(list))) : focusOn(list);
        }

    const qsizetype at = focus ? stops.indexOf(focus) : -1;
    if (at < 0)
        return forward ? focusOn(stops.first()) : enterBackwards(stops.last());
    if (forward) {
        if (auto* list = qobject_cast<FWOutlineView*>(focus))
            if (QWidget* first = list->firstRowFocusStop())
                return focusOn(first);
        return focusOn(stopAfter(at));
    }
    return enterBackwards(stopBefore(at));
}

bool FWInstallManager::windowKeyPressed(QKeyEvent* event)
{
    // Shift may be held: it stands for Option when the preferences open.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers != Qt::NoModifier || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
        return false;
    // Return presses the focused button, as Space does; a menu button opens its menu.
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (!button || !button->isEnabled() || !m_window || button->window() != m_window)
        return false;
    if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->menu())
        tool->showMenu();
    else if (auto* push = qobject_cast<QPushButton*>(button); push && push->menu())
        push->showMenu();
    else
        button->click();
    event->accept();
    return true;
}
