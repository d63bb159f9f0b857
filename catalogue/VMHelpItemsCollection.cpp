/*
 * Turns the help section of a catalogue into a flat list of entries beneath a root node. The
 * factory checks the section and its array through VMCatalogueValue and converts the elements with
 * VMHelpItem. It stores the finished list in one step at the end, so an early return hands back an
 * empty collection.
 */
#include "catalogue/VMHelpItemsCollection.h"

#include "base/VMLogger.h"
#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMHelpItem.h"

std::shared_ptr<VMHelpItemsCollection> VMHelpItemsCollection::initWithDict(const QVariant& dict)
{
    FW_OPERATION("-[VMHelpItemsCollection initWithDict:]");
    auto collection = std::make_shared<VMHelpItemsCollection>();
    if (!VMCatalogueValue::isDictionary(dict)) {
        FW_LOG(
            QStringLiteral("Help section is %1, not a dictionary").arg(VMCatalogueValue::kindPhrase(dict)));
        return collection;
    }
    const QVariant help = dict.toMap().value(QStringLiteral("Help Items"));
    // A missing key counts as an empty section and is not logged, unlike a value of the wrong
    // type.
    if (!help.isValid())
        return collection;
    if (!VMCatalogueValue::isArray(help)) {
        FW_LOG(QStringLiteral("\"Help Items\" is %1, not an array").arg(VMCatalogueValue::kindPhrase(help)));
        return collection;
    }
    const QVariantList elements = help.toList();
    VMHelpItemList items;
    items.reserve(size_t(elements.size()));
    for (const QVariant& element : elements)
        items.push_back(VMHelpItem::initWithDict(element));
    collection->setHelpItems(items);
    return collection;
}

QVariant VMHelpItemsCollection::title() const
{
    return QStringLiteral("Root");
}

VMNodeList VMHelpItemsCollection::children() const
{
    return VMNodeList(m_helpItems.begin(), m_helpItems.end());
}
