// Every window and alert that the application opens beside its floating manager window comes up above the
// manager in the window manager's stacking order, and an alert's button takes a real pointer click at the
// place where it is shown. The application runs in this process on the demo sandbox, under the window
// manager of the virtual display.
#include "app/AppDelegate.h"
#include "app/FWPreferencesWindow.h"
#include "app/FWSoftwareUpdateAlert.h"
#include "app/VMLogWindow.h"
#include "base/FWPreferences.h"
#include "base/VMLogger.h"
#include "demo/sandbox/DemoSandbox.h"
#include "tests/common/TestEnvironment.h"
#include "tests/e2e/ManagerProcess.h"
#include "tools/FWToolSearchAndDelete.h"
#include "widgets/Alert.h"
#include "widgets/Appearance.h"
#include "window/FWInstallManager.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using fwtest::pump;
using fwtest::waitUntil;

constexpr int kCatalogueWaitMs = 30000;
constexpr int kStackingWaitMs = 5000;

// What an X tool prints; the run is bounded and the event loop goes on meanwhile.
QString toolOutput(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForStarted(5000))
        return QString();
    if (!waitUntil([&] { return tool.state() == QProcess::NotRunning; }, 10000)) {
        tool.kill();
        tool.waitForFinished(1000);
        return QString();
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

// The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING of the root window).
QList<qulonglong> stackingOrder()
{
    QList<qulonglong> order;
    const QString list =
        toolOutput(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-notype"),
                                             QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (const QRegularExpressionMatch& match : id.globalMatch(list))
        order.append(match.captured().toULongLong(nullptr, 16));
    return order;
}

QString describe(const QList<qulonglong>& order)
{
    QStringList ids;
    for (qulonglong window : order)
        ids.append(QStringLiteral("0x%1").arg(window, 0, 16));
    return ids.join(QLatin1Char(' '));
}

// The window is managed and stacked above the manager's window.
bool isAboveManager(QWidget* window, QWidget* manager)
{
    const QList<qulonglong> order = stackingOrder();
    const qsizetype own = order.indexOf(qulonglong(window->winId()));
    const qsizetype managers = order.indexOf(qulonglong(manager->winId()));
    return own >= 0 && managers >= 0 && own > managers;
}

void expectAboveManager(QWidget* window, QWidget* manager, const char* kind)
{
    ASSERT_NE(window, nullptr) << kind;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << kind;
    EXPECT_TRUE(waitUntil([&] { return isAboveManager(window, manager); }, kStackingWaitMs))
        << kind << ": 0x" << std::hex << window->winId() << " is not above the manager's 0x"
        << manager->winId() << " in " << describe(stackingOrder()).toStdString();
}

// Qt knows where the window manager has put the window: the X server's position of it is Qt's.
bool placementKnown(QWidget* window)
{
    static const QRegularExpression corner(
        QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)\\s+Absolute upper-left Y:\\s+(-?\\d+)"));
    const QRegularExpressionMatch match = corner.match(toolOutput(
        QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(qulonglong(window->winId()))}));
    return match.hasMatch() &&
           QPoint(match.captured(1).toInt(), match.captured(2).toInt()) == window->mapToGlobal(QPoint(0, 0));
}

// A pointer click through the X server at the middle of the button where it is on screen, which reaches
// whatever window is on top there; true when the button heard it.
bool clickAtItsPlace(QPushButton* button)
{
    if (!button)
        return false;
    QSignalSpy clicked(button, &QPushButton::clicked);
    if (!waitUntil([&] { return placementKnown(button->window()); }, kStackingWaitMs))
        return false;
    const QPoint centre = button->mapToGlobal(button->rect().center());
    toolOutput(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(centre.x()),
                QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
    return waitUntil([&] { return !clicked.isEmpty(); }, kStackingWaitMs);
}

// Asks the window manager to activate and raise the manager's window, as a click on it or a task switcher
// would, and waits until it has.
bool activateManager(QWidget* manager)
{
    const QString id = QString::number(qulonglong(manager->winId()));
    toolOutput(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), id});
    return waitUntil([&] { return fwtest::activeWindow() == qulonglong(manager->winId()); }, kStackingWaitMs);
}

QPushButton* buttonTitled(widgets::Alert* alert, const QString& title)
{
    for (QPushButton* button : alert->buttons())
        if (button->text() == title)
            return button;
    return nullptr;
}

widgets::Alert* makeAlert(const QString& message)
{
    auto* alert = new widgets::Alert;
    alert->setMessageText(message);
    alert->addButton(QStringLiteral("OK"));
    alert->addButton(QStringLiteral("Cancel"));
    return alert;
}

class Stacking : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        m_sandbox = fwdemo::DemoSandbox::create(fwtest::scratchDir(QStringLiteral("demo")), &error);
        ASSERT_TRUE(m_sandbox) << error.toStdString();
        const QMap<QString, QString> variables = m_sandbox->variables();
        for (auto it = variables.begin(); it != variables.end(); ++it)
            qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
        // Agreed in an earlier run: the panel comes up only when a test asks for it.
        FWPreferences::sharedPreferences()->setDefaultProperty(
            QVariant(m_sandbox->facts().licenseAgreementURL), FWPreferences::LicenseAgreementURLKey);
        AppDelegate::setExitHandler([this](int status) { m_exitStatus = status; });

        widgets::Appearance::applyDarkApplicationStyle(*qApp);
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->applicationDidFinishLaunching();
        m_manager = FWInstallManager::sharedInstallManager();
        m_window = m_manager->window();
        ASSERT_NE(m_window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        // The catalogue is in: no busy overlay or refresh sheet comes up in the middle of a test.
        ASSERT_TRUE(waitUntil(
            [&] {
                return !m_manager->bundleProductInstallItems().isEmpty() &&
                       m_manager->currentProgressView() == nullptr;
            },
            kCatalogueWaitMs));
    }

    void TearDown() override
    {
        EXPECT_FALSE(m_exitStatus.has_value()) << "the application quit";
        if (m_manager)
            m_manager->hide();
        pump(50);
    }

    std::unique_ptr<fwdemo::DemoSandbox> m_sandbox;
    std::unique_ptr<AppDelegate> m_delegate;
    FWInstallManager* m_manager = nullptr;
    QWidget* m_window = nullptr;
    std::optional<int> m_exitStatus;
};

TEST_F(Stacking, EveryWindowComesUpAboveTheManager)
{
    struct Kind
    {
        const char* name;
        std::function<QWidget*()> open;
    };
    FWUpdateFeedItem update;
    update.title = QStringLiteral("Fernwick Manager 99.0");
    update.versionString = QStringLiteral("99.0");
    update.displayVersionString = QStringLiteral("99.0");
    update.fileURL = QUrl(QStringLiteral("https://www.tandrel.example/download"));
    FWSoftwareUpdateAlert updateAlert(update);

    const QList<Kind> kinds = {
        {"search-and-delete panel",
         [] {
             FWToolSearchAndDelete::sharedManager()->show();
             return FWToolSearchAndDelete::sharedManager()->panel();
         }},
        {"log window",
         [] {
             VMLogger::sharedLogger()->show();
             return VMLogWindow::attached()->window();
         }},
        {"preferences",
         [] {
             FWPreferencesWindow::sharedWindow()->show();
             return FWPreferencesWindow::sharedWindow()->window();
         }},
        {"about window",
         [this] {
             m_delegate->openAbout();
             return m_delegate->aboutWindow();
         }},
        {"update dialogue",
         [&updateAlert] {
             updateAlert.show();
             return static_cast<QWidget*>(updateAlert.window());
         }},
    };
    for (const Kind& kind : kinds) {
        QWidget* window = kind.open();
        expectAboveManager(window, m_window, kind.name);
        // Working in the manager again does not cover the window.
        EXPECT_TRUE(activateManager(m_window)) << kind.name;
        expectAboveManager(window, m_window, kind.name);
        if (window)
            window->hide();
        pump(50);
    }
}

TEST_F(Stacking, ASheetOnTheManagerTakesAClickOnItsButton)
{
    widgets::Alert* alert = makeAlert(QStringLiteral("Sheet"));
    std::optional<int> answer;
    m_manager->showAlert(alert, [&](int response) { answer = response; });
    expectAboveManager(alert, m_window, "sheet");
    EXPECT_TRUE(clickAtItsPlace(buttonTitled(alert, QStringLiteral("Cancel"))));
    EXPECT_EQ(answer, widgets::Alert::SecondButtonReturn);
    if (!answer)
        alert->pressButton(1);
}

// The search panel's failure alert runs application-modal over the panel: both stay above the manager, and
// the alert answers a click.
TEST_F(Stacking, AModalAlertOverTheSearchPanelTakesAClickOnItsButton)
{
    FWToolSearchAndDelete::sharedManager()->show();
    QDialog* panel = FWToolSearchAndDelete::sharedManager()->panel();
    expectAboveManager(panel, m_window, "search-and-delete panel");

    widgets::Alert* alert = makeAlert(QStringLiteral("Failure moving Files to the Trash"));
    bool checked = false;
    // The modal run has its own event loop: the checks run inside it.
    QTimer::singleShot(0, [&] {
        expectAboveManager(alert, m_window, "application-modal alert");
        expectAboveManager(panel, m_window, "search-and-delete panel under the alert");
        checked = true;
        if (!clickAtItsPlace(buttonTitled(alert, QStringLiteral("OK")))) {
            ADD_FAILURE() << "the click did not reach the alert's button";
            alert->pressButton(1);
        }
    });
    EXPECT_EQ(alert->runModal(), widgets::Alert::FirstButtonReturn);
    EXPECT_TRUE(checked);
    delete alert;
    panel->hide();
}

TEST_F(Stacking, TheLicenceAgreementPanelTakesAClickOnAgree)
{
    bool checked = false;
    // The panel runs its own event loop until it is answered: the checks run inside it.
    QTimer::singleShot(0, [&] {
        if (!waitUntil([&] { return m_delegate->isShowingLicenseAgreement(); }, kStackingWaitMs)) {
            ADD_FAILURE() << "no licence agreement panel";
            return;
        }
        QWidget* panel = m_delegate->licenseAgreementWindow();
        expectAboveManager(panel, m_window, "licence agreement panel");
        checked = true;
        if (!clickAtItsPlace(panel->findChild<QPushButton*>(QStringLiteral("licenseAgreementAgreeButton")))) {
            ADD_FAILURE() << "the click did not reach the panel's Agree button";
            m_delegate->licenseAgreementAgreeAction();
        }
    });
    m_delegate->showLicenseAgreement(QByteArray("{\\rtf1\\ansi License Agreement}"));
    EXPECT_TRUE(checked);
    EXPECT_FALSE(m_delegate->isShowingLicenseAgreement());
}

} // namespace
