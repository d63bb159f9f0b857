// A catalogue is read on a worker thread and applied on the main thread afterwards, in the order of the
// synchronous steps; the main thread goes on with its events meanwhile.
#include "bench/CatalogueGenerator.h"
#include "catalogue/VMProductsCollection.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "tests/common/TestEnvironment.h"
#include "widgets/Alert.h"
#include "window/FWInstallManager.h"
#include "window/FWInstallManagerDelegate.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A generated catalogue whose addresses are all on this machine, on a port where nothing listens.
QByteArray catalogueXml(const fwbench::CatalogueShape& shape)
{
    QByteArray xml =
        platform::PropertyList::serialize(fwbench::catalogue(shape), platform::PropertyList::Format::Xml);
    for (const char* host : {"download", "www", "support"})
        xml.replace(QByteArray("https://") + host + ".tandrel.example",
                    QByteArray("http://127.0.0.1:9/") + host);
    return xml;
}

// What happened, in order, with the milliseconds since the data arrived.
class Timeline : public FWInstallManagerDelegate
{
public:
    struct Event
    {
        QString what;
        qint64 ms;
    };

    explicit Timeline(FWInstallManager* manager) : m_manager(manager)
    {
        m_clock.start();
        m_newsBefore = manager->newsCollection();
        m_helpBefore = manager->helpItems().size();
        manager->setDelegate(this);
        platform::NotificationCenter::defaultCenter().addObserver(
            &m_owner, QStringLiteral("productsChanged"), [this](const platform::Notification&) {
                add(QStringLiteral("productsChanged %1").arg(m_manager->singleProductInstallItems().size()));
            });
        // The delayed sections and the end of the overlay leave no notification: a 1 ms poll sees them.
        m_poll.setInterval(1);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
    }
    ~Timeline() override { m_manager->setDelegate(nullptr); }

    void openAbout() override {}
    void openPreferences() override {}
    void quitApplication() override {}
    void configDataLoaded(FWInstallManager*) override
    {
        add(QStringLiteral("configDataLoaded"));
        m_overlayAtDelegate = m_manager->currentProgressView() != nullptr;
    }

    void add(const QString& what) { m_events.push_back({what, m_clock.elapsed()}); }
    QStringList names() const
    {
        QStringList out;
        for (const Event& e : m_events)
            out << e.what;
        return out;
    }
    qint64 msOf(const QString& what) const
    {
        for (const Event& e : m_events)
            if (e.what == what)
                return e.ms;
        return -1;
    }
    bool overlayAtDelegate() const { return m_overlayAtDelegate; }

private:
    void poll()
    {
        if (!m_sawNews && m_manager->newsCollection() != m_newsBefore) {
            m_sawNews = true;
            add(QStringLiteral("news"));
        }
        if (!m_sawHelp && m_manager->helpItems().size() != m_helpBefore) {
            m_sawHelp = true;
            add(QStringLiteral("help"));
        }
        if (!m_sawEnd && sawDelegate() && !m_manager->currentProgressView()) {
            m_sawEnd = true;
            add(QStringLiteral("endUpdate"));
        }
    }
    bool sawDelegate() const { return msOf(QStringLiteral("configDataLoaded")) >= 0; }

    FWInstallManager* m_manager;
    QObject m_owner;
    QTimer m_poll;
    QElapsedTimer m_clock;
    std::vector<Event> m_events;
    std::shared_ptr<VMNewsCollection> m_newsBefore;
    qsizetype m_helpBefore = 0;
    bool m_sawNews = false, m_sawHelp = false, m_sawEnd = false, m_overlayAtDelegate = false;
};

// Waits until every reading started has been applied and the overlay is gone.
bool waitUntilSettled(FWInstallManager* manager, int timeoutMs = 60000)
{
    return fwtest::waitUntil(
        [manager] { return manager->catalogueReadingsPending() == 0 && !manager->currentProgressView(); },
        timeoutMs);
}

// One second, as the product's delays are scaled in this process, less a millisecond for the rounding of
// the clocks.
qint64 oneSecondMs()
{
    return qint64(1000 * platform::delayScale()) - 1;
}

} // namespace

TEST(CatalogueThreading, SectionsAreAppliedInTheOrderOfTheStepsAndTheDelayedOnesNotBeforeASecond)
{
    FWInstallManager* m = FWInstallManager::sharedInstallManager();
    m->setAttachedToStatusItem(false);
    ASSERT_TRUE(waitUntilSettled(m));
    struct Case
    {
        const char* name;
        QByteArray data;
        QStringList firstEvents; // up to the delegate
        QString logged;
    };
    const Case cases[] = {
        {"a catalogue",
         catalogueXml({3, 2, 1, 2, 2}),
         {QStringLiteral("productsChanged 3"), QStringLiteral("configDataLoaded")},
         QString()},
        {"not a property list",
         QByteArray("this is no catalogue"),
         {QStringLiteral("configDataLoaded")},
         QStringLiteral("-[FWInstallManager applyCatalogue:]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fwtest::clearSystemLog();
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
        m->setLastUpdateDate(before);
        Timeline timeline(m);
        m->updateWithConfigData(c.data);
        // The overlay at once; nothing of the catalogue yet: it is being read.
        EXPECT_NE(m->currentProgressView(), nullptr);
        EXPECT_TRUE(timeline.names().isEmpty());
        ASSERT_TRUE(waitUntilSettled(m));
        EXPECT_TRUE(
            fwtest::waitUntil([&] { return timeline.names().contains(QStringLiteral("endUpdate")); }));

        const QStringList names = timeline.names();
        ASSERT_GE(names.size(), c.firstEvents.size()) << names.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(names.mid(0, c.firstEvents.size()), c.firstEvents);
        EXPECT_TRUE(timeline.overlayAtDelegate());
        const qint64 applied = timeline.msOf(QStringLiteral("configDataLoaded"));
        if (c.logged.isNull()) {
            const QStringList delayed{QStringLiteral("news"), QStringLiteral("help"),
                                      QStringLiteral("endUpdate")};
            EXPECT_EQ(QSet<QString>(names.begin() + c.firstEvents.size(), names.end()),
                      QSet<QString>(delayed.begin(), delayed.end()));
            for (const QString& what : delayed)
                EXPECT_GE(timeline.msOf(what) - applied, oneSecondMs()) << what.toStdString();
            EXPECT_GT(m->lastUpdateDate(), before);
        } else {
            // No catalogue: the overlay goes without a date, and the sheet says so.
            EXPECT_EQ(names.mid(c.firstEvents.size()), QStringList{QStringLiteral("endUpdate")});
            EXPECT_EQ(m->lastUpdateDate(), before);
            ASSERT_NE(m->catalogueErrorSheet(), nullptr);
            EXPECT_EQ(m->catalogueErrorSheet()->messageText(),
                      QStringLiteral("The catalogue could not be read."));
            m->catalogueErrorSheet()->pressButton(0);
            EXPECT_TRUE(fwtest::waitUntil([&] { return fwtest::logContains(c.logged); }));
        }
    }
    EXPECT_EQ(m->singleProductInstallItems().size(), 3); // the broken catalogue left the rows in place
}

TEST(CatalogueThreading, TheMainThreadGoesOnWhileALargeCatalogueIsRead)
{
    FWInstallManager* m = FWInstallManager::sharedInstallManager();
    ASSERT_TRUE(waitUntilSettled(m));
    const QByteArray data = catalogueXml({300, 10, 15, 20, 5});
    Timeline timeline(m);
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (m->singleProductInstallItems().size() != 300) // not yet applied
            ++ticks;
    });
    ticker.start();
    m->updateWithConfigData(data);
    const int ticksAtReturn = ticks;
    ASSERT_TRUE(fwtest::waitUntil([&] { return m->singleProductInstallItems().size() == 300; }, 60000));
    // Read on this thread, the catalogue would have been applied before the call returned, with no tick
    // in between.
    EXPECT_EQ(ticksAtReturn, 0);
    EXPECT_GE(ticks, 2);
    EXPECT_EQ(m->bundleProductInstallItems().size(), 15);
    ASSERT_TRUE(waitUntilSettled(m));
}

TEST(CatalogueThreading, OverlappingReadingsAreAppliedInTheOrderTheyWereStarted)
{
    FWInstallManager* m = FWInstallManager::sharedInstallManager();
    ASSERT_TRUE(waitUntilSettled(m));
    Timeline timeline(m);
    // The large one is still being read when the small one has been read.
    m->updateWithConfigData(catalogueXml({200, 10, 10, 5, 2}));
    m->updateWithConfigData(catalogueXml({4, 2, 1, 1, 1}));
    EXPECT_EQ(m->catalogueReadingsPending(), 2);
    ASSERT_TRUE(waitUntilSettled(m));
    EXPECT_TRUE(fwtest::waitUntil([&] { return timeline.names().contains(QStringLiteral("endUpdate")); }));
    const QStringList names = timeline.names();
    EXPECT_EQ(names.mid(0, 4),
              (QStringList{QStringLiteral("productsChanged 200"), QStringLiteral("configDataLoaded"),
                           QStringLiteral("productsChanged 4"), QStringLiteral("configDataLoaded")}))
        << names.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(m->singleProductInstallItems().size(), 4);
    EXPECT_EQ(m->productsCollection()->productItems().size(), 5u);
}
