// The remove-all tool against the row machine: the chosen script fetched from the download server and run
// under one authorization, the steps its delegate hears, the outcome alerts, and every product row
// detecting again afterwards.
#include "items/FWSingleInstallItem.h"
#include "platform/Authorization.h"
#include "platform/NotificationCenter.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/common/PluginFixtures.h"
#include "tests/common/TestEnvironment.h"
#include "tests/items/AlertTestSupport.h"
#include "tools/FWToolContainerView.h"
#include "tools/FWToolUninstallItem.h"
#include "window/FWInstallManager.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

using namespace fwtest;

namespace {

// Both paths serve twice: Machine puts the scripts under them on the local server, and the options
// test appends them to a server address to get the URL the tool must report.
const QString kAllScript = QStringLiteral("/VM_installers/uninstallers/TotalRemoveAllProducts.bash");
const QString kFxPlug3Script = QStringLiteral("/VM_installers/uninstallers/TotalRemoveAllFxPlug3.bash");
const QString kSupportEmail = QStringLiteral("help@fernwick.test");

// Single quotes keep spaces and dollar signs in a path from being read by the shell. Nothing is
// escaped, so a path handed in must not hold a single quote itself.
QByteArray quoted(const QString& path)
{
    return "'" + path.toUtf8() + "'";
}

QString grainApplication()
{
    return vendorFolder() + QStringLiteral("/Grain.app");
}

// Hears the tool's steps.
class StateRecorder : public FWToolUninstallDelegate
{
public:
    void uninstallStateChanged(FWToolUninstallState state, FWToolUninstallItem* uninstaller) override
    {
        // Kept as plain numbers so that a test can compare the whole run with a list. In these
        // tests 4 comes when the script starts, 5 closes a successful run, 6 one whose script
        // failed, and 3 one that never had a script to run.
        states.append(quint32(state));
        EXPECT_EQ(uninstaller, expectedTool);
    }
    QList<quint32> states;
    // Must be set before the recorder becomes a delegate, because each callback compares its
    // sender with it.
    FWToolUninstallItem* expectedTool = nullptr;
};

// The posts that follow a run, in order: the notification's name and the product's ID.
class PostRecorder
{
public:
    // The observers capture this, so the recorder has to stay where it was built; the QObject
    // member already rules out copying it.
    PostRecorder()
    {
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
        center.addObserver(
            &m_owner, QStringLiteral("reloadFWUpdateItem"), [this](const platform::Notification& n) {
                // The pointer form of any_cast gives null instead of throwing when the type
                // differs. The type must match exactly: a post carrying a shared_ptr to the
                // derived row class would be recorded as "reload ?".
                const auto* row = std::any_cast<std::shared_ptr<FWInstallItem>>(&n.object);
                auto* single = row ? dynamic_cast<FWSingleInstallItem*>(row->get()) : nullptr;
                posts.append(QStringLiteral("reload ") +
                             (single ? single->productItem()->productIDString() : QStringLiteral("?")));
            });
        center.addObserver(
            &m_owner, QStringLiteral("productUninstallCompleted"), [this](const platform::Notification& n) {
                const auto* entry = std::any_cast<std::shared_ptr<VMSingleProductItem>>(&n.object);
                posts.append(QStringLiteral("uninstalled ") +
                             (entry && *entry ? (*entry)->productIDString() : QStringLiteral("?")));
            });
    }
    QStringList posts;

private:
    QObject m_owner;
};

// One case's machine: the local server as download server, holding both scripts (each notes its name in
// the journal, then runs the extra text), and the manager's rows for "Glow" first and "Grain" second. Only
// Grain is installed unless a case says otherwise, so that a search for installed products has to look
// past the first row. A fresh tool reports to the recorder.
class Machine
{
public:
    // Cases name just the fields that differ from a normal run, as in {.extra = "echo 0\n",
    // .status = 404}. Designated initializers must follow the order of declaration, so moving a
    // field here can break the cases below.
    struct Scripts
    {
        QByteArray extra{};
        int status = 200;
        bool empty = false;  // both scripts served without a byte
        QByteArray before{}; // text before the script, such as the start of a web page
        QString contentType = QStringLiteral("application/octet-stream");
        QString server{}; // the download server; empty: the local server
        bool grainInstalled = true;
    };

    explicit Machine(const Scripts& scripts)
    {
        // Gives each machine a journal folder of its own. The scripts append to the journal, so a
        // shared one would mix the lines of several cases.
        static int count = 0;
        m_sandbox.environment().set("FERNWICK_DOWNLOAD_SERVER", scripts.server.isEmpty()
                                                                    ? m_sandbox.urlString(QString())
                                                                    : scripts.server);
        m_sandbox.environment().set("FERNWICK_SUPPORT_EMAIL", kSupportEmail);
        journal = scratchDir(QStringLiteral("scripts-%1").arg(++count)) + QStringLiteral("/journal");
        for (const QString& path : {kAllScript, kFxPlug3Script}) {
            const QByteArray name = path == kAllScript ? "all" : "fxplug3";
            // With extra text "exit 1\n" the all-products script becomes an echo of "all" into the
            // journal, followed by the line "exit 1". The empty flag drops the journal line and
            // the text before and after it as well.
            m_sandbox.serve(path,
                            scripts.empty ? QByteArray()
                                          : scripts.before + "echo " + name + " >> " + quoted(journal) +
                                                "\n" + scripts.extra,
                            scripts.status, 1, 0, scripts.contentType);
        }
        // Installed before the rows are made, and at 3.1, the one version in the catalogue, so row
        // 1 starts out as the latest installed.
        if (scripts.grainInstalled)
            ItemsSandbox::installWrapper(QStringLiteral("Grain"), QStringLiteral("com.tandrel.grain"),
                                         QStringLiteral("3.1"));
        auto glow = makeProduct({.productID = QStringLiteral("glow"),
                                 .title = QStringLiteral("Glow"),
                                 .identifier = QStringLiteral("com.tandrel.glow"),
                                 .versions = {{.version = QStringLiteral("2.0")}}});
        auto grain = makeProduct({.productID = QStringLiteral("grain"),
                                  .title = QStringLiteral("Grain"),
                                  .identifier = QStringLiteral("com.tandrel.grain"),
                                  .versions = {{.version = QStringLiteral("3.1")}}});
        m_manager->setProductsCollection(makeCollection({glow, grain}));
        // The rows' views loaded, as the list shows them.
        for (const std::shared_ptr<FWSingleInstallItem>& row : m_manager->singleProductInstallItems())
            EXPECT_NE(row->view(), nullptr);
        // The expected sender is set before the delegate, so that no callback can meet a null
        // expectation.
        recorder.expectedTool = &tool;
        tool.setDelegate(&recorder);
    }

    // The order matters. The run has to end while the server, the recorder and the rows still
    // exist; then the alerts close, the shared manager drops its rows, and Grain is removed so
    // that the next case starts without it. EXPECT is used because gtest's ASSERT macros cannot
    // stand in a destructor.
    ~Machine()
    {
        EXPECT_TRUE(waitUntil([&] { return !tool.isRunning(); }, 20000));
        closeAlerts();
        m_manager->setProductsCollection(nullptr);
        pump(50);
        QFile::remove(grainApplication());
    }

    std::shared_ptr<FWSingleInstallItem> row(int index) const
    {
        // value() gives a null pointer for an index out of range. Row 0 is Glow and row 1 is
        // Grain, in the order of the collection.
        return m_manager->singleProductInstallItems().value(index);
    }
    int requests(const QString& path) const { return m_sandbox.requestCount(path); }
    // Counts both scripts together, so a total of 1 beside one request for the chosen script
    // proves that the other was not fetched.
    int scriptRequests() const { return requests(kAllScript) + requests(kFxPlug3Script); }
    ItemsSandbox& sandbox() { return m_sandbox; }

    // The controls are at rest: spinner hidden and still, button enabled.
    void expectIdleControls() const
    {
        // A tool driven without its view has no controls to look at, so the check then ends after
        // isRunning(). isHidden() tells the indicator's own state even when the window around it
        // is not on screen, which isVisible() would not.
        EXPECT_FALSE(tool.isRunning());
        if (!tool.contentView())
            return;
        EXPECT_FALSE(tool.progressIndicatorAnimating());
        EXPECT_TRUE(tool.progressIndicator()->isHidden());
        EXPECT_TRUE(tool.uninstallButton()->isEnabled());
    }

    QString journal;
    StateRecorder recorder;
    // Declared before m_sandbox, so it is built before the sandbox and destroyed after it. That is
    // why the destructor waits for the run itself instead of leaving it to the tool's own end.
    FWToolUninstallItem tool;

private:
    ItemsSandbox m_sandbox;
    FWInstallManager* m_manager = FWInstallManager::sharedInstallManager();
};

// Compared letter for letter with the alert, spelling included. The address is the one Machine
// puts into the environment, so a match also shows that the tool uses that setting.
QString errorOccuredText()
{
    return QStringLiteral("An error occured, please contact Fernwick at ") + kSupportEmail +
           QStringLiteral(" for help.");
}

} // namespace

TEST(ToolUninstallOptions, OneToolWhoseOptionAndPopUpAgree)
{
    EXPECT_EQ(FWToolUninstallItem::tool(), FWToolUninstallItem::tool());
    ScopedEnvironment server("FERNWICK_DOWNLOAD_SERVER", QStringLiteral("https://downloads.fernwick.test"));
    FWToolUninstallItem tool;
    ASSERT_NE(tool.view(), nullptr);
    QComboBox* options = tool.optionsButton();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(tool.uninstallOption(), 2u);
    EXPECT_TRUE(tool.progressIndicator()->isHidden());

    // The pop-up index is the option less one: option 2 selects index 1, option 1 index 0. Option
    // 7 has no entry and comes last, so it must clear the selection that option 1 left behind.
    struct Case
    {
        quint64 option;
        int selectedIndex; // -1: nothing selected
        QString url;
    };
    const Case cases[] = {
        {2, 1, QStringLiteral("https://downloads.fernwick.test") + kFxPlug3Script},
        {1, 0, QStringLiteral("https://downloads.fernwick.test") + kAllScript},
        {7, -1, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        tool.setUninstallOption(c.option);
        EXPECT_EQ(options->currentIndex(), c.selectedIndex);
        EXPECT_EQ(tool.uninstallScriptURL(), c.url);
        // QString's == treats a null string and an empty one as equal, so the line above cannot
        // tell them apart. An unknown option must give a null address.
        EXPECT_EQ(tool.uninstallScriptURL().isNull(), c.url.isNull());
    }
    // The scripts' folder is a setting of its own.
    ScopedEnvironment folder("FERNWICK_UNINSTALLERS_URL",
                             QStringLiteral("https://mirror.fernwick.test/scripts"));
    // The option has to be set again because the last case left it at 7. The setting replaces the
    // server and the folders together; just the script's file name is added to it.
    tool.setUninstallOption(2);
    EXPECT_EQ(tool.uninstallScriptURL(),
              QStringLiteral("https://mirror.fernwick.test/scripts/TotalRemoveAllFxPlug3.bash"));
    // The user's choice in the pop-up becomes the option.
    options->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so the
    // test emits it. The first choice must leave option 2 as it is; the second must change it to
    // 1.
    Q_EMIT options->activated(1);
    EXPECT_EQ(tool.uninstallOption(), 2u);
    options->setCurrentIndex(0);
    Q_EMIT options->activated(0);
    EXPECT_EQ(tool.uninstallOption(), 1u);
}

TEST(ToolUninstall, ARunRemovesWithTheChosenScriptAndEveryRowDetectsAgain)
{
    struct Case
    {
        const char* name;
        bool withView;
        int chosenIndex; // the pop-up item the user picks; -1: none
        QString script;
    };
    const Case cases[] = {
        {"a fresh tool, nothing chosen", true, -1, kFxPlug3Script},
        {"all products chosen in the pop-up", true, 0, kAllScript},
        {"driven without its view, as the clean-up prompt does", false, -1, kFxPlug3Script},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine({.extra = "rm -rf " + quoted(grainApplication()) + "\n"});
        FWToolUninstallItem& tool = machine.tool;
        ASSERT_EQ(machine.row(1)->installStatus(), FWInstallStatusLatestInstalled);
        // The counter runs on through the whole process, so the test compares the difference and
        // not the value.
        const int rightRequests = platform::Authorization::testGrantRightRequests();
        // Made after the machine, so posts from setting up the rows are not recorded, and
        // destroyed before it, so the teardown is not recorded either.
        PostRecorder posts;

        if (c.withView) {
            ASSERT_NE(tool.view(), nullptr);
            if (c.chosenIndex >= 0) {
                tool.optionsButton()->setCurrentIndex(c.chosenIndex);
                Q_EMIT tool.optionsButton()->activated(c.chosenIndex);
            }
            tool.uninstallButton()->click();
            // No events are processed between the click and these checks, so the tool has to
            // switch its controls within the click itself, before the download can answer.
            EXPECT_TRUE(tool.progressIndicatorAnimating());
            EXPECT_FALSE(tool.uninstallButton()->isEnabled());
        } else {
            tool.startUninstall();
        }
        EXPECT_TRUE(tool.isRunning());
        // A second start while the first runs changes nothing.
        tool.startUninstall();

        ASSERT_TRUE(waitForAlert(QStringLiteral("Uninstallation Completed")));
        EXPECT_EQ(alertWithMessage(QStringLiteral("Uninstallation Completed"))->informativeText(),
                  QStringLiteral("Uninstallation completed successfully."));
        EXPECT_EQ(alertMessages().size(), 1);
        // One line in the journal shows two things: the chosen script ran, and it ran once despite
        // the second start.
        EXPECT_EQ(readFile(machine.journal),
                  c.script == kAllScript ? QByteArray("all\n") : QByteArray("fxplug3\n"));
        EXPECT_EQ(machine.requests(c.script), 1);
        EXPECT_EQ(machine.scriptRequests(), 1);
        EXPECT_EQ(platform::Authorization::testGrantRightRequests() - rightRequests, 1);
        // Each step is heard once, so the second start did not begin a run of its own. Neither 3
        // nor 6, the endings of runs that went wrong, may appear.
        EXPECT_EQ(machine.recorder.states, QList<quint32>({1, 2, 4, 5}));
        // Every row, in order, also Glow, which was not installed.
        EXPECT_EQ(posts.posts,
                  QStringList({QStringLiteral("reload glow"), QStringLiteral("uninstalled glow"),
                               QStringLiteral("reload grain"), QStringLiteral("uninstalled grain")}));
        machine.expectIdleControls();
        // The script removed Grain; its row saw it.
        EXPECT_FALSE(QFileInfo::exists(grainApplication()));
        EXPECT_EQ(machine.row(1)->installStatus(), FWInstallStatusNotInstalled);
        EXPECT_EQ(machine.row(1)->statusTextField()->text(), QStringLiteral("Not yet installed"));
        // The temporary files may go a little after the alert appears, hence the wait. Their names
        // are printed if some remain.
        EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }))
            << ItemsSandbox::temporaryFiles().join(QStringLiteral(", ")).toStdString();
    }
}

TEST(ToolUninstall, NothingToRemoveOrNoScriptForTheOptionDownloadsNothing)
{
    struct Case
    {
        const char* name;
        quint64 option;
        bool installed;
        QString message;
        QString text;
    };
    const QString none =
        QStringLiteral("No products to uninstall found. Please uninstall the products manually as "
                       "needed.");
    // The third case keeps Grain installed, so the missing script is the reason for its alert and
    // not an empty search. Its text is the bare support sentence, with no cause after it.
    const Case cases[] = {
        {"nothing installed, all products", 1, false, QStringLiteral("No Products Found"), none},
        {"nothing installed, FxPlug 3 versions", 2, false, QStringLiteral("No Products Found"), none},
        {"an option without a script", 9, true, QStringLiteral("Error Occured"), errorOccuredText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine({.grainInstalled = c.installed});
        ASSERT_NE(machine.tool.view(), nullptr);
        machine.tool.setUninstallOption(c.option);
        machine.tool.uninstallButton()->click();
        ASSERT_TRUE(waitForAlert(c.message));
        EXPECT_EQ(alertWithMessage(c.message)->informativeText(), c.text);
        // Leaves time for a late request, step or second alert, so that the checks for nothing
        // below mean something.
        expectNothingFor(100);
        EXPECT_EQ(machine.scriptRequests(), 0);
        EXPECT_TRUE(machine.recorder.states.isEmpty());
        EXPECT_EQ(alertMessages(), QStringList({c.message}));
        machine.expectIdleControls();
    }
}

// Nobody is told how such a run ended: the delegate hears 1 and 2 and no closing step, and no
// alert appears. The test can therefore wait just for isRunning() to turn false.
TEST(ToolUninstall, ARefusedRightReturnsToIdleWithoutAWord)
{
    for (const char* backend : {"test-cancel", "test-deny"}) {
        SCOPED_TRACE(backend);
        Machine machine({.extra = "rm -rf " + quoted(grainApplication()) + "\n"});
        machine.sandbox().environment().set("FERNWICK_AUTHORIZATION", QString::fromLatin1(backend));
        ASSERT_NE(machine.tool.view(), nullptr);
        machine.tool.uninstallButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !machine.tool.isRunning(); }, 20000));
        expectNothingFor(100);
        EXPECT_EQ(machine.scriptRequests(), 1) << "the script came in; the run stopped at the right";
        EXPECT_EQ(machine.recorder.states, QList<quint32>({1, 2}));
        EXPECT_TRUE(alertMessages().isEmpty()) << alertMessages().join(QStringLiteral(", ")).toStdString();
        machine.expectIdleControls();
        // No journal means the script never ran, and Grain is still on disk although the script
        // would have removed it.
        EXPECT_FALSE(QFileInfo::exists(machine.journal));
        EXPECT_TRUE(QFileInfo::exists(grainApplication()));
    }
}

TEST(ToolUninstall, AFailedScriptEndsWithUninstallationFailedAndTheRowsStillDetectAgain)
{
    // The script removes Grain, then fails: by what it prints, or by its exit status alone.
    for (const char* ending : {"echo 1\n", "exit 1\n"}) {
        SCOPED_TRACE(ending);
        Machine machine({.extra = "rm -rf " + quoted(grainApplication()) + "\n" + ending});
        ASSERT_NE(machine.tool.view(), nullptr);
        PostRecorder posts;
        machine.tool.uninstallButton()->click();
        ASSERT_TRUE(waitForAlert(QStringLiteral("Uninstallation Failed")));
        EXPECT_EQ(alertWithMessage(QStringLiteral("Uninstallation Failed"))->informativeText(),
                  QStringLiteral("Some products could not be uninstalled, please uninstall them manually."));
        EXPECT_EQ(alertMessages(), QStringList({QStringLiteral("Uninstallation Failed")}));
        EXPECT_EQ(machine.recorder.states, QList<quint32>({1, 2, 4, 6}));
        // Two posts for each of the two rows, as after a success: a failed script may still have
        // removed something, as this one did with Grain.
        EXPECT_EQ(posts.posts.size(), 4);
        EXPECT_EQ(machine.row(1)->statusTextField()->text(), QStringLiteral("Not yet installed"));
        machine.expectIdleControls();
    }
}

TEST(ToolUninstall, AScriptThatCannotBeHadEndsWithErrorOccured)
{
    struct Case
    {
        const char* name;
        Machine::Scripts scripts;
        // Where the list is given it must match exactly. The empty script gives 3 alone and the
        // web page 1 and then 3, so step 1 comes after the check for an empty download and before
        // the look at the content.
        std::optional<QList<quint32>> states; // none: whatever comes before the final 3
        int requests;
        QString cause; // after the support text; %1 is the script's address
    };
    const Case cases[] = {
        {"the server answers 404",
         {.extra = "echo 0\n", .status = 404},
         std::nullopt,
         1,
         QStringLiteral("The server answered 404 Not Found for %1.")},
        // No script to run: the download itself fails, before any password is asked for.
        {"the server answers an empty script",
         {.empty = true},
         QList<quint32>({3}),
         1,
         QStringLiteral("The script at %1 is empty.")},
        // A network sign-in page in place of the script; the shell would run the lines after the markup.
        {"the server answers a web page",
         {.extra = "echo 0\n", .before = " \n\t<html><body>Sign in\n"},
         QList<quint32>({1, 3}),
         1,
         QStringLiteral("What %1 sent is a web page, not a script.")},
        {"the server answers a script as text/html",
         {.extra = "echo 0\n", .contentType = QStringLiteral("text/html; charset=utf-8")},
         QList<quint32>({1, 3}),
         1,
         QStringLiteral("What %1 sent is a web page, not a script.")},
        // Plain http to a host other than this machine may not deliver code; nothing is contacted.
        {"the downloaded-code rule refuses the address",
         {.extra = "echo 0\n", .server = QStringLiteral("http://192.0.2.1")},
         QList<quint32>({3}),
         0,
         QStringLiteral(
             "Nothing was downloaded from %1: packages and scripts come only from https addresses.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine(c.scripts);
        ASSERT_NE(machine.tool.view(), nullptr);
        const int rightRequests = platform::Authorization::testGrantRightRequests();
        machine.tool.uninstallButton()->click();
        ASSERT_TRUE(waitForAlert(QStringLiteral("Error Occured")));
        // The alert holds the support sentence, a blank line and the cause. The address is asked
        // of the tool, so it follows the case's own server setting.
        EXPECT_EQ(alertWithMessage(QStringLiteral("Error Occured"))->informativeText(),
                  errorOccuredText() + QStringLiteral("\n\n") +
                      c.cause.arg(machine.tool.uninstallScriptURL()));
        EXPECT_EQ(platform::Authorization::testGrantRightRequests(), rightRequests);
        ASSERT_TRUE(waitUntil([&] { return !machine.tool.isRunning(); }));
        expectNothingFor(100);
        EXPECT_EQ(machine.scriptRequests(), c.requests);
        // last() must not be called on an empty list, so the test stops here if no step was heard.
        ASSERT_FALSE(machine.recorder.states.isEmpty());
        EXPECT_EQ(machine.recorder.states.last(), 3u);
        EXPECT_FALSE(machine.recorder.states.contains(4u));
        if (c.states) {
            EXPECT_EQ(machine.recorder.states, *c.states);
        }
        EXPECT_EQ(alertMessages(), QStringList({QStringLiteral("Error Occured")}));
        EXPECT_FALSE(QFileInfo::exists(machine.journal)) << "no script ran";
        machine.expectIdleControls();
    }
    EXPECT_TRUE(logContains(QStringLiteral("Refused to download code from: http://192.0.2.1")));
}

TEST(ToolUninstall, TheScriptRunsWhileTheMainThreadGoesOn)
{
    // The script waits (at most 20 seconds) for a file that only the main thread writes, once it has heard
    // that the script started; a run that held the main thread would never see the file.
    const QString folder = scratchDir(QStringLiteral("marker"));
    const QByteArray marker = quoted(folder + QStringLiteral("/go"));
    const QString seen = folder + QStringLiteral("/seen");
    // 200 rounds of 0.1 seconds make the 20 seconds. If the marker never comes, the last test
    // fails and leaves the script with status 1, so the wait cannot end in a success. Nothing here
    // removes Grain, yet the run must end with 5: the outcome is judged by the script, not by what
    // is on disk.
    Machine machine({.extra = "i=0\nwhile [ ! -e " + marker +
                              " ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n" + "[ -e " + marker +
                              " ] && echo yes > " + quoted(seen) + "\n"});
    machine.tool.startUninstall();
    ASSERT_TRUE(waitUntil([&] { return machine.recorder.states.contains(4u); }, 20000));
    EXPECT_TRUE(machine.tool.isRunning());
    EXPECT_FALSE(QFileInfo::exists(seen));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/go"), "go"));
    // Longer than the script's own limit of 20 seconds, so a script that gives up is still seen to
    // end.
    ASSERT_TRUE(waitForAlert(QStringLiteral("Uninstallation Completed"), 30000));
    EXPECT_EQ(readFile(seen), QByteArray("yes\n"));
    EXPECT_EQ(machine.recorder.states, QList<quint32>({1, 2, 4, 5}));
}
