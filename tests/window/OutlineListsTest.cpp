// The outline lists: the manager's tabs, badge and list notifications over real rows, and the list itself
// over small fake rows: row heights, views made when a row first comes into sight and never deleted by the
// list, the rows' consent to selection and expansion, and the scroll bar that shows only while scrolling.
#include "catalogue/VMHelpItem.h"
#include "catalogue/VMHelpItemsCollection.h"
#include "catalogue/VMNewsItem.h"
#include "items/FWBundleInstallItem.h"
#include "items/FWSingleInstallItem.h"
#include "items/FWUpdateAllInstalledInstallItem.h"
#include "platform/NotificationCenter.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/items/AlertTestSupport.h"
#include "tests/window/ListedRows.h"
#include "tools/FWToolItem.h"
#include "window/FWHelpItem.h"
#include "window/FWInstallManager.h"
#include "window/FWNewsItem.h"
#include "window/FWOutlineView.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace fwtest;

// A row of the row protocol with a plain view of a fixed height (or none), made on the first call of view.
// Like the real rows, it owns its view and deletes it when it goes.
class FakeRow : public FWUINode
{
public:
    // With std::nullopt the row never has a view: view still counts the call but returns null.
    explicit FakeRow(std::optional<int> viewHeight = 40) : m_viewHeight(viewHeight) {}
    // The QPointer is null if the widget has already gone, for instance with a parent widget, so
    // the delete never runs twice on one view.
    ~FakeRow() override { delete m_view.data(); }

    void setInstallManager(FWRowHost*) override {}
    QWidget* view() override
    {
        ++viewCalls;
        // Only the first call can make the view. If the widget were deleted from outside, later
        // calls would return null instead of quietly making a new one, so a list that deletes
        // views cannot hide it.
        if (m_viewHeight && !m_view && viewCalls == 1) {
            m_view = new QWidget;
            m_view->resize(200, *m_viewHeight);
        }
        return m_view;
    }
    FWUINodeList childItems() override { return children; }
    bool shouldExpand() override { return mayExpand; }
    bool shouldCollapse() override { return mayCollapse; }
    bool shouldSelect() override { return maySelect; }

    // Looks at the view without counting a call, so checks can use it and leave viewCalls as the
    // list's own record.
    QWidget* madeView() const { return m_view; }

    int viewCalls = 0;
    FWUINodeList children;
    // The consent flags are read afresh on each question, and the defaults agree to everything. A
    // test sets just the one it wants refused.
    bool mayExpand = true;
    bool mayCollapse = true;
    bool maySelect = true;

private:
    std::optional<int> m_viewHeight;
    QPointer<QWidget> m_view;
};

using FakeRows = std::vector<std::shared_ptr<FakeRow>>;

// Each row is a separate object with its own view; the height, or the lack of a view, is the same
// for all of them.
FakeRows fakeRows(int count, std::optional<int> viewHeight = 40)
{
    FakeRows rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(std::make_shared<FakeRow>(viewHeight));
    return rows;
}

// Converts to the list's node type. The nodes share ownership with the given rows, so the views
// stay the same objects however often the list asks for its roots.
FWUINodeList nodes(const FakeRows& rows)
{
    return FWUINodeList(rows.begin(), rows.end());
}

// A list in a window of its own, 300 points wide and the given height.
class ShownList
{
public:
    // The window is declared before the list, so it already exists when it is passed as the
    // parent. It also deletes the list at the end, unless a test has deleted the list itself.
    explicit ShownList(int height) : list(new FWOutlineView(&window))
    {
        // There is no layout, so the list takes the window's size at this moment. The window must
        // be resized first.
        window.resize(300, height);
        list->setGeometry(window.rect());
    }
    void show()
    {
        window.show();
        EXPECT_TRUE(waitUntil([this] { return placed(); }));
    }
    // True once the list has laid out its rows and every row in sight shows its view over its cell (or,
    // without a view, has no height).
    bool placed() const
    {
        // A list with rows but no index at its top left corner has not been laid out yet. An empty
        // model passes as soon as the list is visible, since there is no row to wait for.
        if (!list->isVisible() || (list->model()->rowCount() > 0 && !list->indexAt(QPoint(0, 0)).isValid()))
            return false;
        const int bottom = list->viewport()->height();
        // Walks down from the topmost visible row. indexBelow follows the order on screen, so the
        // children of expanded rows are checked too.
        for (QModelIndex index = list->indexAt(QPoint(0, 0)); index.isValid();
             index = list->indexBelow(index)) {
            const QRect cell = list->visualRect(index);
            // A row that starts exactly at the bottom edge is already out of sight, while one that
            // is only cut off by it still needs its view.
            if (cell.top() >= bottom)
                break;
            // A row without a view has no height.
            const QWidget* view = list->madeViewOf(index);
            // The view's y is compared with the cell's top in viewport coordinates, so a view left
            // at its old place after a scroll or an expansion counts as not placed.
            if (!view ? cell.height() != 0 : !view->isVisible() || view->y() != cell.top())
                return false;
        }
        return true;
    }
    QModelIndex indexOf(const std::shared_ptr<FakeRow>& row) const
    {
        return list->outlineModel()->indexForItem(row.get());
    }
    QRect cellOf(const std::shared_ptr<FakeRow>& row) const { return list->visualRect(indexOf(row)); }
    // A cell cut by the edge of the viewport counts as in sight. With rows 40 high in a viewport
    // of 300, row 7 covers 280 to 319 and is included; row 8 starts at 320 and is not.
    bool inSight(const std::shared_ptr<FakeRow>& row) const
    {
        return cellOf(row).intersects(list->viewport()->rect());
    }

    QWidget window;
    QPointer<FWOutlineView> list;
};

// Goes by the calls of view and not by the widgets, so a row that was asked but has no view would
// be in the set as well.
QSet<int> madeRows(const FakeRows& rows)
{
    QSet<int> made;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->viewCalls > 0)
            made.insert(int(i));
    return made;
}

QSet<int> rowsInSight(const ShownList& shown, const FakeRows& rows)
{
    QSet<int> seen;
    for (size_t i = 0; i < rows.size(); ++i)
        if (shown.inSight(rows[i]))
            seen.insert(int(i));
    return seen;
}

// A QSet has no fixed order, so the numbers are sorted to keep failure messages readable.
std::string describe(const QSet<int>& set)
{
    QList<int> sorted = set.values();
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (int i : sorted)
        text += std::to_string(i) + " ";
    return text;
}

// Collects Qt's warnings while it lives.
class WarningRecorder
{
public:
    // Qt takes a plain function as its handler, so the lambda can capture nothing and finds the
    // recorder through s_current. Only one recorder may live at a time. While it does, messages of
    // other kinds are dropped and the previous handler gets none.
    WarningRecorder()
    {
        s_current = this;
        m_previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtWarningMsg && s_current)
                    s_current->warnings.append(text);
            });
    }
    ~WarningRecorder()
    {
        // The previous handler goes back first, so new messages no longer come to this recorder
        // when the pointer is cleared.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList warnings;

private:
    static inline WarningRecorder* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

TEST(OutlineList, TheRowHeightIsTheHeightOfTheRowsViewAndZeroWithoutOne)
{
    // The rows are declared before the list because the root source holds a reference to them.
    // Locals go in reverse order, so the list ends while the rows still exist.
    const FakeRows rows{std::make_shared<FakeRow>(37), std::make_shared<FakeRow>(std::nullopt),
                        std::make_shared<FakeRow>(52)};
    ShownList shown(300);
    shown.list->setRootSource([&] { return nodes(rows); });
    shown.show();

    // The expected tops are the running sum of the heights: 0, 37 and again 37, because the row
    // without a view takes no space.
    const int heights[] = {37, 0, 52};
    int top = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown.list->rowHeightOfIndex(shown.indexOf(rows[i])), heights[i]);
        EXPECT_EQ(shown.cellOf(rows[i]).height(), heights[i]);
        EXPECT_EQ(shown.cellOf(rows[i]).top(), top);
        top += heights[i];
    }
    // Each view lies over its cell.
    EXPECT_EQ(rows[2]->madeView()->geometry().top(), shown.cellOf(rows[2]).top());
    EXPECT_EQ(rows[2]->madeView()->height(), 52);
    EXPECT_TRUE(shown.list->isShowingViewOf(rows[0].get()));

    // A view that grows gives its row the new height, and the rows below move down.
    rows[0]->madeView()->resize(200, 60);
    // The cell and the views below may follow the resize later, so both are waited for. Row 2
    // moves from 37 to 60, since the row between them still adds 0.
    EXPECT_TRUE(waitUntil([&] { return shown.cellOf(rows[0]).height() == 60; }));
    EXPECT_TRUE(waitUntil([&] { return rows[2]->madeView()->geometry().top() == 60; }));
    EXPECT_EQ(shown.cellOf(rows[2]).top(), 60);
}

// Rows shorter and taller than the list's first guess for a row it has not seen.
TEST(OutlineList, ARowsViewIsMadeOnlyWhenTheRowComesIntoSight)
{
    for (const int height : {40, 120}) {
        SCOPED_TRACE(height);
        WarningRecorder warnings;
        const FakeRows rows = fakeRows(200, height);
        ShownList shown(300);
        shown.list->setRootSource([&] { return nodes(rows); });
        // Reloads before the window is shown, so the list knows its 200 rows but has no reason yet
        // to ask for a view.
        shown.list->reloadData();
        EXPECT_TRUE(madeRows(rows).isEmpty()) << "a list out of sight makes no views";

        shown.show();
        // In a viewport of 300 these are rows 0 to 7 at a height of 40, and rows 0 to 2 at a
        // height of 120.
        const QSet<int> first = rowsInSight(shown, rows);
        ASSERT_FALSE(first.isEmpty());
        // Comparing whole sets catches both mistakes: a row in sight that was not asked, and a row
        // asked too early.
        EXPECT_EQ(madeRows(rows), first) << describe(madeRows(rows)) << "/ " << describe(first);
        for (int i : first)
            EXPECT_TRUE(shown.list->isShowingViewOf(rows[size_t(i)].get())) << i;

        // Scrolling to the end makes the views of the last rows only; those scrolled away are hidden.
        shown.list->verticalScrollBar()->setValue(shown.list->verticalScrollBar()->maximum());
        ASSERT_TRUE(waitUntil([&] { return shown.placed(); }));
        const QSet<int> last = rowsInSight(shown, rows);
        // The scroll bar's maximum was taken while most rows had no view and so no known height.
        // The last row must still be in sight once the real heights have replaced the guesses.
        ASSERT_TRUE(last.contains(199));
        // The union holds only the two ends of the list, so the jump may not ask any row that it
        // passes over.
        EXPECT_EQ(madeRows(rows), first + last) << describe(madeRows(rows));
        for (int i : first) {
            ASSERT_NE(rows[size_t(i)]->madeView(), nullptr) << i;
            EXPECT_FALSE(rows[size_t(i)]->madeView()->isVisible()) << i;
        }

        // Back at the top the same views show again; no row is asked twice.
        shown.list->verticalScrollBar()->setValue(0);
        ASSERT_TRUE(waitUntil([&] { return shown.placed(); }));
        for (int i : first)
            EXPECT_TRUE(shown.list->isShowingViewOf(rows[size_t(i)].get())) << i;
        // Rows that never came into sight have 0 calls, the others exactly 1, even those shown
        // twice.
        for (const std::shared_ptr<FakeRow>& row : rows)
            EXPECT_LE(row->viewCalls, 1);
        EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(OutlineList, TheListNeverDeletesARowsView)
{
    FakeRows rows = fakeRows(30);
    // Both vectors share the same rows. The list shows what is in source, while rows keeps all 30
    // alive, so a row can leave the list without being destroyed.
    FakeRows source = rows;
    ShownList shown(300);
    shown.list->setRootSource([&] { return nodes(source); });
    shown.show();
    // Down the list and back: the first rows' views are hidden, some lower ones are in sight.
    shown.list->verticalScrollBar()->setValue(400);
    ASSERT_TRUE(waitUntil([&] { return shown.placed(); }));
    // QPointers turn null when their widget is deleted, which is how a deletion is noticed. Rows
    // that were not yet asked have a null entry from the start.
    QList<QPointer<QWidget>> views;
    for (const std::shared_ptr<FakeRow>& row : rows)
        views.append(row->madeView());
    ASSERT_NE(views[0], nullptr);
    ASSERT_FALSE(views[0]->isVisible());
    ASSERT_NE(views[12], nullptr);
    ASSERT_TRUE(views[12]->isVisible());
    // Works on the views noted above, so the steps in between may not bring a further one of the
    // 30 rows into sight: its entry would still be null and would look like a deleted view.
    auto expectMadeViewsAlive = [&] {
        for (int i = 0; i < 30; ++i)
            if (rows[size_t(i)] && rows[size_t(i)]->viewCalls > 0) {
                EXPECT_FALSE(views[i].isNull()) << i;
            }
    };

    // A reload keeps every view, and asks no row again.
    shown.list->reloadData();
    ASSERT_TRUE(waitUntil([&] { return shown.placed(); }));
    expectMadeViewsAlive();
    for (int i = 0; i < 30; ++i)
        EXPECT_LE(rows[size_t(i)]->viewCalls, 1) << i;

    // A refresh that drops rows: their views are hidden, not deleted, while the rows live.
    source = FakeRows(rows.begin(), rows.begin() + 5);
    for (const std::shared_ptr<FakeRow>& extra : fakeRows(3))
        source.push_back(extra);
    shown.list->reloadData();
    ASSERT_TRUE(waitUntil([&] { return shown.placed(); }));
    expectMadeViewsAlive();
    // Rows that never made a view have a null entry here and are passed over.
    for (int i = 5; i < 30; ++i)
        if (views[i]) {
            EXPECT_FALSE(views[i]->isVisible()) << i;
        }

    // A row that goes deletes its own view; the list goes on without it.
    QPointer<QWidget> dropped = rows[12]->madeView();
    ASSERT_NE(dropped, nullptr);
    // Row 12 has already left source, so this is the last reference the test holds. The null
    // pointer after it also shows that the list does not keep a dropped row alive.
    rows[12].reset();
    EXPECT_TRUE(dropped.isNull());
    // The reload and the scroll make the list lay out again after the row has been destroyed, so a
    // leftover pointer to it or to its view would be used here.
    shown.list->reloadData();
    shown.list->verticalScrollBar()->setValue(shown.list->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return shown.placed(); }));

    // Nor does the list's own end delete a view: rows in sight, scrolled away or dropped keep theirs.
    QList<QPointer<QWidget>> remaining;
    for (const std::shared_ptr<FakeRow>& row : rows)
        if (row && row->madeView())
            remaining.append(row->madeView());
    // Adds the three new rows, which are not in rows. Rows 0 to 4 are in both vectors and their
    // views are entered twice, which does no harm to the null checks.
    for (const std::shared_ptr<FakeRow>& row : source)
        if (row->madeView())
            remaining.append(row->madeView());
    ASSERT_GT(remaining.size(), 8);
    // Qt deletes child widgets with their parent, so a view that still belonged to the list now
    // would go with it. The QPointer in shown becomes null, and the window no longer has this
    // child to delete.
    delete shown.list.data();
    for (const QPointer<QWidget>& view : std::as_const(remaining))
        EXPECT_FALSE(view.isNull());
    // Both vectors must be emptied, because rows 0 to 4 are shared and live until the second one
    // lets go.
    rows.clear();
    source.clear();
    for (const QPointer<QWidget>& view : std::as_const(remaining))
        EXPECT_TRUE(view.isNull()) << "each row deleted its view when it went";
}

TEST(OutlineList, ClicksAndKeysSelectExpandAndCollapseOnlyWithTheRowsConsent)
{
    // Each row refuses exactly one thing: opens may not collapse, staysShut may not expand, and
    // unselectable may not be selected. The first two have a child, so that there is something to
    // open or close.
    auto opens = std::make_shared<FakeRow>();
    opens->children = {std::make_shared<FakeRow>()};
    opens->mayCollapse = false;
    auto staysShut = std::make_shared<FakeRow>();
    staysShut->children = {std::make_shared<FakeRow>()};
    staysShut->mayExpand = false;
    auto unselectable = std::make_shared<FakeRow>();
    unselectable->maySelect = false;
    const FakeRows rows{opens, staysShut, unselectable};
    ShownList shown(300);
    shown.list->setRootSource([&] { return nodes(rows); });
    shown.show();
    FWOutlineView* list = shown.list;

    // The click goes to the row's own view, not to the viewport, so it also shows that a view
    // lying over its cell does not keep the click from the list.
    auto clickView = [&](const std::shared_ptr<FakeRow>& row) {
        ASSERT_NE(row->madeView(), nullptr);
        QTest::mouseClick(row->madeView(), Qt::LeftButton, {}, QPoint(50, 20));
    };
    // The cell starts to the right of the indentation, where the disclosure triangle is drawn.
    // Half an indentation to its left hits the middle of it: with an indentation of 20, 10 points
    // before the cell.
    auto clickDisclosure = [&](const std::shared_ptr<FakeRow>& row) {
        const QRect cell = shown.cellOf(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() - list->indentation() / 2, cell.center().y()));
    };

    // Comes before any other click, so a refused selection must leave no row selected at all.
    clickView(unselectable);
    EXPECT_EQ(list->selectedItem(), nullptr);
    clickView(opens);
    EXPECT_EQ(list->selectedItem().get(), opens.get());

    // The keys act on the current row, so the click on opens has to come first.
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_TRUE(list->isItemExpanded(opens.get()));
    // The rows below move down once the animation has ended.
    ASSERT_TRUE(waitUntil([&] { return staysShut->madeView()->y() == shown.cellOf(staysShut).top(); }));
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_TRUE(list->isItemExpanded(opens.get())) << "the row refuses to collapse";
    clickDisclosure(opens);
    EXPECT_TRUE(list->isItemExpanded(opens.get()));
    // The row is also asked when the collapse comes from code and not from a click or key; false
    // reports the refusal.
    EXPECT_FALSE(list->collapseItem(opens.get()));
    // The next click is aimed at the cell of staysShut, which has moved down by the opened child,
    // so the layout must have settled.
    ASSERT_TRUE(waitUntil([&] { return shown.placed(); }));

    clickDisclosure(staysShut);
    EXPECT_FALSE(list->isItemExpanded(staysShut.get()));
    clickView(staysShut);
    ASSERT_EQ(list->selectedItem().get(), staysShut.get());
    // Right and Plus are both keys that open a row in Qt's tree view, so each has to respect the
    // refusal.
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Plus);
    EXPECT_FALSE(list->isItemExpanded(staysShut.get()));
    EXPECT_FALSE(list->expandItem(staysShut.get()));

    // The next row down is the unselectable one. The check asks only that the selection does not
    // land there, not where it goes instead.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_NE(list->selectedItem().get(), unselectable.get());
    EXPECT_FALSE(list->selectItem(unselectable.get()));
    EXPECT_NE(list->selectedItem().get(), unselectable.get());
}

TEST(OutlineList, TheScrollBarShowsWhileTheListScrollsAndHidesAfterItsDelay)
{
    // 50 rows of 40 make 2000 pixels against a window of 300, so the scroll values used below are
    // well inside the range.
    const FakeRows rows = fakeRows(50);
    ShownList shown(300);
    shown.list->setRootSource([&] { return nodes(rows); });
    shown.show();
    // This bar is a separate widget from verticalScrollBar, which holds the scroll position; the
    // loop below checks that it takes over the same value.
    QScrollBar* bar = shown.list->overlayScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());

    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> hiddenAt;
    QObject watcher;
    class HideFilter : public QObject
    {
    public:
        std::function<void()> onHide;
        // Only watches: returning false lets the bar handle its events as usual.
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Hide && onHide)
                onHide();
            return false;
        }
    } filter;
    // The time is taken in the hide event itself, because polling for the bar's state would add
    // its own delay to the measured time.
    filter.onHide = [&] { hiddenAt = clock.elapsed(); };
    bar->installEventFilter(&filter);

    qint64 lastScroll = 0;
    for (const int value : {120, 360}) {
        shown.list->verticalScrollBar()->setValue(value);
        // Read after the scroll has been handled, so the time measured from here can only be
        // slightly shorter than the bar's own, never longer on that account.
        lastScroll = clock.elapsed();
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->value(), value);
        // Within its delay the bar stays: the next scroll finds it shown.
        expectNothingFor(FWOutlineView::OverlayScrollBarShowMs / 3);
    }
    ASSERT_TRUE(waitUntil([&] { return hiddenAt.has_value(); }, 10000));
    EXPECT_FALSE(bar->isVisible());
    // Not before its delay after the last scroll (a coarse timer may fire up to 5 % early).
    EXPECT_GE(*hiddenAt - lastScroll, FWOutlineView::OverlayScrollBarShowMs * 95 / 100);
    bar->removeEventFilter(&filter);
}

TEST(OutlineList, AListWithoutRowsAnswersNoneForEveryIndex)
{
    // No root source is set, so the list has nothing to ask, and index 0 is as much out of range
    // as -1 and 1.
    FWOutlineView list;
    EXPECT_EQ(list.numberOfRootChildren(), 0);
    for (const int i : {-1, 0, 1})
        EXPECT_EQ(list.rootChild(i), nullptr) << i;
}

// The manager's lists over real rows.

using fwtest::listedRows;

const QString updateAll = QStringLiteral("Update All Installed Products");

std::shared_ptr<VMNewsItem> newsEntry(const QString& headline)
{
    auto entry = std::make_shared<VMNewsItem>();
    entry->setHeadlineText(headline);
    return entry;
}

// The manager is one shared object that outlives each test, so whatever a test changes in it has
// to be put back before the next one starts.
class ManagerLists : public ::testing::Test
{
protected:
    // The products are installed before a test sets its catalogue, so the rows made from that
    // catalogue already find them.
    void SetUp() override
    {
        // "Glow" 1.0 and "Relic" 1.0 are installed and both have a 2.0; "Grain" is not installed. Relic is
        // discontinued; the bundle "Duo" holds Glow and Grain.
        ItemsSandbox::installWrapper(QStringLiteral("Glow"), QStringLiteral("com.tandrel.glow"),
                                     QStringLiteral("1.0"));
        ItemsSandbox::installWrapper(QStringLiteral("Relic"), QStringLiteral("com.tandrel.relic"),
                                     QStringLiteral("1.0"));
        m_manager->selectInstallsTabViewAtIndex(0);
    }
    void TearDown() override
    {
        closeAlerts();
        m_manager->setProductsCollection(nullptr);
        m_manager->setNewsItems({});
        m_manager->setHelpItemsCollection(nullptr);
        FWInstallManager::setShowDiscontinuedProducts(false);
        m_manager->selectInstallsTabViewAtIndex(0);
        pump(20);
    }

    // The lower-case title is the product's ID and the end of its identifier. "Glow" gives glow
    // and com.tandrel.glow, which match the bundle's contents and the installed copy, so changing
    // one of these spellings breaks the link.
    static std::shared_ptr<VMSingleProductItem> product(const QString& title, bool discontinued = false)
    {
        const QString id = title.toLower();
        return makeProduct(
            {.productID = id,
             .title = title,
             .identifier = QStringLiteral("com.tandrel.") + id,
             .discontinued = discontinued,
             .versions = {{.version = QStringLiteral("1.0")}, {.version = QStringLiteral("2.0")}}});
    }
    // Each call makes new catalogue entries, so a second call stands for a refresh with the same
    // contents. Relic comes last, which is where the list shows it once discontinued products are
    // allowed.
    void setCatalogue(bool withBundle = true)
    {
        VMProductItemList entries{product(QStringLiteral("Glow"))};
        if (withBundle)
            entries.push_back(makeBundle(QStringLiteral("duo"), QStringLiteral("Duo"),
                                         {QStringLiteral("glow"), QStringLiteral("grain")}));
        entries.push_back(product(QStringLiteral("Grain")));
        entries.push_back(product(QStringLiteral("Relic"), true));
        m_manager->setProductsCollection(makeCollection(entries));
    }
    // Searches all product rows, not only those listed, so it finds the hidden Relic too. It gives
    // null for a title that is not in the catalogue.
    std::shared_ptr<FWSingleInstallItem> productRow(const QString& title) const
    {
        for (const std::shared_ptr<FWSingleInstallItem>& row : m_manager->singleProductInstallItems())
            if (row->title() == title)
                return row;
        return nullptr;
    }
    // The badge is a picture, so its number is read from the accessible description, which is
    // empty when there is nothing to count.
    QString installsBadge() const { return m_manager->installsCountImageView()->accessibleDescription(); }

    ItemsSandbox m_sandbox;
    FWInstallManager* m_manager = FWInstallManager::sharedInstallManager();
};

TEST_F(ManagerLists, EachInstallsSubTabShowsTheUpdateAllRowThenItsOwnRows)
{
    setCatalogue();
    struct Step
    {
        int subTab;
        QStringList listed;
    };
    // Sub-tabs 0 and 1 are each visited twice, coming from different sub-tabs, so rows left over
    // from the one before would show up. Relic is missing from sub-tab 1 because it is
    // discontinued.
    const Step steps[] = {
        {0, {updateAll, QStringLiteral("Duo")}},
        {1, {updateAll, QStringLiteral("Glow"), QStringLiteral("Grain")}},
        {0, {updateAll, QStringLiteral("Duo")}},
        {2, {updateAll}},
        {1, {updateAll, QStringLiteral("Glow"), QStringLiteral("Grain")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.subTab);
        m_manager->selectInstallsTabViewAtIndex(step.subTab);
        EXPECT_EQ(listedRows(m_manager->installItemsTable()), step.listed);
        if (step.subTab < 2) {
            EXPECT_EQ(m_manager->installsSegmentedControl()->selectedSegment(), step.subTab);
        }
    }
    // A new catalogue keeps the sub-tab that is selected.
    setCatalogue();
    // The last step left sub-tab 1 selected, so its rows are expected and not those of sub-tab 0.
    EXPECT_EQ(listedRows(m_manager->installItemsTable()),
              (QStringList{updateAll, QStringLiteral("Glow"), QStringLiteral("Grain")}));
}

TEST_F(ManagerLists, TheInstallsBadgeCountsHiddenRowsAndClearsWhenNoRowIsLeftToCount)
{
    setCatalogue(false);
    m_manager->selectInstallsTabViewAtIndex(1);
    ASSERT_EQ(listedRows(m_manager->installItemsTable()),
              (QStringList{updateAll, QStringLiteral("Glow"), QStringLiteral("Grain")}));
    // Glow and the hidden Relic have an update.
    EXPECT_EQ(installsBadge(), QStringLiteral("2"));

    struct Step
    {
        QString row;
        FWInstallStatus status;
        QString badge;
    };
    // The steps build on each other. Glow takes the count from 2 to 1, back to 2 and to 1 again;
    // Relic then brings it to none. Grain counts as 1 while it is downloading and installing, and
    // no longer once it is installed.
    const Step steps[] = {
        {QStringLiteral("Glow"), FWInstallStatusLatestInstalled, QStringLiteral("1")},
        {QStringLiteral("Glow"), FWInstallStatusUpdateAvailable, QStringLiteral("2")},
        {QStringLiteral("Glow"), FWInstallStatusLatestInstalled, QStringLiteral("1")},
        {QStringLiteral("Relic"), FWInstallStatusLatestInstalled, QString()},
        {QStringLiteral("Grain"), FWInstallStatusDownloading, QStringLiteral("1")},
        {QStringLiteral("Grain"), FWInstallStatusInstalling, QStringLiteral("1")},
        {QStringLiteral("Grain"), FWInstallStatusLatestInstalled, QString()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.row.toStdString() + " " + FWInstallStatusName(step.status));
        productRow(step.row)->setInstallStatus(step.status);
        // Read straight after the status change without waiting, so the badge has to be updated
        // within that call.
        EXPECT_EQ(installsBadge(), step.badge);
        EXPECT_EQ(m_manager->installsCountImageView()->pixmap().isNull(), step.badge.isEmpty());
    }
}

TEST_F(ManagerLists, ExpandNewsItemTogglesTheNamedNewsRow)
{
    const std::shared_ptr<FWNewsItem> first =
        FWNewsItem::newsItemWithVMNewsItem(newsEntry(QStringLiteral("One")));
    const std::shared_ptr<FWNewsItem> second =
        FWNewsItem::newsItemWithVMNewsItem(newsEntry(QStringLiteral("Two")));
    // A genuine news row that is never given to the manager, so only its absence from the list can
    // make the toggle fail.
    const std::shared_ptr<FWNewsItem> stranger =
        FWNewsItem::newsItemWithVMNewsItem(newsEntry(QStringLiteral("Not listed")));
    m_manager->setNewsItems({first, second});
    FWOutlineView* list = m_manager->newsItemsTable();

    struct Step
    {
        const char* name;
        std::any object;
        bool firstExpanded, secondExpanded;
    };
    // The expected values follow from the step before: applying the items opens the first row, and
    // each post flips just the row it names. Opening the second leaves the first open, and the
    // last two kinds of object change nothing.
    const Step steps[] = {
        {"as applied", {}, true, false},
        {"second", second, true, true},
        {"second again", second, true, false},
        {"first", first, false, false},
        {"a row the list does not show", stranger, false, false},
        {"no row", std::any(), false, false},
        {"first again", first, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The first step posts nothing and only checks the state that setNewsItems leaves behind.
        if (std::string(step.name) != "as applied")
            platform::NotificationCenter::defaultCenter().post(QStringLiteral("expandFWNewsItem"),
                                                               step.object);
        EXPECT_EQ(list->isItemExpanded(first.get()), step.firstExpanded);
        EXPECT_EQ(list->isItemExpanded(second.get()), step.secondExpanded);
    }
    EXPECT_FALSE(list->isItemExpanded(stranger.get()));
}

TEST_F(ManagerLists, ExpandUpdateItemTogglesAnInstallRowThatTheListShows)
{
    setCatalogue();
    FWOutlineView* list = m_manager->installItemsTable();
    const std::shared_ptr<FWBundleInstallItem> duo = m_manager->bundleProductInstallItems().first();
    const std::shared_ptr<FWSingleInstallItem> glow = productRow(QStringLiteral("Glow"));
    const std::shared_ptr<FWSingleInstallItem> relic = productRow(QStringLiteral("Relic"));
    auto post = [](const std::any& object) {
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("expandFWUpdateItem"), object);
    };

    post(duo);
    EXPECT_TRUE(list->isItemExpanded(duo.get()));
    // std::any remembers the exact type it was given, so a pointer to the bundle class and one to
    // its base are different contents. Both must be understood: the first post opened the row,
    // this one closes it.
    post(std::shared_ptr<FWInstallItem>(duo));
    EXPECT_FALSE(list->isItemExpanded(duo.get()));
    // Sub-tab 0 does not show the product rows: the toggle is ignored.
    post(glow);
    // Glow's row is listed from here on, so a toggle that had been kept for later would show now.
    m_manager->selectInstallsTabViewAtIndex(1);
    EXPECT_FALSE(list->isItemExpanded(glow.get()));

    post(std::shared_ptr<FWInstallItem>(glow));
    EXPECT_TRUE(list->isItemExpanded(glow.get()));
    post(relic); // hidden: discontinued
    post(std::any());
    EXPECT_FALSE(list->isItemExpanded(relic.get()));
    EXPECT_TRUE(list->isItemExpanded(glow.get()));
}

TEST_F(ManagerLists, ReloadUpdateItemReloadsTheInstallsListAndKeepsExpandedRowsExpanded)
{
    setCatalogue();
    m_manager->selectInstallsTabViewAtIndex(1);
    FWOutlineView* list = m_manager->installItemsTable();
    const std::shared_ptr<FWSingleInstallItem> grain = productRow(QStringLiteral("Grain"));
    ASSERT_TRUE(list->expandItem(grain.get()));
    ASSERT_EQ(listedRows(list), (QStringList{updateAll, QStringLiteral("Glow"), QStringLiteral("Grain")}));

    // The flag alone changes nothing on screen until the list is reloaded.
    FWInstallManager::setShowDiscontinuedProducts(true);
    // The three are the update-all row, Glow and Grain.
    EXPECT_EQ(list->numberOfRootChildren(), 3);
    // The object is a plain string and not a row, so the reload may not depend on being told which
    // row to reload.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("reloadFWUpdateItem"),
                                                       QStringLiteral("anything"));
    EXPECT_EQ(listedRows(list), (QStringList{updateAll, QStringLiteral("Glow"), QStringLiteral("Grain"),
                                             QStringLiteral("Relic")}));
    // Grain was opened before the reload and stays open, while Glow stays closed, so the state is
    // kept row by row.
    EXPECT_TRUE(list->isItemExpanded(grain.get()));
    EXPECT_FALSE(list->isItemExpanded(productRow(QStringLiteral("Glow")).get()));
}

TEST_F(ManagerLists, RootChildrenOutsideTheListGiveNone)
{
    setCatalogue();
    m_manager->setNewsItems({FWNewsItem::newsItemWithVMNewsItem(newsEntry(QStringLiteral("One")))});
    auto helpEntry = std::make_shared<VMHelpItem>();
    helpEntry->setTitle(QStringLiteral("Installing"));
    auto help = std::make_shared<VMHelpItemsCollection>();
    help->setHelpItems({helpEntry, helpEntry});
    m_manager->setHelpItemsCollection(help);
    struct Case
    {
        const char* name;
        FWOutlineView* list;
        // Holds the rows as the manager gives them, in order, as the measure for what the list
        // returns.
        QList<std::shared_ptr<FWUINode>> rows;
    };
    // The four lists have different element types; copying them to the common base lets one loop
    // check them all.
    auto asNodes = [](const auto& rows) {
        return QList<std::shared_ptr<FWUINode>>(rows.begin(), rows.end());
    };
    const Case cases[] = {
        {"installs", m_manager->installItemsTable(), asNodes(m_manager->installItems())},
        {"news", m_manager->newsItemsTable(), asNodes(m_manager->newsItems())},
        {"help", m_manager->helpItemsTable(), asNodes(m_manager->helpItems())},
        {"tools", m_manager->toolItemsTable(), asNodes(m_manager->toolItems())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.list, nullptr);
        const int count = int(c.rows.size());
        ASSERT_EQ(c.list->numberOfRootChildren(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(c.list->rootChild(i), c.rows[i]) << i;
        // The index equal to the count is the first one past the end. With the update-all row and
        // Duo in the installs list the count is 2, so -1, 2 and 3 must all give null.
        for (const int i : {-1, count, count + 1})
            EXPECT_EQ(c.list->rootChild(i), nullptr) << i;
    }
}

TEST_F(ManagerLists, ARefreshKeepsTheViewsOfTheRowsThatStay)
{
    // Read a minute ago: showing the window refreshes nothing.
    m_manager->setLastUpdateDate(QDateTime::currentDateTimeUtc().addSecs(-60));
    setCatalogue();
    m_manager->setAttachedToStatusItem(false);
    m_manager->show();
    const std::shared_ptr<FWUpdateAllInstalledInstallItem> updateAllRow =
        FWUpdateAllInstalledInstallItem::installItem();
    FWOutlineView* list = m_manager->installItemsTable();
    ASSERT_TRUE(waitUntil([&] { return list->isShowingViewOf(updateAllRow.get()); }));
    QPointer<QWidget> view = updateAllRow->view();
    // Only a QPointer is kept, because a shared pointer here would hold the old row alive and the
    // wait below for its end could never succeed.
    QPointer<FWBundleInstallItem> oldBundle = m_manager->bundleProductInstallItems().first().get();
    ASSERT_TRUE(list->isShowingViewOf(oldBundle.data()));

    setCatalogue();
    // The old row may go and the new layout may come some time after the refresh, so both are
    // waited for together.
    EXPECT_TRUE(waitUntil([&] { return oldBundle.isNull() && list->isShowingViewOf(updateAllRow.get()); }));
    EXPECT_FALSE(view.isNull());
    // It must be the very same widget, not a new one that looks alike.
    EXPECT_EQ(updateAllRow->view(), view.data());
    EXPECT_TRUE(list->isShowingViewOf(updateAllRow.get()));
    EXPECT_TRUE(oldBundle.isNull()) << "the old row went, and took its view";
    EXPECT_TRUE(waitUntil(
        [&] { return list->isShowingViewOf(m_manager->bundleProductInstallItems().first().get()); }));
    // The window and the update date are not reset by TearDown, so they are put back here for the
    // tests that use the same manager later.
    m_manager->hide();
    m_manager->setLastUpdateDate(QDateTime());
}

} // namespace
