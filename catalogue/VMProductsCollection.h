#pragma once

#include "catalogue/VMNode.h"

#include <QHashFunctions>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <memory>
#include <unordered_map>
#include <vector>

class VMProductItem;

using VMProductItemList = std::vector<std::shared_ptr<VMProductItem>>;

class VMCatalogueReading;

// The products section: single products and bundles in file order.
class VMProductsCollection : public VMNode
{
public:
    // Builds the entries from a products section dictionary. Never null. A section that is not a
    // dictionary, a "Products" value that is not an array, an element that is not a dictionary or an
    // entry whose "Properties" is not a dictionary is logged and leaves the collection empty.
    static std::shared_ptr<VMProductsCollection> initWithDict(const QVariant& dict);
    // The same within a reading of the catalogue (its time stands for every missing release date).
    static std::shared_ptr<VMProductsCollection> initWithDict(const QVariant& dict,
                                                              VMCatalogueReading& reading);

    QVariant title() const override;
    bool isExpandable() const override { return true; }
    VMNodeList children() const override;

    const VMProductItemList& productItems() const { return m_productItems; }
    // Installs the entries and indexes them by product ID. The collection is not changed afterwards: an
    // entry whose product ID is changed later is still found under the one it had here.
    void setProductItems(const VMProductItemList& productItems);

    // For each ID in the given order, every entry (of either kind) whose product ID equals it, in
    // collection order: repeated IDs repeat, unknown IDs add nothing. Null IDs are skipped.
    VMProductItemList productItemsWithProductIDs(const QStringList& productIDs) const;

    // The entries whose product ID (a string) equals id, as positions in productItems() in collection
    // order: all of them, and the single products among them.
    struct ProductIDMatches
    {
        std::vector<quint32> positions;
        std::vector<quint32> singleProducts;
    };
    const ProductIDMatches& entriesWithProductID(QStringView id) const;

    VMProductsCollection() = default;

private:
    struct IDHash
    {
        using is_transparent = void;
        size_t operator()(QStringView id) const { return qHash(id); }
    };
    struct IDEqual
    {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const { return a == b; }
    };

    VMProductItemList m_productItems;
    std::unordered_map<QString, ProductIDMatches, IDHash, IDEqual> m_byProductID;
};
