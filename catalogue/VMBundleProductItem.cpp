#include "catalogue/VMBundleProductItem.h"

#include "base/VMLogger.h"
#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMSingleProductItem.h"

#include <algorithm>

std::shared_ptr<VMBundleProductItem> VMBundleProductItem::initWithDict(const QVariant& dict, QString* failure)
{
    FW_OPERATION("-[VMBundleProductItem initWithDict:]");
    return makeFromDict<VMBundleProductItem>(
        dict, failure, fwOperation, [](VMBundleProductItem& item, const QVariantMap& d) { item.read(d); });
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
    FW_OPERATION("-[VMBundleProductItem memberItems:]");
    std::vector<std::shared_ptr<VMSingleProductItem>> members;
    const QString ids = stringValue(m_bundleIncludedProductIDs);
    if (ids.isNull())
        return members;
    // A repeated ID repeats its products, and an ID that many entries share stands for all of them, so a
    // short list could stand for a vast number of members, and many bundles together for the square of
    // the catalogue. A bundle gets at most twice as many members as it lists IDs (room for an ID listed
    // twice, or shared by two entries), and never more than the catalogue has entries; all bundles
    // together then stay within twice the length of their lists. The IDs are looked up as slices of the
    // text, so a long list costs no copies either.
    const VMProductItemList& items = collection.productItems();
    const size_t listed = size_t(ids.count(QLatin1Char(' '))) + 1;
    const size_t limit = std::min(items.size(), 2 * listed);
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
        FW_LOG(QStringLiteral("Bundle '%1' names %2 members, more than the %3 it may have (twice its %4 IDs, "
                              "at most the %5 entries of the catalogue): %6 are left out")
                   .arg(VMCatalogueValue::describe(m_title), QString::number(named), QString::number(limit),
                        QString::number(listed), QString::number(items.size()),
                        QString::number(named - members.size())));
    return members;
}
