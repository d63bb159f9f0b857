#include "catalogue/VMBundleProductItem.h"

#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMSingleProductItem.h"

std::shared_ptr<VMBundleProductItem> VMBundleProductItem::initWithDict(const QVariant& dict, QString* failure)
{
    return makeFromDict<VMBundleProductItem>(
        dict, failure, "-[VMBundleProductItem initWithDict:]",
        [](VMBundleProductItem& item, const QVariantMap& d) { item.read(d); });
}

void VMBundleProductItem::read(const QVariantMap& dict)
{
    m_title = dict.value(QStringLiteral("Title"));
    m_bundleIncludedProductIDs = dict.value(QStringLiteral("Included Product IDs"));
    m_bundleDescription = dict.value(QStringLiteral("Description"));
    m_bundleIconURL = dict.value(QStringLiteral("Icon URL"));
    m_bundleInfoURL = dict.value(QStringLiteral("Info URL"));
    m_bundleDocsURL = dict.value(QStringLiteral("Docs URL"));
    m_bundleBuyURL = dict.value(QStringLiteral("Buy URL"));
    m_bundleDiscontinued = VMCatalogueValue::truthValue(dict.value(QStringLiteral("Discontinued")));
}

QStringList VMBundleProductItem::includedProductIDList() const
{
    const QString ids = stringValue(m_bundleIncludedProductIDs);
    if (ids.isNull())
        return {};
    return ids.split(QLatin1Char(' '));
}

std::vector<std::shared_ptr<VMSingleProductItem>>
VMBundleProductItem::memberItems(const VMProductsCollection& collection) const
{
    std::vector<std::shared_ptr<VMSingleProductItem>> members;
    const QStringList ids = includedProductIDList();
    if (ids.isEmpty())
        return members;
    for (const auto& entry : collection.productItemsWithProductIDs(ids))
        if (auto single = std::dynamic_pointer_cast<VMSingleProductItem>(entry))
            members.push_back(std::move(single));
    return members;
}
