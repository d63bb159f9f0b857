// The manager's rows as a catalogue reading builds them: catalogue order, the badge, "productsChanged",
// an install on one row reaching every row of that product, and a refresh while a row downloads.
#include "items/FWBundleInstallItem.h"
#include "items/FWBundleProductInstallItem.h"
#include "items/FWSingleInstallItem.h"
#include "platform/NotificationCenter.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/items/AlertTestSupport.h"
#include "window/FWInstallManager.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

using namespace fwtest;

// "Glow" (2.0 on the server) and "Grain" (3.1, installed), and the bundle "Duo" of both, as new entry
// objects each time: a refresh reads every entry anew.
std::shared_ptr<VMProductsCollection> catalogue(ItemsSandbox& sandbox)
{
    // Only 2.0 carries an installer address. Glow's state is left to each test: with 1.0 on disk
    // the row offers an update, with nothing on disk it counts as not installed.
    auto glow =
        makeProduct({.productID = QStringLiteral("glow"),
                     .title = QStringLiteral("Glow"),
                     .identifier = QStringLiteral("com.tandrel.glow"),
                     .versions = {{.version = QStringLiteral("1.0")},
                                  {.version = QStringLiteral("2.0"),
                                   .downloadURL = sandbox.urlString(QStringLiteral("/Glow-2.0.pkg"))}}});
    auto grain = makeProduct({.productID = QStringLiteral("grain"),
                              .title = QStringLiteral("Grain"),
                              .identifier = QStringLiteral("com.tandrel.grain"),
                              .versions = {{.version = QStringLiteral("3.1")}}});
    auto duo = makeBundle(QStringLiteral("duo"), QStringLiteral("Duo"),
                          {QStringLiteral("glow"), QStringLiteral("grain")});
    // Duo stands between the two products on purpose of order: the product rows must still come
    // out as Glow at 0 and Grain at 1, with no gap for the bundle.
    return makeCollection({glow, duo, grain});
}

// The pointer is borrowed from the bundle's members, so the bundle row has to stay alive while it
// is used. An unknown id gives null, which is why callers assert before they dereference.
FWBundleProductInstallItem* memberFor(const std::shared_ptr<FWBundleInstallItem>& bundle, const QString& id)
{
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : bundle->productInstallItems())
        if (member->productItem()->productIDString() == id)
            return member.get();
    return nullptr;
}

class ManagerRows : public ::testing::Test
{
protected:
    // The manager is shared between tests, so the sub-tab is set anew each time. Grain goes on
    // disk before a test sets a collection, so its row starts at 3.1, the latest version.
    void SetUp() override
    {
        ItemsSandbox::installWrapper(QStringLiteral("Grain"), QStringLiteral("com.tandrel.grain"),
                                     QStringLiteral("3.1"));
        m_manager->selectInstallsTabViewAtIndex(0);
    }
    void TearDown() override
    {
        closeAlerts();
        // Clearing the collection keeps this test's rows from staying in the shared manager. It
        // happens here, and not in a destructor, because m_sandbox still exists during TearDown.
        m_manager->setProductsCollection(nullptr);
        pump(50);
    }

    ItemsSandbox m_sandbox;
    FWInstallManager* m_manager = FWInstallManager::sharedInstallManager();
};

TEST_F(ManagerRows, ACollectionGivesRowsInCatalogueOrderTheBadgeAndOneProductsChanged)
{
    // Has to come before the collection is set: 1.0 on disk against 2.0 in the catalogue is what
    // makes Glow an update.
    ItemsSandbox::installWrapper(QStringLiteral("Glow"), QStringLiteral("com.tandrel.glow"),
                                 QStringLiteral("1.0"));
    QObject observer;
    int posts = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("productsChanged"), [&](const platform::Notification& note) {
            ++posts;
            // The pointer form of any_cast gives null for another type, so a wrong poster fails
            // the expectation instead of throwing.
            const auto* poster = std::any_cast<FWInstallManager*>(&note.object);
            EXPECT_TRUE(poster && *poster == m_manager);
        });

    m_manager->setProductsCollection(catalogue(m_sandbox));

    // Read without pumping events, so the post has to happen inside setProductsCollection, and
    // once for the whole collection, not once for each of its three entries.
    EXPECT_EQ(posts, 1);
    const auto products = m_manager->singleProductInstallItems();
    ASSERT_EQ(products.size(), 2);
    EXPECT_EQ(products[0]->title(), QStringLiteral("Glow"));
    EXPECT_EQ(products[1]->title(), QStringLiteral("Grain"));
    const auto bundles = m_manager->bundleProductInstallItems();
    ASSERT_EQ(bundles.size(), 1);
    EXPECT_EQ(bundles[0]->installManager(), m_manager);
    ASSERT_TRUE(m_manager->installItemsSnapshot().has_value());
    EXPECT_EQ(m_manager->installItemsSnapshot()->size(), 1) << "sub-tab 0 shows the bundles";

    // Glow has an update and so has the bundle that holds it: two rows need attention.
    EXPECT_EQ(products[0]->installStatus(), FWInstallStatusUpdateAvailable);
    // Grain is at its latest version and Glow is behind, so the bundle is neither complete nor
    // absent. Grain's own row adds nothing to the badge.
    EXPECT_EQ(bundles[0]->installStatus(), FWInstallStatusPartiallyInstalled);
    ASSERT_NE(m_manager->installsCountImageView(), nullptr);
    EXPECT_EQ(m_manager->installsCountImageView()->accessibleDescription(), QStringLiteral("2"));
}

// Glow is not on disk here, so Duo starts partial through Grain alone and becomes complete when
// Glow 2.0 arrives.
TEST_F(ManagerRows, AnInstallOnTheProductRowReachesTheBundleMemberOfThatProduct)
{
    m_sandbox.serve(QStringLiteral("/Glow-2.0.pkg"),
                    ItemsSandbox::wrapperPackage(QStringLiteral("Glow"), QStringLiteral("com.tandrel.glow"),
                                                 QStringLiteral("2.0")));
    m_manager->setProductsCollection(catalogue(m_sandbox));
    const std::shared_ptr<FWSingleInstallItem> glow = m_manager->singleProductInstallItems().first();
    const std::shared_ptr<FWBundleInstallItem> duo = m_manager->bundleProductInstallItems().first();
    ASSERT_NE(glow->view(), nullptr);
    ASSERT_NE(duo->view(), nullptr);
    EXPECT_EQ(duo->installStatus(), FWInstallStatusPartiallyInstalled);

    glow->downloadButtonAction();
    // The one wait in this test. The member, the bundle and the badge are read straight after it,
    // so they must be up to date by the time the alert shows.
    ASSERT_TRUE(waitForAlert(QStringLiteral("Installation Completed")));

    FWBundleProductInstallItem* member = memberFor(duo, QStringLiteral("glow"));
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->installedVersion(), QStringLiteral("2.0"));
    EXPECT_EQ(member->installStatus(), FWInstallStatusLatestInstalled);
    EXPECT_EQ(duo->installStatus(), FWInstallStatusLatestInstalled);
    // With nothing left to do the badge text is empty, not "0".
    EXPECT_EQ(m_manager->installsCountImageView()->accessibleDescription(), QString());
    // The whole list is compared, so a second alert from the bundle would fail here.
    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("Installation Completed")})
        << "the bundle did not start that install and says nothing";
}

TEST_F(ManagerRows, ARefreshDuringADownloadLetsTheInstallFinishForTheNewRows)
{
    // A slow body: the refresh comes while it is on its way.
    m_sandbox.serve(QStringLiteral("/Glow-2.0.pkg"),
                    ItemsSandbox::wrapperPackage(QStringLiteral("Glow"), QStringLiteral("com.tandrel.glow"),
                                                 QStringLiteral("2.0")),
                    200, 20, 60);
    m_manager->setProductsCollection(catalogue(m_sandbox));
    // A QPointer doesn't own the row and turns null when it is deleted. A shared_ptr held here
    // would keep the row alive by itself and make both lifetime checks below meaningless.
    QPointer<FWSingleInstallItem> oldRow = m_manager->singleProductInstallItems().first().get();
    ASSERT_NE(oldRow->view(), nullptr);
    oldRow->downloadButtonAction();
    // The refresh must not come before the row is downloading, or there would be no busy row to
    // outlive it. The pointer is tested first because events run during the wait.
    ASSERT_TRUE(waitUntil([&] { return oldRow && oldRow->installStatus() == FWInstallStatusDownloading; }));

    // This builds new entry objects with the same ids, so the finished install can't find its new
    // rows by comparing entry pointers.
    m_manager->setProductsCollection(catalogue(m_sandbox));
    ASSERT_TRUE(oldRow) << "a busy row outlives the refresh";
    EXPECT_EQ(oldRow->installManager(), nullptr);
    const std::shared_ptr<FWSingleInstallItem> newRow = m_manager->singleProductInstallItems().first();
    ASSERT_NE(newRow.get(), oldRow.data());
    ASSERT_NE(newRow->view(), nullptr);
    // The running download stays with the old row. The new one shows what is on disk, where there
    // is no Glow yet.
    EXPECT_EQ(newRow->installStatus(), FWInstallStatusNotInstalled);

    // The new row's button was never pressed, so this alert comes from the install the old row
    // started before it lost its manager.
    ASSERT_TRUE(waitForAlert(QStringLiteral("Installation Completed")));
    EXPECT_EQ(newRow->installedVersion(), QStringLiteral("2.0"));
    EXPECT_EQ(newRow->installStatus(), FWInstallStatusLatestInstalled);
    FWBundleProductInstallItem* member =
        memberFor(m_manager->bundleProductInstallItems().first(), QStringLiteral("glow"));
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->installedVersion(), QStringLiteral("2.0"));
    closeAlerts();
    // Polled, since the row need not be gone as soon as the alert is closed.
    EXPECT_TRUE(waitUntil([&] { return oldRow.isNull(); })) << "the old row goes once its run has ended";
    EXPECT_TRUE(waitUntil([] { return ItemsSandbox::temporaryFiles().isEmpty(); }))
        << ItemsSandbox::temporaryFiles().join(QLatin1Char(' ')).toStdString();
}

} // namespace
