#pragma once

// What the update-all tests share: products with an older version installed and the latest one on the
// local server, the manager's rows built from them, a fresh tool per test, and a delegate that writes
// down every report with the moment it came.
#include "catalogue/VMSingleProductItem.h"
#include "items/FWSingleInstallItem.h"
#include "platform/Authorization.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/common/TestEnvironment.h"
#include "tests/items/AlertTestSupport.h"
#include "tools/FWToolUpdateAllInstalledItem.h"
#include "window/FWInstallManager.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace fwtest::updateall {

constexpr int kRunTimeoutMs = 60000;

struct UpdateProduct
{
    QString title;           // "Glow": product ID "glow", plug-in "com.tandrel.glow", wrapper "Glow.app"
    QString installed{};     // the version on disk; none when empty
    QString packagePath{};   // where 2.0 downloads from; "/<title>-2.0.pkg" when empty
    bool hasDownload = true; // whether 2.0 names an installer address at all
};

inline QString identifierOf(const QString& title)
{
    return QStringLiteral("com.tandrel.") + title.toLower();
}

inline QString packagePathOf(const UpdateProduct& product)
{
    return product.packagePath.isEmpty() ? QStringLiteral("/") + product.title + QStringLiteral("-2.0.pkg")
                                         : product.packagePath;
}

// The product entry: versions 1.0 and 2.0, the latest downloading from the sandbox.
inline std::shared_ptr<VMSingleProductItem> productOf(ItemsSandbox& sandbox, const UpdateProduct& product)
{
    return makeProduct(
        {.productID = product.title.toLower(),
         .title = product.title,
         .identifier = identifierOf(product.title),
         .versions = {
             {.version = QStringLiteral("1.0")},
             {.version = QStringLiteral("2.0"),
              .downloadURL = product.hasDownload ? sandbox.urlString(packagePathOf(product)) : QString()}}});
}

inline QByteArray packageOf(const QString& title)
{
    return ItemsSandbox::wrapperPackage(title, identifierOf(title), QStringLiteral("2.0"));
}

// One report of the tool to its delegate.
struct Report
{
    quint32 state;
    QString name;
    qint64 atMs;           // since the recorder was made
    int rightRequests;     // test-grant requests of the process then
    QList<quint32> states; // the tool's record states then
};

class RecordingDelegate : public FWToolUpdateAllInstalledDelegate
{
public:
    RecordingDelegate() { m_clock.start(); }
    void updateStateChanged(quint32 state, const QString& productName,
                            FWToolUpdateAllInstalledItem* updater) override
    {
        QList<quint32> states;
        if (updater)
            for (const auto& record : updater->records())
                states.append(record->installState);
        reports.append({state, productName, m_clock.elapsed(),
                        platform::Authorization::testGrantRightRequests(), states});
    }
    QList<quint32> statesReported() const
    {
        QList<quint32> states;
        for (const Report& report : reports)
            states.append(report.state);
        return states;
    }
    bool ended() const
    {
        return !reports.isEmpty() && (reports.last().state == 5 || reports.last().state == 6);
    }

    // Milliseconds since the recorder was made.
    qint64 now() const { return m_clock.elapsed(); }

    QList<Report> reports;

private:
    QElapsedTimer m_clock;
};

// Installs the older versions, serves the packages, builds the manager's rows, and gives a tool of its
// own. Every test leaves no alert, no run and no rows behind.
class UpdateAllTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        waitUntil([&] { return !m_tool->isRunning(); }, kRunTimeoutMs);
        closeAlerts();
        m_manager->setProductsCollection(nullptr);
        pump(50);
    }

    // Installs each product's older version, serves its package (unless told otherwise) and makes the
    // manager's rows, in order.
    void setUpProducts(const QList<UpdateProduct>& products, bool servePackages = true)
    {
        VMProductItemList entries;
        for (const UpdateProduct& product : products) {
            if (!product.installed.isEmpty())
                ItemsSandbox::installWrapper(product.title, identifierOf(product.title), product.installed);
            if (servePackages && product.hasDownload)
                m_sandbox.serve(packagePathOf(product), packageOf(product.title));
            entries.push_back(productOf(m_sandbox, product));
        }
        m_manager->setProductsCollection(makeCollection(entries));
    }

    std::shared_ptr<FWSingleInstallItem> rowOf(const QString& title) const
    {
        for (const auto& row : m_manager->singleProductInstallItems())
            if (row->title() == title)
                return row;
        return nullptr;
    }

    bool waitForEnd(RecordingDelegate& delegate)
    {
        return waitUntil([&] { return delegate.ended() && !m_tool->isRunning(); }, kRunTimeoutMs);
    }

    ItemsSandbox m_sandbox;
    FWInstallManager* m_manager = FWInstallManager::sharedInstallManager();
    std::shared_ptr<FWToolUpdateAllInstalledItem> m_tool = std::make_shared<FWToolUpdateAllInstalledItem>();
};

} // namespace fwtest::updateall
