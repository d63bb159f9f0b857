/*
 * Reads the products section into single products and bundles, and indexes them by product ID. The
 * factory picks the kind of each entry, gathers the results in a local list and installs them only
 * when the whole array could be read. setProductItems stores the list and rebuilds the index of
 * positions, on which both look-ups rely. List and index must therefore change together.
 */
#include "catalogue/VMProductsCollection.h"

#include "base/VMLogger.h"
#include "catalogue/VMBundleProductItem.h"
#include "catalogue/VMCatalogueReading.h"
#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMSingleProductItem.h"

namespace {} // namespace

std::shared_ptr<VMProductsCollection> VMProductsCollection::initWithDict(const QVariant& dict)
{
    VMCatalogueReading reading;
    return initWithDict(dict, reading);
}

std::shared_ptr<VMProductsCollection> VMProductsCollection::initWithDict(const QVariant& dict,
                                                                         VMCatalogueReading& reading)
{
    FW_OPERATION("-[VMProductsCollection initWithDict:]");
    auto collection = std::make_shared<VMProductsCollection>();
    if (!VMCatalogueValue::isDictionary(dict)) {
        FW_LOG(QStringLiteral("Products section is %1, not a dictionary")
                   .arg(VMCatalogueValue::kindPhrase(dict)));
        return collection;
    }
    const QVariant products = dict.toMap().value(QStringLiteral("Products"));
    if (!products.isValid())
        return collection;
    if (!VMCatalogueValue::isArray(products)) {
        FW_LOG(
            QStringLiteral("\"Products\" is %1, not an array").arg(VMCatalogueValue::kindPhrase(products)));
        return collection;
    }

    // One entry that cannot be read as a product spoils the whole list, so that a half-understood
    // catalogue never shows as a complete one.
    const QVariantList elements = products.toList();
    VMProductItemList items;
    items.reserve(size_t(elements.size()));
    for (qsizetype index = 0; index < elements.size(); ++index) {
        const QVariant& element = elements[index];
        // This check comes before the element is opened as a map to read "Bundle", and its message
        // can name the position in the array.
        if (!VMCatalogueValue::isDictionary(element)) {
            FW_LOG(QStringLiteral("Product entry %1 is %2, not a dictionary")
                       .arg(index)
                       .arg(VMCatalogueValue::kindPhrase(element)));
            // The entries read so far sit only in the local list and are dropped here: if the
            // third of three elements is bad, the collection ends up with none, not two.
            return collection;
        }
        const bool isBundle = VMCatalogueValue::truthValue(element.toMap().value(QStringLiteral("Bundle")));
        QString failure;
        std::shared_ptr<VMProductItem> item;
        if (isBundle)
            item = VMBundleProductItem::initWithDict(element, &failure);
        else
            item = VMSingleProductItem::initWithDict(element, reading, &failure);
        if (!item) {
            FW_LOG(QStringLiteral("Product entry %1: %2").arg(index).arg(failure));
            return collection;
        }
        items.push_back(std::move(item));
    }
    // The setter has to be used here because it also builds the index; a bare assignment to the
    // member would leave the look-ups without results.
    collection->setProductItems(items);
    return collection;
}

QVariant VMProductsCollection::title() const
{
    return QStringLiteral("Root");
}

VMNodeList VMProductsCollection::children() const
{
    return VMNodeList(m_productItems.begin(), m_productItems.end());
}

void VMProductsCollection::setProductItems(const VMProductItemList& productItems)
{
    m_productItems = productItems;
    // Bundles look their members up by ID, many IDs each: one pass here keeps every look-up constant
    // time instead of a walk of all entries per ID.
    m_byProductID.clear();
    for (size_t position = 0; position < m_productItems.size(); ++position) {
        const auto& item = m_productItems[position];
        // A null entry is skipped but still uses up its position, since the index refers to places
        // in m_productItems.
        if (!item)
            continue;
        const QVariant productID = item->productID();
        // An entry whose ID is missing or not a string stays in the list but cannot be found by
        // ID.
        if (productID.typeId() != QMetaType::QString)
            continue;
        ProductIDMatches& matches = m_byProductID[productID.toString()];
        matches.positions.push_back(quint32(position));
        // Single products are recorded a second time. If a bundle at position 0 and a single
        // product at position 1 share an ID, positions holds 0 and 1 and singleProducts holds 1.
        if (dynamic_cast<const VMSingleProductItem*>(item.get()))
            matches.singleProducts.push_back(quint32(position));
    }
}

const VMProductsCollection::ProductIDMatches& VMProductsCollection::entriesWithProductID(QStringView id) const
{
    // The shared empty value lets the method return a reference for unknown IDs too. A reference
    // to a found entry is good only until setProductItems clears the index.
    static const ProductIDMatches none;
    const auto found = m_byProductID.find(id);
    return found == m_byProductID.end() ? none : found->second;
}

VMProductItemList VMProductsCollection::productItemsWithProductIDs(const QStringList& productIDs) const
{
    VMProductItemList result;
    for (const QString& id : productIDs) {
        // In Qt a null string compares equal to an empty one, so without this check a null ID
        // could match entries whose ID is the empty string.
        if (id.isNull())
            continue;
        for (quint32 position : entriesWithProductID(id).positions)
            result.push_back(m_productItems[position]);
    }
    return result;
}
