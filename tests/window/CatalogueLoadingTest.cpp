// The manager's catalogue: where it comes from, when it is refreshed, and how each section reaches the
// rows, driven through the manager with catalogues from the local HTTP server or the home folder's file.
#include "base/FWPreferences.h"
#include "catalogue/VMHelpItem.h"
#include "catalogue/VMNewsItem.h"
#include "items/FWBundleInstallItem.h"
#include "items/FWBundleProductInstallItem.h"
#include "items/FWSingleInstallItem.h"
#include "platform/HttpError.h"
#include "platform/Keyboard.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/items/AlertTestSupport.h"
#include "tests/window/ListedRows.h"
#include "widgets/SegmentedControl.h"
#include "window/FWHelpItem.h"
#include "window/FWInstallManager.h"
#include "window/FWInstallManagerDelegate.h"
#include "window/FWNewsItem.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using namespace fwtest;
using widgets::Alert;

// Catalogue entries in the file's own terms.

QVariant integer(qint64 value)
{
    // Stores the number explicitly as a 64-bit integer, so that a plain literal does not enter the
    // property list as another type.
    return QVariant::fromValue<qint64>(value);
}

// Without a download address the key is left out altogether instead of being written as an empty
// string. The release date is the same for each version, so two versions of a product differ in
// their number and address alone.
QVariantMap version(const QString& productVersion, const QString& downloadURL = QString())
{
    QVariantMap entry{{QStringLiteral("Product Version"), productVersion},
                      {QStringLiteral("Release Date"), QStringLiteral("21.03.15")}};
    if (!downloadURL.isEmpty())
        entry.insert(QStringLiteral("Download URL"), downloadURL);
    return entry;
}

// The identifier is derived from the id, so "glow" becomes "com.tandrel.glow". Tests that put a
// wrapper on disk or serve a package must use the same identifier, or the row would not recognise
// it as its product.
QVariantMap product(const QString& id, const QString& title, const QVariantList& versions,
                    bool discontinued = false)
{
    return {{QStringLiteral("Product ID"), id},
            {QStringLiteral("Title"), title},
            {QStringLiteral("Identifier"), QStringLiteral("com.tandrel.") + id},
            {QStringLiteral("Versions"), versions},
            {QStringLiteral("Discontinued"), discontinued}};
}

// memberIDs is one string with the ids separated by spaces, such as "glow grain", and they are the
// ids that were given to product().
QVariantMap bundle(const QString& id, const QString& title, const QString& memberIDs)
{
    return {{QStringLiteral("Bundle"), true},
            {QStringLiteral("Product ID"), id},
            {QStringLiteral("Title"), title},
            {QStringLiteral("Included Product IDs"), memberIDs}};
}

// A news entry released the given number of days before today.
QVariantMap news(const QString& title, int daysAgo, qint64 showDays)
{
    // The date is counted back from today, so the cases do not age. With daysAgo 3 and showDays 5
    // the entry runs for two more days; with showDays 2 it would already have ended.
    return {{QStringLiteral("Title"), title},
            {QStringLiteral("Headline"), title},
            {QStringLiteral("Release Date"),
             QDate::currentDate().addDays(-daysAgo).toString(QStringLiteral("yy.MM.dd"))},
            {QStringLiteral("Show Days"), integer(showDays)}};
}

// The title is also appended to the address as it stands, which is why the titles used here are
// single words.
QVariantMap help(const QString& title)
{
    return {{QStringLiteral("Title"), title},
            {QStringLiteral("Help URL"), QStringLiteral("https://support.tandrel.example/") + title}};
}

// The section's name appears twice, once as the key in the catalogue and again inside it as the
// key of the list. The result is a map with a single key, so that several sections can be merged
// into one catalogue; the news and help sections are built the same way.
QVariantMap productsSection(const QVariantList& entries)
{
    return {{QStringLiteral("Products"), QVariantMap{{QStringLiteral("Products"), entries}}}};
}

QVariantMap newsSection(const QVariantList& entries)
{
    return {{QStringLiteral("News"), QVariantMap{{QStringLiteral("News"), entries}}}};
}

QVariantMap helpSection(const QVariantList& entries)
{
    return {{QStringLiteral("Help Items"), QVariantMap{{QStringLiteral("Help Items"), entries}}}};
}

// Inserting a map merges its keys into the top level, and a key that occurs twice keeps the later
// value. Sections passed together therefore need different names. A map with further top-level
// keys, such as a licence address, can be passed as well.
QByteArray plist(const QList<QVariantMap>& sections)
{
    QVariantMap top{{QStringLiteral("Version Number"), integer(3)}};
    for (const QVariantMap& section : sections)
        top.insert(section);
    return platform::PropertyList::serialize(top);
}

using fwtest::listedRows;

// Reads the manager's own rows and not the table, so it also answers the rows that the list leaves
// out, such as discontinued products or those of the view that is not selected. listedRows gives
// what the table shows.
QStringList productTitles(const FWInstallManager* manager)
{
    QStringList titles;
    for (const std::shared_ptr<FWSingleInstallItem>& row : manager->singleProductInstallItems())
        titles.append(row->title());
    return titles;
}

QStringList newsTitles(const FWInstallManager* manager)
{
    QStringList titles;
    for (const std::shared_ptr<FWNewsItem>& row : manager->newsItems())
        titles.append(row->newsItem()->title().toString());
    return titles;
}

QStringList helpTitles(const FWInstallManager* manager)
{
    QStringList titles;
    for (const std::shared_ptr<FWHelpItem>& row : manager->helpItems())
        titles.append(row->helpItem()->title().toString());
    return titles;
}

// The row that the tests expect at the head of the list, before the products and bundles of the
// catalogue.
const QString updateAll = QStringLiteral("Update All Installed Products");

// Records what the manager tells its delegate, and in what state the manager was at that moment.
class RecordingDelegate : public FWInstallManagerDelegate
{
public:
    // Both values are read inside the callback. Reading them after a wait would miss the state in
    // question, because the overlay goes and the date is set about a second later.
    struct Call
    {
        bool overlayShown;
        bool dateSet;
    };
    QList<Call> loads;
    // Runs inside the manager's call, after the load has been recorded, and may be left empty. A
    // test uses it to get hold of the overlay while it is certain to exist.
    std::function<void()> onLoad;

    void openAbout() override {}
    void openPreferences() override {}
    void quitApplication() override {}
    void configDataLoaded(FWInstallManager* manager) override
    {
        loads.append({manager->currentProgressView() != nullptr, manager->lastUpdateDate().isValid()});
        if (onLoad)
            onLoad();
    }
};

// The tests share one manager, so the fixture carries the burden of keeping them apart. SetUp puts
// it into the state of never having read a catalogue, with the address on the local server;
// TearDown waits for running work to end and then empties what the test filled. A test normally
// serves or writes a catalogue, refreshes, waits for the end of the reading and then looks at the
// rows.
class CatalogueLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pointServerAt(QStringLiteral("/catalogue.plist"));
        m_manager->setDelegate(&m_delegate);
        m_manager->selectInstallsTabViewAtIndex(0);
        // An invalid date stands for "never read". Tests of failures rely on it, since they check
        // that the date is still invalid afterwards.
        m_manager->setLastUpdateDate(QDateTime());
    }
    void TearDown() override
    {
        closeAlerts();
        // The delayed sections of a reading still under way must not reach the next test.
        EXPECT_TRUE(waitUntil([&] { return !m_manager->currentProgressView(); }, 20000));
        // Half as long again as one delay, plus a little: with a delay of 100 ms this runs the
        // event loop for 170 ms. The overlay can be gone already while a delayed section is still
        // waiting on its timer.
        pump(int(delayMs() * 1.5) + 20);
        // The delegate is a member of the fixture and is destroyed with it, while the manager
        // lives on, so the manager must let go of the pointer here.
        m_manager->setDelegate(nullptr);
        m_manager->setProductsCollection(nullptr);
        m_manager->setNewsItems({});
        m_manager->setHelpItemsCollection(nullptr);
        m_manager->setLastUpdateDate(QDateTime());
        m_manager->setLicenseAgreementURL(QString());
        // This setting and the modifier keys belong to the whole process and not to the manager's
        // catalogue, so they have to be reset by themselves.
        FWInstallManager::setShowDiscontinuedProducts(false);
        platform::Keyboard::setTestModifierFlags(0);
        pump(20);
    }

    // The catalogue address on the local server.
    void pointServerAt(const QString& path)
    {
        // The variable is set through the sandbox's environment. A test may change it between two
        // refreshes to send each of them to a different address.
        m_sandbox.environment().set("FERNWICK_CATALOGUE_URL", m_sandbox.urlString(path));
    }
    static void writeLocalFile(const QByteArray& content)
    {
        // ASSERT_TRUE leaves this helper alone and not the test that called it: after a failed
        // write the test goes on, with the failure recorded.
        ASSERT_TRUE(writeFile(FWInstallManager::localVersionsFilePath(), content));
    }
    // The product's one-second delays, as this test program scales them.
    static qint64 delayMs() { return qint64(1000.0 * platform::delayScale()); }

    // Starts a refresh and waits until its reading has ended: the overlay gone and the date set after the
    // start. Answers the moment before the refresh began.
    QDateTime refreshAndWait()
    {
        // Taken before the refresh begins, so that the date left by an earlier reading is older
        // than start and cannot end the wait too soon.
        const QDateTime start = QDateTime::currentDateTimeUtc();
        m_manager->update();
        EXPECT_TRUE(waitForReadingSince(start));
        return start;
    }
    bool waitForReadingSince(const QDateTime& start)
    {
        return waitUntil(
            [&] {
                // The overlay alone is not enough, because it also goes when a refresh fails, and
                // neither is the date, which may come from an earlier reading. A failed refresh
                // leaves the date as it was, so this wait then runs into its limit and answers
                // false.
                return !m_manager->currentProgressView() && m_manager->lastUpdateDate().isValid() &&
                       m_manager->lastUpdateDate() >= start;
            },
            20000);
    }

    ItemsSandbox m_sandbox;
    RecordingDelegate m_delegate;
    // Not owned by the fixture: the same object serves all the tests, in contrast to the sandbox
    // and the delegate above, which are new for each one.
    FWInstallManager* m_manager = FWInstallManager::sharedInstallManager();
};

TEST_F(CatalogueLoading, ANewsEntryIsShownUntilItsShowingDaysHaveEnded)
{
    struct Case
    {
        qint64 showDays;
        QStringList shown;
    };
    // Released three days ago: five days reach past now; three end exactly today at midnight, which is
    // not later than now; none are never shown. The entry of today shows throughout.
    const Case cases[] = {
        {5, {QStringLiteral("Today"), QStringLiteral("Three days ago")}},
        {3, {QStringLiteral("Today")}},
        {0, {QStringLiteral("Today")}},
    };
    // The cases follow one another in the same manager, so each reading also has to replace the
    // news of the one before. The badge goes from 2 to 1 when the older entry drops out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showDays);
        writeLocalFile(plist({newsSection(
            {news(QStringLiteral("Today"), 0, 30), news(QStringLiteral("Three days ago"), 3, c.showDays)})}));
        refreshAndWait();
        EXPECT_EQ(newsTitles(m_manager), c.shown);
        EXPECT_EQ(m_manager->newsCountImageView()->accessibleDescription(), QString::number(c.shown.size()));
    }
}

TEST_F(CatalogueLoading, TwoProductsAndABundleGiveRowsInCatalogueOrder)
{
    // The bundle stands between the two products on purpose. Bundles and products are kept in
    // separate lists, and within the products the order of the catalogue has to survive.
    m_sandbox.serve(
        QStringLiteral("/catalogue.plist"),
        plist({productsSection(
            {product(QStringLiteral("glow"), QStringLiteral("Glow"), {version(QStringLiteral("1.0"))}),
             bundle(QStringLiteral("duo"), QStringLiteral("Duo"), QStringLiteral("glow grain")),
             product(QStringLiteral("grain"), QStringLiteral("Grain"), {version(QStringLiteral("3.1"))})})}));
    QObject observer;
    int productsChanged = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("productsChanged"),
        [&](const platform::Notification&) { ++productsChanged; });

    refreshAndWait();

    EXPECT_EQ(m_sandbox.requestCount(QStringLiteral("/catalogue.plist")), 1);
    EXPECT_TRUE(m_manager->usingLocalConfig()->isHidden());
    EXPECT_EQ(productTitles(m_manager), (QStringList{QStringLiteral("Glow"), QStringLiteral("Grain")}));
    ASSERT_EQ(m_manager->bundleProductInstallItems().size(), 1);
    EXPECT_EQ(m_manager->bundleProductInstallItems().first()->bundleProductItem()->titleString(),
              QStringLiteral("Duo"));
    // SetUp selected the first view, which lists the bundle and leaves out the single products,
    // although the rows for those exist as the checks above have shown.
    EXPECT_EQ(listedRows(m_manager->installItemsTable()), (QStringList{updateAll, QStringLiteral("Duo")}));
    // One refresh announces the products once, even though it brings two products and a bundle.
    EXPECT_EQ(productsChanged, 1);
    EXPECT_EQ(m_delegate.loads.size(), 1);
}

TEST_F(CatalogueLoading, DiscontinuedRowsAreListedOnlyWhileTheSettingShowsThem)
{
    writeLocalFile(plist({productsSection(
        {product(QStringLiteral("glow"), QStringLiteral("Glow"), {version(QStringLiteral("1.0"))}),
         product(QStringLiteral("relic"), QStringLiteral("Relic"), {version(QStringLiteral("0.9"))},
                 true)})}));
    // The second view lists the single products, which is where the discontinued one may appear.
    m_manager->selectInstallsTabViewAtIndex(1);
    refreshAndWait();
    // Both rows are made whatever the setting says; it decides about the listing and not about the
    // rows.
    ASSERT_EQ(productTitles(m_manager), (QStringList{QStringLiteral("Glow"), QStringLiteral("Relic")}));

    struct Step
    {
        std::optional<bool> posted; // none: before any notification
        QStringList listed;
    };
    // The steps build on each other: the setting starts out unset, is switched on and then off
    // again, so that the row has to disappear as well as appear.
    const Step steps[] = {
        {std::nullopt, {updateAll, QStringLiteral("Glow")}},
        {true, {updateAll, QStringLiteral("Glow"), QStringLiteral("Relic")}},
        {false, {updateAll, QStringLiteral("Glow")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.posted ? (*step.posted ? "YES" : "NO") : "not posted");
        if (step.posted) {
            // The manager is told by a notification and not by a call. It has to store the value,
            // as a real boolean, and reload the list before post returns, since the checks follow
            // without a wait.
            platform::NotificationCenter::defaultCenter().post(
                QStringLiteral("notifShowDiscontinuedProductsChanged"), QVariant(*step.posted));
            const QVariant stored = FWPreferences::sharedPreferences()->propertyForKey(
                FWPreferences::ShowDiscontinuedProductsKey);
            EXPECT_EQ(stored.typeId(), QMetaType::Bool);
            EXPECT_EQ(stored.toBool(), *step.posted);
        }
        // The list itself was reloaded, not only the answer of installItems.
        EXPECT_EQ(listedRows(m_manager->installItemsTable()), step.listed);
        // The discontinued row is still there in each step, including those where the list does
        // not show it.
        EXPECT_EQ(productTitles(m_manager).size(), 2);
    }
}

TEST_F(CatalogueLoading, TheLocalFileTakesPrecedenceAndTheServerIsAskedAgainOnceItHasGone)
{
    // Server and file name different products, so the title of the row tells which of the two was
    // read.
    m_sandbox.serve(QStringLiteral("/catalogue.plist"),
                    plist({productsSection({product(QStringLiteral("remote"), QStringLiteral("Remote"),
                                                    {version(QStringLiteral("1.0"))})})}));
    writeLocalFile(plist({productsSection(
        {product(QStringLiteral("local"), QStringLiteral("Local"), {version(QStringLiteral("1.0"))})})}));
    m_manager->selectInstallsTabViewAtIndex(1);

    refreshAndWait();
    EXPECT_EQ(productTitles(m_manager), QStringList{QStringLiteral("Local")});
    EXPECT_FALSE(m_manager->usingLocalConfig()->isHidden());
    // Leaves time for a request that should not come; counting at once could miss one that was
    // merely late.
    expectNothingFor(100);
    EXPECT_EQ(m_sandbox.requestCount(QStringLiteral("/catalogue.plist")), 0);

    // Nothing tells the manager that the file has gone. It has to look for it anew at each
    // refresh.
    ASSERT_TRUE(QFile::remove(FWInstallManager::localVersionsFilePath()));
    // The count runs on over both passes: one request after the first, two after the second. A
    // catalogue that was kept from the first pass would leave it at one.
    for (int refresh = 1; refresh <= 2; ++refresh) {
        SCOPED_TRACE(refresh);
        refreshAndWait();
        EXPECT_TRUE(m_manager->usingLocalConfig()->isHidden());
        EXPECT_EQ(productTitles(m_manager), QStringList{QStringLiteral("Remote")});
        // Nothing is kept on disk: every refresh downloads again.
        EXPECT_EQ(m_sandbox.requestCount(QStringLiteral("/catalogue.plist")), refresh);
    }
}

TEST_F(CatalogueLoading, ACatalogueWithOnlyHelpItemsLeavesTheProductAndNewsRowsInPlace)
{
    QVariantMap first;
    // The first catalogue fills everything that the second one leaves out, so there is something
    // in each place that could be lost.
    first.insert(productsSection(
        {product(QStringLiteral("glow"), QStringLiteral("Glow"), {version(QStringLiteral("1.0"))})}));
    first.insert(newsSection({news(QStringLiteral("Sale"), 0, 30)}));
    first.insert(helpSection({help(QStringLiteral("Installing"))}));
    first.insert(QStringLiteral("License Agreement URL"),
                 QStringLiteral("https://www.tandrel.example/eula.rtf"));
    writeLocalFile(platform::PropertyList::serialize(first));
    refreshAndWait();
    EXPECT_EQ(m_manager->licenseAgreementURL(), QStringLiteral("https://www.tandrel.example/eula.rtf"));
    ASSERT_EQ(m_manager->singleProductInstallItems().size(), 1);
    ASSERT_EQ(m_manager->newsItems().size(), 1);
    // The pointers are kept to compare identity, not content: rows built afresh from equal data
    // would fail below. Holding them also keeps the old rows alive, so a new row cannot turn up at
    // the same address and pass by chance.
    const std::shared_ptr<FWSingleInstallItem> productRow = m_manager->singleProductInstallItems().first();
    const std::shared_ptr<FWNewsItem> newsRow = m_manager->newsItems().first();
    const std::shared_ptr<VMProductsCollection> products = m_manager->productsCollection();
    const std::shared_ptr<VMNewsCollection> newsCollection = m_manager->newsCollection();

    writeLocalFile(plist({helpSection({help(QStringLiteral("Contact")), help(QStringLiteral("Refunds"))})}));
    refreshAndWait();

    // The help rows are replaced and not added to: the "Installing" entry of the first catalogue
    // is gone.
    EXPECT_EQ(helpTitles(m_manager), (QStringList{QStringLiteral("Contact"), QStringLiteral("Refunds")}));
    EXPECT_EQ(m_manager->helpItemsTable()->numberOfRootChildren(), 2);
    ASSERT_EQ(m_manager->singleProductInstallItems().size(), 1);
    EXPECT_EQ(m_manager->singleProductInstallItems().first(), productRow);
    // The row is still attached to the manager. A row that had been let go by a refresh would
    // answer null here, as the download test at the end shows.
    EXPECT_EQ(productRow->installManager(), static_cast<FWRowHost*>(m_manager));
    EXPECT_EQ(m_manager->productsCollection(), products);
    ASSERT_EQ(m_manager->newsItems().size(), 1);
    EXPECT_EQ(m_manager->newsItems().first(), newsRow);
    EXPECT_EQ(m_manager->newsCollection(), newsCollection);
    EXPECT_EQ(m_manager->newsItemsTable()->numberOfRootChildren(), 1);
    // The address belongs to the catalogue in use, which names none.
    EXPECT_TRUE(m_manager->licenseAgreementURL().isNull());
}

TEST_F(CatalogueLoading, NoDataShowsNoOverlayAndTellsNoDelegate)
{
    // Having no data is a case of its own and differs from data that cannot be read: no overlay
    // comes up and the delegate hears nothing.
    m_manager->updateWithConfigData(std::nullopt);
    EXPECT_EQ(m_manager->currentProgressView(), nullptr);
    EXPECT_TRUE(logContains(QStringLiteral("configData = nil")));
    // Twice the delay and a margin, so 250 ms for a delay of 100 ms. If the end of a reading had
    // been scheduled after all, the date would have been set by then.
    expectNothingFor(int(delayMs() * 2) + 50);
    EXPECT_TRUE(m_delegate.loads.isEmpty());
    EXPECT_FALSE(m_manager->lastUpdateDate().isValid());
}

// The date is set by the end of the reading, one (scaled) second after it, never before; the delegate hears
// of the reading at once, while the overlay is up. Bytes that are no catalogue leave the date unset (see
// the failures below).
TEST_F(CatalogueLoading, TheDateIsSetASecondAfterACatalogueWasRead)
{
    m_sandbox.serve(QStringLiteral("/catalogue.plist"),
                    plist({productsSection({product(QStringLiteral("glow"), QStringLiteral("Glow"),
                                                    {version(QStringLiteral("1.0"))})})}));
    const QDateTime start = QDateTime::currentDateTimeUtc();
    m_manager->update();
    // Waits for the delegate's call and not for the end, then looks at the state recorded during
    // that call; by now the manager itself may have moved on.
    ASSERT_TRUE(waitUntil([&] { return !m_delegate.loads.isEmpty(); }, 20000));
    EXPECT_TRUE(m_delegate.loads.first().overlayShown);
    EXPECT_FALSE(m_delegate.loads.first().dateSet);
    ASSERT_TRUE(waitForReadingSince(start));
    // The reading cannot start before start was taken, so the distance to the date is at least the
    // whole delay. There is no upper limit, which keeps a slow machine from failing the test.
    EXPECT_GE(start.msecsTo(m_manager->lastUpdateDate()), delayMs());
    EXPECT_EQ(m_delegate.loads.size(), 1);
    EXPECT_EQ(m_manager->singleProductInstallItems().size(), 1);
}

TEST_F(CatalogueLoading, AFailedDownloadShowsItsErrorAndChangesNothing)
{
    m_sandbox.serve(QStringLiteral("/catalogue.plist"),
                    plist({productsSection({product(QStringLiteral("glow"), QStringLiteral("Glow"),
                                                    {version(QStringLiteral("1.0"))})})}));
    // A good catalogue comes first, so that there are rows and a date which the failure could
    // damage.
    refreshAndWait();
    const QList<std::shared_ptr<FWSingleInstallItem>> rows = m_manager->singleProductInstallItems();
    ASSERT_EQ(rows.size(), 1);
    // Forgets the load of the good catalogue; the check for an empty list below is then about the
    // failed refresh alone.
    m_delegate.loads.clear();

    // A port that nobody listens on any more.
    QString closed;
    {
        // The server is started just to obtain an address with a free port. It is destroyed at the
        // end of the block, after which a connection to that port is refused.
        LocalHttpServer gone;
        ASSERT_TRUE(gone.start());
        closed = gone.url(QStringLiteral("/catalogue.plist")).toString();
    }
    m_sandbox.environment().set("FERNWICK_CATALOGUE_URL", closed);
    // Shown and read recently: showing refreshes nothing, so the sheet has its window.
    const QDateTime recent = QDateTime::currentDateTimeUtc().addSecs(-60);
    m_manager->setLastUpdateDate(recent);
    m_manager->setAttachedToStatusItem(false);
    m_manager->show();

    m_manager->update();
    ASSERT_TRUE(waitForAlert(QStringLiteral("Could not connect to the server.")))
        << alertMessages().join(QLatin1Char(',')).toStdString();
    widgets::Alert* alert = alertWithMessage(QStringLiteral("Could not connect to the server."));
    EXPECT_EQ(alert->parentWidget(), m_manager->window());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(m_manager->currentProgressView(), nullptr);

    // The delayed end of a reading would fall into this span. Date, rows and delegate are checked
    // after it, so that a late change is caught too.
    expectNothingFor(int(delayMs() * 2) + 50);
    EXPECT_EQ(m_manager->lastUpdateDate(), recent);
    EXPECT_EQ(m_manager->singleProductInstallItems(), rows);
    EXPECT_TRUE(m_delegate.loads.isEmpty());
    closeAlerts();
    m_manager->hide();
}

TEST_F(CatalogueLoading, TheSectionsAreAppliedInOrderWithTheNewsAndHelpASecondLater)
{
    writeLocalFile(plist(
        {productsSection(
             {product(QStringLiteral("glow"), QStringLiteral("Glow"), {version(QStringLiteral("1.0"))})}),
         newsSection({news(QStringLiteral("Sale"), 0, 30), news(QStringLiteral("Welcome"), 1, 30)}),
         helpSection({help(QStringLiteral("Installing"))})}));

    QElapsedTimer clock;
    QStringList events;
    QList<qint64> times;
    // Appends to both lists together, so that an index into events also fits times.
    auto record = [&](const QString& event) {
        events.append(event);
        times.append(clock.elapsed());
    };
    QObject observer;
    platform::NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("productsChanged"),
        [&](const platform::Notification&) { record(QStringLiteral("products")); });
    // A reset of the table's model is taken as the moment its section was applied. For the
    // products the notification above marks it.
    QObject::connect(m_manager->newsItemsTable()->outlineModel(), &QAbstractItemModel::modelReset, &observer,
                     [&] { record(QStringLiteral("news")); });
    QObject::connect(m_manager->helpItemsTable()->outlineModel(), &QAbstractItemModel::modelReset, &observer,
                     [&] { record(QStringLiteral("help")); });
    QPointer<QWidget> overlay;
    // The delegate's call is the point where the overlay is known to be up. Its destruction is
    // recorded as "end", which ties the last event to the widget that was really shown and not to
    // a later answer of currentProgressView.
    m_delegate.onLoad = [&] {
        record(QStringLiteral("delegate"));
        overlay = m_manager->currentProgressView();
        if (overlay)
            QObject::connect(overlay, &QObject::destroyed, &observer, [&] { record(QStringLiteral("end")); });
    };

    clock.start();
    m_manager->update();
    ASSERT_TRUE(waitUntil([&] { return events.contains(QStringLiteral("delegate")); }, 20000));

    // While the catalogue is applied, the overlay with its spinner covers the whole window content.
    ASSERT_FALSE(overlay.isNull());
    QWidget* container = m_manager->containerView();
    EXPECT_EQ(overlay->parentWidget(), container);
    EXPECT_EQ(overlay->geometry(), container->rect());
    // Qt draws sibling widgets in the order of the parent's children, so the last child lies on
    // top and covers the content.
    EXPECT_EQ(container->children().last(), overlay.data()) << "the overlay is the topmost view";
    auto* spinner = overlay->findChild<QWidget*>(QStringLiteral("progressIndicator"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->size(), QSize(32, 32));
    EXPECT_EQ(spinner->geometry().center(), overlay->rect().center());

    ASSERT_TRUE(waitUntil([&] { return events.contains(QStringLiteral("end")); }, 20000));
    // Products come first and are complete when the delegate is called; news, help and the end of
    // the overlay follow in this order once the delay has passed.
    EXPECT_EQ(events, (QStringList{QStringLiteral("products"), QStringLiteral("delegate"),
                                   QStringLiteral("news"), QStringLiteral("help"), QStringLiteral("end")}));
    // Starts at 2 because the first two events, the products and the delegate, happen without a
    // delay. News, help and end must each come at least one delay after the clock was started.
    for (int i = 2; i < times.size(); ++i)
        EXPECT_GE(times[i], delayMs()) << events[i].toStdString();
    EXPECT_EQ(m_manager->currentProgressView(), nullptr);
    EXPECT_TRUE(m_manager->lastUpdateDate().isValid());

    // The news: the tab's label, the badge and the first row opened.
    EXPECT_EQ(m_manager->mainSegmentedControl()->labelForSegment(1), QStringLiteral("News"));
    EXPECT_EQ(m_manager->newsCountImageView()->accessibleDescription(), QStringLiteral("2"));
    ASSERT_NE(m_manager->newsCountImageView()->pixmap().isNull(), true);
    ASSERT_EQ(m_manager->newsItems().size(), 2);
    EXPECT_TRUE(m_manager->newsItemsTable()->isItemExpanded(m_manager->newsItems()[0].get()));
    EXPECT_FALSE(m_manager->newsItemsTable()->isItemExpanded(m_manager->newsItems()[1].get()));
    EXPECT_EQ(m_manager->newsItems()[0]->installManager(), static_cast<FWRowHost*>(m_manager));
    EXPECT_EQ(helpTitles(m_manager), QStringList{QStringLiteral("Installing")});

    // News that have all ended clear the badge.
    writeLocalFile(plist({newsSection({news(QStringLiteral("Old"), 10, 2)})}));
    // The entry was released ten days ago for two days, so it ended long ago. The section is there
    // but yields no rows, which has to empty the list, unlike a section that is missing.
    refreshAndWait();
    EXPECT_TRUE(m_manager->newsItems().isEmpty());
    EXPECT_EQ(m_manager->newsCountImageView()->accessibleDescription(), QString());
    EXPECT_TRUE(m_manager->newsCountImageView()->pixmap().isNull());
}

TEST_F(CatalogueLoading, ShowingRefreshesOnlyWhenDueAndThenEmptiesTheIconCacheFirst)
{
    m_sandbox.serve(QStringLiteral("/catalogue.plist"),
                    plist({helpSection({help(QStringLiteral("Installing"))})}));
    const QString iconURL = m_sandbox.urlString(QStringLiteral("/icon.png"));
    QImage icon(2, 2, QImage::Format_ARGB32);
    icon.fill(Qt::green);

    struct Case
    {
        const char* name;
        std::optional<qint64> secondsAgo; // none: never read
        quint64 modifiers;
        bool refreshes;
    };
    // The limit is a day, 86400 seconds, and is tried a minute to either side, which leaves room
    // for the time the test itself takes. Option forces a refresh even when it is held with
    // another key, while Shift and Command without it do not.
    const Case cases[] = {
        {"never read", std::nullopt, 0, true},
        {"read a day and a minute ago", 86400 + 60, 0, true},
        {"read a minute ago", 60, 0, false},
        {"read almost a day ago", 86400 - 60, 0, false},
        {"read a minute ago, Option held", 60, platform::Keyboard::Option, true},
        {"read a minute ago, Option with Shift held", 60,
         platform::Keyboard::Option | platform::Keyboard::Shift, true},
        {"read a minute ago, Shift and Command held", 60,
         platform::Keyboard::Shift | platform::Keyboard::Command, false},
    };
    // Counts over all cases, as the server does: 1, 2, 2, 2, 3, 4 and 4 after the seven cases.
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back in each pass, because a case that refreshes has emptied the cache. Nothing has
        // to be served at that address, as the icon goes in directly.
        FWInstallManager::setCachedIcon(icon, iconURL);
        const QDateTime read =
            c.secondsAgo ? QDateTime::currentDateTimeUtc().addSecs(-*c.secondsAgo) : QDateTime();
        m_manager->setLastUpdateDate(read);
        platform::Keyboard::setTestModifierFlags(c.modifiers);
        const QDateTime start = QDateTime::currentDateTimeUtc();

        m_manager->willShow();

        // Checked straight after willShow, without running the event loop: the cache has to be
        // empty before the download brings anything, or rows could pick up an old icon.
        EXPECT_EQ(FWInstallManager::cachedIconForURL(iconURL).isNull(), c.refreshes);
        if (c.refreshes) {
            ++requests;
            EXPECT_TRUE(waitForReadingSince(start));
        } else {
            expectNothingFor(150);
            // The very date that was put in, so neither a reading nor the showing itself has
            // touched it.
            EXPECT_EQ(m_manager->lastUpdateDate(), read);
        }
        EXPECT_EQ(m_sandbox.requestCount(QStringLiteral("/catalogue.plist")), requests);
    }

    // The refresh button refreshes and leaves the icons cached.
    platform::Keyboard::setTestModifierFlags(0);
    FWInstallManager::setCachedIcon(icon, iconURL);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // The button asks for one more download although the last reading is recent, and in contrast
    // to willShow it keeps the cached icon.
    m_manager->updateAction();
    EXPECT_TRUE(waitForReadingSince(start));
    EXPECT_EQ(m_sandbox.requestCount(QStringLiteral("/catalogue.plist")), requests + 1);
    EXPECT_FALSE(FWInstallManager::cachedIconForURL(iconURL).isNull());
    // The cache is static and TearDown does not empty it, so the icon is removed here.
    FWInstallManager::clearImageCache();
}

// The window on screen without a refresh of its own, so that the catalogue's sheets have their window and
// the overlay's indicator is shown.
void showWithoutRefresh(FWInstallManager* manager)
{
    // The order matters: a date of now keeps show from refreshing, and it is cleared afterwards so
    // that a test can see whether its own refresh set one. The window is detached from the status
    // item before it is shown.
    manager->setLastUpdateDate(QDateTime::currentDateTimeUtc());
    manager->setAttachedToStatusItem(false);
    manager->show();
    manager->setLastUpdateDate(QDateTime());
}

// An address where nobody listens any more.
QString closedPortURL()
{
    LocalHttpServer gone;
    // EXPECT and not ASSERT, because ASSERT can be used just in functions that return nothing.
    EXPECT_TRUE(gone.start());
    return gone.url(QStringLiteral("/catalogue.plist")).toString();
}

const QString catalogueUnreadable = QStringLiteral("The catalogue could not be read.");

// The table of cases passes "%1" itself as the address. The marker is then replaced by another
// marker, so the text still has a place for the real address, which is filled in when the case
// runs.
QString transportAdvice(const QString& address)
{
    return QStringLiteral(
               "Check the network connection, or whether %1 is the right address of the catalogue; "
               "the setting FERNWICK_CATALOGUE_URL changes it.")
        .arg(address);
}

// Compared as a list, so the order of the buttons counts too.
const QStringList catalogueSheetButtons{QStringLiteral("OK"), QStringLiteral("Try Again")};

// Whatever goes wrong, the user sees why in the catalogue's sheet; the rows of the last catalogue and its
// licence address stay, and the date stays unset, so that the next showing refreshes again.
TEST_F(CatalogueLoading, ACatalogueThatCannotBeHadShowsWhyAndKeepsTheLastOne)
{
    QVariantMap good = productsSection(
        {product(QStringLiteral("glow"), QStringLiteral("Glow"), {version(QStringLiteral("1.0"))})});
    good.insert(QStringLiteral("License Agreement URL"), QStringLiteral("https://www.tandrel.example/eula"));
    m_sandbox.serve(QStringLiteral("/good.plist"), plist({good}));
    pointServerAt(QStringLiteral("/good.plist"));
    // Reads a complete catalogue from an address of its own. Its rows and licence address are what
    // each failure below has to leave alone.
    refreshAndWait();
    const QList<std::shared_ptr<FWSingleInstallItem>> rows = m_manager->singleProductInstallItems();
    ASSERT_EQ(rows.size(), 1);
    showWithoutRefresh(m_manager);
    // Shortens the wait for a silent server to 300 ms, so the stalling case ends quickly; the same
    // number appears in the message it expects.
    m_sandbox.environment().set("FERNWICK_IDLE_TIMEOUT_MS", QStringLiteral("300"));
    const QString closed = closedPortURL();

    // Each source prepares the address or the file in its own way in the switch below, which also
    // notes the place that the message must name.
    enum class Source { Server, LocalFile, ClosedPort, RelativeAddress };
    struct Case
    {
        const char* name;
        Source source;
        QByteArray body;
        int status;
        QString message;
        QString text;      // %1: the address or the path
        bool read;         // the bytes reached the reader, which tells the delegate
        bool textIsPrefix; // the transport's own detail follows
    };
    const QString html = QStringLiteral("text/html");
    const QByteArray page("<!DOCTYPE html><html><body><h1>Nothing here</h1></body></html>");
    static const char garbageBytes[] = "\x89\x00\xfe\x13not a property list\x7f\x01";
    // The array contains a zero byte, at which a conversion from a plain C string would stop. The
    // size is therefore given, less one for the terminator of the literal.
    const QByteArray garbage(garbageBytes, sizeof garbageBytes - 1);
    // A proper dictionary that still does not count as a catalogue, since its one section is a
    // string. Its licence address is there to show that nothing is taken over from a file that is
    // turned down.
    const QByteArray noSections = platform::PropertyList::serialize(QVariantMap{
        {QStringLiteral("Version Number"), integer(4)},
        {QStringLiteral("License Agreement URL"), QStringLiteral("https://elsewhere.example/eula")},
        {QStringLiteral("Products"), QStringLiteral("not a dictionary")}});
    // Also a valid property list, but with a list at the top where a dictionary is needed.
    const QByteArray list = platform::PropertyList::serialize(QVariantList{QStringLiteral("x")});
    const QString notFromServer = QStringLiteral("What %1 sent is not a catalogue.");
    const QString notAFile = QStringLiteral("The file %1 is not a catalogue.");
    // The column read separates two kinds of failure. With status 404 or 500, a timeout or no
    // connection, the bytes do not get as far as the reader and the delegate hears nothing; with
    // status 200 or a local file they do, and it is told although they turn out to be no
    // catalogue.
    const Case cases[] = {
        {"404 with an error page", Source::Server, page, 404, catalogueUnreadable,
         QStringLiteral("The server answered 404 Not Found for %1."), false, false},
        {"500", Source::Server, "oops", 500, catalogueUnreadable,
         QStringLiteral("The server answered 500 Internal Server Error for %1."), false, false},
        {"an HTML page with 200", Source::Server, page, 200, catalogueUnreadable, notFromServer, true, false},
        {"garbage bytes", Source::Server, garbage, 200, catalogueUnreadable, notFromServer, true, false},
        {"an empty body", Source::Server, "", 200, catalogueUnreadable, notFromServer, true, false},
        {"a dictionary without a section", Source::Server, noSections, 200, catalogueUnreadable,
         notFromServer, true, false},
        {"a list", Source::Server, list, 200, catalogueUnreadable, notFromServer, true, false},
        {"a server that stops sending", Source::Server, plist({good}), 200,
         QStringLiteral("The request timed out."),
         transportAdvice(QStringLiteral("%1")) + QStringLiteral("\nNo data for 300 ms"), false, false},
        {"no server",
         Source::ClosedPort,
         {},
         0,
         QStringLiteral("Could not connect to the server."),
         transportAdvice(QStringLiteral("%1")) + QLatin1Char('\n'),
         false,
         true},
        {"an address without a scheme",
         Source::RelativeAddress,
         {},
         0,
         catalogueUnreadable,
         QStringLiteral("%1 is not an address the catalogue can be downloaded from; the setting "
                        "FERNWICK_CATALOGUE_URL changes it."),
         false,
         false},
        {"a local file of garbage", Source::LocalFile, garbage, 0, catalogueUnreadable, notAFile, true,
         false},
        {"a local web page", Source::LocalFile, page, 0, catalogueUnreadable, notAFile, true, false},
        {"a local dictionary without a section", Source::LocalFile, noSections, 0, catalogueUnreadable,
         notAFile, true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString where;
        switch (c.source) {
        case Source::Server: {
            // Each server case gets its own path, case-0, case-1 and so on, so an answer set up
            // for one case cannot serve another.
            const QString path = QStringLiteral("/case-%1.plist").arg(index++);
            // The stalling case has a good body and status 200 like a catalogue that works; its
            // expected message is what tells it apart here.
            const bool stalls = c.message == QLatin1String("The request timed out.");
            // The stalling server sends half the catalogue, then nothing for far longer than the timeout.
            m_sandbox.serve(path, c.body, c.status, stalls ? 2 : 1, stalls ? 5000 : 0,
                            c.body.startsWith('<') ? html : QStringLiteral("application/octet-stream"));
            pointServerAt(path);
            where = m_sandbox.urlString(path);
            break;
        }
        case Source::LocalFile:
            // The server would answer with a good catalogue at this address. If the broken file
            // made the manager turn to it, the request count checked below would rise.
            pointServerAt(QStringLiteral("/good.plist"));
            writeLocalFile(c.body);
            where = FWInstallManager::localVersionsFilePath();
            break;
        case Source::ClosedPort:
            m_sandbox.environment().set("FERNWICK_CATALOGUE_URL", closed);
            where = closed;
            break;
        case Source::RelativeAddress:
            where = QStringLiteral("catalogue.plist");
            m_sandbox.environment().set("FERNWICK_CATALOGUE_URL", where);
            break;
        }
        // Taken just before the refresh, since the count includes the reading at the start of the
        // test.
        const int goodRequests = m_sandbox.requestCount(QStringLiteral("/good.plist"));
        // Reset for each case, so that a date set by this refresh would show, and with the
        // recorded loads cleared the delegate's count is for this case alone.
        m_manager->setLastUpdateDate(QDateTime());
        m_delegate.loads.clear();

        m_manager->update();
        ASSERT_TRUE(waitUntil([&] { return m_manager->catalogueErrorSheet() != nullptr; }, 20000))
            << alertMessages().join(QLatin1Char(',')).toStdString();
        widgets::Alert* sheet = m_manager->catalogueErrorSheet();
        EXPECT_EQ(sheet->messageText(), c.message);
        const QString text = c.text.arg(where);
        // What the transport adds after the advice differs between systems, so for that case the
        // beginning is compared and the rest just has to exist.
        if (c.textIsPrefix) {
            EXPECT_TRUE(sheet->informativeText().startsWith(text)) << sheet->informativeText().toStdString();
            EXPECT_GT(sheet->informativeText().size(), text.size()) << "the transport's detail follows";
        } else {
            EXPECT_EQ(sheet->informativeText(), text);
        }
        EXPECT_EQ(sheet->buttonTitles(), catalogueSheetButtons);
        EXPECT_EQ(sheet->parentWidget(), m_manager->window());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alertMessages(), QStringList{c.message}) << "one sheet, none of showError's";
        EXPECT_EQ(m_manager->currentProgressView(), nullptr);

        // Nothing ends later either: no delayed section, no date.
        expectNothingFor(int(delayMs() * 2) + 50);
        // Still invalid after the wait, which is what makes the next showing try again instead of
        // waiting for a day to pass.
        EXPECT_FALSE(m_manager->lastUpdateDate().isValid());
        // Compares the row pointers with those from the start, so rows rebuilt from the same
        // catalogue would fail as well.
        EXPECT_EQ(m_manager->singleProductInstallItems(), rows);
        EXPECT_EQ(m_manager->licenseAgreementURL(), QStringLiteral("https://www.tandrel.example/eula"));
        EXPECT_EQ(m_delegate.loads.size(), c.read ? 1 : 0);
        EXPECT_EQ(m_sandbox.requestCount(QStringLiteral("/good.plist")), goodRequests)
            << "the local file is read instead of the server";
        answerAlert(sheet, QStringLiteral("OK"));
        EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
        // Has no effect for the cases that wrote no file. After a local case it is needed, because
        // the file would take precedence over the server in whatever runs next.
        QFile::remove(FWInstallManager::localVersionsFilePath());
    }
    m_manager->hide();
}

// Try Again asks the server once more; a failure again shows one sheet, not two; once the server answers,
// the rows arrive. The sheets of rows and tools keep their one button.
TEST_F(CatalogueLoading, TryAgainRefreshesOnceMoreUntilTheServerAnswers)
{
    const QString path = QStringLiteral("/catalogue.plist");
    m_sandbox.serve(path, QByteArray("<html>Not Found</html>"), 404);
    showWithoutRefresh(m_manager);

    m_manager->update();
    ASSERT_TRUE(waitUntil([&] { return m_manager->catalogueErrorSheet() != nullptr; }, 20000));
    EXPECT_EQ(m_sandbox.requestCount(path), 1);

    answerAlert(m_manager->catalogueErrorSheet(), QStringLiteral("Try Again"));
    // Waits for the second request before looking for a sheet, so that the sheet found next
    // belongs to the second failure.
    ASSERT_TRUE(waitUntil([&] { return m_sandbox.requestCount(path) == 2; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return m_manager->catalogueErrorSheet() != nullptr; }, 20000));
    // Gives a second sheet time to appear before the sheets are counted.
    expectNothingFor(50);
    EXPECT_EQ(Alert::visibleAlerts().size(), 1);
    EXPECT_EQ(m_manager->catalogueErrorSheet()->informativeText(),
              QStringLiteral("The server answered 404 Not Found for %1.").arg(m_sandbox.urlString(path)));

    // Replaces the answer at the same path, so that the same button now leads to success. The
    // count of requests goes on from two.
    m_sandbox.serve(path, plist({productsSection({product(QStringLiteral("glow"), QStringLiteral("Glow"),
                                                          {version(QStringLiteral("1.0"))})})}));
    // Taken before the button is pressed, because pressing it is what starts the refresh.
    const QDateTime start = QDateTime::currentDateTimeUtc();
    answerAlert(m_manager->catalogueErrorSheet(), QStringLiteral("Try Again"));
    ASSERT_TRUE(waitForReadingSince(start));
    EXPECT_EQ(m_sandbox.requestCount(path), 3);
    EXPECT_EQ(productTitles(m_manager), QStringList{QStringLiteral("Glow")});
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());

    // OK ends the sheet and asks nothing.
    m_sandbox.serve(path, QByteArray(), 500);
    // The fourth request. After OK the count has to stay at four, where Try Again would have made
    // it five.
    m_manager->update();
    ASSERT_TRUE(waitUntil([&] { return m_manager->catalogueErrorSheet() != nullptr; }, 20000));
    answerAlert(m_manager->catalogueErrorSheet(), QStringLiteral("OK"));
    EXPECT_TRUE(waitUntil([] { return Alert::visibleAlerts().isEmpty(); }));
    expectNothingFor(100);
    EXPECT_EQ(m_sandbox.requestCount(path), 4);
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());

    // The same wording can come from a row or a tool through showError. Such an alert offers OK
    // alone, since there is no catalogue to ask for again.
    m_manager->showError(platform::HttpError::make(platform::HttpError::CannotConnectToHost));
    ASSERT_TRUE(waitForAlert(QStringLiteral("Could not connect to the server.")));
    EXPECT_EQ(alertWithMessage(QStringLiteral("Could not connect to the server."))->buttonTitles(),
              QStringList{QStringLiteral("OK")});
    m_manager->hide();
}

// The overlay is up as soon as the refresh starts, before any byte has come, and its indicator moves.
TEST_F(CatalogueLoading, TheOverlayShowsAMovingIndicatorFromTheStartOfTheDownload)
{
    // Half the catalogue at once, the rest after a while.
    m_sandbox.serve(QStringLiteral("/catalogue.plist"),
                    plist({productsSection({product(QStringLiteral("glow"), QStringLiteral("Glow"),
                                                    {version(QStringLiteral("1.0"))})})}),
                    200, 2, 800);
    showWithoutRefresh(m_manager);
    QElapsedTimer clock;
    clock.start();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    m_manager->update();
    // The second half of the catalogue is held back for 800 ms, so an overlay found within 100 ms
    // must have come up before the download was complete.
    ASSERT_TRUE(waitUntil(
        [&] {
            return m_manager->currentProgressView() &&
                   m_manager->currentProgressView()->findChild<QWidget*>(QStringLiteral("progressIndicator"));
        },
        100));
    EXPECT_LE(clock.elapsed(), 100);
    QWidget* overlay = m_manager->currentProgressView();
    QWidget* indicator = overlay->findChild<QWidget*>(QStringLiteral("progressIndicator"));
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->size(), QSize(32, 32));
    EXPECT_EQ(indicator->geometry().center(), overlay->rect().center());
    const QImage first = indicator->grab().toImage();
    // The overlay and its indicator are deleted when the refresh ends, which could happen while
    // this waits. The guarded pointer turns null then, and the wait fails instead of touching a
    // deleted widget.
    const QPointer<QWidget> moving(indicator);
    EXPECT_TRUE(waitUntil([&] { return moving && moving->grab().toImage() != first; }));
    ASSERT_FALSE(moving.isNull());
    const QImage second = indicator->grab().toImage();
    EXPECT_NE(first, second) << "the indicator moves";
    // Confirms that the movement was seen during the download and not while the catalogue was
    // being applied.
    EXPECT_TRUE(m_delegate.loads.isEmpty()) << "still downloading";

    ASSERT_TRUE(waitForReadingSince(start));
    EXPECT_EQ(m_manager->singleProductInstallItems().size(), 1);
    m_manager->hide();
}

// Overlapping refreshes share one overlay, which stays while any of them is under way: a refresh that fails
// meanwhile does not take it away, and the last one to end does.
TEST_F(CatalogueLoading, OverlappingRefreshesShareOneOverlayUntilTheLastHasEnded)
{
    m_sandbox.serve(QStringLiteral("/slow.plist"),
                    plist({productsSection({product(QStringLiteral("glow"), QStringLiteral("Glow"),
                                                    {version(QStringLiteral("1.0"))})})}),
                    200, 2, 1500);
    showWithoutRefresh(m_manager);
    // Looks the overlays up by name among the direct children and counts them, because
    // currentProgressView answers one pointer and could not reveal a second overlay.
    auto overlays = [&] {
        return m_manager->containerView()->findChildren<QWidget*>(QStringLiteral("progressView"),
                                                                  Qt::FindDirectChildrenOnly);
    };
    const QDateTime start = QDateTime::currentDateTimeUtc();
    pointServerAt(QStringLiteral("/slow.plist"));
    m_manager->update();
    // Changed between the two calls: the first refresh has already taken the slow address and
    // keeps it, the second gets one where the connection is refused. The failure therefore arrives
    // while the first is still loading.
    m_sandbox.environment().set("FERNWICK_CATALOGUE_URL", closedPortURL());
    m_manager->update();
    EXPECT_EQ(overlays().size(), 1);

    ASSERT_TRUE(waitUntil([&] { return m_manager->catalogueErrorSheet() != nullptr; }, 20000));
    EXPECT_EQ(overlays().size(), 1) << "the slow refresh is still under way";
    EXPECT_NE(m_manager->currentProgressView(), nullptr);
    // The failed refresh has ended but must not count as a reading, and the slow one has not set
    // the date yet.
    EXPECT_FALSE(m_manager->lastUpdateDate().isValid());

    ASSERT_TRUE(waitForReadingSince(start));
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_EQ(m_manager->singleProductInstallItems().size(), 1);

    // Two that fail: the overlay goes with the second.
    closeAlerts();
    // Both go to the closed port, which is still the address in use. Neither sets a date, so the
    // test waits for the overlay to go and not for a reading.
    m_manager->update();
    m_manager->update();
    EXPECT_EQ(overlays().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return overlays().isEmpty(); }, 20000));
    // Two failures but a single sheet: they do not pile up in front of the user.
    EXPECT_EQ(Alert::visibleAlerts().size(), 1);
    m_manager->hide();
}

// A product downloading its package when a new catalogue arrives: the old row is let go but finishes its
// install, and what it reports reaches the rows of the new catalogue.
TEST_F(CatalogueLoading, ARefreshDuringADownloadLetsTheOldRowFinishForTheNewRows)
{
    // Grain is already there in its newest version and Glow is not, so the bundle of the two
    // starts out partly installed and becomes complete as soon as Glow arrives.
    ItemsSandbox::installWrapper(QStringLiteral("Grain"), QStringLiteral("com.tandrel.grain"),
                                 QStringLiteral("3.1"));
    // Sent in 20 pieces with pauses of 60 ms, so the 19 pauses alone take 1140 ms. That leaves
    // time for the refresh below to replace the rows while the package is still on its way.
    m_sandbox.serve(QStringLiteral("/Glow-2.0.pkg"),
                    ItemsSandbox::wrapperPackage(QStringLiteral("Glow"), QStringLiteral("com.tandrel.glow"),
                                                 QStringLiteral("2.0")),
                    200, 20, 60);
    m_sandbox.serve(
        QStringLiteral("/catalogue.plist"),
        plist({productsSection(
            {product(QStringLiteral("glow"), QStringLiteral("Glow"),
                     {version(QStringLiteral("1.0")),
                      version(QStringLiteral("2.0"), m_sandbox.urlString(QStringLiteral("/Glow-2.0.pkg")))}),
             bundle(QStringLiteral("duo"), QStringLiteral("Duo"), QStringLiteral("glow grain")),
             product(QStringLiteral("grain"), QStringLiteral("Grain"), {version(QStringLiteral("3.1"))})})}));
    refreshAndWait();
    ASSERT_EQ(productTitles(m_manager), (QStringList{QStringLiteral("Glow"), QStringLiteral("Grain")}));
    // A guarded pointer that does not own the row. A shared pointer would keep the row alive by
    // itself, and the test could no longer tell who holds it during the download or whether it
    // goes afterwards.
    QPointer<FWSingleInstallItem> oldRow = m_manager->singleProductInstallItems().first().get();
    ASSERT_NE(oldRow->view(), nullptr);
    oldRow->downloadButtonAction();
    ASSERT_TRUE(waitUntil([&] { return oldRow && oldRow->installStatus() == FWInstallStatusDownloading; }));
    // Glow downloading and the bundle partly installed.
    EXPECT_EQ(m_manager->installsCountImageView()->accessibleDescription(), QStringLiteral("2"));

    const QDateTime start = QDateTime::currentDateTimeUtc();
    m_manager->update();
    // Compares addresses to see that a new row has taken the place of the old one. Had the old row
    // been deleted, the pointer would be null and the wait would end as well, which is why the
    // next check asks for the old row.
    ASSERT_TRUE(waitUntil([&] {
        return !m_manager->singleProductInstallItems().isEmpty() &&
               m_manager->singleProductInstallItems().first().get() != oldRow.data();
    }));
    ASSERT_TRUE(oldRow) << "a busy row outlives the refresh";
    // The old row no longer has a manager, yet its download goes on; its result has to find the
    // new rows by another way than this pointer.
    EXPECT_EQ(oldRow->installManager(), nullptr);
    const std::shared_ptr<FWSingleInstallItem> newRow = m_manager->singleProductInstallItems().first();
    ASSERT_NE(newRow->view(), nullptr);
    // Nothing has been installed so far, and the new row does not take over the state of the
    // download.
    EXPECT_EQ(newRow->installStatus(), FWInstallStatusNotInstalled);
    EXPECT_TRUE(waitForReadingSince(start));

    ASSERT_TRUE(waitForAlert(QStringLiteral("Installation Completed")));
    // The new row never started an install itself. Its version comes from what the old row put on
    // disk, and the bundle and the badge follow from it.
    EXPECT_EQ(newRow->installedVersion(), QStringLiteral("2.0"));
    EXPECT_EQ(newRow->installStatus(), FWInstallStatusLatestInstalled);
    const std::shared_ptr<FWBundleInstallItem> duo = m_manager->bundleProductInstallItems().first();
    EXPECT_EQ(duo->installStatus(), FWInstallStatusLatestInstalled);
    // Glow and the bundle made up the 2 seen earlier; both are now up to date, so the badge has no
    // count left.
    EXPECT_EQ(m_manager->installsCountImageView()->accessibleDescription(), QString());
    closeAlerts();
    // The alerts are closed first, and then the row has to go without further help: it was kept
    // for its run and for nothing else.
    EXPECT_TRUE(waitUntil([&] { return oldRow.isNull(); })) << "the old row goes once its run has ended";
    EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }))
        << ItemsSandbox::temporaryFiles().join(QLatin1Char(' ')).toStdString();
}

} // namespace
