// The application's own accessible interfaces for its general widgets: a segment picked by its accessible
// action is a pick, a window is a window, an alert is named by its message, a check box's action is a
// click, and a button whose menu opens at once opens it on its action.
#include "tests/common/TestEnvironment.h"
#include "widgets/AccessibleFactory.h"
#include "widgets/Alert.h"
#include "widgets/SegmentedControl.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Null comes back both for a widget without an accessible interface and for one whose interface
// offers no actions, so one check of the result covers both. Qt owns the interface, and callers
// must not delete what they get.
QAccessibleActionInterface* actions(QWidget* widget)
{
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element ? element->actionInterface() : nullptr;
}

// Each case starts from a fresh control with segment 0 selected, runs one way of picking and
// counts the segmentActivated signals. Clicks and accessible actions must give exactly one, and
// setSelectedSegment none.
TEST(AccessibleWidgets, ASegmentIsPickedOnceByAClickOrItsActionAndNeverByCode)
{
    struct Case
    {
        const char* name;
        // Gets the control and the button of segment 1, the one not selected at the start.
        std::function<void(widgets::SegmentedControl&, QToolButton*)> pick;
        int reports;
    };
    // Takes the n-th QToolButton child as segment n, so it depends on the control creating its
    // buttons in segment order and having no other tool button before them.
    const auto button = [](widgets::SegmentedControl& control, int segment) {
        return control.findChildren<QToolButton*>().at(segment);
    };
    const Case cases[] = {
        {"click on another segment", [](auto&, QToolButton* other) { other->click(); }, 1},
        {"click on the selected segment", [&](auto& c, QToolButton*) { button(c, 0)->click(); }, 1},
        {"action of another segment",
         [](auto&, QToolButton* other) {
             actions(other)->doAction(QAccessibleActionInterface::toggleAction());
         },
         1},
        {"selection in code", [](auto& c, QToolButton*) { c.setSelectedSegment(1); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        widgets::SegmentedControl control;
        control.setSegmentLabels({QStringLiteral("Bundles"), QStringLiteral("Products")});
        control.setSelectedSegment(0);
        // The spy is connected after the initial selection, so only what the case itself does is
        // counted.
        QSignalSpy picks(&control, &widgets::SegmentedControl::segmentActivated);
        QToolButton* other = button(control, 1);
        ASSERT_TRUE(actions(other));
        c.pick(control, other);
        // With 0 expected reports this is true at once, and the quiet period that follows is what
        // catches a report that should not come.
        EXPECT_TRUE(fwtest::waitUntil([&] { return picks.size() >= c.reports; }));
        fwtest::expectNothingFor(10); // and no second report
        EXPECT_EQ(picks.size(), c.reports);
        // Whatever came before, a later click on the selected segment is a pick of it.
        picks.clear();
        // The cases leave either segment 0 or segment 1 selected, so the index is asked of the
        // control instead of being written down. The count is read straight after the click, so
        // this report has to arrive without the event loop.
        button(control, control.selectedSegment())->click();
        EXPECT_EQ(picks.size(), 1);
        EXPECT_EQ(picks.value(0).value(0).toInt(), control.selectedSegment());
    }
}

TEST(AccessibleWidgets, ATopLevelWidgetIsAWindowAndAnAlertIsNamedByItsMessage)
{
    // Qt keeps the interface it made for an object, so the factory has to be installed before the
    // first query for these widgets.
    widgets::AccessibleFactory::install();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Log"));
    auto* inside = new QWidget(&window);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&window)->role(), QAccessible::Window);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&window)->text(QAccessible::Name), QStringLiteral("Log"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(inside)->role(), QAccessible::Client);

    widgets::Alert alert;
    alert.setMessageText(QStringLiteral("Failure moving Files to the Trash"));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&alert);
    EXPECT_EQ(element->role(), QAccessible::Dialog);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Failure moving Files to the Trash"));
}

TEST(AccessibleWidgets, ACheckBoxsActionIsAClick)
{
    widgets::AccessibleFactory::install();
    QCheckBox box(QStringLiteral("Use &extended logging"));
    QSignalSpy clicks(&box, &QCheckBox::clicked);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&box);
    EXPECT_EQ(element->role(), QAccessible::CheckBox);
    // The ampersand only marks the mnemonic and must not be read out as part of the name.
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Use extended logging"));
    ASSERT_TRUE(element->actionInterface());
    // The box starts unchecked, so the first toggle gives true and the second false.
    for (const bool checked : {true, false}) {
        element->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(box.isChecked(), checked);
        EXPECT_EQ(element->state().checked, checked);
    }
    // QCheckBox emits clicked for a click but not for setChecked, so two signals show that the
    // action went the way of a user's click.
    EXPECT_EQ(clicks.size(), 2);
}

TEST(AccessibleWidgets, AButtonWhoseMenuOpensAtOnceOpensItOnItsAction)
{
    widgets::AccessibleFactory::install();
    QToolButton button;
    button.setPopupMode(QToolButton::InstantPopup);
    button.setText(QStringLiteral("…"));
    auto* menu = new QMenu(&button);
    menu->addAction(QStringLiteral("Show in File Manager"));
    button.setMenu(menu);
    button.setAccessibleName(QStringLiteral("Actions for Vorbex"));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&button);
    EXPECT_EQ(element->role(), QAccessible::ButtonMenu);
    EXPECT_TRUE(element->state().hasPopup);
    ASSERT_TRUE(element->actionInterface());
    for (const QString& action :
         {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()}) {
        SCOPED_TRACE(action.toStdString());
        int opened = 0;
        // The slot captures this round's counter by reference, which is why it is disconnected
        // before the next round. aboutToShow comes while the menu is still hidden, so hiding is
        // queued to run once the menu is up.
        const QMetaObject::Connection shown = QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
            ++opened;
            QTimer::singleShot(0, menu, &QMenu::hide);
        });
        element->actionInterface()->doAction(action);
        EXPECT_EQ(opened, 0) << "the caller has its answer before the menu runs";
        EXPECT_TRUE(fwtest::waitUntil([&] { return opened == 1 && !menu->isVisible(); }));
        QObject::disconnect(shown);
    }
    // A disabled button must offer no action at all, not one that does nothing.
    button.setEnabled(false);
    EXPECT_TRUE(element->actionInterface()->actionNames().isEmpty());
}

} // namespace
