// The update-all tool against the local server, the stand-in installer and the test authorization
// backends: which rows give records, downloads one at a time, one right for all installs after the last
// download, installs two seconds apart, the outcome alert, the posts, and runs that end early.
#include "tests/tools/UpdateAllTestSupport.h"

#include "catalogue/InstalledVersionDetection.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "tests/common/EngineFixtures.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace fwtest;
using namespace fwtest::updateall;

namespace {

const QString completedText = QStringLiteral("All updates were installed successfully.");
// Also the opening of the longer alert text, where a blank line and the cause of a failed download
// follow it.
const QString failedText = QStringLiteral("Some products could not be update, please update them manually.");

// Reads the titles through the rows the records hold, so the result shows both which rows were
// taken and in what order.
QStringList titlesOf(const FWUpdateRecordList& records)
{
    QStringList titles;
    for (const auto& record : records)
        titles.append(record->singleInstallItem->title());
    return titles;
}

// What the tool posts at the end of a run, with the version each product entry carried then.
struct PostRecorder
{
    PostRecorder()
    {
        auto& center = platform::NotificationCenter::defaultCenter();
        center.addObserver(&owner, QStringLiteral("reloadFWUpdateItem"),
                           [this](const platform::Notification& n) {
                               const auto* row = std::any_cast<std::shared_ptr<FWInstallItem>>(&n.object);
                               posts.append(QStringLiteral("reload ") +
                                            (row && *row ? (*row)->title() : QStringLiteral("?")));
                           });
        center.addObserver(
            &owner, QStringLiteral("productInstallCompleted"), [this](const platform::Notification& n) {
                const auto* entry = std::any_cast<std::shared_ptr<VMSingleProductItem>>(&n.object);
                if (!entry || !*entry) {
                    posts.append(QStringLiteral("installed ?"));
                    return;
                }
                // Has to be read during the post. The tool clears this property by the end of the
                // run, so a look at the entry afterwards would find no version.
                const QVariant version = (*entry)->propertyForKey(QStringLiteral("temporaryVersionStr"));
                // An entry with a version gives "installed Glow 2.0"; one whose install failed has
                // none and gives "installed Beam".
                posts.append(QStringLiteral("installed ") + (*entry)->title().toString() +
                             (version.isValid() ? QStringLiteral(" ") + version.toString() : QString()));
            });
    }
    QObject owner;
    QStringList posts;
};

// A tool that notes when each install's end was reported to it, on its delegate's clock.
class TimedTool : public FWToolUpdateAllInstalledItem
{
public:
    void productRunEnded(FWProductRun* run, const FWProductRunEnd& end) override
    {
        // Noted before the base class handles the end and can plan the next install. A later note
        // would make the measured pause shorter than the real one. Ends with another outcome are
        // passed on without a note, so the list holds one time per successful install.
        if (clock && end.outcome == FWProductRunEnd::Outcome::Installed)
            installEnds.append(clock->now());
        FWToolUpdateAllInstalledItem::productRunEnded(run, end);
    }
    RecordingDelegate* clock = nullptr;
    QList<qint64> installEnds;
};

} // namespace

TEST_F(UpdateAllTest, RecordsComeFromInstalledRowsWithAnUpdateOnePerInstallerAddress)
{
    // Grain is put on disk by hand at 2.0, the version on offer, so it counts as installed but has
    // nothing to update.
    ItemsSandbox::installWrapper(QStringLiteral("Grain"), identifierOf(QStringLiteral("Grain")),
                                 QStringLiteral("2.0"));
    // Each product stands for one reason to be taken or left out. Of the six, five are installed
    // and just Glow and Mist give records: Halo shares Glow's address and Ray has none. The
    // closing false leaves the serving of packages to the test.
    setUpProducts({{.title = QStringLiteral("Glow"),
                    .installed = QStringLiteral("1.0"),
                    .packagePath = QStringLiteral("/Suite-2.0.pkg")},
                   {.title = QStringLiteral("Beam")},  // not installed
                   {.title = QStringLiteral("Grain")}, // latest installed (above)
                   {.title = QStringLiteral("Halo"),
                    .installed = QStringLiteral("1.0"),
                    .packagePath = QStringLiteral("/Suite-2.0.pkg")}, // shares Glow's installer
                   {.title = QStringLiteral("Ray"), .installed = QStringLiteral("1.0"), .hasDownload = false},
                   {.title = QStringLiteral("Mist"), .installed = QStringLiteral("1.0")}},
                  false);
    m_sandbox.serve(QStringLiteral("/Suite-2.0.pkg"), packageOf(QStringLiteral("Glow")));
    m_sandbox.serve(QStringLiteral("/Mist-2.0.pkg"), packageOf(QStringLiteral("Mist")));

    QStringList installed;
    for (const auto& row : m_tool->installedItems())
        installed.append(row->title());
    EXPECT_EQ(installed, QStringList({QStringLiteral("Glow"), QStringLiteral("Grain"), QStringLiteral("Halo"),
                                      QStringLiteral("Ray"), QStringLiteral("Mist")}));
    // The list is kept and handed to startUpdate() below, so the run works on the very records
    // that were checked here.
    const FWUpdateRecordList records = m_tool->installerDicts();
    EXPECT_EQ(titlesOf(records), QStringList({QStringLiteral("Glow"), QStringLiteral("Mist")}))
        << "one record per address, the first row winning; a row without an address cannot be updated";
    for (const auto& record : records)
        EXPECT_EQ(record->installState, 0u);
    EXPECT_EQ(records.first()->installerURL, m_sandbox.urlString(QStringLiteral("/Suite-2.0.pkg")));
    // Compares the pointers, not the contents: a second call must not hand out records that a run
    // may already be changing.
    EXPECT_NE(m_tool->installerDicts().first(), records.first()) << "fresh records on every call";

    RecordingDelegate delegate;
    m_tool->setDelegate(&delegate);
    ASSERT_TRUE(m_tool->startUpdate(records));
    ASSERT_TRUE(waitForEnd(delegate));
    // Two records give two downloads (1), then two installs (4), then the end of the run (5).
    EXPECT_EQ(delegate.statesReported(), QList<quint32>({1, 1, 4, 4, 5}));
    EXPECT_EQ(m_sandbox.requestCount(QStringLiteral("/Suite-2.0.pkg")), 1) << "downloaded once";
    EXPECT_TRUE(waitForAlert(QStringLiteral("Updating Completed")));
    EXPECT_EQ(rowOf(QStringLiteral("Glow"))->installedVersion(), QStringLiteral("2.0"));
    EXPECT_EQ(rowOf(QStringLiteral("Mist"))->installedVersion(), QStringLiteral("2.0"));
}

TEST_F(UpdateAllTest, NothingToUpdateShowsNoUpdatesFoundAndDownloadsNothing)
{
    ItemsSandbox::installWrapper(QStringLiteral("Grain"), identifierOf(QStringLiteral("Grain")),
                                 QStringLiteral("2.0"));
    setUpProducts({{.title = QStringLiteral("Beam")}, {.title = QStringLiteral("Grain")}});
    // Grain is up to date and Beam is not installed, so there is nothing to record. Checked first,
    // so that the alert below can be put down to an empty list.
    ASSERT_TRUE(m_tool->installerDicts().isEmpty());
    ASSERT_NE(m_tool->view(), nullptr);
    m_tool->updateButton()->click();
    ASSERT_TRUE(waitForAlert(QStringLiteral("No Updates Found")));
    EXPECT_EQ(alertWithMessage(QStringLiteral("No Updates Found"))->informativeText(),
              QStringLiteral("No updates to installed products found, all products are up to date."));
    EXPECT_FALSE(m_tool->isRunning());
    EXPECT_TRUE(m_tool->updateButton()->isEnabled());
    EXPECT_TRUE(m_tool->progressIndicator()->isHidden());
    // Beam has a package on offer, so a tool that overlooked its not being installed would show up
    // here as a request.
    EXPECT_EQ(m_sandbox.requestCount(packagePathOf({.title = QStringLiteral("Beam")})), 0);
}

TEST_F(UpdateAllTest, ThreeUpdatesAskForTheRightOnceAfterTheLastDownloadAndInstallTwoSecondsApart)
{
    const QStringList titles{QStringLiteral("Glow"), QStringLiteral("Beam"), QStringLiteral("Ray")};
    QList<UpdateProduct> products;
    for (const QString& title : titles)
        products.append({.title = title, .installed = QStringLiteral("1.0")});
    setUpProducts(products, false);
    // Slow bodies: each download is still running when the test looks at the run.
    for (const QString& title : titles)
        m_sandbox.serve(QStringLiteral("/") + title + QStringLiteral("-2.0.pkg"), packageOf(title), 200, 5,
                        40);
    // A row of Glow read from a catalogue of its own: it learns of the update only from the post.
    // Its entry names no plug-in to look for on disk.
    auto otherGlowEntry = productOf(m_sandbox, {.title = titles[0]});
    // Without an identifier this row cannot find Glow on disk, so its version is empty at first.
    // When it reads 2.0 at the end of the test, that can have come just from the tool's post.
    otherGlowEntry->setProductIdentifier(QVariant());
    std::shared_ptr<FWSingleInstallItem> otherGlow =
        FWSingleInstallItem::installItemWithSingleProductItem(otherGlowEntry);
    ASSERT_EQ(otherGlow->installedVersion(), QString());
    PostRecorder recorder;

    RecordingDelegate delegate;
    auto timed = std::make_shared<TimedTool>();
    timed->clock = &delegate;
    // The fixture's tool is replaced by the timed one. m_tool and timed share the same object, so
    // the helpers go on using m_tool while the test reads the install times from timed.
    m_tool = timed;
    ASSERT_NE(m_tool->view(), nullptr);
    m_tool->setDelegate(&delegate);
    const int rightsBefore = platform::Authorization::testGrantRightRequests();
    m_tool->updateButton()->click();
    ASSERT_TRUE(m_tool->isRunning());
    EXPECT_FALSE(m_tool->updateButton()->isEnabled());
    EXPECT_FALSE(m_tool->progressIndicator()->isHidden());
    // Read straight after the click, without waiting: the first download must be named as soon as
    // the run starts.
    EXPECT_EQ(m_tool->progressDescription()->text(), QStringLiteral("Downloading 'Glow'"));
    const FWUpdateRecordList running = m_tool->records();
    EXPECT_FALSE(m_tool->startUpdate(m_tool->installerDicts())) << "a second start while a run is under way";
    // The refused second start was given fresh records, so an unchanged list shows that they did
    // not take the place of those in use.
    EXPECT_EQ(m_tool->records(), running);
    bool sawInstalling = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The text is gone again by the end of the run, so it is sampled on each look while
            // waiting, and one sighting is remembered.
            sawInstalling = sawInstalling ||
                            m_tool->progressDescription()->text().startsWith(QStringLiteral("Installing '"));
            return delegate.ended();
        },
        kRunTimeoutMs));
    EXPECT_TRUE(sawInstalling);

    // Stops the test if the reports differ, because the loop below relies on their places: 0 to 2
    // are the downloads, 3 to 5 the installs and 6 the end of the run.
    ASSERT_EQ(delegate.statesReported(), QList<quint32>({1, 1, 1, 4, 4, 4, 5}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Report& download = delegate.reports[i];
        EXPECT_EQ(download.name, titles[i]);
        // Each report carries the states of all records at that moment, so a count of 1 means that
        // no second record was downloading at the same time.
        EXPECT_EQ(download.states.count(1u), 1) << "one download at a time";
        EXPECT_EQ(download.rightRequests, rightsBefore) << "no right asked while downloading";
        const Report& install = delegate.reports[3 + i];
        EXPECT_EQ(install.name, titles[i]);
        // One more than before already at the first install, and still one more at the third: a
        // single right covers them all.
        EXPECT_EQ(install.rightRequests, rightsBefore + 1);
        EXPECT_EQ(install.states.count(4u), 1) << "one install at a time";
    }
    EXPECT_FALSE(delegate.reports[3].states.contains(1u)) << "installing begins after the last download";
    ASSERT_EQ(timed->installEnds.size(), 3);
    // Report 4 + i is the start of install i + 1. For i = 0 this takes the end of Glow's install
    // from the start of Beam's. The pause follows the delay scale: at a scale of 0.5 it would be
    // at least 1000 ms.
    for (int i = 0; i < 2; ++i)
        EXPECT_GE(delegate.reports[4 + i].atMs - timed->installEnds[i], qint64(2000 * platform::delayScale()))
            << "the next install begins two seconds after the previous one has ended";
    // The last report is about the whole run and not about one record, so it carries no product
    // name.
    EXPECT_EQ(delegate.reports.last().name, QString());
    EXPECT_EQ(platform::Authorization::testGrantRightRequests(), rightsBefore + 1);

    ASSERT_TRUE(waitForAlert(QStringLiteral("Updating Completed")));
    EXPECT_EQ(alertWithMessage(QStringLiteral("Updating Completed"))->informativeText(), completedText);
    EXPECT_EQ(alertMessages().size(), 1);
    EXPECT_EQ(recorder.posts,
              QStringList({QStringLiteral("reload Glow"), QStringLiteral("installed Glow 2.0"),
                           QStringLiteral("reload Beam"), QStringLiteral("installed Beam 2.0"),
                           QStringLiteral("reload Ray"), QStringLiteral("installed Ray 2.0")}));
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        const auto row = rowOf(title);
        EXPECT_EQ(row->installedVersion(), QStringLiteral("2.0"));
        EXPECT_EQ(row->installStatus(), FWInstallStatusLatestInstalled);
        // The version was on the entry when the post went out, as the recorded "installed ... 2.0"
        // shows, and must be gone afterwards.
        EXPECT_FALSE(row->productItem()->propertyForKey(QStringLiteral("temporaryVersionStr")).isValid());
    }
    EXPECT_EQ(otherGlow->installedVersion(), QStringLiteral("2.0"));
    // The right is given up with the run, so a later run has to ask for its own.
    EXPECT_EQ(m_tool->authorization(), nullptr);
    EXPECT_TRUE(m_tool->updateButton()->isEnabled());
    EXPECT_TRUE(m_tool->progressIndicator()->isHidden());
    EXPECT_EQ(m_tool->progressDescription()->text(), QString());
    EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }))
        << ItemsSandbox::temporaryFiles().join(QStringLiteral(", ")).toStdString();
}

TEST_F(UpdateAllTest, OneFailedInstallAmongThreeEndsWithUpdatingFailedAfterTheOthersInstalled)
{
    setUpProducts({{.title = QStringLiteral("Glow"), .installed = QStringLiteral("1.0")},
                   {.title = QStringLiteral("Beam"), .installed = QStringLiteral("1.0")},
                   {.title = QStringLiteral("Ray"), .installed = QStringLiteral("1.0")}},
                  false);
    m_sandbox.serve(QStringLiteral("/Glow-2.0.pkg"), packageOf(QStringLiteral("Glow")));
    // The download succeeds, since the server delivers the bytes; the failure comes with the
    // install. That is why Beam still counts among both the downloads and the installs reported
    // below.
    m_sandbox.serve(QStringLiteral("/Beam-2.0.pkg"), QByteArray("this is no gzip archive"));
    m_sandbox.serve(QStringLiteral("/Ray-2.0.pkg"), packageOf(QStringLiteral("Ray")));
    PostRecorder recorder;
    RecordingDelegate delegate;
    m_tool->setDelegate(&delegate);
    ASSERT_TRUE(m_tool->startUpdate(m_tool->installerDicts()));
    ASSERT_TRUE(waitForEnd(delegate));
    // Ends with 6 although two of three installs succeeded: one failure decides the outcome of the
    // whole run, but does not stop the installs after it.
    EXPECT_EQ(delegate.statesReported(), QList<quint32>({1, 1, 1, 4, 4, 4, 6}));
    EXPECT_EQ(delegate.reports[5].name, QStringLiteral("Ray")) << "the run went on after the failure";
    EXPECT_EQ(delegate.reports.last().states, QList<quint32>()) << "the run is over when it reports";
    ASSERT_TRUE(waitForAlert(QStringLiteral("Updating Failed")));
    EXPECT_EQ(alertWithMessage(QStringLiteral("Updating Failed"))->informativeText(), failedText);
    EXPECT_EQ(alertMessages().size(), 1);
    // Beam is posted like the others, so its row detects again, but without a version because
    // nothing new was installed.
    EXPECT_EQ(recorder.posts,
              QStringList({QStringLiteral("reload Glow"), QStringLiteral("installed Glow 2.0"),
                           QStringLiteral("reload Beam"), QStringLiteral("installed Beam"),
                           QStringLiteral("reload Ray"), QStringLiteral("installed Ray 2.0")}));
    EXPECT_EQ(rowOf(QStringLiteral("Glow"))->installedVersion(), QStringLiteral("2.0"));
    EXPECT_EQ(rowOf(QStringLiteral("Beam"))->installedVersion(), QStringLiteral("1.0"));
    EXPECT_EQ(rowOf(QStringLiteral("Beam"))->installStatus(), FWInstallStatusUpdateAvailable);
    EXPECT_EQ(rowOf(QStringLiteral("Ray"))->installedVersion(), QStringLiteral("2.0"));
    EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }));
}

// Runs that cannot go on end at once as failed, leave nothing behind, and the next run starts.
TEST_F(UpdateAllTest, ARunThatCannotGoOnEndsAndTheNextRunStarts)
{
    struct Case
    {
        const char* name;
        QString authorization;    // the backend during the first run
        // This and the next field are places in the list of three: 1 means Beam. Beam is the
        // middle one, so its failure has to stop the run before Ray's package is asked for.
        int missingPackage;       // the product whose package the server does not have (-1: none)
        int withoutFileName;      // the product whose address names no file (-1: none)
        bool removeFirstDownload; // the first package's file disappears while it downloads
        bool alert;               // whether "Updating Failed" is shown
        int requestsOfThird;      // how often the third package was asked for in the first run
        QString cause{};          // after the alert's text; %1 is the missing package's address
    };
    // The number before the cause is the requests for the third package. Downloads go one after
    // another, so a failure at the first or second leaves it at 0. The right is asked for after
    // the last download, so a refusal finds it at 1. A refusal is the user's own doing and shows
    // no alert.
    const Case cases[] = {
        {"a failed download", QStringLiteral("test-grant"), 1, -1, false, true, 0,
         QStringLiteral("The server answered 404 Not Found for %1.")},
        {"a later download that cannot start", QStringLiteral("test-grant"), -1, 1, false, true, 0},
        {"a download whose file went away", QStringLiteral("test-grant"), -1, -1, true, true, 0},
        {"the right refused", QStringLiteral("test-deny"), -1, -1, false, false, 1},
        {"the password dialogue cancelled", QStringLiteral("test-cancel"), -1, -1, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second word of the case's name: "a failed download" gives "failed" and so the titles
        // Glowfailed, Beamfailed and Rayfailed. Products of their own keep the request counts and
        // installed versions of the cases apart, so a new case needs a second word not yet in use.
        const QString tag = QString::fromLatin1(c.name).section(QLatin1Char(' '), 1, 1);
        const QStringList titles{QStringLiteral("Glow") + tag, QStringLiteral("Beam") + tag,
                                 QStringLiteral("Ray") + tag};
        QList<UpdateProduct> products;
        // The path "/" has no file name in it, so that download cannot start. An empty path leaves
        // the choice to the helper, which packagePathOf() then gives back.
        for (int i = 0; i < 3; ++i)
            products.append({.title = titles[i],
                             .installed = QStringLiteral("1.0"),
                             .packagePath = i == c.withoutFileName ? QStringLiteral("/") : QString()});
        setUpProducts(products, false);
        for (int i = 0; i < 3; ++i)
            if (i != c.missingPackage && i != c.withoutFileName)
                m_sandbox.serve(packagePathOf(products[i]), packageOf(titles[i]), 200,
                                c.removeFirstDownload ? 8 : 1, c.removeFirstDownload ? 60 : 0);
        // Held by a pointer so that it can end in the middle of the loop body, before the second
        // run, and not just at its close.
        auto authorization = std::make_unique<ScopedEnvironment>("FERNWICK_AUTHORIZATION", c.authorization);

        PostRecorder recorder;
        RecordingDelegate delegate;
        m_tool->setDelegate(&delegate);
        ASSERT_NE(m_tool->view(), nullptr);
        ASSERT_TRUE(m_tool->startUpdate(m_tool->installerDicts()));
        if (c.removeFirstDownload) {
            // The first report means that the first download has begun. As they go one at a time,
            // there is exactly one temporary file, and the slow body leaves time to remove it
            // before the download is done.
            ASSERT_TRUE(waitUntil([&] { return !delegate.reports.isEmpty(); }));
            const QStringList files = ItemsSandbox::temporaryFiles();
            ASSERT_EQ(files.size(), 1);
            ASSERT_TRUE(
                QFile::remove(platform::Paths::temporaryDirectory() + QStringLiteral("/") + files.first()));
        }
        ASSERT_TRUE(waitForEnd(delegate));
        EXPECT_EQ(delegate.reports.last().state, 6u);
        EXPECT_FALSE(delegate.statesReported().contains(4u)) << "nothing was installed";
        if (c.alert) {
            EXPECT_TRUE(waitForAlert(QStringLiteral("Updating Failed")));
            // A case with a cause must also name a missing package, because its place is used as
            // an index here; -1 would reach outside the list.
            const QString text =
                c.cause.isEmpty()
                    ? failedText
                    : failedText + QStringLiteral("\n\n") +
                          c.cause.arg(m_sandbox.urlString(packagePathOf(products[c.missingPackage])));
            EXPECT_EQ(alertWithMessage(QStringLiteral("Updating Failed"))->informativeText(), text);
        } else {
            // Without an alert to wait for, the test gives a late one time to appear before it
            // checks that there is none.
            expectNothingFor(200);
        }
        EXPECT_EQ(alertMessages(), c.alert ? QStringList{QStringLiteral("Updating Failed")} : QStringList());
        EXPECT_EQ(m_sandbox.requestCount(packagePathOf(products[2])), c.requestsOfThird);
        EXPECT_EQ(m_tool->authorization(), nullptr);
        EXPECT_TRUE(m_tool->updateButton()->isEnabled());
        EXPECT_TRUE(m_tool->progressIndicator()->isHidden());
        EXPECT_EQ(m_tool->progressDescription()->text(), QString());
        // Looks for the version alone: posts without one may have gone out, but none may claim
        // that 2.0 was installed.
        EXPECT_EQ(recorder.posts.filter(QStringLiteral(" 2.0")), QStringList()) << "no version was installed";
        for (const QString& title : titles)
            EXPECT_EQ(rowOf(title)->installedVersion(), QStringLiteral("1.0"));
        EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }))
            << ItemsSandbox::temporaryFiles().join(QStringLiteral(", ")).toStdString();
        closeAlerts();

        // The next run is not blocked: it starts and runs to its end.
        authorization.reset();
        RecordingDelegate next;
        m_tool->setDelegate(&next);
        const bool started = m_tool->startUpdate(m_tool->installerDicts());
        if (c.withoutFileName == 0) {
            EXPECT_FALSE(started);
        } else {
            // Just the start and the end are checked, not the outcome: in the first case Beam's
            // package is still missing, so that run fails again.
            ASSERT_TRUE(started);
            ASSERT_TRUE(waitForEnd(next));
        }
        closeAlerts();
        // The recorders of this round end with it while the tool lives on, so the tool must not
        // keep a pointer to them.
        m_tool->setDelegate(nullptr);
    }
}

// Here the unusable address comes first, so startUpdate() itself returns false and no run exists.
// The same address in second place is met when the run is already under way, and then ends it with
// state 6 and an alert, as the test above shows.
TEST_F(UpdateAllTest, AFirstDownloadThatCannotStartLeavesNoRun)
{
    setUpProducts({{.title = QStringLiteral("Glow"),
                    .installed = QStringLiteral("1.0"),
                    .packagePath = QStringLiteral("/")},
                   {.title = QStringLiteral("Beam"), .installed = QStringLiteral("1.0")}});
    ASSERT_NE(m_tool->view(), nullptr);
    EXPECT_FALSE(m_tool->startUpdate(m_tool->installerDicts()));
    EXPECT_FALSE(m_tool->isRunning());
    EXPECT_TRUE(m_tool->updateButton()->isEnabled());
    EXPECT_TRUE(m_tool->progressIndicator()->isHidden());
    expectNothingFor(100);
    EXPECT_TRUE(alertMessages().isEmpty()) << "an address without a file name is no download to report";
    // Without the row that cannot be downloaded, the other one updates.
    FWUpdateRecordList records = m_tool->installerDicts();
    // The caller may shorten the list before starting. With Glow's record gone one download and
    // one install remain, hence 1, 4, 5.
    records.removeFirst();
    RecordingDelegate delegate;
    m_tool->setDelegate(&delegate);
    ASSERT_TRUE(m_tool->startUpdate(records));
    ASSERT_TRUE(waitForEnd(delegate));
    EXPECT_EQ(delegate.statesReported(), QList<quint32>({1, 4, 5}));
}

TEST_F(UpdateAllTest, AFirstDownloadFromAnAddressCodeMayNotComeFromIsShownAndLeavesNoRun)
{
    // Plain http to a host that is not this machine: refused before anything is fetched.
    const QString refused = QStringLiteral("http://192.0.2.1/Glow-2.0.pkg");
    ItemsSandbox::installWrapper(QStringLiteral("Glow"), identifierOf(QStringLiteral("Glow")),
                                 QStringLiteral("1.0"));
    // The collection is built by hand because the address has to point away from the local server,
    // where the other tests keep their packages.
    m_manager->setProductsCollection(makeCollection(
        {makeProduct({.productID = QStringLiteral("glow"),
                      .title = QStringLiteral("Glow"),
                      .identifier = identifierOf(QStringLiteral("Glow")),
                      .versions = {{.version = QStringLiteral("1.0")},
                                   {.version = QStringLiteral("2.0"), .downloadURL = refused}}})}));
    ASSERT_NE(m_tool->view(), nullptr);
    RecordingDelegate delegate;
    m_tool->setDelegate(&delegate);
    m_tool->updateButton()->click();
    ASSERT_TRUE(waitForAlert(QStringLiteral("Updating Failed")));
    // Unlike an address without a file name, a refused one is explained to the user: the usual
    // text, a blank line and the reason with the full address.
    EXPECT_EQ(alertWithMessage(QStringLiteral("Updating Failed"))->informativeText(),
              failedText + QStringLiteral("\n\nNothing was downloaded from ") + refused +
                  QStringLiteral(": packages and scripts come only from https addresses."));
    EXPECT_EQ(alertMessages().size(), 1);
    EXPECT_FALSE(m_tool->isRunning());
    EXPECT_TRUE(m_tool->updateButton()->isEnabled());
    EXPECT_TRUE(m_tool->progressIndicator()->isHidden());
    // The run never began, so the delegate hears nothing, not even a closing 6; the alert is the
    // sole sign.
    EXPECT_TRUE(delegate.reports.isEmpty());
    EXPECT_EQ(rowOf(QStringLiteral("Glow"))->installStatus(), FWInstallStatusUpdateAvailable);
    m_tool->setDelegate(nullptr);
}

TEST_F(UpdateAllTest, ARefreshDuringTheRunDoesNotCutItShort)
{
    const QStringList titles{QStringLiteral("Glow"), QStringLiteral("Beam")};
    // Each call makes new entries for the same two products, so a second call gives the manager a
    // collection that is equal in content but shares no objects with the first.
    const auto catalogue = [&] {
        VMProductItemList entries;
        for (const QString& title : titles)
            entries.push_back(productOf(m_sandbox, {.title = title}));
        return makeCollection(entries);
    };
    for (const QString& title : titles) {
        ItemsSandbox::installWrapper(title, identifierOf(title), QStringLiteral("1.0"));
        // Sent slowly, so that the first download is still under way when the collection is
        // replaced.
        m_sandbox.serve(QStringLiteral("/") + title + QStringLiteral("-2.0.pkg"), packageOf(title), 200, 6,
                        60);
    }
    m_manager->setProductsCollection(catalogue());
    // A weak pointer, because an owning one would keep the old row alive by itself and the two
    // checks of expired() below would show nothing.
    std::weak_ptr<FWSingleInstallItem> oldGlow = rowOf(titles[0]);
    RecordingDelegate delegate;
    m_tool->setDelegate(&delegate);
    ASSERT_TRUE(m_tool->startUpdate(m_tool->installerDicts()));
    // Waits for the first report, so the refresh below falls into a run that has really begun.
    ASSERT_TRUE(waitUntil([&] { return !delegate.reports.isEmpty(); }));

    // The manager lets its rows go and makes new ones for new entries of the same products.
    m_manager->setProductsCollection(catalogue());
    EXPECT_NE(rowOf(titles[0]), oldGlow.lock());
    EXPECT_FALSE(oldGlow.expired()) << "the run's record keeps its row";

    ASSERT_TRUE(waitForEnd(delegate));
    // The same reports as for an undisturbed run of two products: the refresh neither stops a step
    // nor repeats one.
    EXPECT_EQ(delegate.statesReported(), QList<quint32>({1, 1, 4, 4, 5}));
    ASSERT_TRUE(waitForAlert(QStringLiteral("Updating Completed")));
    // rowOf() finds the manager's new rows here, not those the run was started with, so the
    // version has to have reached them from a run that holds the old ones.
    for (const QString& title : titles)
        EXPECT_EQ(rowOf(title)->installedVersion(), QStringLiteral("2.0"))
            << "the new rows learn of the update";
    EXPECT_TRUE(waitUntil([&] { return oldGlow.expired(); })) << "the old row goes once the run has ended";
}
