// The manager window with the keyboard alone: the order in which Tab visits the header, the selectors, the
// list and the controls of its rows; the arrow keys, Return and the menu key in the rows; the shortcuts.
#include "items/FWSingleInstallItem.h"
#include "items/FWUpdateAllInstalledInstallItem.h"
#include "platform/Settings.h"
#include "platform/Workspace.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/common/TestEnvironment.h"
#include "tests/items/AlertTestSupport.h"
#include "tests/window/ListedRows.h"
#include "widgets/SegmentedControl.h"
#include "window/FWInstallManager.h"
#include "window/FWInstallManagerDelegate.h"
#include "window/FWOutlineView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace fwtest;

// Keeps the delegate calls in the order they came, so a test can compare the whole list and notice
// an extra call as well as a missing one. Loaded configuration data leaves no entry, so it cannot
// disturb such a comparison.
class RecordingDelegate : public QObject, public FWInstallManagerDelegate
{
public:
    QStringList calls;
    void openAbout() override { calls.append(QStringLiteral("about")); }
    void openPreferences() override { calls.append(QStringLiteral("preferences")); }
    void quitApplication() override { calls.append(QStringLiteral("quit")); }
    void configDataLoaded(FWInstallManager*) override {}
};

// The update row's title as focusName puts it in front of the slash, for example "Update All
// Installed Products/titleField".
const QString kUpdateAll = QStringLiteral("Update All Installed Products");

// The manager is one shared object that outlives each test. SetUp therefore brings its window,
// pages, rows and delegate into a known state, and TearDown takes away what belongs to the
// fixture.
class ManagerKeyboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // "Glow" 1.0 is installed and has a 2.0; "Grain" is not installed.
        ItemsSandbox::installWrapper(QStringLiteral("Glow"), QStringLiteral("com.tandrel.glow"),
                                     QStringLiteral("1.0"));
        // The catalogue address must lead to the sandbox before a test refreshes, because the
        // shortcuts test counts the requests that arrive there.
        m_sandbox.environment().set("FERNWICK_CATALOGUE_URL", m_sandbox.urlString(kCataloguePath));
        // A catalogue with an empty news section: a refresh reads it and leaves the rows as they are.
        m_sandbox.serve(kCataloguePath, QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                                          "<plist version=\"1.0\"><dict><key>News</key>"
                                                          "<dict/></dict></plist>"));
        // The identifier installed above equals the one product() derives from the title "Glow";
        // that ties the installed copy to this entry. No wrapper is installed for "Grain".
        VMProductItemList entries{product(QStringLiteral("Glow")), product(QStringLiteral("Grain"))};
        m_manager->setProductsCollection(makeCollection(entries));
        FWUpdateAllInstalledInstallItem::installItem()->estimateInstallStatus(); // Glow's update
        m_manager->setDelegate(&m_delegate);
        m_manager->setAttachedToStatusItem(false);
        m_manager->setLastUpdateDate(QDateTime::currentDateTimeUtc()); // showing does not refresh
        m_manager->show();
        activate(m_manager->window());
        // Main page 0 is "Installs" and its page 1 is "Products", the list whose rows the tests
        // walk through.
        m_manager->selectMainTabViewAtIndex(0);
        m_manager->selectInstallsTabViewAtIndex(1);
        // The tests put the focus on controls inside the rows, so each product row needs its view
        // first. A timeout here marks the test as failed but does not keep its body from running.
        EXPECT_TRUE(waitUntil([this] {
            for (const auto& row : m_manager->singleProductInstallItems())
                if (!m_manager->installItemsTable()->isShowingViewOf(row.get()))
                    return false;
            return true;
        }));
    }
    void TearDown() override
    {
        // A menu that a failed test left open would otherwise still take the keyboard input of the
        // next test.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        closeAlerts();
        m_manager->hide();
        // The delegate is a member of the fixture and is destroyed with it, while the manager
        // lives on and must not keep the pointer.
        m_manager->setDelegate(nullptr);
        m_manager->setProductsCollection(nullptr);
        // SetUp chose page 1; going back to 0 keeps that choice from leaking into the next user of
        // the shared manager.
        m_manager->selectInstallsTabViewAtIndex(0);
        pump(20);
    }

    // Derives everything from the title: "Glow" gives the ID "glow", the identifier
    // "com.tandrel.glow" and, for version 2.0 alone, a download address ending in "/glow".
    std::shared_ptr<VMSingleProductItem> product(const QString& title) const
    {
        const QString id = title.toLower();
        return makeProduct({.productID = id,
                            .title = title,
                            .identifier = QStringLiteral("com.tandrel.") + id,
                            .versions = {{.version = QStringLiteral("1.0")},
                                         {.version = QStringLiteral("2.0"),
                                          .downloadURL = m_sandbox.urlString(QStringLiteral("/") + id)}}});
    }
    // Compares the exact title and gives the first match, or null when no product row has it. The
    // update row is not looked for here.
    std::shared_ptr<FWSingleInstallItem> productRow(const QString& title) const
    {
        for (const std::shared_ptr<FWSingleInstallItem>& row : m_manager->singleProductInstallItems())
            if (row->title() == title)
                return row;
        return nullptr;
    }

    // What a user reads for the focused control: the name of a header button, the label of a segment,
    // the list, or the row and the control in it.
    QString focusName() const
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return QStringLiteral("(none)");
        FWOutlineView* list = m_manager->installItemsTable();
        // Controls in different rows share their object names, so the row's name goes in front:
        // "Glow/downloadButton" and "Grain/downloadButton" stay apart. A control outside the rows
        // gives an invalid index and falls through to the cases below.
        const QModelIndex row = list->indexOfRowControl(focus);
        if (row.isValid())
            return rowName(list->outlineModel()->itemForIndex(row)) + QLatin1Char('/') + focus->objectName();
        // A tool button without an object name is taken for a segment and goes by its label, such
        // as "Products". One that has an object name is reported by that name below.
        if (auto* segment = qobject_cast<QToolButton*>(focus); segment && focus->objectName().isEmpty())
            return segment->text();
        return focus->objectName();
    }
    // The focus names from the header button round to it again.
    QStringList focusRound(Qt::Key key)
    {
        QWidget* header = m_manager->containerView()->findChild<QWidget*>(QStringLiteral("headerButton"));
        header->setFocus(Qt::OtherFocusReason);
        // The start is entered here and the return to it is not added, so a round of 17 stops
        // gives 17 names.
        QStringList names{focusName()};
        // The limit ends the round when the focus is caught somewhere and never reaches the header
        // again. The products page needs 17 presses, well below 60.
        for (int i = 0; i < 60; ++i) {
            // QTest sends the key to the widget it is given, so the focused widget has to be
            // looked up again for each press.
            QTest::keyClick(QApplication::focusWidget(), key);
            if (QApplication::focusWidget() == header)
                return names;
            names.append(focusName());
        }
        names.append(QStringLiteral("(not back at the header)"));
        return names;
    }
    // A window shown again, or left by a menu, is not always made active again by the offscreen platform.
    static void activate(QWidget* window)
    {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        // A failed ASSERT leaves only this helper; the function that called it carries on with its
        // next statement. The same holds for focusOn.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // Puts the focus on a widget and checks that it arrived. The window is activated first because
    // QApplication reports a focus widget only for the active window, and a hidden widget would
    // not take the focus at once.
    void focusOn(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        activate(widget->window());
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }

    // Serving the catalogue, pointing the address at it and counting its requests must all use the
    // same path, or the counts would stay at zero.
    static inline const QString kCataloguePath = QStringLiteral("/catalogue.plist");
    ItemsSandbox m_sandbox;
    RecordingDelegate m_delegate;
    FWInstallManager* m_manager = FWInstallManager::sharedInstallManager();
};

TEST_F(ManagerKeyboard, TabGoesRoundTheHeaderTheSelectorsTheListAndItsRowsAndShiftTabGoesBack)
{
    const QStringList forward{
        QStringLiteral("headerButton"),
        QStringLiteral("updateButton"),
        QStringLiteral("preferencesButton"),
        QStringLiteral("aboutButton"),
        QStringLiteral("quitButton"),
        QStringLiteral("Installs"), // each selector is one stop, at its selected segment
        QStringLiteral("Products"),
        QStringLiteral("installItemsTable"),
        kUpdateAll + QStringLiteral("/titleField"),
        kUpdateAll + QStringLiteral("/popUpButton"),
        kUpdateAll + QStringLiteral("/downloadButton"),
        QStringLiteral("Glow/titleField"),
        QStringLiteral("Glow/menuButton"),
        QStringLiteral("Glow/downloadButton"),
        QStringLiteral("Grain/titleField"),
        QStringLiteral("Grain/menuButton"),
        QStringLiteral("Grain/downloadButton"),
    };
    EXPECT_EQ(focusRound(Qt::Key_Tab), forward);
    // Going back also starts at the header, so the first name stays in front and only the others
    // are reversed: A, B, C becomes A, C, B. The first stop is then "Grain/downloadButton".
    QStringList backward{forward.first()};
    for (qsizetype i = forward.size() - 1; i > 0; --i)
        backward.append(forward[i]);
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, so no modifier is sent with it.
    EXPECT_EQ(focusRound(Qt::Key_Backtab), backward);

    // On another page Tab goes through that page's list instead.
    m_manager->selectMainTabViewAtIndex(3);
    const QStringList tools = focusRound(Qt::Key_Tab);
    // "Tools" is the main selector's segment for page 3. "Products" belongs to the selector inside
    // page 0 and must drop out of the round together with that page's table.
    EXPECT_TRUE(tools.contains(QStringLiteral("Tools")));
    EXPECT_FALSE(tools.contains(QStringLiteral("Products")));
    EXPECT_FALSE(tools.contains(QStringLiteral("installItemsTable")));
    EXPECT_TRUE(tools.contains(QStringLiteral("toolItemsTable")))
        << tools.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ManagerKeyboard, InARowTheArrowsMoveBetweenRowsAndTheMenuKeyOpensItsMenu)
{
    const std::shared_ptr<FWSingleInstallItem> glow = productRow(QStringLiteral("Glow"));
    ASSERT_TRUE(glow);
    focusOn(glow->titleField());
    FWOutlineView* list = m_manager->installItemsTable();
    // Focus on a control in a row must also make that row the list's current one. The menu key
    // pressed on the list itself, further down, depends on this.
    EXPECT_EQ(list->outlineModel()->itemForIndex(list->currentIndex()).get(), glow.get());

    struct Step
    {
        Qt::Key key;
        QString focus;
    };
    // The steps form one walk, each starting where the one before ended, so their order matters.
    // From Glow it goes down to Grain, stays there, climbs past Glow to the update row, stays
    // there, and returns to Glow.
    const Step steps[] = {
        {Qt::Key_Down, QStringLiteral("Grain/titleField")},
        {Qt::Key_Down, QStringLiteral("Grain/titleField")}, // the last row
        {Qt::Key_Up, QStringLiteral("Glow/titleField")},
        {Qt::Key_Up, kUpdateAll + QStringLiteral("/titleField")},
        {Qt::Key_Up, kUpdateAll + QStringLiteral("/titleField")}, // the first row
        {Qt::Key_Down, QStringLiteral("Glow/titleField")},
    };
    for (const Step& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(focusName(), step.focus);
    }
    // On a title, Right opens the row's details and Left closes them.
    focusOn(glow->titleField());
    QTest::keyClick(glow->titleField(), Qt::Key_Right);
    EXPECT_TRUE(list->isItemExpanded(glow.get()));
    QTest::keyClick(glow->titleField(), Qt::Key_Left);
    EXPECT_FALSE(list->isItemExpanded(glow.get()));
    // Down goes from a button of the row as well.
    focusOn(glow->downloadButton());
    QTest::keyClick(glow->downloadButton(), Qt::Key_Down);
    // The focus lands on the title of the next row, not on the button matching the one it left.
    EXPECT_EQ(focusName(), QStringLiteral("Grain/titleField"));

    // The menu key, or Shift+F10, opens the row's menu, from any of its controls and from the list.
    struct MenuCase
    {
        const char* name;
        std::function<void()> press;
    };
    const MenuCase menuCases[] = {
        {"menu key on the download button",
         [&] {
             focusOn(glow->downloadButton());
             QTest::keyClick(glow->downloadButton(), Qt::Key_Menu);
         }},
        {"Shift+F10 on the title",
         [&] {
             focusOn(glow->titleField());
             QTest::keyClick(glow->titleField(), Qt::Key_F10, Qt::ShiftModifier);
         }},
        {"menu key on the list",
         [&] {
             // The title is focused first to make Glow the current row. With the focus then on the
             // list itself, no control tells which row is meant.
             focusOn(glow->titleField());
             focusOn(list);
             QTest::keyClick(list, Qt::Key_Menu);
         }},
    };
    for (const MenuCase& c : menuCases) {
        SCOPED_TRACE(c.name);
        // The menu runs its own event loop once open: it is looked at and closed from inside it.
        QWidget* opened = nullptr;
        // Tells a timer that ran and found no menu from one that has not run yet; in both cases
        // the opened pointer is null.
        bool looked = false;
        // Queued before the key is pressed, since the press may not return until the menu is
        // closed. If no menu opens, the timer fires during the wait below and the comparison with
        // the row's menu fails.
        QTimer::singleShot(0, [&] {
            opened = QApplication::activePopupWidget();
            if (opened)
                opened->close();
            looked = true;
        });
        c.press();
        // The timer's function writes to locals of this loop pass, so it should have run before
        // they go out of scope.
        EXPECT_TRUE(waitUntil([&] { return looked; }));
        EXPECT_EQ(opened, glow->menuButton()->menu());
    }
}

TEST_F(ManagerKeyboard, TheArrowsSwitchTheSelectorsPages)
{
    widgets::SegmentedControl* tabs = m_manager->mainSegmentedControl();
    focusOn(tabs->segmentButton(0));
    // Starting from segment 0, the pages visited are 1, 2, 1 and 0. Focus, selected segment and
    // shown page must agree after each key, since any of them could move without the others.
    const struct
    {
        Qt::Key key;
        int page;
    } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1}, {Qt::Key_Left, 0}};
    for (const auto& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(QApplication::focusWidget(), tabs->segmentButton(step.page));
        EXPECT_EQ(tabs->selectedSegment(), step.page);
        EXPECT_EQ(m_manager->mainTabView()->currentIndex(), step.page);
    }
}

TEST_F(ManagerKeyboard, ReturnPressesTheFocusedButton)
{
    QWidget* container = m_manager->containerView();
    struct Case
    {
        const char* name;
        QAbstractButton* button;
        std::function<bool()> pressed;
    };
    // Each check needs a state that the key press changes: the delegate's list starts empty for
    // each test, and SetUp left the installs selector at segment 1, so reaching 0 shows that the
    // press worked.
    const Case cases[] = {
        {"a header button", container->findChild<QAbstractButton*>(QStringLiteral("aboutButton")),
         [&] { return m_delegate.calls == QStringList{QStringLiteral("about")}; }},
        {"a segment", m_manager->installsSegmentedControl()->segmentButton(0),
         [&] { return m_manager->installsSegmentedControl()->selectedSegment() == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focusOn(c.button);
        QTest::keyClick(c.button, Qt::Key_Return);
        EXPECT_TRUE(c.pressed());
    }
}

TEST_F(ManagerKeyboard, ShortcutsQuitRefreshAndOpenTheHelpPage)
{
    QStringList opened;
    // The handler writes to a local list, so it has to be removed before the test returns.
    platform::Workspace::setTestOpenHandler([&](const QUrl& url) { opened.append(url.toString()); });
    struct Case
    {
        const char* name;
        QKeyCombination keys;
        // How many requests this shortcut adds to the count, not the total since the test began.
        int catalogueRequests;
        QStringList calls;
        QStringList opened;
    };
    // Ctrl+Q has to stay last: the check after the loop expects the window it hid, and another
    // case would show it again.
    const Case cases[] = {
        {"Ctrl+R refreshes", Qt::CTRL | Qt::Key_R, 1, {}, {}},
        {"F5 refreshes", QKeyCombination(Qt::Key_F5), 1, {}, {}},
        {"F1 opens the support site",
         QKeyCombination(Qt::Key_F1),
         0,
         {},
         {platform::Settings::supportSite()}},
        {"Ctrl+Q quits", Qt::CTRL | Qt::Key_Q, 0, {QStringLiteral("quit")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_manager->show();
        activate(m_manager->window());
        m_delegate.calls.clear();
        opened.clear();
        // The sandbox keeps counting through all cases. If the count stands at 1 after Ctrl+R, F5
        // starts from 1 and must bring it to 2.
        const int before = m_sandbox.requestCount(kCataloguePath);
        // From a control deep in the window: a row's button.
        QWidget* target = productRow(QStringLiteral("Grain"))->downloadButton();
        focusOn(target);
        QTest::keyClick(target, c.keys.key(), c.keys.keyboardModifiers());
        // Waits for the reading and the progress view to end as well as for the request, so that
        // the next case does not begin in the middle of a refresh.
        if (c.catalogueRequests > 0) {
            EXPECT_TRUE(waitUntil(
                [&] {
                    return m_sandbox.requestCount(kCataloguePath) == before + c.catalogueRequests &&
                           m_manager->catalogueReadingsPending() == 0 && !m_manager->currentProgressView();
                },
                10000));
        }
        // Checked for the other cases too: F1 and Ctrl+Q must leave the count where it was.
        EXPECT_EQ(m_sandbox.requestCount(kCataloguePath), before + c.catalogueRequests);
        EXPECT_EQ(m_delegate.calls, c.calls);
        EXPECT_EQ(opened, c.opened);
    }
    // The quit button hides the window before it asks the application to quit.
    EXPECT_FALSE(m_manager->isVisible());
    platform::Workspace::setTestOpenHandler(nullptr);
}

} // namespace
