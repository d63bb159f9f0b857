#pragma once

// What the product row tests share: a product of the stand-in machine, rows made and shown, alerts read
// and answered.
#include "items/FWSingleInstallItem.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/common/TestEnvironment.h"
#include "tests/items/AlertTestSupport.h"
#include "window/FWInstallManager.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

namespace fwtest {

inline const QString glowIdentifier = QStringLiteral("com.tandrel.glow");

// "Glow": versions 1.0 and then each of the given ones, the last one the latest.
inline ProductFields glowFields(QList<VersionFields> versions)
{
    ProductFields fields;
    fields.productID = QStringLiteral("glow");
    fields.title = QStringLiteral("Glow");
    fields.identifier = glowIdentifier;
    fields.versions = std::move(versions);
    return fields;
}

// A row with its view loaded, as the list shows it.
inline std::shared_ptr<FWSingleInstallItem> shownRow(const std::shared_ptr<VMSingleProductItem>& product)
{
    std::shared_ptr<FWSingleInstallItem> row = FWSingleInstallItem::installItemWithSingleProductItem(product);
    EXPECT_NE(row, nullptr);
    if (row) {
        // Its alerts go to the manager's window, as those of a row the manager lists.
        row->setInstallManager(FWInstallManager::sharedInstallManager());
        EXPECT_NE(row->view(), nullptr);
    }
    return row;
}

// The entry of the open row menu with the title, or none.
inline QAction* menuEntry(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Opens the row's menu as a click on its button does; the caller closes it.
inline QMenu* openRowMenu(FWSingleInstallItem& row)
{
    QMenu* menu = row.menuButton() ? row.menuButton()->menu() : nullptr;
    EXPECT_NE(menu, nullptr);
    if (menu)
        menu->popup(QPoint(0, 0));
    return menu;
}

inline void closeRowMenu(QMenu* menu)
{
    if (menu)
        menu->hide();
    pump(20);
}

// Picks the menu entry with the title, as the user does: the menu closes, then the entry runs.
inline void chooseMenuEntry(FWSingleInstallItem& row, const QString& title)
{
    QMenu* menu = openRowMenu(row);
    ASSERT_NE(menu, nullptr);
    QAction* entry = menuEntry(menu, title);
    ASSERT_NE(entry, nullptr) << title.toStdString();
    ASSERT_TRUE(entry->isEnabled()) << title.toStdString();
    menu->hide();
    entry->trigger();
    pump(20);
}

} // namespace fwtest
