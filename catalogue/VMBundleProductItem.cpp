#include "catalogue/VMBundleProductItem.h"

#include "app/VMLogger.h"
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
    const QString ids = stringValue(m_bundleIncludedProductIDs);
    if (ids.isNull())
        return members;
    // A repeated ID repeats its products, so a short list can stand for a vast number of members: no
    // bundle gets more members than the catalogue has entries. The IDs are looked up as slices of the
    // text, so a long list costs no copies either.
    const VMProductItemList& items = collection.productItems();
    const size_t limit = items.size();
    size_t named = 0;
    for (qsizetype start = 0;;) {
        qsizetype end = ids.indexOf(QLatin1Char(' '), start);
        if (end < 0)
            end = ids.size();
        const auto& matches = collection.entriesWithProductID(QStringView(ids).sliced(start, end - start));
        named += matches.singleProducts.size();
        for (auto position = matches.singleProducts.cbegin();
             members.size() < limit && position != matches.singleProducts.cend(); ++position)
            members.push_back(std::static_pointer_cast<VMSingleProductItem>(items[*position]));
        if (end == ids.size())
            break;
        start = end + 1;
    }
    if (named > members.size())
        FW_LOG(QStringLiteral("Bundle '%1' names %2 members, more than the %3 entries of the catalogue: %4 "
                              "are left out")
                   .arg(VMCatalogueValue::describe(m_title), QString::number(named), QString::number(limit),
                        QString::number(named - members.size())),
               "-[VMBundleProductItem memberItems:]");
    return members;
}
