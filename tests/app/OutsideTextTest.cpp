// Text from the catalogue, the update feed and servers shown as it is, wherever it reaches the screen: a
// title or an address that holds "<img src=...>" is shown literally, and a rich document (release notes,
// a product's description, the licence agreement) reads no picture that its text names.
#include "app/AppDelegate.h"
#include "app/FWSoftwareUpdateAlert.h"
#include "app/FWUpdateFeedItem.h"
#include "items/FWUpdateAllInstalledInstallItem.h"
#include "platform/Settings.h"
#include "tests/common/LiteralText.h"
#include "tests/common/PictureTraps.h"
#include "tests/items/SingleInstallItemTestHelpers.h"
#include "tools/FWToolUpdateAllInstalledItem.h"
#include "window/FWInstallManager.h"

#include <QLabel>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace fwtest;

namespace {

constexpr int kRunTimeoutMs = 60000;

QLabel* informativeLabel(widgets::Alert* alert)
{
    return alert ? alert->findChild<QLabel*>(QStringLiteral("informativeText")) : nullptr;
}

// A product of its own for each case, so that one case's install does not change the next one's row.
struct CaseProduct
{
    explicit CaseProduct(int number)
        : name(QStringLiteral("Glow%1").arg(number)),
          identifier(QStringLiteral("com.tandrel.glow%1").arg(number))
    {}
    QString name;
    QString identifier;
};

// A download address with the picture in it: plain http to another machine, so the download is refused and
// the row's "Installation Failed" alert names the address (as an address writes it, percent-encoded).
void showRefusedDownloadAlert(const QString& markup, int)
{
    ItemsSandbox sandbox;
    const QString address = QStringLiteral("http://0.0.0.0:9/") + markup + QStringLiteral(".pkg");
    std::shared_ptr<FWSingleInstallItem> row = shownRow(makeProduct(glowFields(
        {{.version = QStringLiteral("2.0"), .downloadURL = address, .requiresAuthentication = true}})));
    row->downloadButton()->click();
    expectShownLiterally(informativeLabel(alertWithMessage(QStringLiteral("Installation Failed"))),
                         QStringLiteral("Nothing was downloaded from ") + QUrl(address).toString() +
                             QStringLiteral(": packages and scripts come only from https addresses."));
    closeAlerts();
}

// A title with the picture in it, installed from the download button.
void showInstallationCompleted(const QString& markup, int number)
{
    ItemsSandbox sandbox;
    const CaseProduct product(number);
    const QString path = QStringLiteral("/") + product.name + QStringLiteral(".pkg");
    sandbox.serve(path,
                  ItemsSandbox::wrapperPackage(product.name, product.identifier, QStringLiteral("2.0")));
    ProductFields fields = glowFields({{.version = QStringLiteral("1.0")},
                                       {.version = QStringLiteral("2.0"),
                                        .downloadURL = sandbox.urlString(path),
                                        .requiresAuthentication = true}});
    fields.productID = product.name.toLower();
    fields.identifier = product.identifier;
    fields.title = product.name + QLatin1Char(' ') + markup;
    std::shared_ptr<FWSingleInstallItem> row = shownRow(makeProduct(fields));
    row->setInstallManager(FWInstallManager::sharedInstallManager());
    row->downloadButton()->click();
    ASSERT_TRUE(waitForAlert(QStringLiteral("Installation Completed"), kRunTimeoutMs));
    expectShownLiterally(informativeLabel(alertWithMessage(QStringLiteral("Installation Completed"))),
                         fields.title +
                             QStringLiteral(" was installed successfully. Please check the help tab "
                                            "if you need help finding the plugins, getting started "
                                            "or finding tutorials"));
    closeAlerts();
    row->setInstallManager(nullptr);
}

// A title with the picture in it, in the progress of an update-all run: the tool's line and the row's.
void showUpdateAllProgress(const QString& markup, int number)
{
    ItemsSandbox sandbox;
    const CaseProduct product(number);
    const QString path = QStringLiteral("/") + product.name + QStringLiteral("-2.0.pkg");
    ItemsSandbox::installWrapper(product.name, product.identifier, QStringLiteral("1.0"));
    // A slow body, so that the run is still downloading when the texts are read.
    sandbox.serve(path, ItemsSandbox::wrapperPackage(product.name, product.identifier, QStringLiteral("2.0")),
                  200, 5, 40);
    const QString title = product.name + QLatin1Char(' ') + markup;
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    manager->setProductsCollection(makeCollection({makeProduct(
        {.productID = product.name.toLower(),
         .title = title,
         .identifier = product.identifier,
         .versions = {{.version = QStringLiteral("1.0")},
                      {.version = QStringLiteral("2.0"), .downloadURL = sandbox.urlString(path)}}})}));
    auto tool = std::make_shared<FWToolUpdateAllInstalledItem>();
    ASSERT_NE(tool->view(), nullptr);
    std::shared_ptr<FWUpdateAllInstalledInstallItem> row =
        FWUpdateAllInstalledInstallItem::installItemWithTool(tool);
    ASSERT_NE(row->view(), nullptr);

    row->downloadButton()->click();
    const QString downloading = QStringLiteral("Downloading '") + title + QLatin1Char('\'');
    EXPECT_TRUE(waitUntil([&] { return row->statusTextField()->text() == downloading; }, kRunTimeoutMs));
    expectShownLiterally(row->statusTextField(), downloading);
    expectShownLiterally(tool->progressDescription(), downloading);

    EXPECT_TRUE(waitUntil([&] { return !tool->isRunning(); }, kRunTimeoutMs));
    closeAlerts();
    manager->setProductsCollection(nullptr);
    pump(50);
}

// A version from the update feed with the picture in it.
void showFeedVersion(const QString& markup, int)
{
    FWUpdateFeedItem item;
    item.versionString = QStringLiteral("9");
    item.displayVersionString = markup;
    FWSoftwareUpdateAlert alert(item);
    ASSERT_NE(alert.window(), nullptr);
    alert.show();
    expectShownLiterally(alert.messageTextField(), QStringLiteral("Version ") + markup +
                                                       QStringLiteral(" is available — you have ") +
                                                       platform::Settings::bundleVersion());
}

// Release notes from the feed that show a picture: it is the placeholder.
void showReleaseNotes(const QString& markup, int)
{
    FWUpdateFeedItem item;
    item.versionString = QStringLiteral("9");
    item.displayVersionString = QStringLiteral("9");
    item.itemDescription = QStringLiteral("<p>Fixes ") + markup + QStringLiteral("</p>");
    FWSoftwareUpdateAlert alert(item);
    ASSERT_NE(alert.window(), nullptr);
    alert.show();
    FWReleaseNotesView* notes = alert.releaseNotesView();
    ASSERT_NE(notes, nullptr);
    notes->grab();
    EXPECT_EQ(expectOnlyPlaceholderPictures(notes->document()), 1);
    EXPECT_TRUE(notes->toPlainText().contains(u"Fixes"));
}

// Fills the view's document as rich text would, lays it out and paints it.
void addRichNotes(QTextBrowser* view, const QString& markup)
{
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(QStringLiteral("<p>Notes ") + markup + QStringLiteral("</p>"));
    view->grab();
}

// A product's description with the picture in it is text; a picture that reaches its view is the
// placeholder, also where the row measures the text for its height.
void showProductDescription(const QString& markup, int)
{
    ProductFields fields = glowFields({{.version = QStringLiteral("2.0")}});
    fields.description = QStringLiteral("Glows ") + markup;
    std::shared_ptr<FWSingleInstallItem> row = shownRow(makeProduct(fields));
    QTextBrowser* view = row->descriptionTextView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->toPlainText().startsWith(fields.description));
    EXPECT_EQ(expectOnlyPlaceholderPictures(view->document()), 0);

    addRichNotes(view, markup);
    EXPECT_EQ(expectOnlyPlaceholderPictures(view->document()), 1);
    QWidget* moreInfo = row->moreInfoView();
    ASSERT_NE(moreInfo, nullptr);
    moreInfo->resize(moreInfo->width() + 20, moreInfo->height()); // measured again at the new width
}

// The licence agreement's view.
void showLicenseAgreement(const QString& markup, int)
{
    AppDelegate delegate;
    QTextBrowser* view = delegate.licenseAgreementTextView();
    ASSERT_NE(view, nullptr);
    addRichNotes(view, markup);
    EXPECT_EQ(expectOnlyPlaceholderPictures(view->document()), 1);
    EXPECT_FALSE(view->openLinks());
}

struct Surface
{
    const char* name;
    std::function<void(const QString& markup, int number)> show;
};

// Every surface with every picture that must not be read. One trap set (and one watchdog timeout) serves
// the whole table; after each case no reader may have been freed from the FIFO or still hold it.
void runSurfaces(const QList<Surface>& surfaces)
{
    PictureTraps traps;
    int number = 0;
    for (const Surface& surface : surfaces) {
        for (const PictureTrap& trap : traps.traps()) {
            SCOPED_TRACE(std::string(surface.name) + ", " + trap.name);
            surface.show(PictureTraps::pictureMarkup(trap.source), ++number);
            expectNothingFor(20);
            EXPECT_FALSE(traps.takeReaderFreed()) << "the FIFO was opened";
            EXPECT_FALSE(traps.fifoHasReader());
        }
    }
}

} // namespace

TEST(OutsideText, AlertsAndProgressShowTitlesAndAddressesLiterally)
{
    useShortDelays();
    runSurfaces({
        {"download failure alert of a product row", showRefusedDownloadAlert},
        {"\"Installation Completed\"", showInstallationCompleted},
        {"update-all progress", showUpdateAllProgress},
        {"update feed version", showFeedVersion},
    });
}

TEST(OutsideText, RichDocumentsReadNoPicture)
{
    runSurfaces({
        {"release notes", showReleaseNotes},
        {"product description", showProductDescription},
        {"licence agreement", showLicenseAgreement},
    });
}
