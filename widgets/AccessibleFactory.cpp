/*
 * Supplies accessible interfaces that replace Qt's own for some widget classes. install()
 * registers applicationFactory, which Qt calls with a class name and an object when it needs an
 * interface that has not been made yet; a null answer leaves the question to the factories
 * installed earlier. The two interfaces defined here turn an assistive action into a real click or
 * an opened menu. They read name, state and actions from the widget at each question and keep no
 * copy that could go stale.
 */
#include "widgets/AccessibleFactory.h"

#include "widgets/AccessibleRowList.h"
#include "widgets/AccessibleTable.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

namespace widgets {

namespace {

// A tool button whose menu opens at the press. Its actions open the menu after the caller has had its
// answer: the menu runs an event loop of its own until it closes.
class InstantMenuButtonAccessible : public QAccessibleWidget
{
public:
    explicit InstantMenuButtonAccessible(QToolButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu)
    {}

    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }

    QAccessible::Role role() const override
    {
        // The menu may be set or removed after this interface was made, so the role follows the
        // button's present state and not the one given to the constructor.
        if (button()->menu())
            return QAccessible::ButtonMenu;
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::PushButton;
    }
    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty()) {
            text = button()->text();
            // Drops the mnemonic marker, so "&Open" is read as "Open"; a button with an icon alone
            // falls back on its tool tip.
            text.remove(QLatin1Char('&'));
            if (text.isEmpty())
                text = button()->toolTip();
        }
        return text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        state.hasPopup = button()->menu() != nullptr;
        if (button()->isCheckable()) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        return state;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            // With a menu, both names lead to the same menu in doAction; without one, the single
            // name offered tells whether a click changes a checked state.
            if (button()->menu())
                names << showMenuAction() << pressAction();
            else
                names << (button()->isCheckable() ? toggleAction() : pressAction());
        }
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (!widget()->isEnabled())
            return;
        if (button()->menu() && (action == showMenuAction() || action == pressAction())) {
            // Queued on the button itself, so the call is dropped if the button is destroyed
            // before the event loop reaches it.
            QMetaObject::invokeMethod(button(), &QToolButton::showMenu, Qt::QueuedConnection);
            return;
        }
        // Either name is accepted, whichever actionNames offers: click() also toggles a checkable
        // button.
        if (action == pressAction() || action == toggleAction()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// A check box whose action is a click: Qt's only toggles the box, and whoever listens for clicks (as most
// settings do, to hear the user and not the code) hears nothing.
class CheckBoxAccessible : public QAccessibleWidget
{
public:
    explicit CheckBoxAccessible(QCheckBox* box) : QAccessibleWidget(box, QAccessible::CheckBox) {}

    QCheckBox* box() const { return static_cast<QCheckBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty()) {
            text = box()->text();
            text.remove(QLatin1Char('&'));
        }
        return text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // A partially checked box reports checkStateMixed with checked left false, so the three
        // check states stay distinct.
        state.checked = box()->checkState() == Qt::Checked;
        state.checkStateMixed = box()->checkState() == Qt::PartiallyChecked;
        state.pressed = box()->isDown();
        return state;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == toggleAction() && widget()->isEnabled())
            box()->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

// Qt asks with the object's own class name first and then with those of its base classes. A
// subclass of QCheckBox therefore ends up here as "QCheckBox", while a QPushButton gets Qt's
// interface before "QWidget" is reached.
QAccessibleInterface* applicationFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("QWidget"))
        return new AccessibleRowView(widget);
    if (className == QLatin1String("QToolButton")) {
        // The mode is set before any text in a layout file, so the first question already knows it.
        auto* button = static_cast<QToolButton*>(widget);
        return button->popupMode() == QToolButton::InstantPopup ? new InstantMenuButtonAccessible(button)
                                                                : nullptr;
    }
    if (className == QLatin1String("QTreeView")) {
        auto* tree = static_cast<QTreeView*>(widget);
        // Only a tree with a row host has widgets for rows; others keep Qt's interface.
        return AccessibleRowHost::of(tree) ? new AccessibleRowList(tree) : nullptr;
    }
    if (className == QLatin1String("QCheckBox"))
        return new CheckBoxAccessible(static_cast<QCheckBox*>(widget));
    if (className == QLatin1String("QTableView"))
        return new AccessibleTable(static_cast<QTableView*>(widget));
    return nullptr;
}

} // namespace

void AccessibleFactory::install()
{
    static bool installed = false;
    if (installed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Set only once the factory really goes in, so a call made too early does not use up the
    // single installation.
    installed = true;
    QAccessible::installFactory(applicationFactory);
}

} // namespace widgets
