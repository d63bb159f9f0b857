// Building the install rows from a products collection.
#include "window/FWInstallManager.h"

#include "base/VMLogger.h"
#include "catalogue/VMBundleProductItem.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMSingleProductItem.h"
#include "items/FWBundleInstallItem.h"
#include "items/FWSingleInstallItem.h"
#include "platform/NotificationCenter.h"

#include <QElapsedTimer>
#include <QTimer>

#include <exception>

namespace {

// The work one event-loop turn spends on making rows: input and painting wait no longer than that.
constexpr qint64 kSliceNanoseconds = 4'000'000;

} // namespace

// Rows made for a products collection, not yet handed to the manager.
struct FWProductRowsBuild
{
    std::shared_ptr<VMProductsCollection> collection;
    VMNodeList entries;
    size_t next = 0;
    QList<std::shared_ptr<FWSingleInstallItem>> singleRows;
    QList<std::shared_ptr<FWBundleInstallItem>> bundleRows;
    std::function<void()> whenDone;

    explicit FWProductRowsBuild(const std::shared_ptr<VMProductsCollection>& c) : collection(c)
    {
        if (collection)
            entries = collection->children();
    }

    bool finished() const { return next >= entries.size(); }

    // Makes the rows of the next entries, in catalogue order, until the end or until the budget (on the
    // clock) is spent; a negative budget makes them all. Entries of other kinds are skipped. An exception
    // is logged and ends the making: the rows made so far stay.
    void makeRows(const QElapsedTimer& clock, qint64 budgetNs)
    {
        FW_OPERATION("-[FWProductRowsBuild makeRows::]");
        try {
            while (!finished()) {
                const std::shared_ptr<VMNode>& entry = entries[next++];
                if (auto product = std::dynamic_pointer_cast<VMSingleProductItem>(entry)) {
                    if (auto row = FWSingleInstallItem::installItemWithSingleProductItem(product))
                        singleRows.append(row);
                } else if (auto bundle = std::dynamic_pointer_cast<VMBundleProductItem>(entry)) {
                    if (auto row = FWBundleInstallItem::installItemWithBundleProductItem(bundle, collection))
                        bundleRows.append(row);
                }
                if (budgetNs >= 0 && clock.nsecsElapsed() >= budgetNs)
                    return;
            }
        } catch (const std::exception& exception) {
            FW_LOG(QString::fromLocal8Bit(exception.what()));
            next = entries.size();
        }
    }
};

void FWInstallManager::setProductsCollection(const std::shared_ptr<VMProductsCollection>& collection)
{
    // A catalogue whose rows are still being made gives way; the rest of its application follows these
    // rows.
    std::function<void()> superseded;
    if (m_productRowsBuild) {
        superseded = std::move(m_productRowsBuild->whenDone);
        m_productRowsBuild.reset();
    }
    FWProductRowsBuild build(collection);
    build.makeRows(QElapsedTimer(), -1);
    installProductRows(build);
    if (superseded)
        superseded();
}

void FWInstallManager::setProductsCollectionInSlices(const std::shared_ptr<VMProductsCollection>& collection,
                                                     std::function<void()> whenDone)
{
    auto build = std::make_shared<FWProductRowsBuild>(collection);
    build->whenDone = std::move(whenDone);
    m_productRowsBuild = build;
    continueProductRows(build);
}

void FWInstallManager::continueProductRows(const std::shared_ptr<FWProductRowsBuild>& build)
{
    if (m_productRowsBuild != build)
        return; // superseded by a direct setProductsCollection
    QElapsedTimer clock;
    clock.start();
    build->makeRows(clock, kSliceNanoseconds);
    if (!build->finished()) {
        // The next slice in a later turn, after the events that came meanwhile.
        QTimer::singleShot(0, this, [this, build] { continueProductRows(build); });
        return;
    }
    m_productRowsBuild.reset();
    installProductRows(*build);
    if (build->whenDone)
        build->whenDone();
}

// Puts a collection's rows in place of the previous ones, all in one turn.
void FWInstallManager::installProductRows(FWProductRowsBuild& build)
{
    // Rows of the previous catalogue are let go; those still running something keep themselves alive
    // until their run has ended.
    for (const std::shared_ptr<FWBundleInstallItem>& row : std::as_const(m_bundleProductInstallItems)) {
        row->setInstallManager(nullptr);
        m_rowsToRelease.push_back(row);
    }
    for (const std::shared_ptr<FWSingleInstallItem>& row : std::as_const(m_singleProductInstallItems)) {
        row->setInstallManager(nullptr);
        m_rowsToRelease.push_back(row);
    }
    m_bundleProductInstallItems.clear();
    m_singleProductInstallItems.clear();
    m_installItems.reset();

    m_productsCollection = build.collection;
    m_singleProductInstallItems = std::move(build.singleRows);
    m_bundleProductInstallItems = std::move(build.bundleRows);
    for (const std::shared_ptr<FWSingleInstallItem>& row : std::as_const(m_singleProductInstallItems))
        row->setInstallManager(this);
    for (const std::shared_ptr<FWBundleInstallItem>& row : std::as_const(m_bundleProductInstallItems))
        row->setInstallManager(this);

    selectInstallsTabViewAtIndex(m_installsSegmentedControl ? m_installsSegmentedControl->selectedSegment()
                                                            : 0);
    updateInstallTabTitle();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("productsChanged"), this);

    // Detached and out of every list, the previous rows are freed a slice per turn: freeing a thousand rows
    // at once would hold up the window for a good tenth of a second.
    releasePreviousRows();
}

// Drops the let-go rows from the back, a slice per event-loop turn; a row is freed when its last holder
// lets go of it.
void FWInstallManager::releasePreviousRows()
{
    QElapsedTimer clock;
    clock.start();
    while (!m_rowsToRelease.empty() && clock.nsecsElapsed() < kSliceNanoseconds)
        m_rowsToRelease.pop_back();
    if (!m_rowsToRelease.empty() && !m_releaseScheduled) {
        m_releaseScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_releaseScheduled = false;
            releasePreviousRows();
        });
    }
}
