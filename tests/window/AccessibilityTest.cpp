// What assistive technology finds in the manager's window, through Qt's accessibility interfaces as a screen
// reader's bridge reads them: every row an element of its list with its title, status and controls, the
// rows' and controls' actions doing what their clicks do, and the announcement of a row's new status.
#include "catalogue/VMHelpItem.h"
#include "catalogue/VMHelpItemsCollection.h"
#include "catalogue/VMNewsItem.h"
#include "items/FWSingleInstallItem.h"
#include "platform/Workspace.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/items/AlertTestSupport.h"
#include "tools/FWToolSettingsItem.h"
#include "widgets/AccessibleEvents.h"
#include "widgets/SegmentedControl.h"
#include "window/FWHelpItem.h"
#include "window/FWInstallManager.h"
#include "window/FWNewsItem.h"
#include "window/FWOutlineView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace fwtest;

// The title of the row that comes first on both installs sub-tabs, so it leads the expected lists
// below.
const QString updateAll = QStringLiteral("Update All Installed Products");
// Used both where the sandbox serves the file and where Grain's download address is built; the two
// have to agree.
const QString downloadPath = QStringLiteral("/Grain-2.0.pkg");

// A missing element gives a visible "(none)" instead of a crash, so a failed comparison still
// shows what was found.
QString nameOf(QAccessibleInterface* element)
{
    return element ? element->text(QAccessible::Name) : QStringLiteral("(none)");
}

// Direct children only, in the order the list reports them. A null element gives an empty list,
// because the loop condition tests it before asking for a count.
QStringList childNames(QAccessibleInterface* element)
{
    QStringList names;
    for (int i = 0; element && i < element->childCount(); ++i)
        names.append(nameOf(element->child(i)));
    return names;
}

// Every name below the element, depth first.
QStringList namesBelow(QAccessibleInterface* element)
{
    // Each name is added before those beneath it. The recursion ends at elements without children,
    // whose loop does not run.
    QStringList names;
    for (int i = 0; element && i < element->childCount(); ++i) {
        QAccessibleInterface* child = element->child(i);
        names.append(nameOf(child));
        names.append(namesBelow(child));
    }
    return names;
}

// Returns the first match, or null when the element is null or has no such child; callers assert
// on the result before using it.
QAccessibleInterface* childNamed(QAccessibleInterface* element, const QString& name)
{
    for (int i = 0; element && i < element->childCount(); ++i)
        if (nameOf(element->child(i)) == name)
            return element->child(i);
    return nullptr;
}

// An element without an action interface reads as one without actions, so a contains() check fails
// cleanly instead of dereferencing null.
QStringList actionsOf(QAccessibleInterface* element)
{
    return element && element->actionInterface() ? element->actionInterface()->actionNames() : QStringList();
}

// An announcement as a screen reader would take it in: what the element read out when it arrived.
struct Heard
{
    QAccessible::Event type;
    QString name;
    QString description;
};

// Records accessibility events for as long as it lives. The observer is one global slot holding
// this object's address, so two recorders must not overlap and the object has to stay where it was
// made.
class HeardEvents
{
public:
    HeardEvents()
    {
        // Name and description are read while the event is being delivered. An event sent before
        // the row took its new text would therefore be recorded with the old one, which is how the
        // order of update and announcement gets tested.
        widgets::AccessibleEvents::setObserverForTesting([this](QAccessibleEvent& event) {
            QAccessibleInterface* element = event.accessibleInterface();
            heard.append({event.type(), nameOf(element),
                          element ? element->text(QAccessible::Description) : QString()});
        });
    }
    // Clears the slot, so no later event reaches a destroyed recorder.
    ~HeardEvents() { widgets::AccessibleEvents::setObserverForTesting(nullptr); }

    QList<Heard> heard;
};

// Runs each test against the one shared manager. Whatever SetUp or a test changes on it stays for
// the next test unless TearDown puts it back.
class ManagerAccessibility : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // "Glow" 1.0 is installed and 2.0 is out; "Grain" is not installed; "Relic" is discontinued.
        ItemsSandbox::installWrapper(QStringLiteral("Glow"), QStringLiteral("com.tandrel.glow"),
                                     QStringLiteral("1.0"));
        m_sandbox.serve(downloadPath, QByteArray(400000, 'x'), 200, 80, 100);
        // The product IDs are the titles in lower case, which is how the bundle names its two
        // parts. Relic is in the collection but stays out of the lists while discontinued products
        // are hidden.
        VMProductItemList entries{product(QStringLiteral("Glow")), product(QStringLiteral("Grain")),
                                  product(QStringLiteral("Relic"), true)};
        entries.push_back(makeBundle(QStringLiteral("duo"), QStringLiteral("Duo"),
                                     {QStringLiteral("glow"), QStringLiteral("grain")}));
        // Read a minute ago: showing the window refreshes nothing.
        m_manager->setLastUpdateDate(QDateTime::currentDateTimeUtc().addSecs(-60));
        m_manager->setProductsCollection(makeCollection(entries));
        // Main page 0 holds the installs; its sub-tab 1 lists single products and sub-tab 0 the
        // bundles.
        m_manager->selectMainTabViewAtIndex(0);
        m_manager->selectInstallsTabViewAtIndex(1);
        m_manager->setAttachedToStatusItem(false);
        m_manager->show();
        // Waits for the view of Grain, the last row in the list, so the tests begin with the rows
        // on screen.
        ASSERT_TRUE(waitUntil([&] { return list()->isShowingViewOf(row(QStringLiteral("Grain")).get()); }));
    }
    // Undoes SetUp and also what single tests set: help items, news items and the choice to show
    // discontinued products. The sandbox is a member and is destroyed after this, so it is still
    // there while the manager lets go of its products.
    void TearDown() override
    {
        closeAlerts();
        m_manager->hide();
        m_manager->setProductsCollection(nullptr);
        m_manager->setHelpItemsCollection(nullptr);
        m_manager->setNewsItems({});
        FWInstallManager::setShowDiscontinuedProducts(false);
        m_manager->selectMainTabViewAtIndex(0);
        m_manager->selectInstallsTabViewAtIndex(0);
        m_manager->setLastUpdateDate(QDateTime());
        pump(20);
    }

    // Each product has versions 1.0 and 2.0, and Grain's 2.0 alone gets a download address. Glow's
    // update can therefore be read out but not fetched, and a test that downloads has to use
    // Grain.
    std::shared_ptr<VMSingleProductItem> product(const QString& title, bool discontinued = false) const
    {
        const QString id = title.toLower();
        const QString download =
            title == QLatin1String("Grain") ? m_sandbox.urlString(downloadPath) : QString();
        return makeProduct({.productID = id,
                            .title = title,
                            .identifier = QStringLiteral("com.tandrel.") + id,
                            .discontinued = discontinued,
                            .versions = {{.version = QStringLiteral("1.0")},
                                         {.version = QStringLiteral("2.0"), .downloadURL = download}}});
    }
    // Searches the manager's present rows by title and gives null when there is none. Most callers
    // dereference the result directly, so they must ask for a product the fixture made.
    std::shared_ptr<FWSingleInstallItem> row(const QString& title) const
    {
        for (const std::shared_ptr<FWSingleInstallItem>& row : m_manager->singleProductInstallItems())
            if (row->title() == title)
                return row;
        return nullptr;
    }
    FWOutlineView* list() const { return m_manager->installItemsTable(); }
    // Asks again on each call, so a caller sees the list as it is at that moment.
    QAccessibleInterface* installs() const { return QAccessible::queryAccessibleInterface(list()); }

    ItemsSandbox m_sandbox;
    FWInstallManager* m_manager = FWInstallManager::sharedInstallManager();
};

TEST_F(ManagerAccessibility, EveryRowIsAnElementOfItsListWithTitleStatusAndItsControls)
{
    QAccessibleInterface* installsList = installs();
    ASSERT_NE(installsList, nullptr);
    EXPECT_EQ(installsList->role(), QAccessible::List);
    EXPECT_EQ(nameOf(installsList), QStringLiteral("Installs"));
    // Relic is missing because it is discontinued, and Duo because bundles are on the other
    // sub-tab.
    EXPECT_EQ(childNames(installsList),
              (QStringList{updateAll, QStringLiteral("Glow"), QStringLiteral("Grain")}));
    for (int i = 0; i < installsList->childCount(); ++i) {
        QAccessibleInterface* element = installsList->child(i);
        SCOPED_TRACE(nameOf(element).toStdString());
        EXPECT_EQ(element->role(), QAccessible::ListItem);
        // Parent, child and index must agree in both directions, since a screen reader walks up
        // from a focused control as well as down from the list.
        EXPECT_EQ(element->parent(), installsList);
        EXPECT_EQ(installsList->indexOfChild(element), i);
        EXPECT_FALSE(element->state().invisible);
    }
    QAccessibleInterface* glow = installsList->child(1);
    QAccessibleInterface* grain = installsList->child(2);
    // The status is the row's description. Glow has 1.0 installed against a newest version of 2.0;
    // Grain has nothing installed.
    EXPECT_EQ(glow->text(QAccessible::Description), QStringLiteral("Update available"));
    EXPECT_EQ(grain->text(QAccessible::Description), QStringLiteral("Not yet installed"));

    // The controls are the row's children, named with the product, and lead back up to the row.
    const QStringList controls = namesBelow(grain);
    // The controls may sit at any depth below the row, and other names may appear beside them, so
    // this checks that each is contained instead of comparing whole lists.
    for (const QString& expected :
         {QStringLiteral("Not yet installed"), QStringLiteral("Download & Install Grain"),
          QStringLiteral("Actions for Grain")})
        EXPECT_TRUE(controls.contains(expected))
            << expected.toStdString() << " in " << controls.join(QStringLiteral(", ")).toStdString();
    QAccessibleInterface* button =
        QAccessible::queryAccessibleInterface(row(QStringLiteral("Grain"))->downloadButton());
    // Climbs from the button through any containers between it and its row. It also stops below
    // the list, so a button that hangs under another element of the list ends the loop and fails
    // the comparison with Grain instead of climbing to the top.
    while (button && button->parent() && button->parent() != grain && button->parent() != installsList)
        button = button->parent();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parent(), grain);

    // The other sub-tab's rows, and a list whose rows have no views yet, read out the same way.
    m_manager->selectInstallsTabViewAtIndex(0);
    EXPECT_EQ(childNames(installs()), (QStringList{updateAll, QStringLiteral("Duo")}));
    // The lambda is called on the spot, to build an entry with a headline inside the expression.
    m_manager->setNewsItems({FWNewsItem::newsItemWithVMNewsItem([] {
        auto entry = std::make_shared<VMNewsItem>();
        entry->setHeadlineText(QStringLiteral("Glow 2 is out"));
        return entry;
    }())});
    QAccessibleInterface* news = QAccessible::queryAccessibleInterface(m_manager->newsItemsTable());
    // A news row comes expanded, its picture below it.
    EXPECT_EQ(childNames(news),
              (QStringList{QStringLiteral("Glow 2 is out"), QStringLiteral("Picture of Glow 2 is out")}));
    // The elements exist although their tab has never been selected here; the hidden page shows up
    // as a state and not as missing rows.
    EXPECT_TRUE(news->child(0)->state().invisible) << "the news tab is not shown";
    EXPECT_EQ(news->child(0)->parent(), news);
}

TEST_F(ManagerAccessibility, TheToggleActionOfARowExpandsAndCollapsesIt)
{
    QAccessibleInterface* installsList = installs();
    QAccessibleInterface* glow = childNamed(installsList, QStringLiteral("Glow"));
    ASSERT_NE(glow, nullptr);
    // Checked before the action is used, because doAction returns nothing that would tell of an
    // unknown action.
    ASSERT_TRUE(actionsOf(glow).contains(QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(glow->state().expandable);
    EXPECT_TRUE(glow->state().collapsed);

    glow->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(list()->isItemExpanded(row(QStringLiteral("Glow")).get()));
    EXPECT_TRUE(glow->state().expanded);
    // The details are a sibling that follows its row in the list, not a child of the row, so
    // expanding moves Grain from index 2 to index 3.
    EXPECT_EQ(childNames(installsList),
              (QStringList{updateAll, QStringLiteral("Glow"), QStringLiteral("Details of Glow"),
                           QStringLiteral("Grain")}));
    // The same interface is used again on purpose: it must stay valid and up to date after the
    // list has gained an element.
    glow->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(list()->isItemExpanded(row(QStringLiteral("Glow")).get()));
    // Back to the update row, Glow and Grain.
    EXPECT_EQ(installsList->childCount(), 3);
}

TEST_F(ManagerAccessibility, ANewStatusIsAnnouncedOnceTheRowReadsItOut)
{
    const std::shared_ptr<FWSingleInstallItem> grain = row(QStringLiteral("Grain"));
    // Made after SetUp, so the announcements of the rows' first appearance are not recorded.
    HeardEvents events;
    grain->downloadButton()->click();
    ASSERT_TRUE(waitUntil([&] { return grain->installStatus() == FWInstallStatusDownloading; }, 20000));
    // The same button cancels while a download runs. Waiting for the downloading status first
    // makes sure that this second click is a cancel and not another start.
    grain->downloadButton()->click();
    ASSERT_TRUE(waitUntil([&] { return grain->installStatus() == FWInstallStatusNotInstalled; }, 20000));

    QStringList announced;
    // Other rows and other kinds of event are left out. The comparison after the loop is exact, so
    // a status announced twice, or one in between such as a separate cancelled state, would fail
    // it.
    for (const Heard& heard : std::as_const(events.heard))
        if (heard.type == QAccessible::DescriptionChanged && heard.name == QLatin1String("Grain"))
            announced.append(heard.name + QStringLiteral(": ") + heard.description);
    EXPECT_EQ(announced, (QStringList{QStringLiteral("Grain: Downloading"),
                                      QStringLiteral("Grain: Not yet installed")}));
    // The button's name changes with what it does, so after the cancel it must offer the
    // installation again.
    EXPECT_EQ(nameOf(QAccessible::queryAccessibleInterface(grain->downloadButton())),
              QStringLiteral("Download & Install Grain"));
}

TEST_F(ManagerAccessibility, TheSegmentsActionsChangeThePage)
{
    // The ASSERTs inside return from this lambda and not from the test, so the checks after a call
    // still run when a segment was not found.
    auto toggle = [](widgets::SegmentedControl* control, int segment) {
        QAccessibleInterface* segments = QAccessible::queryAccessibleInterface(control);
        QAccessibleInterface* button = childNamed(segments, control->labelForSegment(segment));
        ASSERT_NE(button, nullptr) << control->labelForSegment(segment).toStdString();
        ASSERT_TRUE(actionsOf(button).contains(QAccessibleActionInterface::toggleAction()));
        button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    toggle(m_manager->installsSegmentedControl(), 0);
    // Read without waiting: the list has to have changed by the time the action returns.
    EXPECT_EQ(childNames(installs()), (QStringList{updateAll, QStringLiteral("Duo")}));
    toggle(m_manager->installsSegmentedControl(), 1);
    EXPECT_EQ(childNames(installs()),
              (QStringList{updateAll, QStringLiteral("Glow"), QStringLiteral("Grain")}));
    // Starts away from page 0, which SetUp selected, so each step is a real change, and ends on
    // page 0 again.
    for (const int page : {3, 1, 0}) {
        toggle(m_manager->mainSegmentedControl(), page);
        EXPECT_EQ(m_manager->mainTabView()->currentIndex(), page);
        if (page == 3) {
            // The tools read out their titles and explanations once their tab shows them.
            QAccessibleInterface* tools = QAccessible::queryAccessibleInterface(m_manager->toolItemsTable());
            EXPECT_TRUE(waitUntil([&] { return childNamed(tools, QStringLiteral("Settings")) != nullptr; }))
                << childNames(tools).join(QStringLiteral(", ")).toStdString();
            // The check before this does not stop the test, so the row may still be missing here
            // and is looked up again before it is read.
            if (QAccessibleInterface* settings = childNamed(tools, QStringLiteral("Settings"))) {
                EXPECT_EQ(settings->text(QAccessible::Description),
                          QStringLiteral(
                              "Choose whether products that are no longer offered appear in the lists."));
            }
        }
    }
}

TEST_F(ManagerAccessibility, TheDiscontinuedProductsBoxChangesTheListOnItsAction)
{
    // A separate tool item, not the one in the manager's own list. Its box still changes the
    // installs, so the setting reaches the manager and is not kept in the item.
    FWToolSettingsItem tool;
    ASSERT_NE(tool.view(), nullptr);
    QAccessibleInterface* box =
        QAccessible::queryAccessibleInterface(tool.showDiscontinuedProductsCheckBox());
    EXPECT_EQ(nameOf(box), QStringLiteral("Show discontinued products"));
    ASSERT_TRUE(actionsOf(box).contains(QAccessibleActionInterface::toggleAction()));
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Relic joins at the end, and the list is right as soon as the action returns.
    EXPECT_EQ(childNames(installs()), (QStringList{updateAll, QStringLiteral("Glow"), QStringLiteral("Grain"),
                                                   QStringLiteral("Relic")}));
    // The second toggle checks the way back: the row has to leave the list again, not just appear.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(childNames(installs()),
              (QStringList{updateAll, QStringLiteral("Glow"), QStringLiteral("Grain")}));
}

TEST_F(ManagerAccessibility, AProductRowsMenuOpensOnItsAction)
{
    QToolButton* menuButton =
        row(QStringLiteral("Glow"))->view()->findChild<QToolButton*>(QStringLiteral("menuButton"));
    // Stops when the row has no such button or the button has no menu, as both are dereferenced
    // below.
    ASSERT_TRUE(menuButton && menuButton->menu());
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(menuButton);
    EXPECT_EQ(nameOf(button), QStringLiteral("Actions for Glow"));
    EXPECT_EQ(button->role(), QAccessible::ButtonMenu);
    ASSERT_TRUE(actionsOf(button).contains(QAccessibleActionInterface::showMenuAction()));

    QStringList entries;
    QMenu* menu = menuButton->menu();
    // The row fills the menu as it opens; it is read and closed from inside its run.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
        // Separators have no text and hidden entries are not offered to the user, so neither is
        // collected.
        for (QAction* entry : menu->actions())
            if (entry->isVisible() && !entry->text().isEmpty())
                entries.append(entry->text());
        // Hiding at once would come before the menu is on screen. A timer of zero fires when the
        // event loop next runs, which closes the menu and lets its run end.
        QTimer::singleShot(0, menu, &QMenu::hide);
    });
    button->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    // The action may return before the menu opens, so the entries are waited for and not read
    // directly.
    EXPECT_TRUE(waitUntil([&] { return !entries.isEmpty(); })) << "the menu did not open";
    EXPECT_TRUE(entries.contains(QStringLiteral("Install Latest Version")))
        << entries.join(QStringLiteral(", ")).toStdString();
}

TEST_F(ManagerAccessibility, AHelpRowIsALinkThatOpensOnItsAction)
{
    auto entry = std::make_shared<VMHelpItem>();
    entry->setTitle(QStringLiteral("Installing"));
    entry->setHelpURL(QStringLiteral("https://support.tandrel.example/installing"));
    auto help = std::make_shared<VMHelpItemsCollection>();
    help->setHelpItems({entry});
    m_manager->setHelpItemsCollection(help);
    QList<QUrl> opened;
    // Collects the addresses in place of opening them. The handler refers to the local list, so it
    // has to be replaced before the test ends.
    platform::Workspace::setTestOpenHandler([&](const QUrl& url) { opened.append(url); });

    QAccessibleInterface* helpList = QAccessible::queryAccessibleInterface(m_manager->helpItemsTable());
    EXPECT_EQ(helpList->role(), QAccessible::List);
    EXPECT_EQ(childNames(helpList), QStringList{QStringLiteral("Installing")}) << "before the tab is shown";
    m_manager->selectMainTabViewAtIndex(2);
    // Waits until the row's view is on screen; the checks below then cover the element of a shown
    // row, where those above read the row before it had been shown.
    ASSERT_TRUE(waitUntil([&] { return m_manager->helpItems().first()->view()->isVisible(); }));
    QAccessibleInterface* link = helpList->child(0);
    EXPECT_EQ(nameOf(link), QStringLiteral("Installing"));
    // A help row takes the role of a link instead of a list item, yet stays a direct child of the
    // list, and it is pressed where product rows are toggled.
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->parent(), helpList);
    ASSERT_TRUE(actionsOf(link).contains(QAccessibleActionInterface::pressAction()));
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // An empty handler takes over, so a later request to open something neither reaches the local
    // list nor leaves the test program.
    platform::Workspace::setTestOpenHandler([](const QUrl&) {});
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://support.tandrel.example/installing"))});
}

TEST_F(ManagerAccessibility, TheWindowIsAWindowAndTheBadgeSaysItsNumber)
{
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(m_manager->window());
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(nameOf(window), QStringLiteral("Fernwick Manager"));
    // Glow has an update and Duo is partly installed.
    EXPECT_EQ(m_manager->installsCountImageView()->accessibleDescription(), QStringLiteral("2"));
    EXPECT_EQ(nameOf(QAccessible::queryAccessibleInterface(m_manager->installsCountImageView())),
              QStringLiteral("Installs needing attention: 2"));
    // Asks for the name on each call, so both checks read the badge as it is after the update
    // before them.
    const auto newsBadge = [&] {
        return nameOf(QAccessible::queryAccessibleInterface(m_manager->newsCountImageView()));
    };
    m_manager->setNewsItems({FWNewsItem::newsItemWithVMNewsItem(std::make_shared<VMNewsItem>())});
    // The test asks for the badge's update itself after changing the items, and does the same
    // again once they are gone.
    m_manager->updateNewsBadge();
    EXPECT_EQ(newsBadge(), QStringLiteral("News count: 1"));
    m_manager->setNewsItems({});
    m_manager->updateNewsBadge();
    // With no news the number is dropped from the name altogether, and not read out as zero.
    EXPECT_EQ(newsBadge(), QStringLiteral("News count"));
}

} // namespace
