// The "Update All Installed Products" row: its four texts, its view, following the tool's run as its
// delegate, and recomputing its display after the three notifications.
#include "tests/tools/UpdateAllTestSupport.h"

#include "catalogue/InstalledVersionDetection.h"
#include "items/FWUpdateAllInstalledInstallItem.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "widgets/FWInstallItemTitleField.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace fwtest;
using namespace fwtest::updateall;

namespace {

// Products are set up first in these tests and the row is made after them, so what it shows on
// loading comes from their installed versions. The row and the tests share one tool, m_tool: a
// press on the row's button starts a run there and makes the row the tool's delegate, and the row
// gives that place up when the run ends. Asynchronous steps are followed by waiting on a
// condition, while checks placed straight after a click or a call cover what happens at once.
class UpdateAllRow : public UpdateAllTest
{
protected:
    // A row of its own on the test's tool, with its view loaded.
    std::shared_ptr<FWUpdateAllInstalledInstallItem> shownRow()
    {
        auto row = FWUpdateAllInstalledInstallItem::installItemWithTool(m_tool);
        // Asking for the view builds it, which has to come before the tests read the row's
        // widgets. EXPECT is used because gtest's ASSERT macros cannot stand in a function that
        // returns a value.
        EXPECT_NE(row->view(), nullptr);
        return row;
    }
};

} // namespace

// Runs a table of product sets and compares the row's text, image and button with the expected
// ones. The plural depends on installers, not products: two outdated products with a path each
// give "Updates available", but with one common path they give "Update available".
TEST_F(UpdateAllRow, TheStatusTextTellsWhetherAndHowManyUpdatesThereAre)
{
    struct Case
    {
        const char* name;
        // A product without an installed version counts as not installed, so it adds no update:
        // "one update" lists two products but only the one at 1.0 matters.
        QList<UpdateProduct> products;
        QString text;
        QString image;
        // Stands for both visible and enabled; the two are expected to agree in each case.
        bool button;
    };
    const QString v1 = QStringLiteral("1.0");
    const QString v2 = QStringLiteral("2.0");
    const QString shared = QStringLiteral("/Shared-2.0.pkg");
    const QList<Case> cases = {
        {"nothing installed",
         {{.title = QStringLiteral("Glow")}},
         QStringLiteral("No products installed"),
         QStringLiteral("NSStatusNone"),
         false},
        {"one update",
         {{.title = QStringLiteral("Glow"), .installed = v1}, {.title = QStringLiteral("Beam")}},
         QStringLiteral("Update available"),
         QStringLiteral("NSStatusPartiallyAvailable"),
         true},
        {"two updates sharing one installer",
         {{.title = QStringLiteral("Glow"), .installed = v1, .packagePath = shared},
          {.title = QStringLiteral("Beam"), .installed = v1, .packagePath = shared}},
         QStringLiteral("Update available"),
         QStringLiteral("NSStatusPartiallyAvailable"),
         true},
        {"two updates",
         {{.title = QStringLiteral("Glow"), .installed = v1},
          {.title = QStringLiteral("Beam"), .installed = v1}},
         QStringLiteral("Updates available"),
         QStringLiteral("NSStatusPartiallyAvailable"),
         true},
        {"everything up to date",
         {{.title = QStringLiteral("Glow"), .installed = v2}},
         QStringLiteral("No updates available"),
         QStringLiteral("NSStatusAvailable"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Products of their own per case: what an earlier case installed does not count here.
        QList<UpdateProduct> products = c.products;
        // The first word of the case name is appended to each title, so "one update" turns "Glow"
        // into "Glowone" and "Beam" into "Beamone". This must happen before the products are set
        // up.
        for (UpdateProduct& product : products)
            product.title += QString::fromLatin1(c.name).section(QLatin1Char(' '), 0, 0);
        setUpProducts(products, false);
        auto row = shownRow();
        EXPECT_EQ(row->statusTextField()->text(), c.text);
        EXPECT_EQ(row->statusImageName(), c.image);
        EXPECT_EQ(row->statusButton()->property("imageName").toString(), c.image);
        // isVisibleTo tells whether the button would show if the view did, so no window has to be
        // on screen.
        EXPECT_EQ(row->downloadButton()->isVisibleTo(row->view()), c.button);
        EXPECT_EQ(row->downloadButton()->isEnabled(), c.button);
        EXPECT_EQ(row->installStatus(), FWInstallStatusNotComputed) << "the row has no status of its own";
    }
}

TEST_F(UpdateAllRow, TheViewShowsTheTitleAndTheApplicationIcon)
{
    setUpProducts({{.title = QStringLiteral("Glow"), .installed = QStringLiteral("1.0")}});
    // Two calls must give the same shared object, and that one works on the shared tool, unlike
    // the rows made on m_tool.
    EXPECT_EQ(FWUpdateAllInstalledInstallItem::installItem(), FWUpdateAllInstalledInstallItem::installItem());
    EXPECT_EQ(FWUpdateAllInstalledInstallItem::installItem()->tool(), FWToolUpdateAllInstalledItem::tool());
    auto row = shownRow();
    EXPECT_EQ(row->view(), row->view()) << "built once";
    // The title is drawn as the product rows draw theirs: bold Helvetica 13, white.
    const std::optional<widgets::AttributedString> title = row->titleField()->displayedTitle();
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(title->string(), QStringLiteral("Update All Installed Products"));
    // Exactly one run means a single style covers the whole title, and it makes the first() calls
    // below valid.
    ASSERT_EQ(title->runs().size(), 1);
    EXPECT_EQ(title->runs().first().font,
              widgets::AttributedString::font(QStringLiteral("Helvetica"), 13, true));
    EXPECT_EQ(title->runs().first().color, QColor(Qt::white));
    EXPECT_FALSE(row->productIconImageView()->pixmap().isNull());
    EXPECT_TRUE(row->downloadProgressBar()->isHidden());
    EXPECT_EQ(row->downloadProgressBar()->value(), 0);
    EXPECT_NE(row->popUpButton()->menu(), nullptr);
    EXPECT_TRUE(row->childItems().isEmpty());
    EXPECT_FALSE(row->shouldExpand() || row->shouldCollapse() || row->shouldSelect());
}

// Presses the button and records the texts until the run ends, once with a package to download and
// once without. A failed run leaves 1.0 installed, so the row must return to "Update available".
TEST_F(UpdateAllRow, TheRowFollowsTheRunItStartedAndRecomputesAtItsEnd)
{
    struct Case
    {
        const char* name;
        bool packageServed;
        QString textAfter;
    };
    const Case cases[] = {
        {"the run succeeds", true, QStringLiteral("No updates available")},
        {"the download fails", false, QStringLiteral("Update available")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second word of the case name is appended, giving "Glowrun" and "Glowdownload".
        const QString title =
            QStringLiteral("Glow") + QString::fromLatin1(c.name).section(QLatin1Char(' '), 1, 1);
        const UpdateProduct product{.title = title, .installed = QStringLiteral("1.0")};
        setUpProducts({product}, false);
        // Without this the package request is answered with 404, which is how the failing case
        // fails.
        if (c.packageServed)
            m_sandbox.serve(packagePathOf(product), packageOf(title), 200, 6, 40);
        auto row = shownRow();
        ASSERT_EQ(row->statusTextField()->text(), QStringLiteral("Update available"));

        QStringList texts;
        row->downloadButton()->click();
        // Checked before any waiting, so the row must become the delegate within the click itself.
        EXPECT_EQ(m_tool->delegate(), row.get());
        ASSERT_TRUE(waitUntil(
            [&] {
                const QString text = row->statusTextField()->text();
                // A text is kept only when it differs from the last one, so A, A, B, A is stored
                // as A, B, A. The list is also printed when a check fails.
                if (texts.isEmpty() || texts.last() != text)
                    texts.append(text);
                if (text.startsWith(QStringLiteral("Downloading")) ||
                    text.startsWith(QStringLiteral("Installing"))) {
                    EXPECT_TRUE(row->downloadButton()->isHidden());
                }
                return !m_tool->isRunning();
            },
            kRunTimeoutMs));
        // The row shows its end a moment after the tool's; the check below says what it showed.
        waitUntil([&] { return row->statusTextField()->text() == c.textAfter; });
        EXPECT_EQ(m_tool->delegate(), nullptr) << "the row lets go of the run at its end";
        EXPECT_EQ(row->statusTextField()->text(), c.textAfter)
            << texts.join(QStringLiteral(" | ")).toStdString();
        const QString downloading = QStringLiteral("Downloading '") + title + QStringLiteral("'");
        const QString installing = QStringLiteral("Installing '") + title + QStringLiteral("'");
        if (c.packageServed) {
            // Both steps are required only when the package is served; the failing case makes no
            // demand on the steps seen.
            EXPECT_TRUE(texts.contains(downloading) && texts.contains(installing))
                << texts.join(QStringLiteral(" | ")).toStdString();
        }
        EXPECT_NE(row->statusTextField()->text(), downloading) << "never left on the run's step";
        if (!c.packageServed) {
            // The alert is waited for because it may appear after the tool has stopped running. It
            // must exist before its text is read in the next check.
            ASSERT_TRUE(waitForAlert(QStringLiteral("Updating Failed")));
            EXPECT_EQ(alertWithMessage(QStringLiteral("Updating Failed"))->informativeText(),
                      QStringLiteral("Some products could not be update, please update them manually.\n\nThe "
                                     "server answered 404 Not Found for ") +
                          m_sandbox.urlString(packagePathOf(product)) + QLatin1Char('.'));
            EXPECT_FALSE(row->downloadButton()->isHidden()) << "another try is offered";
        }
        // Closed in each round so that an alert from one case cannot be found by a later one.
        closeAlerts();
    }
}

TEST_F(UpdateAllRow, PressingWhileARunIsUnderWayChangesNothing)
{
    const UpdateProduct product{.title = QStringLiteral("Glow"), .installed = QStringLiteral("1.0")};
    setUpProducts({product}, false);
    m_sandbox.serve(packagePathOf(product), packageOf(product.title), 200, 8, 60);
    auto row = shownRow();

    // A run from the tools tab: nobody follows it, and a press on the row does not start following it.
    ASSERT_TRUE(m_tool->startUpdate(m_tool->installerDicts()));
    // Taken before the press, so equal records afterwards show that the press did not replace the
    // run.
    const FWUpdateRecordList running = m_tool->records();
    // The action is called directly, so the result does not depend on the state of the button.
    row->updateButtonAction();
    EXPECT_EQ(m_tool->delegate(), nullptr);
    EXPECT_EQ(m_tool->records(), running);
    ASSERT_TRUE(waitUntil([&] { return !m_tool->isRunning(); }, kRunTimeoutMs));
    closeAlerts();

    // A run the row follows keeps being followed after another press.
    ItemsSandbox::installWrapper(product.title, identifierOf(product.title), QStringLiteral("1.0"));
    setUpProducts({product}, false);
    // The row was made before the products were set up again, so its display is recomputed here
    // instead of waiting for a notification.
    row->estimateInstallStatus();
    row->downloadButton()->click();
    // The run must already be under way, or the next press would start one instead of meeting one.
    ASSERT_TRUE(m_tool->isRunning());
    row->updateButtonAction();
    EXPECT_EQ(m_tool->delegate(), row.get());
    ASSERT_TRUE(waitUntil([&] { return !m_tool->isRunning(); }, kRunTimeoutMs));
    EXPECT_EQ(m_tool->delegate(), nullptr);
}

TEST_F(UpdateAllRow, TheDisplayIsRecomputedAfterEachNotificationNotBeforeItsDelay)
{
    struct Case
    {
        const char* notification;
        // The shortest time allowed between the posting and the new text, before scaling by
        // delayScale().
        double seconds;
    };
    const Case cases[] = {
        {"productInstallCompleted", 2.0},
        {"productUninstallCompleted", 1.0},
        {"productsChanged", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notification);
        // Four characters from index 7 are appended, just after "product": the titles become
        // "GlowInst", "GlowUnin" and "GlowsCha".
        const QString title = QStringLiteral("Glow") + QString::fromLatin1(c.notification).mid(7, 4);
        setUpProducts({{.title = title, .installed = QStringLiteral("1.0")}}, false);
        auto row = shownRow();
        // 1200 ms outlasts the one-second delay of "productsChanged", both scaled alike. A
        // recomputation still pending from the setup could otherwise change the text too early and
        // spoil the measurement.
        pump(int(1200 * platform::delayScale())); // the manager's own "productsChanged" has been handled
        ASSERT_EQ(row->statusTextField()->text(), QStringLiteral("Update available"));

        // The product is brought up to date behind the row's back: only a notification tells it.
        ItemsSandbox::installWrapper(title, identifierOf(title), QStringLiteral("2.0"));
        InstalledVersionDetection::clearBundleIdentifierCache();
        const auto product = rowOf(title)->productItem();
        // The version is set only for the check on the next line and removed right after it. The
        // product's own row then reports the latest version, while this row has not been told.
        product->setProperty(QStringLiteral("2.0"), QStringLiteral("temporaryVersionStr"));
        rowOf(title)->checkInstalledVersion(product);
        product->setProperty(QVariant(), QStringLiteral("temporaryVersionStr"));
        ASSERT_EQ(rowOf(title)->installStatus(), FWInstallStatusLatestInstalled);
        QElapsedTimer clock;
        // Started before the posting, so the measured time cannot come out shorter than the real
        // delay.
        clock.start();
        platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(c.notification), product);
        // -1 means not seen yet, since 0 would be a valid elapsed time.
        qint64 changedAt = -1;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (row->statusTextField()->text() == QStringLiteral("No updates available"))
                    changedAt = clock.elapsed();
                return changedAt >= 0;
            },
            10000));
        // Only the lower limit is exact: at a scale of 1, "productInstallCompleted" needs at least
        // 2000 ms. The upper limit is the unscaled 10000 ms of the wait.
        EXPECT_GE(changedAt, qint64(c.seconds * 1000 * platform::delayScale()));
    }
}
