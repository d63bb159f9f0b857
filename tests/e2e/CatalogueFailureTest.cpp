// The application in a real window on a catalogue server that answers 404 at first: the sheet on the window
// names the status and the address, and once the server has been mended, the sheet's Try Again shows the
// catalogue's rows.
#include "app/AppDelegate.h"
#include "demo/sandbox/DemoSandbox.h"
#include "platform/UserDefaults.h"
#include "tests/common/LocalHttpServer.h"
#include "tests/common/TestEnvironment.h"
#include "widgets/Alert.h"
#include "widgets/Appearance.h"
#include "window/FWInstallManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

using fwtest::pump;
using fwtest::waitUntil;

// Upper limit for each of the two waits on the catalogue: for the error sheet and for the rows.
constexpr int kCatalogueWaitMs = 30000;

// Events are pumped before the grab so that pending painting gets done. A picture that can't be
// saved fails the test but does not end it.
void saveScreenshot(QWidget* window, const QString& name)
{
    QDir().mkpath(QStringLiteral(FW_E2E_SCREENSHOT_DIR));
    pump(200);
    const QString path = QStringLiteral(FW_E2E_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
}

// The catalogue's server: 404 with an error page until it is mended, then the demo's catalogue.
class CatalogueServer
{
public:
    // url() spells out the same path, and the two must stay equal: otherwise the handler would
    // answer 404 without counting the request, even once mended.
    static constexpr const char* kPath = "/catalogue/Product+Versions.plist";

    explicit CatalogueServer(QByteArray catalogue) : m_catalogue(std::move(catalogue))
    {
        // The handler runs on the server's threads while the test calls mend() and requests() from
        // its own. It captures this, so the object has to stay where it is.
        m_server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            if (request.path != kPath) {
                response.status = 404;
                return;
            }
            // Counted before the lock is taken and read without it, hence the atomic. Requests for
            // other paths have already returned and are not counted.
            ++m_requests;
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_mended) {
                response.set_content(m_catalogue.toStdString(), "application/xml");
            } else {
                response.status = 404;
                response.set_content("<html><body>Not Found</body></html>", "text/html");
            }
        });
    }
    bool start() { return m_server.start(); }
    QString url() const
    {
        return m_server.url(QStringLiteral("/catalogue/Product+Versions.plist")).toString();
    }
    void mend()
    {
        // A request that takes the lock after this gets the catalogue; one that held it before
        // still gets the 404.
        std::lock_guard<std::mutex> lock(m_lock);
        m_mended = true;
    }
    int requests() const { return m_requests; }

private:
    QByteArray m_catalogue;
    std::mutex m_lock;
    bool m_mended = false;
    std::atomic<int> m_requests{0};
    fwtest::LocalHttpServer m_server; // last: stopped before the fields its handler reads
};

// Searches nested children too and skips hidden buttons. The title must match exactly, and null
// means no such button is showing.
QPushButton* buttonTitled(widgets::Alert* alert, const QString& title)
{
    for (QPushButton* button : alert->findChildren<QPushButton*>())
        if (button->text() == title && button->isVisible())
            return button;
    return nullptr;
}

TEST(CatalogueFailureEndToEnd, TheSheetNamesTheStatusAndTryAgainShowsTheRowsOnceTheServerIsMended)
{
    QString error;
    std::unique_ptr<fwdemo::DemoSandbox> sandbox =
        fwdemo::DemoSandbox::create(fwtest::scratchDir(QStringLiteral("demo")), &error);
    ASSERT_TRUE(sandbox) << error.toStdString();
    // The served catalogue is the sandbox's own, so the rows can be checked against the sandbox's
    // facts later.
    QFile file(sandbox->webFolder() + QStringLiteral("/VM_installers/Product+Versions.plist"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    CatalogueServer server(file.readAll());
    ASSERT_TRUE(server.start());

    const QMap<QString, QString> variables = sandbox->variables();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
    // Set after the loop so that this address wins over a sandbox variable of the same name, and
    // before the delegate launches the application.
    qputenv("FERNWICK_CATALOGUE_URL", server.url().toUtf8());
    // The user agreed to the catalogue's licence in an earlier run: no panel stands in front of the window.
    platform::UserDefaults::standard().setObject(QStringLiteral("FWLicenseAgreementURL"),
                                                 sandbox->facts().licenseAgreementURL);
    AppDelegate::setExitHandler([](int) {});

    widgets::Appearance::applyDarkApplicationStyle(*qApp);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    QWidget* window = manager->window();
    ASSERT_NE(window, nullptr);
    // The window has to be on screen before a sheet on it can be checked and photographed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The first showing's refresh meets the 404.
    ASSERT_TRUE(waitUntil([&] { return manager->catalogueErrorSheet() != nullptr; }, kCatalogueWaitMs));
    widgets::Alert* sheet = manager->catalogueErrorSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->messageText(), QStringLiteral("The catalogue could not be read."));
    EXPECT_EQ(sheet->informativeText(),
              QStringLiteral("The server answered 404 Not Found for %1.").arg(server.url()));
    EXPECT_EQ(sheet->parentWidget(), window);
    // The failed refresh leaves no progress view, no items and no update date behind.
    EXPECT_EQ(manager->currentProgressView(), nullptr);
    EXPECT_TRUE(manager->bundleProductInstallItems().isEmpty());
    EXPECT_FALSE(manager->lastUpdateDate().isValid());
    // One request so far means the application did not retry by itself. The click below brings the
    // count to exactly 2.
    EXPECT_EQ(server.requests(), 1);
    saveScreenshot(sheet, QStringLiteral("catalogue-404"));

    // Mended before the click, or the second request would meet the 404 again.
    server.mend();
    QPushButton* tryAgain = buttonTitled(sheet, QStringLiteral("Try Again"));
    ASSERT_NE(tryAgain, nullptr);
    // The sheet and its button are not used after this, since the click is expected to close the
    // sheet.
    QTest::mouseClick(tryAgain, Qt::LeftButton);

    const fwdemo::DemoFacts& facts = sandbox->facts();
    ASSERT_TRUE(waitUntil([&] { return manager->bundleProductInstallItems().size() == facts.bundles.size(); },
                          kCatalogueWaitMs));
    // The table has one root row more than there are bundles: 4 bundles would give 5.
    EXPECT_EQ(manager->installItemsTable()->numberOfRootChildren(), 1 + facts.bundles.size());
    // Waited for separately, as the items can be there while the progress view is still showing.
    ASSERT_TRUE(waitUntil([&] { return manager->currentProgressView() == nullptr; }, 10000));
    EXPECT_TRUE(manager->lastUpdateDate().isValid());
    EXPECT_EQ(server.requests(), 2);
    EXPECT_TRUE(widgets::Alert::visibleAlerts().isEmpty());
    saveScreenshot(window, QStringLiteral("catalogue-after-try-again"));

    // The window is hidden and events run while the delegate, server and sandbox still exist; they
    // are destroyed when the test returns.
    manager->hide();
    pump(50);
}

} // namespace
