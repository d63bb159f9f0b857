/*
 * Builds a help entry from its dictionary, keeping title and link as they come, with their types
 * unchecked.
 */
#include "catalogue/VMHelpItem.h"

#include "base/VMLogger.h"
#include "catalogue/VMCatalogueValue.h"

std::shared_ptr<VMHelpItem> VMHelpItem::initWithDict(const QVariant& dict)
{
    FW_OPERATION("-[VMHelpItem initWithDict:]");
    auto item = std::make_shared<VMHelpItem>();
    if (!VMCatalogueValue::isDictionary(dict)) {
        FW_LOG(QStringLiteral("Help entry is %1, not a dictionary").arg(VMCatalogueValue::kindPhrase(dict)));
        return item;
    }
    const QVariantMap map = dict.toMap();
    // An absent key leaves an invalid QVariant, and no log line tells of it.
    item->m_title = map.value(QStringLiteral("Title"));
    item->m_helpURL = map.value(QStringLiteral("Help URL"));
    return item;
}
