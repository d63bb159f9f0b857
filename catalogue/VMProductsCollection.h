#pragma once

#include "catalogue/VMNode.h"

#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class VMProductItem;

using VMProductItemList = std::vector<std::shared_ptr<VMProductItem>>;

// The products section: single products and bundles in file order.
class VMProductsCollection : public VMNode
{
public:
    // Builds the entries from a products section dictionary. Never null. A section that is not a
    // dictionary, a "Products" value that is not an array, an element that is not a dictionary or an
    // entry whose "Properties" is not a dictionary is logged and leaves the collection empty.
    static std::shared_ptr<VMProductsCollection> initWithDict(const QVariant& dict);

    QVariant title() const override;
    bool isExpandable() const override { return true; }
    VMNodeList children() const override;

    const VMProductItemList& productItems() const { return m_productItems; }
    void setProductItems(const VMProductItemList& productItems) { m_productItems = productItems; }

    // For each ID in the given order, every entry (of either kind) whose product ID equals it, in
    // collection order: repeated IDs repeat, unknown IDs add nothing.
    VMProductItemList productItemsWithProductIDs(const QStringList& productIDs) const;

    VMProductsCollection() = default;

private:
    VMProductItemList m_productItems;
};
