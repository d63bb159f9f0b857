// The pull-down menus of the kinds of install rows that have one, opened as a click on the row's menu
// button opens them.
#include "items/FWUpdateAllInstalledInstallItem.h"
#include "tests/items/BundleTestSupport.h"
#include "tests/items/SingleInstallItemTestHelpers.h"

#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace fwtest;

// The menu of the row's pull-down button.
QMenu* menuOfRow(QWidget* view)
{
    if (!view)
        return nullptr;
    // Tool buttons are searched before push buttons, and the first button owning a menu wins, so a
    // view with several menus yields just one of them.
    for (QToolButton* button : view->findChildren<QToolButton*>())
        if (button->menu())
            return button->menu();
    for (QPushButton* button : view->findChildren<QPushButton*>())
        if (button->menu())
            return button->menu();
    return nullptr;
}

} // namespace

TEST(RowMenu, NoKindOfRowShowsABlankEntry)
{
    ItemsSandbox sandbox;
    const std::shared_ptr<FWSingleInstallItem> product =
        shownRow(makeProduct(glowFields({{.version = QStringLiteral("2.0")}})));
    const std::shared_ptr<FWBundleInstallItem> bundle =
        bundle::makeBundleRow(sandbox, {{.id = QStringLiteral("beam")}, {.id = QStringLiteral("ray")}});
    const std::shared_ptr<FWUpdateAllInstalledInstallItem> updateAll =
        FWUpdateAllInstalledInstallItem::installItem();
    // All three rows are checked together because the table below calls view() on each of them.
    ASSERT_TRUE(product && bundle && updateAll);

    struct Case
    {
        const char* name;
        QWidget* view;
        bool hasEntries; // the update-all row adds none of its own
    };
    const Case cases[] = {
        {"product", product->view(), true},
        {"bundle", bundle->view(), true},
        {"update all", updateAll->view(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMenu* menu = menuOfRow(c.view);
        ASSERT_NE(menu, nullptr);
        // The second round shows that closing and reopening leaves no blank or stale entry behind.
        for (int opening = 0; opening < 2; ++opening) {
            menu->popup(QPoint(0, 0));
            // popup() returns without waiting for the menu to close, as exec() would, so the
            // actions are read only once the menu is really on screen.
            ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
            QStringList shown;
            for (QAction* entry : menu->actions())
                if (entry->isVisible() && !entry->isSeparator())
                    shown.append(entry->text());
            // Hidden actions and separators were left out above, since both may rightly have no
            // text. What remains is what the user sees, and an empty string among it is a blank
            // line in the menu.
            EXPECT_FALSE(shown.contains(QString())) << shown.join(QLatin1Char('|')).toStdString();
            // For the update-all row this demands an empty list, not merely one without blanks.
            EXPECT_EQ(!shown.isEmpty(), c.hasEntries) << shown.join(QLatin1Char('|')).toStdString();
            closeRowMenu(menu);
        }
    }
}
