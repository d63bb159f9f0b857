/*
 * Reads one news entry from its dictionary, decides whether it is still current and keeps a store
 * of extra properties beside the fixed fields. The factory first constructs an entry dated with
 * the time of the reading, then lets read overwrite those values from the dictionary. The date and
 * day count that read leaves behind are what isShownAt later judges. Writes to the property store
 * do not touch the fixed fields.
 */
#include "catalogue/VMNewsItem.h"

#include "base/VMLogger.h"
#include "catalogue/VMCatalogueReading.h"
#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMUtils.h"

#include <limits>

VMNewsItem::VMNewsItem() : VMNewsItem(VMUtils::currentDate()) {}

VMNewsItem::VMNewsItem(const QDateTime& now) : m_title(QStringLiteral("Untitled News")), m_releaseDate(now) {}

std::shared_ptr<VMNewsItem> VMNewsItem::initWithDict(const QVariant& dict)
{
    VMCatalogueReading reading;
    return initWithDict(dict, reading);
}

std::shared_ptr<VMNewsItem> VMNewsItem::initWithDict(const QVariant& dict, VMCatalogueReading& reading)
{
    FW_OPERATION("-[VMNewsItem initWithDict:]");
    auto item = std::make_shared<VMNewsItem>(reading.time());
    if (!VMCatalogueValue::isDictionary(dict)) {
        FW_LOG(QStringLiteral("News entry is %1, not a dictionary").arg(VMCatalogueValue::kindPhrase(dict)));
        return item;
    }
    item->read(dict.toMap(), reading);
    return item;
}

void VMNewsItem::read(const QVariantMap& dict, VMCatalogueReading& reading)
{
    FW_OPERATION("-[VMNewsItem read::]");
    // The title is replaced even when the key is missing, so "Untitled News" survives only for an
    // element that is not a dictionary.
    m_title = dict.value(QStringLiteral("Title"));
    m_showDays = VMCatalogueValue::integerValue(dict.value(QStringLiteral("Show Days")));
    m_headlineText = dict.value(QStringLiteral("Headline"));
    const QVariant releaseDate = dict.value(QStringLiteral("Release Date"));
    // Without the key the entry keeps the time of the reading. A value that is present replaces
    // it, even if the resulting date is invalid, in which case isShownAt answers false.
    if (releaseDate.isValid())
        m_releaseDate = reading.dateFromString(releaseDate, QCalendar());
    const auto newsImage = dict.constFind(QStringLiteral("News Image URL"));
    m_newsImageURL = newsImage != dict.constEnd() ? newsImage.value()
                                                  : dict.value(QStringLiteral("Announcement Image URL"));
    m_internalComment = dict.value(QStringLiteral("Internal Comment"));
    m_moreInfoURL = dict.value(QStringLiteral("More Info URL"));

    const QVariant properties = dict.value(QStringLiteral("Properties"));
    // The properties are read last, so leaving early here costs none of the other fields.
    if (!properties.isValid())
        return;
    if (!VMCatalogueValue::isDictionary(properties)) {
        FW_LOG(QStringLiteral("\"Properties\" of news entry '%1' is %2, not a dictionary")
                   .arg(VMCatalogueValue::describe(m_title), VMCatalogueValue::kindPhrase(properties)));
        return;
    }
    // The entry is new and its store empty: it takes the catalogue's dictionary as it is, so that one that
    // many entries share costs nothing until an entry writes to its store.
    m_properties = properties.toMap();
}

bool VMNewsItem::isShownAt(const QDateTime& now) const
{
    if (!m_releaseDate.isValid() || m_showDays < 1)
        return false;
    constexpr qint64 msecsPerDay = 86400 * 1000;
    // A period too long to add up is longer than any distance between two dates.
    if (m_showDays > std::numeric_limits<qint64>::max() / msecsPerDay)
        return true;
    // The checks above leave between 1 and 106,751,991,167 days, so the product fits into 64 bits.
    // With 14 days the limit is 1,209,600,000 ms: an entry released at noon UTC on 1 March is
    // shown until just before noon UTC on 15 March. A release date in the future gives a negative
    // distance and so counts as shown.
    return m_releaseDate.msecsTo(now) < m_showDays * msecsPerDay;
}

void VMNewsItem::setProperty(const QVariant& value, const QString& key)
{
    FW_OPERATION("-[VMNewsItem setProperty:forKey:]");
    if (key.isNull()) {
        FW_LOG(QStringLiteral("key = nil"));
        return;
    }
    if (!value.isValid())
        m_properties.remove(key);
    else
        m_properties.insert(key, value);
}

QVariant VMNewsItem::propertyForKey(const QString& key) const
{
    FW_OPERATION("-[VMNewsItem propertyForKey:]");
    if (key.isNull()) {
        FW_LOG(QStringLiteral("key = nil"));
        return {};
    }
    // An unknown key gives an invalid value, the same answer as a null key but without the log
    // line.
    return m_properties.value(key);
}
