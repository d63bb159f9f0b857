// A product row's installs: from the download button to the completed install, cancelling, failures, the
// FxPlug 3 consent, a refresh while a download runs, and the manual download.
#include "engine/FWDownloader.h"
#include "items/FWSingleInstallItem.h"
#include "platform/Workspace.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PluginFixtures.h"
#include "tests/items/SingleInstallItemTestHelpers.h"
#include "window/FWInstallManager.h"

#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace fwtest;

namespace {

// Compared whole with the alert's text, so the blanks at the ends of the joined pieces count:
// changing one here or in the row's message breaks the match.
const QString installedText = QStringLiteral("Glow was installed successfully. Please check the help tab if "
                                             "you need help finding the plugins, getting "
                                             "started or finding tutorials");

// Glow 1.0 and 2.0; 2.0 downloads from the path on the sandbox and installs with administrator rights, so
// that its package lands in the applications folder.
std::shared_ptr<VMSingleProductItem> glowWithDownload(ItemsSandbox& sandbox, const QString& path,
                                                      const QString& tags = QString())
{
    // Version 1.0 carries no address here, so a download that starts can come from the 2.0 entry
    // alone.
    return makeProduct(glowFields({{.version = QStringLiteral("1.0")},
                                   {.version = QStringLiteral("2.0"),
                                    .downloadURL = sandbox.urlString(path),
                                    .tags = tags,
                                    .requiresAuthentication = true}}));
}

// The package holds a Glow 2.0 wrapper, matching the newest version of glowWithDownload. With
// chunks and pauseMs the answer is drawn out: 10 pieces with 100 ms pauses take about a second,
// long enough to act on the row while it downloads.
void serveGlowPackage(ItemsSandbox& sandbox, const QString& path, int chunks = 1, int pauseMs = 0)
{
    sandbox.serve(path,
                  ItemsSandbox::wrapperPackage(QStringLiteral("Glow"), glowIdentifier, QStringLiteral("2.0")),
                  200, chunks, pauseMs);
}

// Looks at the row's present status, not at its history, so a status that passes quickly can be
// missed. The tests that wait for Downloading therefore serve their package in slow pieces.
// Returns false when the time runs out, and callers wrap it in ASSERT_TRUE to stop there.
bool waitForStatus(FWSingleInstallItem& row, FWInstallStatus status, int timeoutMs = 20000)
{
    return waitUntil([&] { return row.installStatus() == status; }, timeoutMs);
}

// Picks one row's reports out of the manager's signal, whose first argument is the status and
// whose second is the row. The order of arrival is kept, so callers can check a whole sequence and
// not just the last status. The row is compared by address and not dereferenced.
QList<quint32> reportsOf(const QSignalSpy& spy, FWInstallItem* row)
{
    QList<quint32> statuses;
    for (const QList<QVariant>& report : spy)
        if (report.at(1).value<FWInstallItem*>() == row)
            statuses.append(report.at(0).toUInt());
    return statuses;
}

// Callers show the row's view first, so that the title field is visible when the click is sent. A
// failing ASSERT leaves this helper but not the calling test.
void doubleClickTitle(FWSingleInstallItem& row)
{
    ASSERT_NE(row.titleField(), nullptr);
    QTest::mouseDClick(row.titleField(), Qt::LeftButton);
}

} // namespace

// Follows one install to its end with two rows on the same product. One row is clicked and reports
// to the manager; the other is left alone and must still arrive at version 2.0.
TEST(SingleInstallItemInstall, DownloadButtonInstallsAndEveryRowOfTheProductTakesTheNewVersion)
{
    ItemsSandbox sandbox;
    serveGlowPackage(sandbox, QStringLiteral("/Glow.pkg"));
    auto product = glowWithDownload(sandbox, QStringLiteral("/Glow.pkg"));
    std::shared_ptr<FWSingleInstallItem> row = shownRow(product);
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    // Set up before the row gets the manager and before the click, so that the first report,
    // Downloading, is not missed.
    QSignalSpy reports(manager, &FWInstallManager::installStatusChanged);
    row->setInstallManager(manager);
    // A row of the same product made for an entry of its own, which names no plug-in to look for on disk:
    // it can learn of the install only from the post.
    ProductFields otherFields =
        glowFields({{.version = QStringLiteral("1.0")}, {.version = QStringLiteral("2.0")}});
    otherFields.identifier = QString();
    std::shared_ptr<FWSingleInstallItem> other = shownRow(makeProduct(otherFields));
    // Both rows have to start without an install, otherwise the final status would prove nothing
    // about this run.
    ASSERT_EQ(row->installStatus(), FWInstallStatusNotInstalled);
    ASSERT_EQ(other->installStatus(), FWInstallStatusNotInstalled);

    row->downloadButton()->click();
    // Checked straight after the click: the hold has to begin with the click itself, since it is
    // what keeps a row alive when its owner lets it go during the run.
    EXPECT_TRUE(row->isHeldForRun());
    ASSERT_TRUE(waitForAlert(QStringLiteral("Installation Completed")));
    EXPECT_EQ(alertWithMessage(QStringLiteral("Installation Completed"))->informativeText(), installedText);
    // Two rows take the new version, but the user is told once.
    EXPECT_EQ(alertMessages().count(QStringLiteral("Installation Completed")), 1);

    // Nothing is waited for from here to the registrations: by the time the alert is up, the
    // status, the version, the other row and the plug-in's registration must all be settled.
    EXPECT_EQ(row->installStatus(), FWInstallStatusLatestInstalled);
    EXPECT_EQ(row->statusTextField()->text(), QStringLiteral("Latest version installed"));
    EXPECT_EQ(row->installedVersion(), QStringLiteral("2.0"));
    EXPECT_EQ(other->installStatus(), FWInstallStatusLatestInstalled);
    EXPECT_EQ(other->installedVersion(), QStringLiteral("2.0"));
    // An invalid QVariant means that the product has no such property, so none may be left over
    // after the install.
    EXPECT_FALSE(product->propertyForKey(QStringLiteral("temporaryVersionStr")).isValid());
    // The whole sequence is compared, so a status reported twice, or a fall back to NotInstalled
    // between download and install, fails here.
    EXPECT_EQ(reportsOf(reports, row.get()),
              QList<quint32>(
                  {FWInstallStatusDownloading, FWInstallStatusInstalling, FWInstallStatusLatestInstalled}));
    // Exactly one registration is expected, for the plug-in inside the app that the package put in
    // the vendor folder.
    EXPECT_EQ(sandbox.pluginkitRegistrations(),
              QStringList({QStringLiteral("-a ") + vendorFolder() +
                           QStringLiteral("/Glow.app/Contents/PlugIns/Glow.pluginkit")}));
    // Clearing up may end after the alert appears, so it is waited for; what is still there is
    // printed if the wait fails.
    EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }))
        << ItemsSandbox::temporaryFiles().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }));
    closeAlerts();
    // The manager is shared and outlives this test, so the row is taken off it before the row
    // goes.
    row->setInstallManager(nullptr);
}

// Both passes start with the download button. The first cancels with that button, the second with
// the menu entry that would otherwise start an install.
TEST(SingleInstallItemInstall, TheControlThatStartsADownloadCancelsIt)
{
    ItemsSandbox sandbox;
    const char* ways[] = {"download button", "menu entry"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        // The first word of the way names the package: "download button" gives /Slow-download.pkg
        // and "menu entry" gives /Slow-menu.pkg. With a path of its own, each pass can expect a
        // request count of 1 in the sandbox they share.
        const QString path =
            QStringLiteral("/Slow-%1.pkg").arg(QString::fromLatin1(way).section(QLatin1Char(' '), 0, 0));
        // 400000 bytes in 80 pieces are 5000 bytes every 100 ms, about 8 seconds in all, so the
        // cancel comes well before the end. The content need not be a package because it is not
        // meant to reach the installer.
        sandbox.serve(path, QByteArray(400000, 'x'), 200, 80, 100);
        std::shared_ptr<FWSingleInstallItem> row = shownRow(glowWithDownload(sandbox, path));
        row->downloadButton()->click();
        ASSERT_TRUE(waitForStatus(*row, FWInstallStatusDownloading));
        // The progress bar takes the place of the status text while the download runs.
        EXPECT_TRUE(row->statusTextField()->isHidden());
        EXPECT_FALSE(row->downloadProgressBar()->isHidden());
        EXPECT_EQ(FWSingleInstallItem::imageNameOf(row->downloadButton()),
                  QStringLiteral("NSStopProgressFreestandingTemplate"));
        EXPECT_TRUE(row->downloadButton()->isEnabled());
        EXPECT_EQ(row->downloadButton()->toolTip(), QStringLiteral("Cancel Download"));
        EXPECT_EQ(row->downloadButton()->accessibleName(), QStringLiteral("Cancel Download of Glow"));
        // The settings hold the address for the length of the run; after the cancel below they
        // must be empty again.
        EXPECT_EQ(row->installerSettings().value(QStringLiteral("downloadURL")).toString(),
                  sandbox.urlString(path));
        EXPECT_TRUE(row->isHeldForRun());

        if (QString::fromLatin1(way) == QLatin1String("download button"))
            row->downloadButton()->click();
        else
            chooseMenuEntry(*row, QStringLiteral("Install Latest Version"));
        ASSERT_TRUE(waitForStatus(*row, FWInstallStatusNotInstalled));
        // Read without waiting: when the row shows NotInstalled again, the downloader, the
        // installer and the settings must already be dropped.
        EXPECT_EQ(row->installerDownloader(), nullptr);
        EXPECT_EQ(row->installer(), nullptr);
        EXPECT_TRUE(row->installerSettings().isEmpty());
        EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }));
        EXPECT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }));
        // A cancel is the user's own wish and raises no alert.
        EXPECT_TRUE(alertMessages().isEmpty()) << alertMessages().join(QStringLiteral(", ")).toStdString();
        // Still one request: the second click or the menu entry stopped the download and did not
        // begin another.
        EXPECT_EQ(sandbox.requestCount(path), 1);
    }
}

// Double-clicks the title in four states: latest version installed, not installed, downloading and
// installing. Only the second may start anything.
TEST(SingleInstallItemInstall, DoubleClickOnTheTitleInstallsOnlyWhereAnInstallIsOffered)
{
    ItemsSandbox sandbox;
    // An installer that takes a moment, so that the row can be seen installing.
    const QString slowInstaller = scratchDir(QStringLiteral("tools")) + QStringLiteral("/installer");
    ASSERT_TRUE(writeExecutable(slowInstaller, QByteArrayLiteral("#!/bin/sh\nsleep 1\nexec '") +
                                                   standInInstaller().toUtf8() +
                                                   QByteArrayLiteral("' \"$@\"\n")));
    sandbox.environment().set("FERNWICK_INSTALLER_TOOL", slowInstaller);
    // About a second of download, so that the second double-click falls inside it.
    serveGlowPackage(sandbox, QStringLiteral("/Glow.pkg"), 10, 100);

    // The latest version installed: nothing to do.
    ItemsSandbox::installWrapper(QStringLiteral("Shine"), QStringLiteral("com.tandrel.shine"),
                                 QStringLiteral("2.0"));
    ProductFields shine = glowFields({{.version = QStringLiteral("2.0"),
                                       .downloadURL = sandbox.urlString(QStringLiteral("/Shine.pkg")),
                                       .identifier = QStringLiteral("com.tandrel.shine")}});
    // The identifier is set on the product as well as on its version entry, and both match the
    // wrapper put on disk above.
    shine.identifier = QStringLiteral("com.tandrel.shine");
    std::shared_ptr<FWSingleInstallItem> installed = shownRow(makeProduct(shine));
    installed->view()->show();
    ASSERT_EQ(installed->installStatus(), FWInstallStatusLatestInstalled);
    doubleClickTitle(*installed);
    // Nothing is served at /Shine.pkg; the request count at the end confirms that it was not asked
    // for either.
    EXPECT_EQ(installed->installerDownloader(), nullptr);

    std::shared_ptr<FWSingleInstallItem> row =
        shownRow(glowWithDownload(sandbox, QStringLiteral("/Glow.pkg")));
    row->view()->show();
    doubleClickTitle(*row);
    // Keeping a reference makes the later comparison sound: while it is held, a new downloader
    // cannot turn up at the same address and pass for the old one.
    const std::shared_ptr<FWDownloader> download = row->installerDownloader();
    ASSERT_NE(download, nullptr);
    ASSERT_TRUE(waitForStatus(*row, FWInstallStatusDownloading));
    doubleClickTitle(*row); // does not cancel
    EXPECT_EQ(row->installerDownloader(), download);
    ASSERT_TRUE(waitForStatus(*row, FWInstallStatusInstalling));
    const std::shared_ptr<FWInstaller> installer = row->installer();
    doubleClickTitle(*row); // starts nothing
    // Once the row is installing, the download is over and its downloader let go; the double-click
    // must not bring a new one.
    EXPECT_EQ(row->installerDownloader(), nullptr);
    EXPECT_EQ(row->installer(), installer);
    // The button that cancels a download is disabled during the install, which cannot be stopped
    // from the row.
    EXPECT_FALSE(row->downloadButton()->isEnabled());
    EXPECT_EQ(row->statusTextField()->text(), QStringLiteral("Installing..."));
    ASSERT_TRUE(waitForAlert(QStringLiteral("Installation Completed")));
    // Three double-clicks on this row, one request.
    EXPECT_EQ(sandbox.requestCount(QStringLiteral("/Glow.pkg")), 1);
    EXPECT_EQ(sandbox.requestCount(QStringLiteral("/Shine.pkg")), 0);
    closeAlerts();
}

// Both cases end with nothing installed; they differ in what the user is told. A cancelled
// password dialogue passes in silence, while a refusal raises the failure alert.
TEST(SingleInstallItemInstall, AFailedInstallIsShownUnlessThePasswordDialogueWasCancelled)
{
    struct Case
    {
        const char* backend;
        // The complete list of alerts expected at the end of the run, so an extra one fails as
        // well.
        QStringList alerts;
    };
    const Case cases[] = {
        {"test-cancel", {}},
        {"test-deny", {QStringLiteral("Installation Failed")}},
    };
    // Shared by both cases, so the first must leave no temporary file or registration that the
    // second would find.
    ItemsSandbox sandbox;
    serveGlowPackage(sandbox, QStringLiteral("/Glow.pkg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backend);
        ScopedEnvironment backend("FERNWICK_AUTHORIZATION", QString::fromLatin1(c.backend));
        std::shared_ptr<FWSingleInstallItem> row =
            shownRow(glowWithDownload(sandbox, QStringLiteral("/Glow.pkg")));
        row->downloadButton()->click();
        // The status is no use for waiting here, as it is NotInstalled both before and after the
        // run. The hold marks the run instead: it must be on after the click, and its end means
        // that the run is over.
        ASSERT_TRUE(row->isHeldForRun());
        ASSERT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }, 20000));
        // Not waited for: the alert has to be up before the hold ends.
        EXPECT_EQ(alertMessages(), c.alerts);
        EXPECT_EQ(row->installStatus(), FWInstallStatusNotInstalled);
        EXPECT_EQ(row->installer(), nullptr);
        EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }));
        EXPECT_TRUE(sandbox.pluginkitRegistrations().isEmpty());
        closeAlerts();
    }
}

// Takes one row through the question's three answers on arm64, then through a download on x86_64,
// where the question must not come.
TEST(SingleInstallItemInstall, AnFxPlug3BuildOnAppleSiliconNeedsTheUsersConsent)
{
    ItemsSandbox sandbox;
    sandbox.environment().set("FERNWICK_MACHINE", QStringLiteral("arm64"));
    sandbox.environment().set("FERNWICK_WEB_SITE", QStringLiteral("https://www.tandrel.example"));
    QList<QUrl> opened;
    // The handler collects the addresses instead of opening them. It refers to the local list,
    // which is why it is replaced at the end of the test.
    platform::Workspace::setTestOpenHandler([&](const QUrl& url) { opened.append(url); });
    // About 8 seconds of download, which leaves time to stop each of the two that are started.
    sandbox.serve(QStringLiteral("/Fx3.pkg"), QByteArray(400000, 'x'), 200, 80, 100);
    std::shared_ptr<FWSingleInstallItem> row =
        shownRow(glowWithDownload(sandbox, QStringLiteral("/Fx3.pkg"), QStringLiteral("FxPlug3")));
    const QString question = QStringLiteral("Install incompatible Version?");

    row->downloadButton()->click();
    // The question has to be up as soon as the click returns; there is no wait.
    widgets::Alert* alert = alertWithMessage(question);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral(
                  "This version of 'Glow' cannot be run natively on your hardware, see here for details."));
    EXPECT_EQ(alert->buttonTitles(), QStringList({QStringLiteral("Install"), QStringLiteral("Cancel"),
                                                  QStringLiteral("More Info")}));
    // "More Info" opens the help page and leaves the question open.
    answerAlert(alert, QStringLiteral("More Info"));
    // The page's address is built on the web site set in the environment above.
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral(
                          "https://www.tandrel.example/pages/"
                          "what-are-the-fxplug3-versions-of-products-do-i-still-need-them"))}));
    // The same alert object, not a second one asking the same thing.
    ASSERT_EQ(alertWithMessage(question), alert);
    answerAlert(alert, QStringLiteral("Cancel"));
    // Gives a download started late, in spite of the refusal, time to show itself before the
    // checks.
    expectNothingFor(100);
    EXPECT_TRUE(alertMessages().isEmpty());
    EXPECT_EQ(row->installerDownloader(), nullptr);
    EXPECT_EQ(row->installStatus(), FWInstallStatusNotInstalled);
    // Without consent the server is not even asked.
    EXPECT_EQ(sandbox.requestCount(QStringLiteral("/Fx3.pkg")), 0);

    row->downloadButton()->click();
    answerAlert(alertWithMessage(question), QStringLiteral("Install"));
    ASSERT_TRUE(waitForStatus(*row, FWInstallStatusDownloading));
    EXPECT_EQ(sandbox.requestCount(QStringLiteral("/Fx3.pkg")), 1);
    // The stop button cancels without asking again.
    row->downloadButton()->click();
    EXPECT_TRUE(alertMessages().isEmpty());
    ASSERT_TRUE(waitForStatus(*row, FWInstallStatusNotInstalled));

    // Elsewhere nobody is asked.
    sandbox.environment().set("FERNWICK_MACHINE", QStringLiteral("x86_64"));
    row->downloadButton()->click();
    EXPECT_TRUE(alertMessages().isEmpty());
    // Without a question in between, the downloader exists as soon as the click returns.
    EXPECT_NE(row->installerDownloader(), nullptr);
    row->downloadButton()->click();
    ASSERT_TRUE(waitForStatus(*row, FWInstallStatusNotInstalled));
    // Replaces the handler that refers to the local list, which ends with this test.
    platform::Workspace::setTestOpenHandler([](const QUrl&) {});
    EXPECT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }));
}

// Drops the clicked row while its package is still on the way. The row must live on until its
// install is done, and the row made in its place must then show the result.
TEST(SingleInstallItemInstall, ARowLetGoByARefreshFinishesItsInstallForTheNewRow)
{
    ItemsSandbox sandbox;
    // The second or so of download is the time in which the rows are exchanged below.
    serveGlowPackage(sandbox, QStringLiteral("/Glow.pkg"), 10, 100);
    std::shared_ptr<FWSingleInstallItem> row =
        shownRow(glowWithDownload(sandbox, QStringLiteral("/Glow.pkg")));
    row->setInstallManager(FWInstallManager::sharedInstallManager());
    row->downloadButton()->click();
    ASSERT_TRUE(waitForStatus(*row, FWInstallStatusDownloading));

    // The manager's rebuild lets every row go and makes new ones for the new catalogue's entries.
    QPointer<FWSingleInstallItem> oldRow = row.get();
    // Detached first, in the order of a rebuild, then released. The QPointer does not keep the row
    // alive; it turns null when the row is destroyed.
    row->setInstallManager(nullptr);
    row.reset();
    // The test's own reference is gone, so what keeps the row alive now is its hold for the run.
    ASSERT_FALSE(oldRow.isNull());
    std::shared_ptr<FWSingleInstallItem> newRow =
        shownRow(glowWithDownload(sandbox, QStringLiteral("/Glow.pkg")));
    // The install is still under way, so the new row starts from what is on disk: nothing.
    EXPECT_EQ(newRow->installStatus(), FWInstallStatusNotInstalled);

    ASSERT_TRUE(waitForAlert(QStringLiteral("Installation Completed")));
    // The new row was not clicked and has no installer of its own; it takes the version from the
    // old row's install.
    EXPECT_EQ(newRow->installStatus(), FWInstallStatusLatestInstalled);
    EXPECT_EQ(newRow->statusTextField()->text(), QStringLiteral("Latest version installed"));
    // The hold ends with the run, and with it the old row, which would otherwise leak.
    EXPECT_TRUE(waitUntil([&] { return oldRow.isNull(); }));
    EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }))
        << ItemsSandbox::temporaryFiles().join(QStringLiteral(", ")).toStdString();
    closeAlerts();
}

// Five failures, three by the download button and two by the manual download. The way chosen
// decides the alert's title; the cause decides its text.
TEST(SingleInstallItemInstall, AnInstallerThatCannotBeHadIsShownWithItsCauseAndTheRowGoesBack)
{
    struct Case
    {
        const char* name;
        int status;      // what the server answers for the package; 0: the address is refused
        bool manual;     // "Download Installer Manually..." instead of the download button
        QString message; // the alert
        QString cause;   // its text; %1 is the package's address
    };
    const Case cases[] = {
        {"not found", 404, false, QStringLiteral("Installation Failed"),
         QStringLiteral("The server answered 404 Not Found for %1.")},
        {"server error", 500, false, QStringLiteral("Installation Failed"),
         QStringLiteral("The server answered 500 Internal Server Error for %1.")},
        // Plain http to another machine may not deliver code; nothing is contacted.
        {"a refused address", 0, false, QStringLiteral("Installation Failed"),
         QStringLiteral(
             "Nothing was downloaded from %1: packages and scripts come only from https addresses.")},
        {"a manual download not found", 404, true, QStringLiteral("Download Failed"),
         QStringLiteral("The server answered 404 Not Found for %1.")},
        {"a manual download from a refused address", 0, true, QStringLiteral("Download Failed"),
         QStringLiteral(
             "Nothing was downloaded from %1: packages and scripts come only from https addresses.")},
    };
    const QString chosen = scratchDir(QStringLiteral("chosen")) + QStringLiteral("/mine.pkg");
    // The provider is shared by all rows and refers to the local path, so it is reset after the
    // loop. It serves the manual cases; the others do not ask for a file name.
    FWSingleInstallItem::setSaveFileNameProviderForTesting([&](const QString&) { return chosen; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sandbox for each case, so that request counts and registrations start from
        // nothing.
        ItemsSandbox sandbox;
        // With status 404 the address points to the sandbox's server; with status 0 it is a plain
        // http address outside it, which must be refused before any connection.
        const QString address = c.status ? sandbox.urlString(QStringLiteral("/Glow.pkg"))
                                         : QStringLiteral("http://0.0.0.0:9/Glow.pkg");
        // The error answer has a body, so that a later check can show it was not saved as if it
        // were the package.
        if (c.status)
            sandbox.serve(QStringLiteral("/Glow.pkg"), QByteArray("<html>gone</html>"), c.status);
        std::shared_ptr<FWSingleInstallItem> row = shownRow(makeProduct(glowFields(
            {{.version = QStringLiteral("2.0"), .downloadURL = address, .requiresAuthentication = true}})));
        if (c.manual)
            chooseMenuEntry(*row, QStringLiteral("Download Installer Manually..."));
        else
            row->downloadButton()->click();
        ASSERT_TRUE(waitForAlert(c.message));
        EXPECT_EQ(alertMessages(), QStringList{c.message});
        widgets::Alert* alert = alertWithMessage(c.message);
        EXPECT_EQ(alert->informativeText(), c.cause.arg(address));
        EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("OK")});
        // One request where the server answers, so a failure is not tried again by itself; none
        // where the address is refused.
        EXPECT_EQ(sandbox.requestCount(QStringLiteral("/Glow.pkg")), c.status ? 1 : 0);
        // A refusal is also written to the log, with the address.
        if (!c.status) {
            EXPECT_TRUE(logContains(QStringLiteral("Refused to download code from: ") + address));
        }

        // The row is back where it was, ready for another try, and keeps nothing of the answer.
        EXPECT_EQ(row->installStatus(), FWInstallStatusNotInstalled);
        EXPECT_EQ(row->statusTextField()->text(), QStringLiteral("Not yet installed"));
        EXPECT_FALSE(row->statusTextField()->isHidden());
        EXPECT_TRUE(row->downloadButton()->isEnabled());
        EXPECT_EQ(row->downloadButton()->toolTip(), QStringLiteral("Download & Install"));
        EXPECT_EQ(row->installerDownloader(), nullptr);
        EXPECT_EQ(row->installer(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }));
        EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }));
        // In the manual cases the user had already chosen this file, yet the server's error page
        // must not end up in it.
        EXPECT_FALSE(QFileInfo::exists(chosen));
        EXPECT_TRUE(sandbox.pluginkitRegistrations().isEmpty());
        closeAlerts();
    }
    // The provider refers to a local variable and must not outlive the test.
    FWSingleInstallItem::setSaveFileNameProviderForTesting(nullptr);
}

// Covers a narrow moment: the transfer is complete, but the row has not heard of it and still
// shows Stop. The press must win over the waiting end, so that no install begins.
TEST(SingleInstallItemInstall, StopPressedAsTheDownloadEndsCancelsItWithoutAWord)
{
    ItemsSandbox sandbox;
    // Two pieces with a 200 ms pause: long enough to see Downloading, short enough to reach the
    // end soon.
    serveGlowPackage(sandbox, QStringLiteral("/Glow.pkg"), 2, 200);
    std::shared_ptr<FWSingleInstallItem> row =
        shownRow(glowWithDownload(sandbox, QStringLiteral("/Glow.pkg")));
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    QSignalSpy reports(manager, &FWInstallManager::installStatusChanged);
    row->setInstallManager(manager);
    row->downloadButton()->click();
    ASSERT_TRUE(waitForStatus(*row, FWInstallStatusDownloading));
    std::shared_ptr<FWDownloader> download = row->installerDownloader();
    ASSERT_NE(download, nullptr);

    // The main thread runs nothing until the transfer has ended: its end waits in the main thread's queue
    // when the user presses Stop.
    for (int i = 0; i < 10000 && !download->transferEnded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above sleeps instead of using waitUntil because a sleep does not run the event
    // loop; otherwise the end could be handled before the click. It gives up after 10000 rounds of
    // at least 1 ms, some 10 seconds or more, and this line then stops the test.
    ASSERT_TRUE(download->transferEnded());
    // The test's reference is given up so that it does not keep the downloader alive past the
    // cancel.
    download.reset();
    // The row still counts as downloading, so this click means cancel and not a new install.
    row->downloadButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }));
    // Lets the end that was waiting in the queue arrive, if it still does, and show that it
    // changes nothing.
    expectNothingFor(300);

    EXPECT_TRUE(alertMessages().isEmpty()) << alertMessages().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(row->installStatus(), FWInstallStatusNotInstalled);
    EXPECT_EQ(row->statusTextField()->text(), QStringLiteral("Not yet installed"));
    EXPECT_EQ(row->downloadButton()->toolTip(), QStringLiteral("Download & Install"));
    EXPECT_EQ(row->installer(), nullptr);
    // The final status would not betray an install that began and was then dropped; the list of
    // reports would.
    EXPECT_FALSE(reportsOf(reports, row.get()).contains(FWInstallStatusInstalling))
        << "nothing was installed";
    EXPECT_FALSE(QFileInfo::exists(vendorFolder() + QStringLiteral("/Glow.app")));
    EXPECT_TRUE(sandbox.pluginkitRegistrations().isEmpty());
    EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }))
        << ItemsSandbox::temporaryFiles().join(QStringLiteral(", ")).toStdString();
    row->setInstallManager(nullptr);
}

// Asks for the manual download twice, first with the save dialogue cancelled and then with a file
// chosen. The bytes must arrive in that file and nowhere near the installer.
TEST(SingleInstallItemInstall, ManualDownloadSavesWhereTheUserChoseAndInstallsNothing)
{
    ItemsSandbox sandbox;
    const QByteArray package =
        ItemsSandbox::wrapperPackage(QStringLiteral("Glow"), glowIdentifier, QStringLiteral("2.0"));
    // Ten pieces with 50 ms pauses, about half a second, so that Downloading can be seen.
    sandbox.serve(QStringLiteral("/Glow-2.0.pkg"), package, 200, 10, 50);
    const QString chosen = scratchDir(QStringLiteral("chosen")) + QStringLiteral("/mine.pkg");
    QStringList proposals;
    QString answer;
    // Stands in for the save dialogue: it notes the proposed name and returns whatever answer
    // holds at that moment. While answer is unset, the row takes the dialogue as cancelled.
    FWSingleInstallItem::setSaveFileNameProviderForTesting([&](const QString& proposed) {
        proposals.append(proposed);
        return answer;
    });
    std::shared_ptr<FWSingleInstallItem> row = shownRow(
        makeProduct(glowFields({{.version = QStringLiteral("2.0"),
                                 .downloadURL = sandbox.urlString(QStringLiteral("/Glow-2.0.pkg"))}})));

    chooseMenuEntry(*row, QStringLiteral("Download Installer Manually..."));
    EXPECT_EQ(row->installerDownloader(), nullptr); // the dialogue was cancelled
    answer = chosen;
    chooseMenuEntry(*row, QStringLiteral("Download Installer Manually..."));
    ASSERT_TRUE(waitForStatus(*row, FWInstallStatusDownloading));
    EXPECT_EQ(row->downloadButton()->toolTip(), QStringLiteral("Cancel Download"));
    // The downloader's going is the sign of the end. The file is read below without another wait,
    // so it must be complete by then.
    EXPECT_TRUE(waitUntil([&] { return !row->installerDownloader(); }));
    FWSingleInstallItem::setSaveFileNameProviderForTesting(nullptr);

    // The proposed name is the last part of the address, so /Glow-2.0.pkg gives Glow-2.0.pkg. It
    // appears twice because the cancelled dialogue had asked too.
    EXPECT_EQ(proposals, QStringList({QStringLiteral("Glow-2.0.pkg"), QStringLiteral("Glow-2.0.pkg")}));
    EXPECT_EQ(readFile(chosen), package);
    // The single request belongs to the second try; cancelling the dialogue contacted nobody.
    EXPECT_EQ(sandbox.requestCount(QStringLiteral("/Glow-2.0.pkg")), 1);
    // A saved package is not an installed one, so the row returns to its first status.
    EXPECT_EQ(row->installStatus(), FWInstallStatusNotInstalled);
    EXPECT_EQ(row->installer(), nullptr);
    EXPECT_TRUE(sandbox.pluginkitRegistrations().isEmpty());
    EXPECT_TRUE(alertMessages().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }));
}
