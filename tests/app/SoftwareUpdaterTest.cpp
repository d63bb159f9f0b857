// The software updater against a feed served on 127.0.0.1: reading feeds, comparing versions, the
// application's answers (the first item is the update), the schedule across restarts and after start-up,
// the hold, the ways a check ends without an update, and the dialogue that only opens the browser.
#include "app/AppDelegate.h"
#include "app/FWReleaseNotesView.h"
#include "app/FWSoftwareUpdateAlert.h"
#include "app/FWSoftwareUpdater.h"
#include "base/VMLogger.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/LocalHttpServer.h"
#include "tests/common/TestEnvironment.h"
#include "window/FWInstallManager.h"

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QTextDocument>
#include <QVersionNumber>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>

using namespace fwtest;
using Clock = std::chrono::steady_clock;

namespace {

// The start-up test sets just the download server's address, so the application has to arrive at
// this path by itself.
const QString FeedPath = QStringLiteral("/VM_installers/fw_manager_cast_1.xml");
const QString EnclosurePath = QStringLiteral("/downloads/FernwickManager.tar.gz");

// The feeds of these tests bind the version names to a namespace of our own making.
QByteArray rss(const QString& items, const QString& prefix = QStringLiteral("fw"))
{
    // The items built by the helpers below use the prefix fw, so they need the default here.
    // Another prefix suits items that spell out their own names; an undeclared prefix would make
    // the feed malformed.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:") +
            prefix +
            QStringLiteral(
                "=\"urn:fernwick-test:update-feed\">\n<channel><title>Fernwick Manager</title>\n") +
            items + QStringLiteral("</channel>\n</rss>\n"))
        .toUtf8();
}

QString item(const QString& version, const QString& shortVersion, const QString& url)
{
    // The short version fills the title, the notes and the attribute, so a test can recognise an
    // item by any of them. The three values are put in as they are, so an address with an
    // ampersand has to be escaped by the caller.
    return QStringLiteral("<item><title>Fernwick Manager %1</title>"
                          "<description><![CDATA[<p>What is new in %1</p>]]></description>"
                          "<enclosure url=\"%2\" length=\"100\" type=\"application/octet-stream\" "
                          "fw:version=\"%3\" fw:shortVersionString=\"%1\"/></item>\n")
        .arg(shortVersion, url, version);
}

// A version above the application's, and one equal to it in another spelling ("1.0.0" and "1.0.0.0").
QString newerThanApp(int steps = 1)
{
    // Raising the major number makes the result newer whatever the minor parts are: for an
    // application at 1.4.2, one step gives "2.0" and five steps give "6.0".
    const QVersionNumber app = QVersionNumber::fromString(platform::Settings::bundleVersion());
    return QString::number(app.majorVersion() + steps) + QStringLiteral(".0");
}
QString sameAsApp()
{
    // The added zero makes the text differ while the numbers stay equal, so a comparison of
    // strings would fail the tests that use it.
    return platform::Settings::bundleVersion() + QStringLiteral(".0");
}

// An address on 127.0.0.1 where nothing listens: that of a server that has come and gone.
QString addressWhereNothingListens(const QString& path)
{
    // Starting a server obtains a port that was free. The address is built before the return
    // destroys the server, after which the port is closed. A failed start gives an empty string,
    // which callers must check for.
    LocalHttpServer gone;
    return gone.start() ? gone.url(path).toString() : QString();
}

qint64 scaledMs(double seconds)
{
    // Turns seconds of the real schedule into milliseconds under the test's delay scale: with a
    // scale of 0.01, 10 seconds become 100 ms. The fraction of a millisecond is dropped.
    return qint64(seconds * platform::delayScale() * 1000.0);
}

// What the server saw; it outlives the server whose handlers write it.
struct ServerLog
{
    // Guards both fields below: the server's handlers write them on its threads while the test
    // reads them on its own.
    std::mutex lock;
    std::map<std::string, int> requests;
    std::optional<Clock::time_point> firstFeedRequest;
};

// Joins a local HTTP server to a log of what was asked of it. The constructor registers the
// handlers and then starts the server; a test must check started() before it relies on an address.
class FeedServer
{
public:
    // Serves the feed (with the status, after the delay) and the enclosure's file; counts every request.
    explicit FeedServer(QByteArray feed, int status = 200, int delayMs = 0)
    {
        // The handlers take their own reference to the log instead of this, so the log lives as
        // long as any of them does.
        auto log = m_log;
        const std::string body = feed.toStdString();
        m_http.server().set_logger([log](const httplib::Request& request, const httplib::Response&) {
            std::lock_guard<std::mutex> lock(log->lock);
            ++log->requests[request.path];
        });
        // The port is not known until the server has started, which happens after the handlers are
        // registered. Hence the handler keeps a pointer and asks for the port when a request
        // arrives.
        LocalHttpServer* http = &m_http;
        m_http.server().Get(FeedPath.toStdString(), [log, body, status, delayMs,
                                                     http](const httplib::Request&, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(log->lock);
                // Later requests leave the time alone, so it marks when the first check reached
                // the server.
                if (!log->firstFeedRequest)
                    log->firstFeedRequest = Clock::now();
            }
            // The pause follows the time stamp, so a slow answer does not lengthen a wait that a
            // test measures.
            if (delayMs > 0)
                http->pause(delayMs);
            // "@SERVER@" in the feed stands for this server's own address.
            std::string text = body;
            const std::string self = "http://127.0.0.1:" + std::to_string(http->port());
            // The marker is eight characters long. The search goes on from the replaced place, and
            // as the address does not contain the marker, the loop comes to an end.
            for (size_t at = text.find("@SERVER@"); at != std::string::npos; at = text.find("@SERVER@", at))
                text.replace(at, 8, self);
            // The body is sent whatever the status is. A 404 can thus carry a perfectly good feed,
            // and then the status alone has to make the check fail.
            res.status = status;
            res.set_content(text, "application/rss+xml");
        });
        // Nothing is recorded here, as the logger above already counts requests by path. The file
        // exists so that a download would succeed and be counted.
        m_http.server().Get(EnclosurePath.toStdString(), [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(1000, 'x'), "application/octet-stream");
        });
        // Started last, so that the first request already finds its handlers.
        m_started = m_http.start();
    }

    bool started() const { return m_started; }
    QUrl url(const QString& path) const { return m_http.url(path); }
    QString feedAddress() const { return url(FeedPath).toString(); }
    // A path that was not requested is inserted with a count of 0, so the lookup needs no special
    // case, but it does change the map and so needs the lock.
    int requests(const QString& path)
    {
        std::lock_guard<std::mutex> lock(m_log->lock);
        return m_log->requests[path.toStdString()];
    }
    // Empty until a feed request has arrived; the tests dereference it after a check has ended
    // with an answer.
    std::optional<Clock::time_point> firstFeedRequest()
    {
        std::lock_guard<std::mutex> lock(m_log->lock);
        return m_log->firstFeedRequest;
    }

private:
    // Declared before the server and so destroyed after it, since members go in reverse order.
    std::shared_ptr<ServerLog> m_log = std::make_shared<ServerLog>();
    LocalHttpServer m_http;
    bool m_started = false;
};

// Records the updater's questions and reports in order; answers the feed's first item, like the application.
class RecordingDelegate : public FWSoftwareUpdaterDelegate
{
public:
    explicit RecordingDelegate(QString address) : m_address(std::move(address)) {}

    // Being the first question of a check, its entry shows that a check was begun. The answer is
    // yes, so nothing here holds a check back.
    bool softwareUpdaterMayCheckNow(FWSoftwareUpdater*) override
    {
        events.append(QStringLiteral("may check"));
        return true;
    }
    QString feedAddressForSoftwareUpdater(FWSoftwareUpdater*) override
    {
        events.append(QStringLiteral("address"));
        return m_address;
    }
    void softwareUpdaterLoadedFeed(FWSoftwareUpdater*, const QList<FWUpdateFeedItem>& items) override
    {
        // The number is that of the items handed over, so a feed of two items with one left out is
        // recorded as "loaded 1".
        events.append(QStringLiteral("loaded %1").arg(items.size()));
    }
    std::optional<FWUpdateFeedItem> bestValidUpdate(const QList<FWUpdateFeedItem>& items,
                                                    FWSoftwareUpdater*) override
    {
        events.append(QStringLiteral("best"));
        // Needs a list that is not empty; for feeds without items the tests expect this question
        // not to be asked. Versions are not compared here: an item equal to the application is
        // still returned, and it is the updater that turns it into "none".
        return items.first();
    }
    void softwareUpdaterFoundValidUpdate(FWSoftwareUpdater*, const FWUpdateFeedItem& item) override
    {
        events.append(QStringLiteral("found ") + item.versionString);
    }
    void softwareUpdaterFoundNoUpdate(FWSoftwareUpdater*) override { events.append(QStringLiteral("none")); }

    // True once the latest entry is one of the two final reports. A found report carries a version
    // after the word, hence the comparison by its start.
    bool ended() const
    {
        return !events.isEmpty() &&
               (events.last() == QStringLiteral("none") || events.last().startsWith(u"found"));
    }

    // Tests that run a second check clear this list first, as ended() would otherwise still be
    // true from the check before.
    QStringList events;

private:
    QString m_address;
};

int linesContaining(const QString& text)
{
    int n = 0;
    for (const QString& line : loggedLines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

// The two quotes stand for an empty message before the method's name. Neither of these texts
// contains the other, so the counts of found and not-found lines do not mix.
const QString FoundLine = QStringLiteral("'' in -[AppDelegate softwareUpdaterFoundValidUpdate:item:]");
const QString NotFoundLine = QStringLiteral("'' in -[AppDelegate softwareUpdaterFoundNoUpdate:]");

// Gives each test shortened delays and a list of the addresses that would have gone to the
// browser, and undoes the shared state afterwards.
class SoftwareUpdater : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useShortDelays();
        // The handler refers to this fixture, so TearDown has to replace it before the fixture is
        // destroyed.
        platform::Workspace::setTestOpenHandler([this](const QUrl& url) { opened.append(url); });
    }
    void TearDown() override
    {
        // Back to the program's handler that opens nothing (an empty one would start a browser).
        platform::Workspace::setTestOpenHandler([](const QUrl&) {});
        // The manager is one shared object, and a test that launches the application may leave it
        // on screen for the next test.
        if (FWInstallManager::sharedInstallManager()->isVisible())
            FWInstallManager::sharedInstallManager()->hide();
    }

    // Addresses in the order they were opened; tests compare the whole list, so an extra opening
    // fails as well.
    QList<QUrl> opened;
};

// Reading feeds

struct ParseCase
{
    // Also becomes part of the test's name, for which GoogleTest accepts letters, digits and
    // underscores but no blanks.
    const char* name;
    QByteArray feed;
    // title, build version, shown version, release-notes link, enclosure, text in the notes; one per item
    std::vector<std::array<const char*, 6>> items;
};

class FeedReading : public ::testing::TestWithParam<ParseCase>
{};

} // namespace

TEST_P(FeedReading, ItemsInOrderWithTheirVersionsAndNotes)
{
    const ParseCase& c = GetParam();
    QString error;
    const std::optional<QList<FWUpdateFeedItem>> items = FWSoftwareUpdater::feedItemsFromData(c.feed, &error);
    ASSERT_TRUE(items.has_value()) << error.toStdString();
    // An assertion instead of an expectation, because the loop uses one index for both lists.
    ASSERT_EQ(items->size(), qsizetype(c.items.size()));
    for (qsizetype i = 0; i < items->size(); ++i) {
        const FWUpdateFeedItem& got = items->at(i);
        const auto& want = c.items[size_t(i)];
        EXPECT_EQ(got.title, QString::fromUtf8(want[0])) << i;
        EXPECT_EQ(got.versionString, QString::fromUtf8(want[1])) << i;
        EXPECT_EQ(got.displayVersionString, QString::fromUtf8(want[2])) << i;
        // An empty string makes an empty QUrl, which equals that of an item without a link.
        EXPECT_EQ(got.releaseNotesURL, QUrl(QString::fromUtf8(want[3]))) << i;
        EXPECT_EQ(got.fileURL, QUrl(QString::fromUtf8(want[4]))) << i;
        // Any text contains the empty string, so a row that expects "" leaves the notes unchecked.
        EXPECT_TRUE(got.itemDescription.contains(QString::fromUtf8(want[5])))
            << i << got.itemDescription.toStdString();
    }
}

// The second feed hides an item inside another element and adds a plain link: neither may turn
// into an item or an address. In the third, the child element says 1 and the two enclosures say 7
// and 8; the first enclosure wins with 7, which is also shown for want of a short version.
INSTANTIATE_TEST_SUITE_P(
    Feeds, FeedReading,
    ::testing::Values(
        ParseCase{
            "AttributesOnTheEnclosure",
            rss(item(QStringLiteral("310"), QStringLiteral("3.1"), QStringLiteral("https://example.test/a")) +
                item(QStringLiteral("300"), QStringLiteral("3.0"), QStringLiteral("https://example.test/b"))),
            {{"Fernwick Manager 3.1", "310", "3.1", "", "https://example.test/a",
              "<p>What is new in 3.1</p>"},
             {"Fernwick Manager 3.0", "300", "3.0", "", "https://example.test/b", "What is new in 3.0"}}},
        ParseCase{"ChildElementsUnderAnyPrefixAndANotesLink",
                  rss(QStringLiteral(
                          "<item><title>Two</title><pubDate>Mon, 01 Jan 2024 00:00:00 +0000</pubDate>"
                          "<u:version>2.0.1</u:version><u:shortVersionString>2.0</u:shortVersionString>"
                          "<u:releaseNotesLink>https://example.test/notes</u:releaseNotesLink>"
                          "<link>https://example.test/</link><extra><item><title>no</title></item></extra>"
                          "<enclosure url=\"https://example.test/two\" length=\"5\" type=\"x\"/></item>"),
                      QStringLiteral("u")),
                  {{"Two", "2.0.1", "2.0", "https://example.test/notes", "https://example.test/two", ""}}},
        ParseCase{"TheEnclosureWinsOverChildElementsAndTheBuildVersionIsShownWithoutAShortOne",
                  rss(QStringLiteral("<item><title>Both</title><fw:version>1</fw:version>"
                                     "<description>plain &amp; simple</description>"
                                     "<enclosure url=\"https://example.test/1\" fw:version=\"7\"/>"
                                     "<enclosure url=\"https://example.test/2\" fw:version=\"8\"/></item>"
                                     "<item><title>No enclosure</title></item>")),
                  {{"Both", "7", "7", "", "https://example.test/1", "plain & simple"},
                   {"No enclosure", "", "", "", "", ""}}},
        ParseCase{"AnEmptyChannelHasNoItems", rss(QString()), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoftwareUpdaterFeed, TextThatIsNoRssFeedIsRefusedWithItsReason)
{
    // An empty reason accepts any message, as every text contains it; those rows still need a
    // message that is not empty. In the last feed each b stands for seven times ten letters, so
    // the title would grow to 4 x 70 = 280 characters.
    const struct
    {
        const char* name;
        QByteArray feed;
        const char* reason;
    } cases[] = {
        {"not XML", "this is not a feed", ""},
        {"empty", "", "Premature end"},
        {"cut short",
         rss(item(QStringLiteral("9"), QStringLiteral("9"), QStringLiteral("https://e.test/"))).left(150),
         ""},
        {"an HTML page", "<html><body><item><title>x</title></item></body></html>", "not an RSS feed"},
        {"garbage after the feed", rss(QString()) + "<rss/>", ""},
        // Each reference would expand to ever more text: refused before anything is expanded.
        {"entity declarations",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<rss><channel><item><title>&b;&b;&b;&b;</title></item></channel></rss>",
         "document type"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(FWSoftwareUpdater::feedItemsFromData(c.feed, &error).has_value()) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.name << ": " << error.toStdString();
    }
}

// An item whose texts are given whole: the build version, the one shown (none when empty) and the title.
QString itemWith(const QString& version, const QString& shortVersion, const QString& title,
                 const QString& notes = QStringLiteral("Notes"))
{
    // Without a short version the whole attribute is left out instead of being written empty,
    // which lets a test see the build version shown in its place. Title and notes go in without
    // CDATA, so they must be valid XML text already.
    return QStringLiteral("<item><title>%1</title><description>%2</description>"
                          "<enclosure url=\"https://example.test/new\" fw:version=\"%3\"%4/></item>\n")
        .arg(title, notes, version,
             shortVersion.isEmpty() ? QString()
                                    : QStringLiteral(" fw:shortVersionString=\"%1\"").arg(shortVersion));
}

// A version of a million words: 2 MB of text.
QString millionWordVersion()
{
    // One digit and a million pairs of blank and letter: 2,000,001 characters.
    return QStringLiteral("9") + QStringLiteral(" a").repeated(1000000);
}

TEST(SoftwareUpdaterFeed, AnItemWithAnOverLongVersionIsLeftOutAndAnOverLongTitleIsCut)
{
    const qsizetype bound = FWSoftwareUpdater::MaximumVersionLength;
    // Two characters and bound - 2 zeros give exactly the bound: for 256, that is 2 + 254. One
    // more zero, as in the second item below, is just too long.
    const QString atBound = QStringLiteral("1.") + QString(bound - 2, u'0');
    // The first item breaks the bound with its build version and the second with its shown version
    // alone. The third meets the bound in both and has just its title cut; the fourth is ordinary.
    // So two are left out and two remain, in feed order.
    const QByteArray feed =
        rss(itemWith(millionWordVersion(), QString(), QStringLiteral("Wordy")) +
            itemWith(QStringLiteral("2"), atBound + QLatin1Char('0'), QStringLiteral("Shown")) +
            itemWith(atBound, atBound, QString(10000, u'T')) +
            itemWith(QStringLiteral("3"), QString(), QStringLiteral("Plain")));
    // Starts at a value the parser cannot mean as a count, so that a count which is not written is
    // noticed.
    int leftOut = -1;
    const std::optional<QList<FWUpdateFeedItem>> items =
        FWSoftwareUpdater::feedItemsFromData(feed, nullptr, &leftOut);
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(leftOut, 2);
    ASSERT_EQ(items->size(), 2);
    EXPECT_EQ(items->at(0).versionString.size(), bound);
    // The cut title consists of the letter alone, so no ellipsis may be added to it, unlike in the
    // dialogue's labels.
    EXPECT_EQ(items->at(0).title, QString(FWSoftwareUpdater::MaximumTitleLength, u'T'));
    EXPECT_EQ(items->at(1).title, QStringLiteral("Plain"));
}

TEST(SoftwareUpdaterFeed, VersionsCompareByTheirNumbers)
{
    // Parts compare as numbers, so 1.10 is above 1.9, and missing parts count as zero, so 1 equals
    // 1.0.0.0. Blanks at the ends and the letters in "3.1b2" do not count, and an empty version
    // lies below 0.1.
    const struct
    {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.10", "1.9", 1},  {"1.0", "1.0.0", 0},    {"1.0.0.0", "1", 0}, {"2", "1.99.99", 1},
        {"1.0.1", "1.0", 1}, {"0.9", "1.0", -1},     {"310", "300", 1},   {"3.1", "3.1b2", 0},
        {" 2.0 ", "2", 0},   {"1.2.10", "1.2.9", 1}, {"", "0.1", -1},
    };
    for (const auto& c : cases) {
        const QString a = QString::fromUtf8(c.a);
        const QString b = QString::fromUtf8(c.b);
        EXPECT_EQ(FWSoftwareUpdater::compareVersions(a, b), c.order) << c.a << " vs " << c.b;
        // The swapped call must give the opposite sign, so an order that works in one direction
        // alone is caught; for equal versions -0 is still 0.
        EXPECT_EQ(FWSoftwareUpdater::compareVersions(b, a), -c.order) << c.b << " vs " << c.a;
    }
}

// The application's answers

TEST_F(SoftwareUpdater, TheApplicationOffersTheFeedsFirstItemWhateverTheLaterOnesSay)
{
    // The later item is five major versions ahead in each case. An updater that searched the list
    // for the newest item would offer it in the two cases that expect no offer.
    const struct
    {
        const char* name;
        QString firstVersion;
        bool offered;
    } cases[] = {
        {"a newer first item", newerThanApp(1), true},
        {"a first item equal to the application", sameAsApp(), false},
        {"an older first item", QStringLiteral("0.1"), false},
    };
    for (const auto& c : cases) {
        VMLogger::sharedLogger()->clearText();
        FeedServer server(
            rss(item(c.firstVersion, c.firstVersion, QStringLiteral("https://example.test/first")) +
                item(newerThanApp(5), newerThanApp(5), QStringLiteral("https://example.test/later"))));
        ASSERT_TRUE(server.started());
        // Set before the delegate is made, and taken back at the end of each round, so the next
        // round gets its own server's address.
        ScopedEnvironment feed("FERNWICK_FEED_URL", server.feedAddress());

        AppDelegate app;
        FWSoftwareUpdater* updater = app.softwareUpdater();
        // The launch method is not called in this test, so the delegate has to be set by hand.
        updater->setDelegate(&app);
        updater->checkForUpdatesInBackground();
        // Waits for either answer, so that a wrong one fails the counts below instead of running
        // into the time limit.
        ASSERT_TRUE(waitUntil([&] { return linesContaining(FoundLine) + linesContaining(NotFoundLine) > 0; }))
            << c.name;
        // Leaves time for a second report, which would otherwise arrive after the counts were
        // taken.
        expectNothingFor(50);

        EXPECT_EQ(linesContaining(FoundLine), c.offered ? 1 : 0) << c.name;
        EXPECT_EQ(linesContaining(NotFoundLine), c.offered ? 0 : 1) << c.name;
        EXPECT_EQ(server.requests(FeedPath), 1) << c.name;
        FWSoftwareUpdateAlert* alert = updater->updateAlert();
        // The pointer itself is the answer: a dialogue exists exactly when an update is offered.
        // This has to be an assertion, since the offered cases go on to use it.
        ASSERT_EQ(alert != nullptr, c.offered) << c.name;
        if (!alert)
            continue;
        EXPECT_EQ(alert->item().fileURL, QUrl(QStringLiteral("https://example.test/first")));
        ASSERT_NE(alert->window(), nullptr);
        EXPECT_TRUE(alert->window()->isVisible());
        ASSERT_NE(alert->messageTextField(), nullptr);
        EXPECT_EQ(alert->messageTextField()->text(),
                  QStringLiteral("Version %1 is available — you have %2")
                      .arg(c.firstVersion, platform::Settings::bundleVersion()));
        ASSERT_NE(alert->releaseNotesView(), nullptr);
        EXPECT_TRUE(alert->releaseNotesView()->toPlainText().contains(QStringLiteral("What is new in ") +
                                                                      c.firstVersion));
    }
}

// The schedule

TEST_F(SoftwareUpdater, TheIntervalCountsFromTheStoredLastCheckAcrossARestart)
{
    FeedServer server(rss(item(sameAsApp(), sameAsApp(), QStringLiteral("https://example.test/x"))));
    ASSERT_TRUE(server.started());
    // The stored defaults are what links the updaters of this test; each block with its own
    // updater stands for one run of the program.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();

    // A first run checks once and keeps the time.
    {
        RecordingDelegate delegate(server.feedAddress());
        FWSoftwareUpdater updater;
        updater.setDelegate(&delegate);
        updater.setAutomaticallyChecksForUpdates(true);
        // One second of slack keeps the comparison true if the time is stored in whole seconds.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        updater.checkForUpdatesInBackground();
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }));
        const QDateTime stored = updater.lastUpdateCheckDate();
        ASSERT_TRUE(stored.isValid());
        EXPECT_GE(stored, before);
        // 604800 seconds are 7 x 86400, one week.
        EXPECT_EQ(updater.nextScheduledCheckDate(), stored.addSecs(604800));
    }

    // The next run starts three days later (the stored time says so): the check waits the remaining four
    // days, not a whole week.
    defaults.setObject(FWSoftwareUpdater::LastCheckTimeKey, QDateTime::currentDateTimeUtc().addDays(-3));
    // Together with the end of the block above this plays the restart: the new updater has the
    // stored time to go by and nothing of the old object.
    defaults.reload();
    {
        RecordingDelegate delegate(server.feedAddress());
        FWSoftwareUpdater updater;
        updater.setDelegate(&delegate);
        updater.setAutomaticallyChecksForUpdates(true);
        const QDateTime last = updater.lastUpdateCheckDate();
        ASSERT_TRUE(last.isValid());
        EXPECT_EQ(updater.nextScheduledCheckDate(), last.addSecs(604800));
        // Of seven days three have passed, so at most 4 x 86400 = 345600 seconds remain. A
        // schedule that began anew at launch would give 604800 and fail.
        EXPECT_LE(QDateTime::currentDateTimeUtc().secsTo(updater.nextScheduledCheckDate()), 4 * 86400);
        // An overdue or immediate check would show up within this time, and with no check due the
        // delegate must not even be asked for permission.
        expectNothingFor(int(scaledMs(2)));
        EXPECT_TRUE(delegate.events.isEmpty()) << delegate.events.join(u", ").toStdString();
    }
    // Still the one request of the first run; the second run added none.
    EXPECT_EQ(server.requests(FeedPath), 1);

    // And the remaining time is waited: a 20-second interval whose last check lies 10 seconds back checks
    // after the other 10 seconds, not before.
    FeedServer laterServer(rss(item(sameAsApp(), sameAsApp(), QStringLiteral("https://example.test/x"))));
    ASSERT_TRUE(laterServer.started());
    // With the interval of 20 seconds set below, 20 - 10 = 10 seconds remain.
    defaults.setObject(FWSoftwareUpdater::LastCheckTimeKey, QDateTime::currentDateTimeUtc().addSecs(-10));
    RecordingDelegate delegate(laterServer.feedAddress());
    FWSoftwareUpdater updater;
    updater.setDelegate(&delegate);
    // Set before automatic checks are turned on, so that the schedule is made with 20 seconds from
    // the outset.
    updater.setUpdateCheckInterval(20);
    // Taken before the schedule starts, so the measured wait cannot come out shorter than the real
    // one.
    const Clock::time_point start = Clock::now();
    updater.setAutomaticallyChecksForUpdates(true);
    // The ten extra seconds are not scaled: they allow for a slow machine, not for the schedule.
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, int(scaledMs(10)) + 10000));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(*laterServer.firstFeedRequest() - start);
    // The last check was set 10 seconds back a little before the clock started, so slightly less
    // than 10 seconds may remain. Hence 9.9, with 5 ms more for rounding.
    EXPECT_GE(waited.count(), scaledMs(9.9) - 5);
    // This is the full order of a check whose feed loads: permission, address, items, choice,
    // result.
    EXPECT_EQ(delegate.events,
              (QStringList{QStringLiteral("may check"), QStringLiteral("address"), QStringLiteral("loaded 1"),
                           QStringLiteral("best"), QStringLiteral("none")}));
    // The check it made counts as the last one.
    EXPECT_EQ(updater.nextScheduledCheckDate(), updater.lastUpdateCheckDate().addSecs(20));
    // The time stored before lies more than 10 seconds back, so a value within the last 5 must
    // come from the check just made.
    EXPECT_GT(updater.lastUpdateCheckDate(), QDateTime::currentDateTimeUtc().addSecs(-5));
}

TEST_F(SoftwareUpdater, StartUpChecksTenSecondsAfterLaunchAndWeeklyAfterThat)
{
    FeedServer server(rss(item(newerThanApp(), newerThanApp(), QStringLiteral("https://example.test/new"))));
    ASSERT_TRUE(server.started());
    // The feed at its place on the local download server; no catalogue comes, as there is no server for it.
    ScopedEnvironment env("FERNWICK_DOWNLOAD_SERVER", server.url(QString()).toString());
    // With a feed address of its own in the environment the application could skip the one derived
    // from the download server, which is what this test is about.
    env.unset("FERNWICK_FEED_URL");
    const QString noCatalogue = addressWhereNothingListens(QStringLiteral("/Product+Versions.plist"));
    ASSERT_FALSE(noCatalogue.isEmpty());
    // Points the catalogue at a closed local port, so the launch asks no real server for it.
    env.set("FERNWICK_CATALOGUE_URL", noCatalogue);

    AppDelegate app;
    // Read before the launch, so that the launch's own work counts towards the wait and cannot
    // make it look too short.
    const Clock::time_point start = Clock::now();
    app.applicationDidFinishLaunching();
    FWSoftwareUpdater* updater = app.softwareUpdater();
    // Here the launch must have set the delegate, interval and automatic checks by itself; the
    // test sets none of them.
    EXPECT_EQ(updater->delegate(), &app);
    EXPECT_EQ(updater->updateCheckInterval(), 604800.0);
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    // There is no earlier check to count from, so the first one follows the delay after launch and
    // not the weekly interval.
    EXPECT_FALSE(updater->lastUpdateCheckDate().isValid());

    ASSERT_TRUE(waitUntil([&] { return linesContaining(FoundLine) > 0; }, int(scaledMs(10)) + 10000));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(*server.firstFeedRequest() - start);
    // A lower limit against a check that comes too early; one that comes too late runs into the
    // time limit of the wait above.
    EXPECT_GE(waited.count(), scaledMs(10) - 5);
    EXPECT_EQ(server.requests(FeedPath), 1);
    EXPECT_EQ(linesContaining(FoundLine), 1);
    ASSERT_NE(updater->updateAlert(), nullptr);
    EXPECT_EQ(updater->updateAlert()->item().versionString, newerThanApp());
    // Once the first check has left a date, the week is counted from that and no longer from the
    // launch.
    EXPECT_EQ(updater->nextScheduledCheckDate(), updater->lastUpdateCheckDate().addSecs(604800));
}

TEST_F(SoftwareUpdater, AHeldCheckAndAHeldDialogueWaitForTheRelease)
{
    // The answer is held back for 300 ms, which leaves time to start a hold while a check is still
    // under way.
    FeedServer server(rss(item(newerThanApp(), newerThanApp(), QStringLiteral("https://example.test/new"))),
                      200, 300);
    ASSERT_TRUE(server.started());
    RecordingDelegate delegate(server.feedAddress());
    FWSoftwareUpdater updater;
    updater.setDelegate(&delegate);

    // A check that comes due while held is not made until the release.
    updater.setHeld(true);
    updater.checkForUpdatesInBackground();
    // Longer than the server's delay, so a check made in spite of the hold would have been seen by
    // now.
    expectNothingFor(400);
    EXPECT_TRUE(delegate.events.isEmpty());
    EXPECT_EQ(server.requests(FeedPath), 0);
    updater.setHeld(false);
    // Compared without waiting: the release itself must start the check and ask both questions
    // before it returns, while the feed is still 300 ms away.
    EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("may check"), QStringLiteral("address")}));
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.events.last(), QStringLiteral("found ") + newerThanApp());
    ASSERT_NE(updater.updateAlert(), nullptr);
    updater.updateAlert()->laterAction();
    // The dialogue does not have to be gone when the action returns. It must be gone before the
    // second part, which relies on finding none.
    ASSERT_TRUE(waitUntil([&] { return updater.updateAlert() == nullptr; }));

    // A check under way when the hold begins reports, but its dialogue waits for the release.
    delegate.events.clear();
    updater.checkForUpdatesInBackground();
    // Confirms that the hold below meets a check in progress; without this the test could pass for
    // the wrong reason.
    ASSERT_TRUE(updater.isChecking());
    updater.setHeld(true);
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }));
    expectNothingFor(50);
    // The result was reported at its usual time, so the hold keeps back the dialogue alone.
    EXPECT_EQ(updater.updateAlert(), nullptr);
    updater.setHeld(false);
    // Needs no wait, as the release must create the dialogue before it returns.
    ASSERT_NE(updater.updateAlert(), nullptr);
    EXPECT_TRUE(updater.updateAlert()->window()->isVisible());
    // One request for each check: letting go of a held dialogue must not fetch the feed again.
    EXPECT_EQ(server.requests(FeedPath), 2);
}

// Checks that end without an update

TEST_F(SoftwareUpdater, ABrokenAnEmptyOrAMissingFeedEndsWithoutAnUpdateAndSaysWhy)
{
    const QString deadAddress = addressWhereNothingListens(FeedPath);
    ASSERT_FALSE(deadAddress.isEmpty());
    // The cases fail at different stages: parsing, the kind of document, the item count, the HTTP
    // status and the connection. The missing feed has a valid newer item in its body, so it is the
    // status that has to stop it.
    const struct
    {
        const char* name;
        QByteArray feed;
        int status;
        bool deadServer;
        const char* reason;
    } cases[] = {
        {"not XML", "<rss><channel><item><title>x</channel>", 200, false,
         "The update feed could not be read: "},
        {"an HTML page", "<html><body>Moved</body></html>", 200, false, "not an RSS feed"},
        {"no items", rss(QString()), 200, false, "The update feed has no items"},
        {"a missing feed", rss(item(newerThanApp(), newerThanApp(), QStringLiteral("https://e.test/"))), 404,
         false, "The update feed could not be downloaded: HTTP status 404"},
        {"no server", "", 200, true, "The update feed could not be downloaded: "},
    };
    for (const auto& c : cases) {
        VMLogger::sharedLogger()->clearText();
        // Started for the dead-server case too, where it goes unused because the delegate gives
        // out the closed address.
        FeedServer server(c.feed, c.status);
        ASSERT_TRUE(server.started());
        RecordingDelegate delegate(c.deadServer ? deadAddress : server.feedAddress());
        FWSoftwareUpdater updater;
        updater.setDelegate(&delegate);
        updater.checkForUpdatesInBackground();
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); })) << c.name;
        expectNothingFor(50);
        // Neither "loaded" nor "best" may appear: a feed without usable items goes straight from
        // the address to the final report.
        EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("may check"), QStringLiteral("address"),
                                                QStringLiteral("none")}))
            << c.name;
        EXPECT_EQ(linesContaining(QString::fromUtf8(c.reason)), 1) << c.name << "\n"
                                                                   << loggedLines().join(u"\n").toStdString();
        // The reason must be the updater's sole line. The application's own lines begin with
        // another class name and are not counted.
        EXPECT_EQ(linesContaining(QStringLiteral("-[FWSoftwareUpdater")), 1) << c.name;
        EXPECT_EQ(updater.updateAlert(), nullptr) << c.name;
        EXPECT_FALSE(updater.isChecking()) << c.name;
    }

    // Through the application, the same ends in its empty not-found line.
    VMLogger::sharedLogger()->clearText();
    FeedServer server(rss(QString()));
    ASSERT_TRUE(server.started());
    ScopedEnvironment feed("FERNWICK_FEED_URL", server.feedAddress());
    AppDelegate app;
    app.softwareUpdater()->setDelegate(&app);
    app.softwareUpdater()->checkForUpdatesInBackground();
    ASSERT_TRUE(waitUntil([&] { return linesContaining(NotFoundLine) > 0; }));
    expectNothingFor(50);
    EXPECT_EQ(linesContaining(NotFoundLine), 1);
    EXPECT_EQ(linesContaining(FoundLine), 0);
}

// Bounds of what a feed may hold

TEST_F(SoftwareUpdater, AMillionWordVersionIsLeftOutAndTheNextItemIsOffered)
{
    // The over-long item comes first on purpose. As the first remaining item is the one chosen,
    // the newer one can be offered only if the other is dropped before the choice.
    FeedServer server(rss(itemWith(millionWordVersion(), QString(), QStringLiteral("Wordy")) +
                          itemWith(newerThanApp(), QString(), QStringLiteral("Newer"))));
    ASSERT_TRUE(server.started());
    VMLogger::sharedLogger()->clearText();
    RecordingDelegate delegate(server.feedAddress());
    FWSoftwareUpdater updater;
    updater.setDelegate(&delegate);
    updater.checkForUpdatesInBackground();
    // A longer limit than usual, as two megabytes of version text have to be sent and parsed.
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, 30000));
    // "loaded 1" shows that the delegate is given the feed without the item that was dropped.
    EXPECT_EQ(delegate.events,
              (QStringList{QStringLiteral("may check"), QStringLiteral("address"), QStringLiteral("loaded 1"),
                           QStringLiteral("best"), QStringLiteral("found ") + newerThanApp()}));
    // The line states the count and the bound, so a changed bound means changing this text as
    // well.
    EXPECT_EQ(
        linesContaining(QStringLiteral("1 items of the update feed were left out: their version is longer "
                                       "than 256 characters")),
        1);
    ASSERT_NE(updater.updateAlert(), nullptr);
    EXPECT_EQ(updater.updateAlert()->messageTextField()->text(),
              QStringLiteral("Version %1 is available — you have %2")
                  .arg(newerThanApp(), platform::Settings::bundleVersion()));

    // A feed of nothing else has no items, which one line says.
    VMLogger::sharedLogger()->clearText();
    FeedServer onlyWordy(rss(itemWith(millionWordVersion(), QString(), QStringLiteral("Wordy"))));
    ASSERT_TRUE(onlyWordy.started());
    RecordingDelegate second(onlyWordy.feedAddress());
    FWSoftwareUpdater other;
    other.setDelegate(&second);
    other.checkForUpdatesInBackground();
    ASSERT_TRUE(waitUntil([&] { return second.ended(); }, 30000));
    EXPECT_EQ(second.events.last(), QStringLiteral("none"));
    // The empty feed and the dropped item have to share one line, which the next check spells out.
    EXPECT_EQ(linesContaining(QStringLiteral("-[FWSoftwareUpdater")), 1);
    EXPECT_EQ(
        linesContaining(QStringLiteral("The update feed has no items; 1 items of the update feed were left "
                                       "out")),
        1);
}

TEST_F(SoftwareUpdater, AFeedLargerThanItsBoundFailsTheCheckAndTheNextCheckStillRuns)
{
    // Blanks after the root element fill a feed to a size.
    const QByteArray feed =
        rss(item(newerThanApp(), newerThanApp(), QStringLiteral("https://example.test/new")));
    // The bound is in bytes of the feed as sent. The padding below relies on the small feed being
    // shorter than it.
    const qint64 bound = FWSoftwareUpdater::MaximumFeedSize;
    {
        VMLogger::sharedLogger()->clearText();
        // The blanks bring the total to exactly the bound, since feed.size() + (bound -
        // feed.size()) = bound. White space after the root element is allowed in XML, so the feed
        // stays valid.
        FeedServer atBound(feed + QByteArray(bound - feed.size(), ' '));
        ASSERT_TRUE(atBound.started());
        RecordingDelegate delegate(atBound.feedAddress());
        FWSoftwareUpdater updater;
        updater.setDelegate(&delegate);
        updater.checkForUpdatesInBackground();
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, 30000));
        EXPECT_EQ(delegate.events.last(), QStringLiteral("found ") + newerThanApp());
    }

    VMLogger::sharedLogger()->clearText();
    // One byte more than the feed accepted above, so the size is the sole difference between
    // success and failure.
    FeedServer server(feed + QByteArray(bound + 1 - feed.size(), ' '));
    ASSERT_TRUE(server.started());
    RecordingDelegate delegate(server.feedAddress());
    FWSoftwareUpdater updater;
    updater.setDelegate(&delegate);
    // Does not affect the check made by hand below; it shortens the wait for the scheduled one at
    // the end of the test.
    updater.setUpdateCheckInterval(20);
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, 30000));
    expectNothingFor(50);
    // The update inside is valid and newer, but an oversized feed is not read in part: no items
    // are reported.
    EXPECT_EQ(delegate.events,
              (QStringList{QStringLiteral("may check"), QStringLiteral("address"), QStringLiteral("none")}));
    EXPECT_EQ(linesContaining(QStringLiteral("-[FWSoftwareUpdater")), 1);
    EXPECT_EQ(linesContaining(
                  QStringLiteral("The update feed could not be downloaded: resource exceeds maximum size")),
              1);
    EXPECT_EQ(updater.updateAlert(), nullptr);

    // The next scheduled check, one (scaled) interval later, is made as usual.
    delegate.events.clear();
    // The list was emptied first, so the wait ends with the new check. The feed is still too
    // large, and the same three entries show that the failure did not stop the schedule.
    updater.setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, int(scaledMs(20)) + 30000));
    EXPECT_EQ(delegate.events,
              (QStringList{QStringLiteral("may check"), QStringLiteral("address"), QStringLiteral("none")}));
}

TEST_F(SoftwareUpdater, TheDialogueIsHandedAtMostItsBoundOfReleaseNotes)
{
    const qsizetype bound = FWSoftwareUpdater::MaximumReleaseNotesLength;
    // The two lengths lie on either side of the cut: at the bound the notes pass whole and
    // unlogged, beyond it exactly the bound is kept and one line says so.
    const struct
    {
        const char* name;
        qsizetype length;
        qsizetype handed;
        int logged;
    } cases[] = {{"at the bound", bound, bound, 0}, {"beyond it", bound + 100, bound, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VMLogger::sharedLogger()->clearText();
        // Builds the exact length from words of five characters and a remainder: a length of 103
        // would give 20 x 5 + 3. The blanks keep it ordinary text instead of one endless word.
        const QString notes = QStringLiteral("note ").repeated(c.length / 5) + QString(c.length % 5, u'n');
        FeedServer server(rss(itemWith(newerThanApp(), QString(), QStringLiteral("Notes"), notes)));
        ASSERT_TRUE(server.started());
        RecordingDelegate delegate(server.feedAddress());
        FWSoftwareUpdater updater;
        updater.setDelegate(&delegate);
        updater.checkForUpdatesInBackground();
        // Waits for the dialogue instead of the delegate's report, because it is the dialogue's
        // item that is measured.
        ASSERT_TRUE(waitUntil([&] { return updater.updateAlert() != nullptr; }, 30000));
        EXPECT_EQ(updater.updateAlert()->item().itemDescription.size(), c.handed);
        EXPECT_EQ(
            linesContaining(QStringLiteral("The release notes of version %1 are cut").arg(newerThanApp())),
            c.logged);
    }
}

// The dialogue

TEST_F(SoftwareUpdater, DownloadOpensTheEnclosureInTheBrowserAndNothingDownloadsIt)
{
    // The enclosure is served beside the feed, so that a download of it would be seen.
    FeedServer server(rss(item(newerThanApp(), newerThanApp(), QStringLiteral("@SERVER@") + EnclosurePath)));
    ASSERT_TRUE(server.started());
    // The feed names the enclosure by a marker that the server replaces with its own address, so
    // the expected address has to come from the server too.
    const QUrl enclosure = server.url(EnclosurePath);
    RecordingDelegate delegate(server.feedAddress());
    FWSoftwareUpdater updater;
    updater.setDelegate(&delegate);
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(waitUntil([&] { return updater.updateAlert() != nullptr; }));

    FWSoftwareUpdateAlert* alert = updater.updateAlert();
    ASSERT_NE(alert->downloadButton(), nullptr);
    EXPECT_TRUE(alert->downloadButton()->isEnabled());
    alert->downloadButton()->click();
    // The fixture's handler has recorded the address instead of starting a browser; comparing the
    // whole list also rules out a second opening.
    EXPECT_EQ(opened, QList<QUrl>{enclosure});
    ASSERT_TRUE(waitUntil([&] { return updater.updateAlert() == nullptr; }));
    // A download started by the click would reach the server within this time and be counted
    // below.
    expectNothingFor(300);
    EXPECT_EQ(server.requests(FeedPath), 1);
    EXPECT_EQ(server.requests(EnclosurePath), 0);
}

TEST_F(SoftwareUpdater, TheDialogueOpensOnlyWebAddressesAndTakesNothingFromTheNotes)
{
    // A real, readable picture: were it missing, a failed load could not be told from a refused
    // one.
    const QString picture = scratchDir(QStringLiteral("notes")) + QStringLiteral("/picture.png");
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture));
    // The last field applies to both addresses of a row. Just the http and https rows open; the
    // others cover a local file, a script, another network scheme and no address at all.
    const struct
    {
        const char* enclosure;
        const char* notesLink;
        bool opens;
    } cases[] = {
        {"https://example.test/new.tar.gz", "https://example.test/notes", true},
        {"http://example.test/new.tar.gz", "http://example.test/notes", true},
        {"file:///usr/bin/xterm", "file:///etc/passwd", false},
        {"javascript:alert(1)", "javascript:alert(2)", false},
        {"ftp://example.test/new.tar.gz", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        // Both records are emptied for each row, as the checks below compare the complete list and
        // an exact count.
        opened.clear();
        VMLogger::sharedLogger()->clearText();
        FWUpdateFeedItem item;
        item.versionString = QStringLiteral("9");
        item.displayVersionString = QStringLiteral("<b>9</b>");
        item.itemDescription =
            QStringLiteral("<p>Notes <img src=\"file://%1\"> <a href=\"https://example.test/x\">"
                           "more</a></p>")
                .arg(picture);
        item.fileURL = QUrl(QString::fromUtf8(c.enclosure));
        item.releaseNotesURL = QUrl(QString::fromUtf8(c.notesLink));
        FWSoftwareUpdateAlert alert(item);
        ASSERT_NE(alert.window(), nullptr);
        alert.show();

        // The version is text, not markup.
        EXPECT_TRUE(alert.messageTextField()->text().startsWith(u"Version <b>9</b> is available"));
        // With Qt's automatic format the tags in the version could be taken for markup and vanish
        // from view.
        EXPECT_EQ(alert.messageTextField()->textFormat(), Qt::PlainText);
        // The notes show, but what they name is neither loaded nor followed.
        FWReleaseNotesView* notes = alert.releaseNotesView();
        EXPECT_TRUE(notes->toPlainText().contains(u"Notes"));
        // The picture is a transparent placeholder of one pixel, not the red file.
        const QImage shown = notes->document()
                                 ->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(picture))
                                 .value<QImage>();
        // The file on disk is 4 x 4, so the size alone already tells the placeholder from the
        // picture.
        EXPECT_EQ(shown.size(), QSize(1, 1));
        // A null image has no pixel to read; -1 makes that case fail instead of passing for
        // transparent.
        EXPECT_EQ(shown.isNull() ? -1 : qAlpha(shown.pixel(0, 0)), 0);
        // With both settings off, a click in the notes neither replaces them with the target nor
        // hands the address to the browser.
        EXPECT_FALSE(notes->openLinks());
        EXPECT_FALSE(notes->openExternalLinks());

        EXPECT_EQ(alert.downloadButton()->isEnabled(), c.opens) << c.enclosure;
        // isVisibleTo asks whether the field would show along with its window, so the answer does
        // not depend on the window's state on screen.
        EXPECT_EQ(alert.releaseNotesLinkField()->isVisibleTo(alert.window()), c.opens) << c.notesLink;
        if (c.opens) {
            // Sends the signal that a click on the link would send. In the other rows the field is
            // hidden, so there is nothing to click.
            Q_EMIT alert.releaseNotesLinkField()->linkActivated(QString::fromUtf8(c.notesLink));
            EXPECT_EQ(opened, QList<QUrl>{item.releaseNotesURL});
            // Emptied again, so that the download check below sees just its own address.
            opened.clear();
        }
        // Called directly because the button is disabled in the refused rows and a click on it
        // would do nothing. The action therefore has to check the address by itself.
        alert.downloadAction();
        EXPECT_EQ(opened, c.opens ? QList<QUrl>{item.fileURL} : QList<QUrl>{}) << c.enclosure;
        // Each refusal leaves one line, also for the empty address; an accepted address leaves
        // none.
        EXPECT_EQ(linesContaining(QStringLiteral("Refused to open the update's address")), c.opens ? 0 : 1)
            << c.enclosure;
    }
}
