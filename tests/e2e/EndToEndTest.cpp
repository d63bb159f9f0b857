// The whole application on the demo sandbox, in a real window on a real X server: the catalogue comes from
// the sandbox's server on 127.0.0.1, a product is updated and uninstalled with the row's own controls, and
// closing the window of the real program ends it with status 1. Screenshots of each tab go to the build
// folder.
#include "app/AppDelegate.h"
#include "demo/sandbox/DemoSandbox.h"
#include "items/FWSingleInstallItem.h"
#include "platform/UserDefaults.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/TestEnvironment.h"
#include "widgets/Alert.h"
#include "widgets/Appearance.h"
#include "widgets/SegmentedControl.h"
#include "window/FWInstallManager.h"
#include "window/FWNewsItem.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using fwtest::pump;
using fwtest::waitUntil;

constexpr int kCatalogueWaitMs = 30000;
constexpr int kInstallWaitMs = 60000;

void saveScreenshot(QWidget* window, const QString& name)
{
    QDir().mkpath(QStringLiteral(FW_E2E_SCREENSHOT_DIR));
    pump(200); // the last layout and paint of the tab
    const QString path = QStringLiteral(FW_E2E_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
}

// Clicks the segment with the label, as a user would.
void clickSegment(widgets::SegmentedControl* control, const QString& label)
{
    ASSERT_NE(control, nullptr);
    for (QToolButton* segment : control->findChildren<QToolButton*>())
        if (segment->text() == label) {
            QTest::mouseClick(segment, Qt::LeftButton);
            pump(50);
            return;
        }
    FAIL() << "no segment " << label.toStdString();
}

// The alert with the message, answered with a click on its button.
void clickAlertButton(const QString& message, const QString& buttonTitle, int timeoutMs)
{
    widgets::Alert* found = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (widgets::Alert* alert : widgets::Alert::visibleAlerts())
                if (alert->messageText() == message)
                    found = alert;
            return found != nullptr;
        },
        timeoutMs))
        << "no alert \"" << message.toStdString() << "\"";
    QPushButton* button = nullptr;
    for (QPushButton* candidate : found->window()->findChildren<QPushButton*>())
        if (candidate->text() == buttonTitle && candidate->isVisible())
            button = candidate;
    ASSERT_NE(button, nullptr) << buttonTitle.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    pump(50);
}

// Opens the row's menu with a click on its button and chooses the entry.
void chooseFromMenu(QToolButton* menuButton, const QString& entry)
{
    bool chosen = false;
    // The menu runs its own event loop once it is open; the choice is made from inside it.
    std::function<void()> choose = [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            QTimer::singleShot(50, choose);
            return;
        }
        for (QAction* action : menu->actions())
            if (action->text() == entry && action->isEnabled()) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                chosen = true;
                return;
            }
        menu->close();
    };
    QTimer::singleShot(50, choose);
    QTest::mouseClick(menuButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return chosen; }, 5000)) << "no enabled entry " << entry.toStdString();
}

int installsBadgeCount(FWInstallManager* manager)
{
    return manager->installsCountImageView()->accessibleDescription().toInt();
}

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        m_sandbox = fwdemo::DemoSandbox::create(fwtest::scratchDir(QStringLiteral("demo")), &error);
        ASSERT_TRUE(m_sandbox) << error.toStdString();
    }

    std::unique_ptr<fwdemo::DemoSandbox> m_sandbox;
};

TEST_F(EndToEnd, TheCatalogueArrivesAProductIsUpdatedAndUninstalledFromItsRow)
{
    const QMap<QString, QString> variables = m_sandbox->variables();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
    std::optional<int> exitStatus;
    AppDelegate::setExitHandler([&](int status) { exitStatus = status; });

    // As the program's main does.
    widgets::Appearance::applyDarkApplicationStyle(*qApp);
    AppDelegate delegate;
    // The catalogue names a licence agreement: once its panel is up (it runs its own event loop), the user
    // reads it and agrees.
    bool agreementShown = false;
    QTimer agree;
    agree.setInterval(20);
    QObject::connect(&agree, &QTimer::timeout, [&] {
        if (!delegate.isShowingLicenseAgreement())
            return;
        agree.stop();
        agreementShown = delegate.licenseAgreementTextView()->toPlainText().contains(
            QStringLiteral("Agreement"), Qt::CaseInsensitive);
        saveScreenshot(delegate.licenseAgreementWindow(), QStringLiteral("license-agreement"));
        QTest::mouseClick(delegate.licenseAgreementWindow()->findChild<QPushButton*>(
                              QStringLiteral("licenseAgreementAgreeButton")),
                          Qt::LeftButton);
    });
    agree.start();
    delegate.applicationDidFinishLaunching();
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    QWidget* window = manager->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // Start, catalogue: the rows of the served catalogue, the bundles first.
    const fwdemo::DemoFacts& facts = m_sandbox->facts();
    ASSERT_TRUE(waitUntil([&] { return manager->bundleProductInstallItems().size() == facts.bundles.size(); },
                          kCatalogueWaitMs));
    EXPECT_EQ(manager->installItemsTable()->numberOfRootChildren(), 1 + facts.bundles.size());
    ASSERT_TRUE(waitUntil([&] { return manager->currentProgressView() == nullptr; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !delegate.isShowingLicenseAgreement() && !agree.isActive(); }, 10000));
    EXPECT_TRUE(agreementShown) << "the catalogue's licence agreement is shown";
    saveScreenshot(window, QStringLiteral("installs-bundles"));

    // Status: the product installed at an older version has an update.
    clickSegment(manager->installsSegmentedControl(), QStringLiteral("Products"));
    std::shared_ptr<FWSingleInstallItem> row;
    for (const std::shared_ptr<FWSingleInstallItem>& candidate : manager->singleProductInstallItems())
        if (candidate->productItem()->productID() == facts.olderInstalledProductID)
            row = candidate;
    ASSERT_TRUE(row);
    ASSERT_TRUE(waitUntil([&] { return manager->installItemsTable()->isShowingViewOf(row.get()); }, 5000));
    EXPECT_EQ(row->statusTextField()->text(), QStringLiteral("Update available"));
    const int badgeBefore = installsBadgeCount(manager);
    EXPECT_GE(badgeBefore, 1);
    // Its disclosure control shows its description.
    FWOutlineView* list = manager->installItemsTable();
    const QRect cell = list->visualRect(list->outlineModel()->indexForItem(row.get()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(cell.left() - list->indentation() / 2, cell.center().y()));
    EXPECT_TRUE(list->isItemExpanded(row.get()));
    ASSERT_TRUE(waitUntil([&] { return list->isShowingViewOf(row->childItems().value(0).get()); }, 5000));
    saveScreenshot(window, QStringLiteral("installs-products"));

    // Install: the row's button downloads and installs the latest version.
    QTest::mouseClick(row->downloadButton(), Qt::LeftButton);
    clickAlertButton(QStringLiteral("Installation Completed"), QStringLiteral("OK"), kInstallWaitMs);
    ASSERT_TRUE(waitUntil(
        [&] { return row->statusTextField()->text() == QStringLiteral("Latest version installed"); }, 10000))
        << row->statusTextField()->text().toStdString();
    EXPECT_EQ(installsBadgeCount(manager), badgeBefore - 1);

    // Uninstall from the row's menu: back to not installed.
    chooseFromMenu(row->menuButton(), QStringLiteral("Uninstall"));
    clickAlertButton(QStringLiteral("Uninstallation Completed"), QStringLiteral("OK"), kInstallWaitMs);
    ASSERT_TRUE(waitUntil(
        [&] { return row->statusTextField()->text() == QStringLiteral("Not yet installed"); }, 10000))
        << row->statusTextField()->text().toStdString();

    // The other tabs, once their content has arrived.
    clickSegment(manager->mainSegmentedControl(), QStringLiteral("News"));
    ASSERT_FALSE(manager->newsItems().isEmpty());
    const std::shared_ptr<FWNewsItem> firstNews = manager->newsItems().first();
    EXPECT_TRUE(waitUntil(
        [&] { return firstNews->newsInfoView() && !firstNews->newsInfoView()->image().isNull(); }, 10000));
    saveScreenshot(window, QStringLiteral("news"));
    clickSegment(manager->mainSegmentedControl(), QStringLiteral("Help"));
    EXPECT_EQ(manager->helpItems().size(), facts.helpTitles.size());
    saveScreenshot(window, QStringLiteral("help"));
    clickSegment(manager->mainSegmentedControl(), QStringLiteral("Tools"));
    saveScreenshot(window, QStringLiteral("tools"));

    EXPECT_FALSE(exitStatus.has_value());
    manager->hide();
    pump(50);
}

TEST_F(EndToEnd, ClosingTheWindowOfTheProgramEndsItWithStatusOne)
{
    // The user agreed to the licence in an earlier run, so that no panel stands in front of the window.
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_sandbox->variables().value(QStringLiteral("XDG_CONFIG_HOME")).toUtf8());
    platform::UserDefaults(platform::UserDefaults::standardFilePath())
        .setObject(QStringLiteral("FWLicenseAgreementURL"), m_sandbox->facts().licenseAgreementURL);
    qputenv("XDG_CONFIG_HOME", configHome);
    QProcessEnvironment environment = m_sandbox->applicationEnvironment();
    environment.insert(QStringLiteral("FERNWICK_MARK_ROWS_SHOWN"), QStringLiteral("1"));
    // A session bus of its own: a manager that another test left running is not taken for this one.
    fwtest::PrivateSessionBus bus(fwtest::PrivateSessionBus::Scope::ChildrenOnly);
    ASSERT_TRUE(bus.isRunning());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QProcess application;
    application.setProcessEnvironment(environment);
    application.setProcessChannelMode(QProcess::SeparateChannels);
    application.start(QStringLiteral(FW_APPLICATION_PATH), {});
    ASSERT_TRUE(application.waitForStarted(10000));
    QByteArray errors;
    ASSERT_TRUE(waitUntil(
        [&] {
            errors += application.readAllStandardError();
            return errors.contains("fernwick: rows shown") || application.state() == QProcess::NotRunning;
        },
        kCatalogueWaitMs))
        << errors.constData();
    ASSERT_EQ(application.state(), QProcess::Running) << errors.constData();

    // The window manager asks the program's window to close, as its close button does.
    QString windowID;
    for (const QString& line : [] {
             QProcess list;
             list.start(QStringLiteral("wmctrl"), {QStringLiteral("-l"), QStringLiteral("-p")});
             list.waitForFinished(10000);
             return QString::fromLocal8Bit(list.readAllStandardOutput()).split(QLatin1Char('\n'));
         }()) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() > 2 && fields.at(2).toLongLong() == application.processId())
            windowID = fields.at(0);
    }
    ASSERT_FALSE(windowID.isEmpty()) << "the program's window is not managed";
    EXPECT_EQ(
        QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), windowID}),
        0);

    ASSERT_TRUE(application.waitForFinished(15000));
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 1);
}

} // namespace
