/*
 * Builds the news list from a catalogue section and offers its entries as the children of a root
 * node. A reading object travels through the factory into the entries, which take their default
 * date from it. A separate look-up picks the news section out of a whole catalogue by the same
 * order of keys.
 */
#include "catalogue/VMNewsCollection.h"

#include "base/VMLogger.h"
#include "catalogue/VMCatalogueReading.h"
#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMNewsItem.h"

std::shared_ptr<VMNewsCollection> VMNewsCollection::initWithDict(const QVariant& dict)
{
    // This reading lasts for one call; a caller that reads several sections of one catalogue
    // passes its own instead.
    VMCatalogueReading reading;
    return initWithDict(dict, reading);
}

std::shared_ptr<VMNewsCollection> VMNewsCollection::initWithDict(const QVariant& dict,
                                                                 VMCatalogueReading& reading)
{
    FW_OPERATION("-[VMNewsCollection initWithDict:]");
    auto collection = std::make_shared<VMNewsCollection>();
    if (!VMCatalogueValue::isDictionary(dict)) {
        FW_LOG(
            QStringLiteral("News section is %1, not a dictionary").arg(VMCatalogueValue::kindPhrase(dict)));
        return collection;
    }
    const QVariantMap section = dict.toMap();
    // Presence decides, not content: a "News" key with an empty array still hides "Announcements".
    const QString key =
        section.contains(QStringLiteral("News")) ? QStringLiteral("News") : QStringLiteral("Announcements");
    const QVariant news = section.value(key);
    if (!news.isValid())
        return collection;
    if (!VMCatalogueValue::isArray(news)) {
        FW_LOG(QStringLiteral("\"%1\" is %2, not an array").arg(key, VMCatalogueValue::kindPhrase(news)));
        return collection;
    }
    const QVariantList elements = news.toList();
    VMNewsItemList items;
    items.reserve(size_t(elements.size()));
    // An element that is not a dictionary still yields an entry with the construction values, so
    // the list keeps one entry per element.
    for (const QVariant& element : elements)
        items.push_back(VMNewsItem::initWithDict(element, reading));
    collection->setNewsItems(items);
    return collection;
}

QVariant VMNewsCollection::newsSectionOfCatalogue(const QVariantMap& catalogue)
{
    const auto news = catalogue.constFind(QStringLiteral("News"));
    if (news != catalogue.constEnd())
        return news.value();
    return catalogue.value(QStringLiteral("Announcements"));
}

QVariant VMNewsCollection::title() const
{
    return QStringLiteral("Root");
}

VMNodeList VMNewsCollection::children() const
{
    return VMNodeList(m_newsItems.begin(), m_newsItems.end());
}
