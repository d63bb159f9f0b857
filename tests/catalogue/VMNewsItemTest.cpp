/*
 * Checks single news entries: which image link is used, how long an entry is shown, and how its
 * properties are read and changed. The showing period depends on the release date, the number of
 * days and the moment asked about, so the tests move that moment around a fixed date or vary the
 * two fields.
 */
#include "catalogue/VMNewsItem.h"
#include "catalogue/VMUtils.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kDay = 86400;

QDateTime march15()
{
    return QDate(2021, 3, 15).startOfDay(Qt::LocalTime);
}

} // namespace

TEST(VMNewsItem, NewsImageUrlWinsWhenPresentEvenIfEmpty)
{
    // The choice goes by the presence of the key, not by its content: an empty news link still
    // hides the announcement link.
    const std::tuple<QVariant, QVariant, QVariant> cases[] = {
        {u"http://127.0.0.1/n.png"_s, u"http://127.0.0.1/a.png"_s, u"http://127.0.0.1/n.png"_s},
        {u""_s, u"http://127.0.0.1/a.png"_s, u""_s},
        {QVariant(), u"http://127.0.0.1/a.png"_s, u"http://127.0.0.1/a.png"_s},
        {QVariant(), QVariant(), QVariant()},
    };
    for (const auto& [news, announcement, expected] : cases) {
        QVariantMap dict;
        if (news.isValid())
            dict.insert(u"News Image URL"_s, news);
        if (announcement.isValid())
            dict.insert(u"Announcement Image URL"_s, announcement);
        EXPECT_EQ(VMNewsItem::initWithDict(dict)->newsImageURL(), expected);
    }
}

TEST(VMNewsItem, ShowingPeriod)
{
    const auto item = [](const QVariantMap& dict) { return VMNewsItem::initWithDict(dict); };
    const auto sale = item({{u"Release Date"_s, u"21.03.15"_s}, {u"Show Days"_s, 30}});
    // The period has no lower end: the entry is shown a day before its release date too.
    EXPECT_TRUE(sale->isShownAt(march15().addSecs(-kDay)));
    EXPECT_TRUE(sale->isShownAt(march15()));
    // The end is exclusive and counted in days of 86400 seconds, so 30 days last 2592000 seconds:
    // shown one millisecond before that, hidden exactly at it.
    EXPECT_TRUE(sale->isShownAt(march15().addMSecs(30 * kDay * 1000 - 1)));
    EXPECT_FALSE(sale->isShownAt(march15().addSecs(30 * kDay)));
    EXPECT_FALSE(sale->isShownAt(VMUtils::currentDate()));

    const QDateTime now = VMUtils::currentDate();
    // Without "Show Days" the default of 14 days is long over. A date that cannot be read hides
    // the entry even with 100000 days, while a missing date counts from the reading. The oversized
    // string stops at the largest integer, and the end of the period must not overflow from it.
    const std::pair<QVariantMap, bool> cases[] = {
        {{{u"Release Date"_s, u"21.03.15"_s}, {u"Show Days"_s, 0}}, false},
        {{{u"Release Date"_s, u"21.03.15"_s}, {u"Show Days"_s, -5}}, false},
        {{{u"Release Date"_s, u"21.03.15"_s}}, false},
        {{{u"Release Date"_s, u"2021-03-15"_s}, {u"Show Days"_s, 100000}}, false},
        {{{u"Show Days"_s, 3}}, true}, // dated at the reading
        {{{u"Release Date"_s, u"21.03.15"_s}, {u"Show Days"_s, u"99999999999999999999"_s}}, true},
    };
    for (const auto& [dict, expected] : cases)
        EXPECT_EQ(item(dict)->isShownAt(now), expected) << dict.keys().join(u',').toStdString();
}

TEST(VMNewsItem, PropertiesThatAreNotADictionaryKeepTheRest)
{
    // The wrong kind of "Properties" costs only the properties and one log line, whereas in a
    // product it empties the whole collection.
    const auto item = VMNewsItem::initWithDict(QVariantMap{
        {u"Title"_s, u"Sale"_s}, {u"More Info URL"_s, u"http://127.0.0.1/m"_s}, {u"Properties"_s, 250}});
    EXPECT_EQ(item->title(), QVariant(u"Sale"_s));
    EXPECT_EQ(item->moreInfoURL(), QVariant(u"http://127.0.0.1/m"_s));
    EXPECT_TRUE(item->properties().isEmpty());
    EXPECT_EQ(cattest::logCount(u"in -[VMNewsItem read::] line"_s), 1);
}

TEST(VMNewsItem, PropertyStore)
{
    const auto item = VMNewsItem::initWithDict(QVariantMap());
    item->setProperty(250, u"imageHeight"_s);
    EXPECT_EQ(item->propertyForKey(u"imageHeight"_s), QVariant(250));
    // Setting an invalid value removes the key.
    item->setProperty(QVariant(), u"imageHeight"_s);
    EXPECT_FALSE(item->propertyForKey(u"imageHeight"_s).isValid());
    // A null key stores nothing, and both setting and asking log a line of their own.
    item->setProperty(1, QString());
    EXPECT_FALSE(item->propertyForKey(QString()).isValid());
    EXPECT_TRUE(item->properties().isEmpty());
    EXPECT_EQ(cattest::logCount(u"'key = nil' in -[VMNewsItem setProperty:forKey:] line"_s), 1);
    EXPECT_EQ(cattest::logCount(u"'key = nil' in -[VMNewsItem propertyForKey:] line"_s), 1);
}
