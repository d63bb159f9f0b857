#pragma once

// What the product row tests share: a product of the stand-in machine, rows made and shown, alerts read
// and answered.
#include "items/FWSingleInstallItem.h"
#include "tests/common/TestEnvironment.h"
#include "tests/items/ItemsTestSupport.h"
#include "widgets/Alert.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

namespace fwtest {

inline const QString glowIdentifier = QStringLiteral("com.tandrel.glow");

// "Glow": versions 1.0 and then each of the given ones, the last one the latest.
inline ProductSpec glowSpec(QList<VersionSpec> versions)
{
    ProductSpec spec;
    spec.productID = QStringLiteral("glow");
    spec.title = QStringLiteral("Glow");
    spec.identifier = glowIdentifier;
    spec.versions = std::move(versions);
    return spec;
}

// A row with its view loaded, as the list shows it.
inline std::shared_ptr<FWSingleInstallItem> shownRow(const std::shared_ptr<VMSingleProductItem>& product)
{
    std::shared_ptr<FWSingleInstallItem> row = FWSingleInstallItem::installItemWithSingleProductItem(product);
    EXPECT_NE(row, nullptr);
    if (row) {
        EXPECT_NE(row->view(), nullptr);
    }
    return row;
}

inline QStringList alertMessages()
{
    QStringList messages;
    for (platform::Alert* alert : platform::Alert::visibleAlerts())
        messages.append(alert->messageText());
    return messages;
}

inline platform::Alert* alertWithMessage(const QString& message)
{
    for (platform::Alert* alert : platform::Alert::visibleAlerts())
        if (alert->messageText() == message)
            return alert;
    return nullptr;
}

inline bool waitForAlert(const QString& message, int timeoutMs = 20000)
{
    return waitUntil([&] { return alertWithMessage(message) != nullptr; }, timeoutMs);
}

// Presses the button of the title on the alert and lets it go.
inline void answerAlert(platform::Alert* alert, const QString& buttonTitle)
{
    ASSERT_NE(alert, nullptr);
    const int index = int(alert->buttonTitles().indexOf(buttonTitle));
    ASSERT_GE(index, 0) << buttonTitle.toStdString();
    alert->pressButton(index);
    pump(20);
}

// Ends every alert still on screen, so that tests stay independent of each other.
inline void closeAlerts()
{
    for (int round = 0; round < 10 && !platform::Alert::visibleAlerts().isEmpty(); ++round) {
        for (platform::Alert* alert : platform::Alert::visibleAlerts()) {
            const QStringList titles = alert->buttonTitles();
            const int cancel = int(titles.indexOf(QStringLiteral("Cancel")));
            alert->pressButton(cancel >= 0 ? cancel : 0);
        }
        pump(20);
    }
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
