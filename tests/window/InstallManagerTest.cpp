/*
 * Drives the shared install manager through its window, alerts, buttons, tabs, icon cache and
 * settings, and checks what each leaves behind. Since the manager is one object for the whole
 * process, its attachment, visibility, delegate and selected tab carry over from test to test.
 * Tests that show the window therefore set the attachment first and hide the window at the end,
 * and those that set a delegate or select a tab undo it. Buttons are clicked and notifications
 * posted as in the running program, while a test handler catches the web pages that would open.
 */
#include "base/FWPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "tests/common/TestEnvironment.h"
#include "widgets/Alert.h"
#include "window/FWInstallManager.h"
#include "window/FWInstallManagerDelegate.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A plain object, not a QObject: any delegate must be reached, and forgotten when it goes.
class RecordingDelegate : public FWInstallManagerDelegate
{
public:
    // Kept in the order of the calls, so a test can check the sequence as well as the fact.
    QStringList calls;
    void openAbout() override { calls << QStringLiteral("openAbout"); }
    void openPreferences() override { calls << QStringLiteral("openPreferences"); }
    void quitApplication() override { calls << QStringLiteral("quitApplication"); }
    void configDataLoaded(FWInstallManager*) override { calls << QStringLiteral("configDataLoaded"); }
};

// Gives the shared manager with its window shown and detached. The attachment is set before
// showing, because an earlier test may have left the window attached. The caller doesn't own the
// result and hides the window when done.
FWInstallManager* shownManager()
{
    FWInstallManager* m = FWInstallManager::sharedInstallManager();
    m->setAttachedToStatusItem(false);
    m->show();
    return m;
}

} // namespace

TEST(InstallManager, CreationValues)
{
    FWInstallManager* m = FWInstallManager::sharedInstallManager();
    EXPECT_EQ(m->indicateAsNewProductPeriod(), 14);
    EXPECT_TRUE(m->singleProductInstallItems().isEmpty());
    EXPECT_TRUE(m->bundleProductInstallItems().isEmpty());
    // An invalid date and a null URL stand for values not yet known.
    EXPECT_FALSE(m->lastUpdateDate().isValid());
    EXPECT_TRUE(m->licenseAgreementURL().isNull());
    ASSERT_NE(m->mainTabView(), nullptr);
    EXPECT_EQ(m->mainTabView()->count(), 4);
    EXPECT_EQ(m->mainTabView()->currentIndex(), 0);
    EXPECT_EQ(m->mainSegmentedControl()->selectedSegment(), 0);
    EXPECT_EQ(m->installsSegmentedControl()->selectedSegment(), 0);
}

TEST(InstallManager, PlacementCentresOrHangsTheTopEdgeFromThePoint)
{
    FWInstallManager* m = shownManager();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // A -1 in either coordinate asks for centring, so (-1, 300) and (300, -1) ignore their other
    // coordinate as well.
    for (const QPoint p : {QPoint(-1, -1), QPoint(-1, 300), QPoint(300, -1)}) {
        m->showAtPosition(p);
        const QRect frame = m->window()->frameGeometry();
        // One pixel of difference is allowed, because halving odd sizes in whole numbers can round
        // either way.
        EXPECT_LE(std::abs(frame.center().x() - available.center().x()), 1) << p.x() << "," << p.y();
        EXPECT_LE(std::abs(frame.center().y() - available.center().y()), 1) << p.x() << "," << p.y();
    }

    const int width = m->window()->frameGeometry().width();
    // A point 20 pixels from the right edge: on a screen from 0 to 1919 this is x = 1900. Centred
    // there the window would hang over the edge, so it is moved left until its last column is
    // 1919, with its width unchanged.
    const QPoint nearRight(screen.right() + 1 - 20, 120);
    m->showAtPosition(nearRight);
    QRect frame = m->window()->frameGeometry();
    EXPECT_EQ(frame.right(), screen.right());
    EXPECT_EQ(frame.top(), 120);
    EXPECT_EQ(frame.width(), width);

    // Here there is room on both sides, so the window is centred under the point with its top at
    // y. With a frame 400 wide and x = 949 its left edge is 949 - 200 = 749. The 10 pixels off the
    // middle tell this from plain centring.
    const int x = screen.center().x() - 10;
    m->showAtPosition(QPoint(x, 80));
    frame = m->window()->frameGeometry();
    EXPECT_EQ(frame.left(), x - frame.width() / 2) << x << " " << frame.width() << " " << screen.width();
    EXPECT_EQ(frame.top(), 80);
    m->hide();
}

TEST(InstallManager, OnlyAUserMoveDetachesAnAttachedWindow)
{
    FWInstallManager* m = FWInstallManager::sharedInstallManager();
    m->setAttachedToStatusItem(true);
    m->showAtPosition(QPoint(400, 100));
    ASSERT_TRUE(m->window()->windowFlags() & Qt::FramelessWindowHint);
    m->showAtPosition(QPoint(600, 200)); // moved by showing: stays attached
    EXPECT_TRUE(m->attachedToStatusItem());
    EXPECT_TRUE(m->mouseMonitorInstalled());

    // A move that doesn't come from showAtPosition counts as the user's. It turns the frameless
    // window into one with a title that still stays on top.
    m->window()->move(m->window()->pos() + QPoint(30, 30)); // as a drag of the background does
    EXPECT_FALSE(m->attachedToStatusItem());
    EXPECT_FALSE(m->window()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(m->window()->windowFlags() & Qt::WindowTitleHint);
    EXPECT_TRUE(m->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    // In Qt, setWindowFlags hides a widget, so a window that changes its frame must be shown again
    // to stay on screen.
    EXPECT_TRUE(m->isVisible());

    m->hide();
    EXPECT_FALSE(m->isVisible());
    // The mouse monitor goes with the window, so nothing watches the mouse while it is hidden.
    EXPECT_FALSE(m->mouseMonitorInstalled());
}

TEST(InstallManager, IconCache)
{
    QImage icon(4, 4, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    const QString url = QStringLiteral("https://x.example/icon.png");
    FWInstallManager::setCachedIcon(icon, url);
    EXPECT_EQ(FWInstallManager::cachedIconForURL(url), icon);
    EXPECT_TRUE(FWInstallManager::cachedIconForURL(QString()).isNull());
    // Storing a null image replaces the icon kept for this URL, and the lookup then answers as for
    // an unknown one.
    FWInstallManager::setCachedIcon(QImage(), url);
    EXPECT_TRUE(FWInstallManager::cachedIconForURL(url).isNull());
    FWInstallManager::setCachedIcon(icon, url);
    FWInstallManager::setCachedIcon(icon, QString()); // a none key does nothing
    FWInstallManager::clearImageCache();
    EXPECT_TRUE(FWInstallManager::cachedIconForURL(url).isNull());
}

TEST(InstallManager, AlertsRunAsSheetsAndAnswerTheirButtonsCode)
{
    FWInstallManager* m = shownManager();
    QList<int> responses;
    for (int pressed : {0, 1, 2}) {
        // The test never deletes the alert; showAlert makes it a child of the manager's window.
        auto* alert = new widgets::Alert;
        alert->setMessageText(QStringLiteral("Question"));
        alert->addButton(QStringLiteral("One"));
        alert->addButton(QStringLiteral("Two"));
        alert->addButton(QStringLiteral("Three"));
        m->showAlert(alert, [&](int code) { responses << code; });
        ASSERT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->parentWidget(), m->window());
        alert->pressButton(pressed);
    }
    // The response is 1000 plus the button's index in the order of adding, so the third button
    // answers 1002.
    EXPECT_EQ(responses, (QList<int>{1000, 1001, 1002}));

    // A button with an action leaves the alert open.
    auto* alert = new widgets::Alert;
    int actions = 0;
    // addButton returns the index of the new button, which setButtonAction and pressButton take.
    const int help = alert->addButton(QStringLiteral("Help"));
    alert->addButton(QStringLiteral("OK"));
    alert->setButtonAction(help, [&] { ++actions; });
    m->showAlert(alert, [&](int code) { responses << code; });
    alert->pressButton(help);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(alert->isVisible());
    alert->pressButton(1);
    // OK was added second, so it answers 1000 + 1. Help ran its action instead of answering.
    EXPECT_EQ(responses.last(), 1001);

    // A null alert and an empty error show nothing, which the count of one visible alert below
    // confirms. It also shows that answered alerts are gone.
    m->showAlert(nullptr);
    m->showError(platform::Error{});
    platform::Error error{QStringLiteral("FWInstaller"), 164, QStringLiteral("Installation Failed"),
                          QStringLiteral("The package is damaged.")};
    m->showError(error);
    QList<widgets::Alert*> shown = widgets::Alert::visibleAlerts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->messageText(), QStringLiteral("Installation Failed"));
    EXPECT_EQ(shown[0]->informativeText(), QStringLiteral("The package is damaged."));
    EXPECT_EQ(shown[0]->buttonTitles(), QStringList{QStringLiteral("OK")});
    // Answers the alert, so it doesn't stay open on the shared window.
    shown[0]->pressButton(0);
    m->hide();
}

TEST(InstallManager, ModalRunAnswersTheResponseCode)
{
    widgets::Alert alert;
    alert.addButton(QStringLiteral("Yes"));
    alert.addButton(QStringLiteral("No"));
    // runModal doesn't return until a button is pressed, so the press has to be queued before it.
    // The zero timer fires once the alert's event loop runs.
    QTimer::singleShot(0, &alert, [&] { alert.pressButton(1); });
    EXPECT_EQ(alert.runModal(), 1001);
    EXPECT_EQ(alert.windowModality(), Qt::ApplicationModal);
}

TEST(InstallManager, ButtonsReachTheDelegateAndTheWebSite)
{
    FWInstallManager* m = shownManager();
    RecordingDelegate delegate;
    m->setDelegate(&delegate);
    QList<QUrl> opened;
    platform::Workspace::setTestOpenHandler([&](const QUrl& url) { opened << url; });
    // Set after the manager was created, so the address must be read later than that, when the
    // button needs it.
    qputenv("FERNWICK_WEB_SITE", "https://www.site.example");

    // The buttons are found by their object names in the interface resource. The header button
    // opens the web site and calls no delegate method, which is why four clicks give three calls.
    for (const char* name : {"aboutButton", "preferencesButton", "headerButton", "quitButton"})
        m->containerView()->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("openAbout"), QStringLiteral("openPreferences"),
                                           QStringLiteral("quitApplication")}));
    EXPECT_FALSE(m->isVisible()); // the quit button hides first
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://www.site.example"))});

    m->show();
    m->window()->close();
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("quitApplication"));
    qunsetenv("FERNWICK_WEB_SITE");
    platform::Workspace::setTestOpenHandler([](const QUrl&) {});
    // The delegate and the list of opened pages are locals, so both are let go of before the test
    // ends.
    m->setDelegate(nullptr);
    m->hide();
}

TEST(InstallManager, DelegateThatIsGoneIsNotCalled)
{
    FWInstallManager* m = shownManager();
    {
        // The delegate is destroyed at the end of this block without setDelegate(nullptr), and the
        // manager must have dropped its pointer by then.
        RecordingDelegate delegate;
        m->setDelegate(&delegate);
    }
    EXPECT_EQ(m->delegate(), nullptr);
    m->aboutButtonAction(); // must not touch freed memory
    m->hide();
}

TEST(InstallManager, TabSelectionOutOfRangeIsLoggedAndIgnored)
{
    FWInstallManager* m = FWInstallManager::sharedInstallManager();
    m->selectMainTabViewAtIndex(2);
    EXPECT_EQ(m->mainTabView()->currentIndex(), 2);
    // The tab view has four tabs, 0 to 3. An index of 9 leaves the selection at 2 instead of
    // moving to the nearest tab.
    m->selectMainTabViewAtIndex(9);
    EXPECT_EQ(m->mainTabView()->currentIndex(), 2);
    EXPECT_TRUE(fwtest::logContains(QStringLiteral("in -[FWInstallManager selectMainTabViewAtIndex:] line")));
    // Goes back to the first tab, since the selection stays with the shared manager.
    m->selectMainTabViewAtIndex(0);
    m->selectInstallItem(nullptr);
}

TEST(InstallManager, TheShowDiscontinuedSettingIsStoredAndFollowed)
{
    // Called for its effect: the manager must exist before the notification is posted, or it could
    // not receive it.
    FWInstallManager::sharedInstallManager();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(QStringLiteral("notifShowDiscontinuedProductsChanged"), QVariant(true));
    EXPECT_TRUE(FWInstallManager::showDiscontinuedProducts());
    const QVariant stored =
        FWPreferences::sharedPreferences()->propertyForKey(QStringLiteral("showDiscontinuedProducts"));
    // The stored type is checked as well as the value, because toBool would also accept the text
    // "true".
    EXPECT_EQ(stored.typeId(), QMetaType::Bool);
    EXPECT_TRUE(stored.toBool());
    center.post(QStringLiteral("notifShowDiscontinuedProductsChanged"), QVariant(false));
    EXPECT_FALSE(FWInstallManager::showDiscontinuedProducts());
    EXPECT_FALSE(FWPreferences::sharedPreferences()
                     ->propertyForKey(QStringLiteral("showDiscontinuedProducts"))
                     .toBool());
}
