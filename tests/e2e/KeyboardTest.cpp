// The manager window in a real X window under the window manager, driven by keys that the X server itself
// delivers (XTest, through xdotool): Tab reaches a row's button, Ctrl+R refreshes the catalogue, Escape
// closes a panel.
#include "demo/sandbox/DemoSandbox.h"
#include "tests/common/TestEnvironment.h"
#include "tests/e2e/ManagerProcess.h"
#include "tools/FWToolSearchAndDelete.h"
#include "widgets/Appearance.h"
#include "widgets/SegmentedControl.h"
#include "window/FWInstallManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

using fwtest::waitUntil;

constexpr int kCatalogueWaitMs = 30000;

// One key (or combination, in xdotool's names) pressed and released on the X server, for the window that
// has the input focus.
void pressKey(const QString& keys)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    ASSERT_TRUE(tool.waitForFinished(10000)) << "xdotool did not end";
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
}

// The window has the X input focus, as the window manager gives it, and Qt knows it.
bool becomesActive(QWidget* window)
{
    window->activateWindow();
    return waitUntil(
        [window] {
            return fwtest::activeWindow() == window->winId() && QApplication::activeWindow() == window;
        },
        10000);
}

QString focusName(FWInstallManager* manager)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("(none)");
    if (manager->installItemsTable()->indexOfRowControl(focus).isValid())
        return QStringLiteral("row/") + focus->objectName();
    if (auto* button = qobject_cast<QAbstractButton*>(focus); button && focus->objectName().isEmpty())
        return button->text();
    return focus->objectName();
}

int catalogueRequests(const fwdemo::DemoSandbox& sandbox)
{
    return int(sandbox.requestedPaths().count(QUrl(sandbox.facts().catalogueURL).path()));
}

} // namespace

TEST(KeyboardEndToEnd, TabReachesARowsButtonCtrlRRefreshesAndEscapeClosesAPanel)
{
    QString error;
    const std::unique_ptr<fwdemo::DemoSandbox> sandbox =
        fwdemo::DemoSandbox::create(fwtest::scratchDir(QStringLiteral("demo")), &error);
    ASSERT_TRUE(sandbox) << error.toStdString();
    const QMap<QString, QString> variables = sandbox->variables();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        qputenv(it.key().toUtf8().constData(), it.value().toUtf8());

    widgets::Appearance::applyDarkApplicationStyle(*qApp);
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    manager->setAttachedToStatusItem(false);
    manager->show(); // the first showing reads the catalogue
    QWidget* window = manager->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(waitUntil(
        [&] {
            return manager->bundleProductInstallItems().size() == sandbox->facts().bundles.size() &&
                   manager->currentProgressView() == nullptr;
        },
        kCatalogueWaitMs));
    manager->selectInstallsTabViewAtIndex(1); // the products, each with its download button
    ASSERT_TRUE(becomesActive(window));

    // Tab: through the header and the selectors to the list, and on into the rows to a download button.
    QStringList visited;
    for (int i = 0; i < 40 && !visited.contains(QStringLiteral("row/downloadButton")); ++i) {
        const QWidget* before = QApplication::focusWidget();
        pressKey(QStringLiteral("Tab"));
        waitUntil([&] { return QApplication::focusWidget() != before; }, 2000);
        visited.append(focusName(manager));
    }
    const QString path = visited.join(QLatin1Char(' '));
    EXPECT_TRUE(visited.contains(QStringLiteral("row/downloadButton"))) << path.toStdString();
    for (const QString& stop : {QStringLiteral("quitButton"), QStringLiteral("Installs"),
                                QStringLiteral("Products"), QStringLiteral("installItemsTable")})
        EXPECT_TRUE(visited.contains(stop)) << stop.toStdString() << " not in " << path.toStdString();

    // Ctrl+R: one more reading of the catalogue.
    const int before = catalogueRequests(*sandbox);
    pressKey(QStringLiteral("ctrl+r"));
    EXPECT_TRUE(waitUntil([&] { return catalogueRequests(*sandbox) == before + 1; }, kCatalogueWaitMs))
        << catalogueRequests(*sandbox) - before << " requests";
    ASSERT_TRUE(waitUntil(
        [&] { return manager->catalogueReadingsPending() == 0 && manager->currentProgressView() == nullptr; },
        kCatalogueWaitMs));

    // Escape: the search-and-delete panel closes as its Close button closes it.
    FWToolSearchAndDelete* search = FWToolSearchAndDelete::sharedManager();
    ASSERT_NE(search->panel(), nullptr);
    search->show();
    ASSERT_TRUE(becomesActive(search->panel()));
    pressKey(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !search->panel()->isVisible(); }, 5000));
    manager->hide();
    fwtest::pump(50);
}
