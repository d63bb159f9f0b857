// The bundle row's runs against the sandbox: downloads one at a time, one authorization for the install
// run and one for the uninstall run, one final alert, and what cancelling, failing or a refresh leave.
#include "tests/items/BundleTestSupport.h"

#include "platform/Authorization.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

using namespace fwtest;
using namespace fwtest::bundle;

namespace {

// An upper limit for a whole run with its downloads and installs. The waits end as soon as their
// condition holds, so the length matters only when a run hangs.
constexpr int kRunTimeoutMs = 60000;

QString joined(const QStringList& list)
{
    return list.join(QStringLiteral(", "));
}

// Waits for the run's final alert; answers the alerts on screen then.
QStringList waitForAlert(int timeoutMs = kRunTimeoutMs)
{
    // The result of the wait is dropped on purpose: after a timeout the list is empty, and the
    // caller's comparison with the expected title fails and prints both. No button is pressed
    // here, so the alert stays up for further checks until closeAlerts().
    waitUntil([] { return !widgets::Alert::visibleAlerts().isEmpty(); }, timeoutMs);
    return alertMessages();
}

// Fills the menu the way opening it does and looks the entry up by its text. The title depends on
// the row's status, so asking for Reinstall on a bundle that is not up to date gives null; callers
// check for that before they trigger the entry.
QAction* menuEntry(QMenu& menu, FWBundleInstallItem& row, const QString& title)
{
    row.menuWillOpen(&menu);
    for (QAction* entry : menu.actions())
        if (entry->text() == title)
            return entry;
    return nullptr;
}

} // namespace

TEST(BundleRun, DownloadsOneMemberAtATimeThenInstallsAllUnderOneRight)
{
    BodiesInFlight bodies; // outlives the server, whose handlers count in it
    ItemsSandbox sandbox;
    const QStringList ids{QStringLiteral("glow"), QStringLiteral("beam"), QStringLiteral("ray")};
    for (const QString& id : ids)
        bodies.serve(sandbox, packagePath(id), packageOf(id), 6, 40);
    // The middle member is installed at 1.0 and the outer two are missing, which gives partially
    // installed at the start. The run is expected to fetch all three, so an outdated member is
    // treated like a missing one.
    auto row = makeBundleRow(
        sandbox, {{.id = ids[0]}, {.id = ids[1], .installed = QStringLiteral("1.0")}, {.id = ids[2]}});
    ASSERT_TRUE(row);
    QWidget* view = row->view();
    ASSERT_TRUE(view);
    ASSERT_EQ(row->installStatus(), FWInstallStatusPartiallyInstalled);

    // A second bundle holding the first product, read from a catalogue of its own: its member has an entry
    // object of its own and learns of the install only from the post.
    auto otherGlow = memberProduct(sandbox, {.id = ids[0]});
    auto otherEntry = makeBundle(QStringLiteral("duo"), QStringLiteral("Duo"), {ids[0]});
    auto other = FWBundleInstallItem::installItemWithBundleProductItem(
        otherEntry, makeCollection({otherGlow, otherEntry}));
    ASSERT_EQ(other->installStatus(), FWInstallStatusNotInstalled);

    // The counter is not reset for this test, so the number before the run is kept and the checks
    // compare with it. One more than before means a single right for the three installs.
    const int rightsBefore = platform::Authorization::testGrantRightRequests();
    bool rightAsked = false;
    int bodiesFinishedWhenAsked = -1;
    bool progressBetween = false;
    row->checkAndStartDownloadAction();
    // The hold is in place as soon as the action returns, before any download has finished. It is
    // what keeps the row alive if its owner drops it in the middle of a run.
    EXPECT_TRUE(row->isHeldForRun());
    // The condition does two jobs: it decides when to stop, and on each call it notes facts that
    // can no longer be seen once the run is over. Its last line ends the wait at the first alert.
    const bool ended = waitUntil(
        [&] {
            // The number of finished bodies is copied once, at the first look that sees a new
            // request for the right. Read after the run it would be 3 in any case and would say
            // nothing about the order.
            if (!rightAsked && platform::Authorization::testGrantRightRequests() > rightsBefore) {
                rightAsked = true;
                bodiesFinishedWhenAsked = bodies.finished;
            }
            // Progress is sampled while the second of three members downloads, with one member
            // done and one to come. One sample strictly between 0 and 100 is enough, so the test
            // does not depend on exact values.
            if (row->productInstallItems()[1]->isDownloading()) {
                const double progress = row->downloadProgressValue();
                progressBetween = progressBetween || (progress > 0 && progress < 100);
            }
            return !widgets::Alert::visibleAlerts().isEmpty();
        },
        kRunTimeoutMs);
    ASSERT_TRUE(ended);

    EXPECT_EQ(bodies.most.load(), 1) << "never two downloads at once";
    EXPECT_EQ(bodies.requests.load(), 3);
    EXPECT_EQ(platform::Authorization::testGrantRightRequests(), rightsBefore + 1) << "one right for all";
    EXPECT_EQ(bodiesFinishedWhenAsked, 3) << "the right is asked for after the last download";
    EXPECT_TRUE(progressBetween) << "the progress runs over all members";

    ASSERT_EQ(alertMessages(), QStringList{QStringLiteral("Installation Completed")});
    EXPECT_EQ(widgets::Alert::visibleAlerts().first()->informativeText(),
              QStringLiteral("Trio was installed successfully"));
    for (const auto& member : row->productInstallItems()) {
        SCOPED_TRACE(member->title().toStdString());
        EXPECT_EQ(member->installedVersion(), QStringLiteral("2.0"));
        EXPECT_EQ(member->installStatus(), FWInstallStatusLatestInstalled);
        // An empty path means that the package has been dropped after its install. Left set, it
        // would count as something still to be installed.
        EXPECT_TRUE(member->downloadFilePath().isEmpty())
            << "an installed member has nothing left to install";
        EXPECT_FALSE(member->waitingToInstall());
    }
    EXPECT_EQ(row->installStatus(), FWInstallStatusLatestInstalled);
    // The second bundle was neither refreshed nor touched by the run. Its member had the status
    // not installed before and must now read 2.0 from the notice that the install sends out.
    EXPECT_EQ(other->productInstallItems()[0]->installedVersion(), QStringLiteral("2.0"));
    EXPECT_EQ(other->installStatus(), FWInstallStatusLatestInstalled);
    // The temporary version must not be left behind on the second catalogue's entry, or that entry
    // would carry a leftover from a run it had no part in.
    EXPECT_FALSE(otherGlow->propertyForKey(QStringLiteral("temporaryVersionStr")).isValid());
    EXPECT_FALSE(row->busyItems().has_value()) << "the run's lists go with its final report";
    EXPECT_TRUE(ItemsSandbox::temporaryFiles().isEmpty())
        << joined(ItemsSandbox::temporaryFiles()).toStdString();
    for (const QString& id : ids)
        EXPECT_TRUE(wrapperInstalled(id)) << id.toStdString();
    closeAlerts();
    // The hold is waited for after the alert has been closed, with a limit of its own. The quiet
    // time that follows would reveal a second report sent after the first one was answered.
    ASSERT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }, 5000));
    expectNothingFor(200);
    EXPECT_TRUE(alertMessages().isEmpty()) << "one report only";
}

TEST(BundleRun, AStoppedOrFailedDownloadRemovesWhatTheRunDownloaded)
{
    // The enum says what happens to the second of three members. With one finished download before
    // it and one not yet started after it, the test sees both the clean-up and the stop.
    struct Case
    {
        const char* name;
        enum { Cancel, ServerError, NoAddress } second;
        QStringList alerts;
        QString informative;
    };
    // Two of the three cases end without an alert: the user's own cancel, and a member that has no
    // address to download from. The latter shows up in the log instead, which is checked at the
    // end of the case.
    const QList<Case> cases = {
        {"cancelled by the user", Case::Cancel, {}, {}},
        {"server error",
         Case::ServerError,
         {QStringLiteral("Download Failed")},
         QStringLiteral("Error downloading Beam, please wait a few minutes and try again\n\nThe server "
                        "answered 404 Not Found for %1.")},
        {"nothing to download", Case::NoAddress, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemsSandbox sandbox;
        sandbox.serve(packagePath(QStringLiteral("glow")), packageOf(QStringLiteral("glow")));
        // Beam is sent slowly in the cancel case, so there is time to stop it. The other two cases
        // share the 404: the server error case runs into it, while the member without an address
        // does not know where to ask.
        if (c.second == Case::Cancel)
            sandbox.serve(packagePath(QStringLiteral("beam")), packageOf(QStringLiteral("beam")), 200, 200,
                          100);
        else
            sandbox.serve(packagePath(QStringLiteral("beam")), QByteArray("gone"), 404);
        sandbox.serve(packagePath(QStringLiteral("ray")), packageOf(QStringLiteral("ray")));
        auto row = makeBundleRow(sandbox,
                                 {{.id = QStringLiteral("glow")},
                                  {.id = QStringLiteral("beam"), .downloadURL = c.second != Case::NoAddress},
                                  {.id = QStringLiteral("ray")}});
        const auto& first = row->productInstallItems()[0];
        const auto& second = row->productInstallItems()[1];
        const int rightsBefore = platform::Authorization::testGrantRightRequests();
        row->view();
        row->startDownload();

        if (c.second == Case::Cancel) {
            ASSERT_TRUE(waitUntil([&] { return second->installStatus() == FWInstallStatusDownloading; },
                                  kRunTimeoutMs));
            // These two checks make sure that there is something to clean up: glow has finished,
            // waits for the install and has its package on disk. Without them the later check for
            // temporary files could pass because nothing had been downloaded.
            ASSERT_EQ(first->installStatus(), FWInstallStatusWaitingToInstall);
            ASSERT_TRUE(QFileInfo::exists(first->downloadFilePath()));
            row->checkAndStartDownloadAction(); // the stop button
        }
        ASSERT_TRUE(waitUntil([&] { return !row->isRunUnderWay(); }, kRunTimeoutMs));
        // An expected alert can be waited for, an unwanted one cannot. So the cases without an
        // alert watch a quiet stretch after the run has ended, before the empty list is compared.
        if (c.alerts.isEmpty())
            expectNothingFor(200);
        else
            EXPECT_TRUE(waitUntil([&] { return alertMessages() == c.alerts; }));

        EXPECT_EQ(alertMessages(), c.alerts);
        // The address is filled in here because it comes from the case's own sandbox and is
        // unknown when the table is written. The second condition keeps first() from being called
        // on an empty list when the alert did not come.
        if (!c.informative.isEmpty() && !widgets::Alert::visibleAlerts().isEmpty()) {
            EXPECT_EQ(widgets::Alert::visibleAlerts().first()->informativeText(),
                      c.informative.arg(sandbox.urlString(packagePath(QStringLiteral("beam")))));
        }
        EXPECT_TRUE(ItemsSandbox::temporaryFiles().isEmpty())
            << joined(ItemsSandbox::temporaryFiles()).toStdString();
        EXPECT_EQ(sandbox.requestCount(packagePath(QStringLiteral("ray"))), 0) << "the run stopped";
        // A run that loses a download must not reach the install part, so the count of requests
        // for the right is unchanged. The user is not asked to authorize an install that cannot be
        // complete.
        EXPECT_EQ(platform::Authorization::testGrantRightRequests(), rightsBefore);
        // Glow had already reached waiting to install, so its status has to go back as well, not
        // just that of the member that stopped the run. Its path must be empty because the file
        // behind it has been removed.
        for (const auto& member : row->productInstallItems()) {
            EXPECT_EQ(member->installStatus(), FWInstallStatusNotInstalled) << member->title().toStdString();
            EXPECT_TRUE(member->downloadFilePath().isEmpty());
        }
        EXPECT_EQ(row->installStatus(), FWInstallStatusNotInstalled);
        EXPECT_FALSE(row->busyItems().has_value());
        // The hold is already gone here, although in the server error case the alert is still on
        // the screen. A failed download lets the row go without waiting for the answer.
        EXPECT_FALSE(row->isHeldForRun());
        if (c.second == Case::NoAddress) {
            EXPECT_TRUE(logContains(
                QStringLiteral("'download failed' in -[FWBundleInstallItem startNextDownload:]")));
        }
        // The run is over: the uninstall entry is not blocked by it.
        closeAlerts();
    }
}

TEST(BundleRun, ARefusedRightRemovesTheDownloadsAndRestoresTheRow)
{
    // Denying and cancelling the authorization are separate answers of the system, yet the row
    // must treat them alike: no alert, no leftovers and the statuses from before the run.
    for (const QString& backend : {QStringLiteral("test-deny"), QStringLiteral("test-cancel")}) {
        SCOPED_TRACE(backend.toStdString());
        ItemsSandbox sandbox;
        sandbox.environment().set("FERNWICK_AUTHORIZATION", backend);
        sandbox.serve(packagePath(QStringLiteral("glow")), packageOf(QStringLiteral("glow")));
        sandbox.serve(packagePath(QStringLiteral("beam")), packageOf(QStringLiteral("beam")));
        auto row = makeBundleRow(sandbox, {{.id = QStringLiteral("glow"), .installed = QStringLiteral("1.0")},
                                           {.id = QStringLiteral("beam")}});
        row->view();
        ASSERT_EQ(row->installStatus(), FWInstallStatusPartiallyInstalled);
        row->startDownload();
        // Waiting for the request for the last package shows that the run got through its
        // downloads to the point where the right matters. A run that had ended earlier would pass
        // the checks below for the wrong reason.
        ASSERT_TRUE(waitUntil([&] { return sandbox.requestCount(packagePath(QStringLiteral("beam"))) == 1; },
                              kRunTimeoutMs));
        ASSERT_TRUE(waitUntil([&] { return !row->isRunUnderWay(); }, kRunTimeoutMs));
        expectNothingFor(300);

        EXPECT_TRUE(alertMessages().isEmpty());
        EXPECT_TRUE(ItemsSandbox::temporaryFiles().isEmpty())
            << joined(ItemsSandbox::temporaryFiles()).toStdString();
        // The bundle must return to what is really on disk: glow is still at 1.0 and offers its
        // update, beam is missing, and together they read as partially installed. The download
        // alone must not have changed any of it.
        EXPECT_EQ(row->installStatus(), FWInstallStatusPartiallyInstalled);
        EXPECT_EQ(row->productInstallItems()[0]->installStatus(), FWInstallStatusUpdateAvailable);
        EXPECT_EQ(row->productInstallItems()[1]->installStatus(), FWInstallStatusNotInstalled);
        EXPECT_FALSE(wrapperInstalled(QStringLiteral("beam")));
        EXPECT_FALSE(row->isHeldForRun());
    }
}

TEST(BundleRun, AMemberWhoseInstallerComesFromAnAddressCodeMayNotComeFromEndsTheRunWithAnAlert)
{
    ItemsSandbox sandbox;
    // This package could be fetched without trouble. It is served so that a count of 0 at the end
    // means the run did not go on to glow, and not that glow had nothing to offer.
    sandbox.serve(packagePath(QStringLiteral("glow")), packageOf(QStringLiteral("glow")));
    // Plain http to a host that is not this machine: refused before anything is fetched.
    auto beam = makeProduct(
        {.productID = QStringLiteral("beam"),
         .title = QStringLiteral("Beam"),
         .identifier = identifierOf(QStringLiteral("beam")),
         .versions = {{.version = QStringLiteral("2.0"),
                       .downloadURL = QStringLiteral("http://download.tandrel.example/beam.pkg")}}});
    auto glow = memberProduct(sandbox, {.id = QStringLiteral("glow")});
    // Beam is listed first, so the refusal meets the run before a download has finished. The list
    // order decides the order of the downloads.
    auto entry = makeBundle(QStringLiteral("duo"), QStringLiteral("Duo"),
                            {QStringLiteral("beam"), QStringLiteral("glow")});
    auto row =
        FWBundleInstallItem::installItemWithBundleProductItem(entry, makeCollection({beam, glow, entry}));
    ASSERT_NE(row, nullptr);
    // This row is made directly and not with makeBundleRow(), so the manager is given to it here,
    // before the run starts.
    row->setInstallManager(FWInstallManager::sharedInstallManager());
    row->startDownload();
    ASSERT_EQ(waitForAlert(), QStringList{QStringLiteral("Download Failed")});
    // The alert names the member, the full address and the reason. The general part of the
    // sentence is the same as for a server error; what follows the empty line tells the two apart.
    EXPECT_EQ(widgets::Alert::visibleAlerts().first()->informativeText(),
              QStringLiteral("Error downloading Beam, please wait a few minutes and try again\n\nNothing was "
                             "downloaded from http://download.tandrel.example/beam.pkg: packages and scripts "
                             "come only from https addresses."));
    EXPECT_TRUE(logContains(QStringLiteral("download failed")));
    EXPECT_EQ(sandbox.requestCount(packagePath(QStringLiteral("glow"))), 0)
        << "the run ended at the first member";
    EXPECT_EQ(row->installStatus(), FWInstallStatusNotInstalled);
    closeAlerts();
    EXPECT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }));
}

TEST(BundleRun, OneFailedInstallIsReportedOnceAfterTheOthersInstalled)
{
    ItemsSandbox sandbox;
    sandbox.serve(packagePath(QStringLiteral("glow")), packageOf(QStringLiteral("glow")));
    // The body arrives with a normal answer, so the download succeeds and the fault appears when
    // the package is opened. That puts the failure into the install part of the run, unlike a 404.
    sandbox.serve(packagePath(QStringLiteral("beam")), QByteArray("this is no gzip archive"));
    sandbox.serve(packagePath(QStringLiteral("ray")), packageOf(QStringLiteral("ray")));
    auto row = makeBundleRow(
        sandbox,
        {{.id = QStringLiteral("glow")}, {.id = QStringLiteral("beam")}, {.id = QStringLiteral("ray")}});
    // One bad package does not end the install part. Ray comes after beam in the list and must
    // still be installed, whereas a failed download stops a run before the members behind it are
    // fetched.
    row->startDownload();
    ASSERT_EQ(waitForAlert(), QStringList{QStringLiteral("Installation Failed")});
    // The text names the bundle and not the member that failed. Which one it was shows in the
    // member rows, where beam still offers its install.
    EXPECT_EQ(
        widgets::Alert::visibleAlerts().first()->informativeText(),
        QStringLiteral("One or more products of 'Trio' could not be installed. Please try the individual "
                       "product installer for this product"));
    const auto& members = row->productInstallItems();
    EXPECT_EQ(members[0]->installStatus(), FWInstallStatusLatestInstalled);
    EXPECT_EQ(members[1]->installStatus(), FWInstallStatusNotInstalled);
    EXPECT_EQ(members[2]->installStatus(), FWInstallStatusLatestInstalled);
    // Two of three members are now at the latest version, so the bundle reads as partially
    // installed and offers the download again.
    EXPECT_EQ(row->installStatus(), FWInstallStatusPartiallyInstalled);
    EXPECT_TRUE(ItemsSandbox::temporaryFiles().isEmpty())
        << joined(ItemsSandbox::temporaryFiles()).toStdString();
    closeAlerts();
    expectNothingFor(200);
    EXPECT_TRUE(alertMessages().isEmpty());
}

TEST(BundleRun, ReinstallOnAFullyInstalledBundleInstallsEveryMemberAgain)
{
    ItemsSandbox sandbox;
    const QStringList ids{QStringLiteral("glow"), QStringLiteral("beam")};
    for (const QString& id : ids)
        sandbox.serve(packagePath(id), packageOf(id));
    auto row = makeBundleRow(sandbox, {{.id = ids[0], .installed = QStringLiteral("2.0")},
                                       {.id = ids[1], .installed = QStringLiteral("2.0")}});
    // The entry is called Reinstall just for a bundle whose members are all up to date, so this
    // status is a condition for finding it in the menu.
    ASSERT_EQ(row->installStatus(), FWInstallStatusLatestInstalled);
    const int rightsBefore = platform::Authorization::testGrantRightRequests();
    QMenu menu;
    QAction* reinstall = menuEntry(menu, *row, QStringLiteral("Reinstall"));
    ASSERT_TRUE(reinstall && reinstall->isEnabled());
    reinstall->trigger();
    ASSERT_EQ(waitForAlert(), QStringList{QStringLiteral("Installation Completed")});
    // One request for each package, although the versions on disk already match. A reinstall that
    // skipped members at the latest version would leave these counts at 0.
    for (const QString& id : ids)
        EXPECT_EQ(sandbox.requestCount(packagePath(id)), 1) << id.toStdString();
    EXPECT_EQ(platform::Authorization::testGrantRightRequests(), rightsBefore + 1);
    EXPECT_EQ(row->installStatus(), FWInstallStatusLatestInstalled);
    EXPECT_TRUE(ItemsSandbox::temporaryFiles().isEmpty())
        << joined(ItemsSandbox::temporaryFiles()).toStdString();
    closeAlerts();
}

TEST(BundleRun, UninstallRunsTheScriptsUnderOneRightAndReportsOnceAtTheEnd)
{
    // The two indexes pick the member that is slow or whose script is missing, with -1 for none.
    // The last two fields say how the server answers for that member, so a 404 and an empty body
    // with status 200 can share the same code.
    struct Case
    {
        const char* name;
        int slowMember;    // -1: every script arrives at once
        int missingMember; // -1: every script is there
        QString alert;
        QString informative; // %1: the missing member's script address
        int missingStatus = 404;
        QByteArray missingBody = QByteArray("not here");
    };
    // The slow script sits in the middle, so the third member could finish before it and a report
    // sent too early would be noticed. An empty script counts as a failure with its own wording,
    // although the server answered 200.
    const QList<Case> cases = {
        {"scripts that finish at once", -1, -1, QStringLiteral("Uninstallation Completed"),
         QStringLiteral("Trio was uninstalled successfully")},
        {"a slow second script", 1, -1, QStringLiteral("Uninstallation Completed"),
         QStringLiteral("Trio was uninstalled successfully")},
        {"a script that cannot be fetched", -1, 1, QStringLiteral("Uninstallation Failed"),
         QStringLiteral(
             "One or more of Trio could not be uninstalled\n\nThe server answered 404 Not Found for %1.")},
        {"an empty script", -1, 1, QStringLiteral("Uninstallation Failed"),
         QStringLiteral("One or more of Trio could not be uninstalled\n\nThe script at %1 is empty."), 200,
         QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemsSandbox sandbox;
        const QStringList ids{QStringLiteral("glow"), QStringLiteral("beam"), QStringLiteral("ray")};
        QList<Member> members;
        for (int i = 0; i < ids.size(); ++i) {
            members.append({.id = ids[i], .installed = QStringLiteral("2.0"), .uninstallScript = true});
            if (i == c.missingMember)
                sandbox.serve(scriptPath(ids[i]), c.missingBody, c.missingStatus);
            else if (i == c.slowMember)
                sandbox.serve(scriptPath(ids[i]), removalScript(ids[i]), 200, 8, 80);
            else
                sandbox.serve(scriptPath(ids[i]), removalScript(ids[i]));
        }
        // A member without a script is not touched.
        members.append({.id = QStringLiteral("halo"), .installed = QStringLiteral("2.0")});
        // The fourth member, halo, is at index 3 and has no script. It takes no part in the run,
        // which is why the loops over the IDs stop at three and halo is checked on its own.
        auto row = makeBundleRow(sandbox, members);
        const int rightsBefore = platform::Authorization::testGrantRightRequests();
        QMenu menu;
        QAction* uninstall = menuEntry(menu, *row, QStringLiteral("Uninstall"));
        ASSERT_TRUE(uninstall && uninstall->isEnabled());
        uninstall->trigger();

        // Whenever an alert is up, every script that could run has run and been reported.
        bool earlyAlert = false;
        // The members are looked at in the very call that first sees the alert. Checked later, a
        // member that was slow to report might have caught up, and an early alert would pass
        // unnoticed.
        const bool shown = waitUntil(
            [&] {
                if (widgets::Alert::visibleAlerts().isEmpty())
                    return false;
                for (int i = 0; i < ids.size(); ++i)
                    if (i != c.missingMember &&
                        row->productInstallItems()[i]->installStatus() != FWInstallStatusNotInstalled)
                        earlyAlert = true;
                return true;
            },
            kRunTimeoutMs);
        ASSERT_TRUE(shown);
        EXPECT_FALSE(earlyAlert) << "the final report came before every member had reported";
        EXPECT_EQ(alertMessages(), QStringList{c.alert});
        // The address is put in just for the texts that have a place for it, since QString::arg()
        // prints a warning when the marker is missing.
        EXPECT_EQ(widgets::Alert::visibleAlerts().first()->informativeText(),
                  c.missingMember < 0
                      ? c.informative
                      : c.informative.arg(sandbox.urlString(scriptPath(ids[c.missingMember]))));
        // One right covers the whole run, also when a script cannot be fetched. The failure of one
        // member neither asks again nor keeps the others from being uninstalled.
        EXPECT_EQ(platform::Authorization::testGrantRightRequests(), rightsBefore + 1);
        // The comparison works in both directions: the wrapper must still be there for the member
        // without a usable script, and must be gone for the others. With -1 no index matches, so
        // all three must be gone.
        for (int i = 0; i < ids.size(); ++i)
            EXPECT_EQ(wrapperInstalled(ids[i]), i == c.missingMember) << ids[i].toStdString();
        EXPECT_TRUE(wrapperInstalled(QStringLiteral("halo")));
        EXPECT_EQ(row->productInstallItems()[3]->installStatus(), FWInstallStatusLatestInstalled);
        // Halo stays installed in every case, so even a successful uninstall leaves the bundle
        // partially installed and not at not installed.
        EXPECT_EQ(row->installStatus(), FWInstallStatusPartiallyInstalled);
        closeAlerts();
        ASSERT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }, 5000));
        expectNothingFor(300);
        EXPECT_TRUE(alertMessages().isEmpty()) << "one report only";
        EXPECT_TRUE(ItemsSandbox::temporaryFiles().isEmpty())
            << joined(ItemsSandbox::temporaryFiles()).toStdString();
        EXPECT_FALSE(row->busyItems().has_value());
    }
}

TEST(BundleRun, ARefreshDuringADownloadDoesNotCutTheRunShort)
{
    ItemsSandbox sandbox;
    sandbox.serve(packagePath(QStringLiteral("glow")), packageOf(QStringLiteral("glow")));
    sandbox.serve(packagePath(QStringLiteral("beam")), packageOf(QStringLiteral("beam")), 200, 8, 60);
    auto row = makeBundleRow(sandbox, {{.id = QStringLiteral("glow")}, {.id = QStringLiteral("beam")}});
    // A QPointer does not keep its object alive and turns null when the object is destroyed. That
    // lets the test watch the row and its member without adding an owner that would change the
    // result.
    QPointer<FWBundleInstallItem> watched(row.get());
    QPointer<FWBundleProductInstallItem> watchedMember(row->productInstallItems()[1].get());
    row->view();
    row->startDownload();
    // The row is dropped at the worst moment: one package is finished, the other is on its way,
    // and the install has not begun. The slow body for beam keeps this moment open long enough.
    ASSERT_TRUE(waitUntil(
        [&] { return row->productInstallItems()[1]->installStatus() == FWInstallStatusDownloading; },
        kRunTimeoutMs));

    // The refresh lets the row go while its second member downloads.
    row->setInstallManager(nullptr);
    // The test gives up its owner here, after the manager has been taken away. That the watched
    // pointer is still set right after it shows that the run holds the row itself.
    row.reset();
    ASSERT_TRUE(watched);

    // The run goes on through the second download and both installs, and still reports, although
    // no list shows the row any more.
    ASSERT_EQ(waitForAlert(), QStringList{QStringLiteral("Installation Completed")});
    EXPECT_TRUE(wrapperInstalled(QStringLiteral("glow")));
    EXPECT_TRUE(wrapperInstalled(QStringLiteral("beam")));
    closeAlerts();
    // The alert is closed first and both pointers are then waited for. The member is watched as
    // well, because a row that goes but leaves its members behind would be a leak.
    EXPECT_TRUE(waitUntil([&] { return !watched && !watchedMember; }, 5000))
        << "the row goes once its run has ended";
    EXPECT_TRUE(ItemsSandbox::temporaryFiles().isEmpty())
        << joined(ItemsSandbox::temporaryFiles()).toStdString();
}

TEST(BundleRun, AMemberWithoutVersionEntriesStillEndsTheRunWithTheVersionOnDisk)
{
    ItemsSandbox sandbox;
    sandbox.serve(packagePath(QStringLiteral("glow")), packageOf(QStringLiteral("glow")));
    // Only the product names an installer: the download has no version entry to take the version from.
    auto glow = makeProduct({.productID = QStringLiteral("glow"),
                             .title = QStringLiteral("Glow"),
                             .identifier = identifierOf(QStringLiteral("glow")),
                             .downloadURL = sandbox.urlString(packagePath(QStringLiteral("glow")))});
    // The product is made by makeProduct() from a few fields, so the need for authentication is
    // set separately. It has to be set before the run asks for it.
    glow->setProductInstallerRequiresAuthentication(true);
    auto entry = makeBundle(QStringLiteral("solo"), QStringLiteral("Solo"), {QStringLiteral("glow")});
    auto row = FWBundleInstallItem::installItemWithBundleProductItem(entry, makeCollection({glow, entry}));
    row->setInstallManager(FWInstallManager::sharedInstallManager());
    ASSERT_EQ(row->installStatus(), FWInstallStatusNotInstalled);
    row->startDownload();
    ASSERT_EQ(waitForAlert(), QStringList{QStringLiteral("Installation Completed")});
    // The catalogue gives no version at all, so 2.0 can come only from what the package put on
    // disk. A run that waited for the version of an entry would have nothing to compare with and
    // would not reach its final report.
    EXPECT_EQ(row->productInstallItems()[0]->installedVersion(), QStringLiteral("2.0"));
    // Without a latest version to compare with, any installed version counts as the latest. Before
    // the run the same product read as not installed, so the missing entry does not hide that
    // state.
    EXPECT_EQ(row->installStatus(), FWInstallStatusLatestInstalled);
    closeAlerts();
    EXPECT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }, 5000));
}
