// Building the install rows from a products collection.
#include "window/FWInstallManager.h"

#include "catalogue/VMBundleProductItem.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMSingleProductItem.h"
#include "items/FWBundleInstallItem.h"
#include "items/FWSingleInstallItem.h"
#include "platform/NotificationCenter.h"

void FWInstallManager::setProductsCollection(const std::shared_ptr<VMProductsCollection>& collection)
{
    // Rows of the previous catalogue are let go; those still running something keep themselves alive
    // until their run has ended.
    for (const std::shared_ptr<FWBundleInstallItem>& row : std::as_const(m_bundleProductInstallItems))
        row->setInstallManager(nullptr);
    for (const std::shared_ptr<FWSingleInstallItem>& row : std::as_const(m_singleProductInstallItems))
        row->setInstallManager(nullptr);
    m_bundleProductInstallItems.clear();
    m_singleProductInstallItems.clear();
    m_installItems.reset();

    m_productsCollection = collection;
    if (collection) {
        for (const std::shared_ptr<VMNode>& entry : collection->children()) {
            if (auto product = std::dynamic_pointer_cast<VMSingleProductItem>(entry)) {
                if (auto row = FWSingleInstallItem::installItemWithSingleProductItem(product)) {
                    m_singleProductInstallItems.append(row);
                    row->setInstallManager(this);
                }
            } else if (auto bundle = std::dynamic_pointer_cast<VMBundleProductItem>(entry)) {
                if (auto row = FWBundleInstallItem::installItemWithBundleProductItem(bundle, collection)) {
                    m_bundleProductInstallItems.append(row);
                    row->setInstallManager(this);
                }
            }
        }
    }

    selectInstallsTabViewAtIndex(m_installsSegmentedControl ? m_installsSegmentedControl->selectedSegment()
                                                            : 0);
    updateInstallTabTitle();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("productsChanged"), this);
}
