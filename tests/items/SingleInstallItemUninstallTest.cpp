// A product row's uninstall: its scripts downloaded once each, run in order under one authorization, the
// product detected again; refused rights end it without a word, failures with the "Uninstall Failed" alert.
#include "items/FWSingleInstallItem.h"
#include "platform/Authorization.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PluginFixtures.h"
#include "tests/items/SingleInstallItemTestHelpers.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace fwtest;

namespace {

// A shell word for a path (the test's own folders hold no single quote).
QByteArray quoted(const QString& path)
{
    // Inside single quotes the shell leaves spaces and dollar signs alone, so a path such as
    // /tmp/a b stays one word.
    return "'" + path.toUtf8() + "'";
}

// The served scripts delete this path and the tests look whether it is still there, so it must be
// the place where installWrapper puts the Glow bundle; otherwise the check that it has gone would
// pass on a path that never existed.
QString glowApplication()
{
    return vendorFolder() + QStringLiteral("/Glow.app");
}

// Glow 1.0 and 2.0 installed at 2.0; the product's script and one that both versions share (on the
// sandbox unless another address is given).
std::shared_ptr<VMSingleProductItem> installedGlow(ItemsSandbox& sandbox, QString shared = QString())
{
    // The default address depends on the sandbox, so it cannot be a default argument and is filled
    // in here.
    if (shared.isEmpty())
        shared = sandbox.urlString(QStringLiteral("/shared.sh"));
    // The bundle on disk carries 2.0, the last and therefore latest of the two versions below,
    // which is why a row shown afterwards starts as FWInstallStatusLatestInstalled.
    ItemsSandbox::installWrapper(QStringLiteral("Glow"), glowIdentifier, QStringLiteral("2.0"));
    // Both versions name the same address. With the product's own script that makes three entries
    // but two different scripts, and each is expected to be fetched and run once.
    ProductFields fields = glowFields({{.version = QStringLiteral("1.0"), .uninstallURL = shared},
                                       {.version = QStringLiteral("2.0"), .uninstallURL = shared}});
    fields.uninstallURL = sandbox.urlString(QStringLiteral("/remove.sh"));
    return makeProduct(fields);
}

} // namespace

TEST(SingleInstallItemUninstall, UninstallRunsEachScriptOnceInOrderAndDetectsTheProductAgain)
{
    ItemsSandbox sandbox;
    // The scripts append to this file, so both their order and a repeated run would show in it.
    const QString journal = scratchDir(QStringLiteral("scripts")) + QStringLiteral("/journal");
    // This script really removes the bundle. Without that, the detection after the run would still
    // find 2.0 and the row would not change to "Not yet installed".
    sandbox.serve(QStringLiteral("/remove.sh"),
                  "echo remove >> " + quoted(journal) + "\nrm -rf " + quoted(glowApplication()) + "\n");
    // A printed 0 passes as success, while the printed 1 in the failure cases further down ends
    // the uninstall. A script that prints nothing, like /remove.sh, passes as well.
    sandbox.serve(QStringLiteral("/shared.sh"), "echo shared >> " + quoted(journal) + "\necho 0\n");
    auto product = installedGlow(sandbox);
    std::shared_ptr<FWSingleInstallItem> row = shownRow(product);
    // Another row of the product looks at the disk again when it hears of the uninstall.
    std::shared_ptr<FWSingleInstallItem> other = shownRow(installedGlow(sandbox));
    // Both rows have to start as installed, or finding them not installed at the end would prove
    // nothing.
    ASSERT_EQ(row->installStatus(), FWInstallStatusLatestInstalled);
    ASSERT_EQ(other->installStatus(), FWInstallStatusLatestInstalled);
    // The count belongs to the class and carries over from earlier tests, so only the difference
    // is compared: 1 for both scripts together.
    const int rightRequests = platform::Authorization::testGrantRightRequests();

    chooseMenuEntry(*row, QStringLiteral("Uninstall"));
    // The row is held from the moment the entry has run, while the downloads and the scripts are
    // still under way.
    EXPECT_TRUE(row->isHeldForRun());
    ASSERT_TRUE(waitForAlert(QStringLiteral("Uninstallation Completed")));
    EXPECT_EQ(alertWithMessage(QStringLiteral("Uninstallation Completed"))->informativeText(),
              QStringLiteral("Glow was uninstalled successfully"));
    // One "shared" line, although two versions name that script, and it comes after the product's
    // own.
    EXPECT_EQ(readFile(journal), QByteArray("remove\nshared\n"));
    EXPECT_EQ(sandbox.requestCount(QStringLiteral("/remove.sh")), 1);
    EXPECT_EQ(sandbox.requestCount(QStringLiteral("/shared.sh")), 1);
    EXPECT_EQ(platform::Authorization::testGrantRightRequests() - rightRequests, 1);
    EXPECT_FALSE(QFileInfo::exists(glowApplication()));
    EXPECT_EQ(row->installStatus(), FWInstallStatusNotInstalled);
    EXPECT_EQ(row->statusTextField()->text(), QStringLiteral("Not yet installed"));
    EXPECT_TRUE(row->installedVersion().isNull());
    EXPECT_EQ(other->installStatus(), FWInstallStatusNotInstalled);
    // The hold may end a little after the alert appears, so this waits for it; the uninstaller is
    // looked at only afterwards.
    EXPECT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }));
    EXPECT_EQ(row->uninstaller(), nullptr);
    EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }))
        << ItemsSandbox::temporaryFiles().join(QStringLiteral(", ")).toStdString();
    // An alert left open could be taken for one of the next test, which expects none.
    closeAlerts();
}

TEST(SingleInstallItemUninstall, ARefusedRightEndsTheUninstallSilently)
{
    // A dismissed and a refused request have different statuses, but the row must treat them
    // alike.
    for (const char* backend : {"test-cancel", "test-deny"}) {
        SCOPED_TRACE(backend);
        ItemsSandbox sandbox;
        // An authorization picks its backend when it is created, so the setting has to be in place
        // before the uninstall starts.
        sandbox.environment().set("FERNWICK_AUTHORIZATION", QString::fromLatin1(backend));
        // Both scripts would delete the bundle, so if either one ran despite the refusal, the
        // check that it still exists would fail.
        sandbox.serve(QStringLiteral("/remove.sh"), "rm -rf " + quoted(glowApplication()) + "\n");
        sandbox.serve(QStringLiteral("/shared.sh"), "rm -rf " + quoted(glowApplication()) + "\n");
        std::shared_ptr<FWSingleInstallItem> row = shownRow(installedGlow(sandbox));
        chooseMenuEntry(*row, QStringLiteral("Uninstall"));
        // No alert marks the end here, so the release of the row is what the test waits for.
        ASSERT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }, 20000));
        // An unwanted alert could still come just after the release; this gives it time to show
        // before the list is checked.
        expectNothingFor(100);
        // The scripts came in; the run stopped at the right.
        EXPECT_EQ(sandbox.requestCount(QStringLiteral("/remove.sh")), 1);
        EXPECT_TRUE(alertMessages().isEmpty()) << alertMessages().join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(QFileInfo::exists(glowApplication()));
        EXPECT_EQ(row->installStatus(), FWInstallStatusLatestInstalled);
        EXPECT_TRUE(row->downloadUninstallScriptPaths().isEmpty());
        EXPECT_EQ(row->uninstaller(), nullptr);
        closeAlerts();
    }
}

TEST(SingleInstallItemUninstall, AFailedScriptOrScriptDownloadEndsWithUninstallFailed)
{
    // The product's own script is good in each case and only the shared one is at fault. The
    // "remove" lines in the journal therefore tell when the uninstall stopped: 1 if a script
    // failed while running, 0 if a download was turned down before any script started.
    struct Case
    {
        const char* name;
        int sharedStatus;
        QByteArray sharedScript;
        int sharedRuns; // the times the product's own script ran
        QString cause;  // after the alert's text; %1 is the shared script's address
        QString sharedType = QStringLiteral("application/octet-stream");
        QString sharedAddress{}; // instead of the sandbox's
    };
    // A cause is given only where the fault is found before the run; the two cases in which a
    // script itself fails keep the general text. "echo 1" ends with exit status 0, so it is the
    // printed 1 that makes it a failure.
    const Case cases[] = {
        {"a script download answers 404", 404, QByteArray("echo 0\n"), 0,
         QStringLiteral("The server answered 404 Not Found for %1.")},
        {"a script says it failed", 200, QByteArray("echo 1\n"), 1, QString()},
        {"a script exits 1", 200, QByteArray("exit 1\n"), 1, QString()},
        // A network sign-in page in place of a script is never run, nor are the other scripts: the
        // shell would have run the line after the markup.
        {"a script download answers a web page", 200, QByteArray("\n  <html>\necho remove >> journal\n"), 0,
         QStringLiteral("What %1 sent is a web page, not a script.")},
        {"a script download answers text/html", 200, QByteArray("echo 0\n"), 0,
         QStringLiteral("What %1 sent is a web page, not a script."), QStringLiteral("text/html")},
        // Nothing to run: the runner would report an uninstall that did not happen.
        {"a script download answers an empty body", 200, QByteArray(), 0,
         QStringLiteral("The script at %1 is empty.")},
        {"a script download answers only a comment", 200, QByteArray("#!/bin/sh\n# nothing\n"), 0,
         QStringLiteral("The script at %1 is empty.")},
        {"a script address that code may not come from", 200, QByteArray("echo 0\n"), 0,
         QStringLiteral(
             "Nothing was downloaded from %1: packages and scripts come only from https addresses."),
         QStringLiteral("application/octet-stream"), QStringLiteral("http://192.0.2.1/shared.sh")},
    };
    // Numbers the journal folders, the first being journal-1, so that lines of an earlier case are
    // not counted in a later one.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemsSandbox sandbox;
        const QString journal =
            scratchDir(QStringLiteral("journal-%1").arg(++index)) + QStringLiteral("/journal");
        sandbox.serve(QStringLiteral("/remove.sh"), "echo remove >> " + quoted(journal) + "\n");
        // The table cannot know the journal's path, so the word "journal" in a script is replaced
        // by it here. In the sign-in page case this makes a line that would raise the count from 0
        // to 1 if a shell ever ran it.
        sandbox.serve(QStringLiteral("/shared.sh"),
                      QByteArray(c.sharedScript).replace("journal", quoted(journal)), c.sharedStatus, 1, 0,
                      c.sharedType);
        const QString shared =
            c.sharedAddress.isEmpty() ? sandbox.urlString(QStringLiteral("/shared.sh")) : c.sharedAddress;
        std::shared_ptr<FWSingleInstallItem> row = shownRow(installedGlow(sandbox, shared));
        const int rightRequests = platform::Authorization::testGrantRightRequests();
        chooseMenuEntry(*row, QStringLiteral("Uninstall"));
        ASSERT_TRUE(waitForAlert(QStringLiteral("Uninstall Failed")));
        const QString text = QStringLiteral(
            "Uninstall of Glow failed, please see directions for manual uninstall in the help section");
        // With a cause, a blank line and the cause follow the general text, and %1 becomes the
        // shared address, also where that is not the sandbox's.
        EXPECT_EQ(alertWithMessage(QStringLiteral("Uninstall Failed"))->informativeText(),
                  c.cause.isEmpty() ? text : text + QStringLiteral("\n\n") + c.cause.arg(shared));
        EXPECT_TRUE(waitUntil([&] { return !row->isHeldForRun(); }));
        EXPECT_EQ(readFile(journal).count("remove"), c.sharedRuns);
        if (c.sharedRuns == 0) {
            EXPECT_EQ(platform::Authorization::testGrantRightRequests(), rightRequests)
                << "no password is asked for when the scripts cannot be had";
        }
        EXPECT_TRUE(row->downloadUninstallScriptPaths().isEmpty());
        // Even where /remove.sh ran, it only wrote to the journal, so the bundle is still there
        // and the row must show the latest version again.
        EXPECT_EQ(row->installStatus(), FWInstallStatusLatestInstalled);
        EXPECT_EQ(row->statusTextField()->text(), QStringLiteral("Latest version installed"));
        // Comparing the whole list also rules out a second alert for the same failure.
        EXPECT_EQ(alertMessages(), QStringList({QStringLiteral("Uninstall Failed")}));
        closeAlerts();
    }
}
