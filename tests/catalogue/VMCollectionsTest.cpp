/*
 * Builds the product, news and help collections from hand-made dictionaries and checks the
 * entries, their order and the log. The helpers make entry dictionaries and products() wraps them
 * into a section, from which initWithDict builds the collection; a bundle then looks up its
 * members in the collection it is given. Bad input does not give a null collection: it shows as an
 * empty collection or an entry with defaults, together with a log line naming the method. The log
 * is shared between the cases of a test, so the loops that count its lines clear it first.
 */
#include "base/VMLogger.h"
#include "catalogue/VMBundleProductItem.h"
#include "catalogue/VMHelpItem.h"
#include "catalogue/VMHelpItemsCollection.h"
#include "catalogue/VMNewsCollection.h"
#include "catalogue/VMNewsItem.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMUtils.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QVariantMap single(const QString& id, const QString& title)
{
    return {{u"Product ID"_s, id}, {u"Title"_s, title}};
}

// An invalid included value leaves the key out altogether, which gives a bundle without a member
// list.
QVariantMap bundle(const QString& id, const QVariant& included)
{
    QVariantMap dict{{u"Bundle"_s, true}, {u"Product ID"_s, id}, {u"Title"_s, id + u" bundle"_s}};
    if (included.isValid())
        dict.insert(u"Included Product IDs"_s, included);
    return dict;
}

// The argument of initWithDict is the section, not the whole catalogue, so there is one "Products"
// level here and not two.
std::shared_ptr<VMProductsCollection> products(const QVariantList& entries)
{
    return VMProductsCollection::initWithDict(QVariantMap{{u"Products"_s, entries}});
}

} // namespace

TEST(VMProductsCollection, BuildsBothKindsInFileOrder)
{
    // The truth value of "Bundle" picks the kind: "NO" gives a single product like a missing key,
    // and "yes" gives a bundle.
    const auto collection = products({single(u"A"_s, u"Alpha"_s), bundle(u"S"_s, u"A"_s),
                                      QVariantMap{{u"Bundle"_s, u"NO"_s}, {u"Title"_s, u"Beta"_s}},
                                      QVariantMap{{u"Bundle"_s, u"yes"_s}, {u"Title"_s, u"Gamma"_s}}});
    const VMNodeList children = collection->children();
    ASSERT_EQ(children.size(), 4u);
    EXPECT_TRUE(std::dynamic_pointer_cast<VMSingleProductItem>(children[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<VMBundleProductItem>(children[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<VMSingleProductItem>(children[2]));
    EXPECT_TRUE(std::dynamic_pointer_cast<VMBundleProductItem>(children[3]));
    EXPECT_EQ(cattest::titlesOf(children), (QStringList{u"Alpha"_s, u"S bundle"_s, u"Beta"_s, u"Gamma"_s}));
    // Compares pointers: children() hands out the same objects as productItems(), not copies.
    EXPECT_EQ(children[0], collection->productItems()[0]);
    EXPECT_EQ(collection->title(), QVariant(u"Root"_s));
    EXPECT_TRUE(collection->isExpandable());
    EXPECT_FALSE(collection->titleEditable());
    // The last two entries have no "Product ID", and that alone is not worth a message.
    EXPECT_TRUE(fwtest::loggedLines().isEmpty());
}

TEST(VMProductsCollection, ABadElementLeavesTheCollectionEmpty)
{
    const QVariantMap good = single(u"A"_s, u"Alpha"_s);
    QVariantMap badProperties = single(u"B"_s, u"Beta"_s);
    badProperties.insert(u"Properties"_s, QVariantList{1});
    QVariantMap badBundleProperties = bundle(u"S"_s, u"A"_s);
    badBundleProperties.insert(u"Properties"_s, u"x"_s);

    // Products are read all or nothing. The valid Alpha stands before the bad element in the first
    // four cases, yet it must not remain in the collection.
    const std::pair<const char*, QVariant> cases[] = {
        {"an element that is a string", QVariantMap{{u"Products"_s, QVariantList{good, u"oops"_s, good}}}},
        {"an element that is an array", QVariantMap{{u"Products"_s, QVariantList{good, QVariantList{good}}}}},
        {"a product whose Properties is not a dictionary",
         QVariantMap{{u"Products"_s, QVariantList{good, badProperties}}}},
        {"a bundle whose Properties is not a dictionary",
         QVariantMap{{u"Products"_s, QVariantList{good, badBundleProperties}}}},
        {"a Products value that is a string", QVariantMap{{u"Products"_s, u"A B"_s}}},
        {"a Products value that is a dictionary", QVariantMap{{u"Products"_s, good}}},
        {"a section that is an array", QVariantList{good}},
        {"a section that is a string", QVariant(u"Products"_s)},
    };
    for (const auto& [what, section] : cases) {
        // The counts below are absolute, so lines left by the previous case would make them fail.
        fwtest::clearSystemLog();
        VMLogger::sharedLogger()->clearText();
        const auto collection = VMProductsCollection::initWithDict(section);
        // Even a section that is no dictionary gives a collection, so callers see the failure only
        // as an empty list and a log line.
        ASSERT_TRUE(collection) << what;
        EXPECT_TRUE(collection->productItems().empty()) << what;
        EXPECT_EQ(cattest::logCount(u"in -[VMProductsCollection initWithDict:] line"_s), 1) << what;
        // One line in total: the bad element or "Properties" value adds no message of its own to
        // that of the collection.
        EXPECT_EQ(fwtest::loggedLines().size(), 1) << what;
    }
}

TEST(VMProductsCollection, MissingArrayIsAnEmptyListWithoutAMessage)
{
    // A missing array is valid and silent, unlike a "Products" value of the wrong kind, which is
    // logged.
    EXPECT_TRUE(VMProductsCollection::initWithDict(QVariantMap())->children().empty());
    EXPECT_TRUE(
        VMProductsCollection::initWithDict(QVariantMap{{u"Products"_s, QVariantList()}})->children().empty());
    EXPECT_TRUE(fwtest::loggedLines().isEmpty());
}

TEST(VMProductsCollection, UndatedEntriesShareTheTimeOfReading)
{
    const QDateTime before = VMUtils::currentDate();
    QVariantList versions;
    for (int i = 0; i < 3; ++i)
        versions << QVariantMap{{u"Product Version"_s, QString::number(i)}};
    versions << QVariantMap{{u"Product Version"_s, u"9"_s}, {u"Release Date"_s, u"21.03.15"_s}};
    const auto collection =
        products({QVariantMap{{u"Versions"_s, versions}}, QVariantMap{{u"Versions"_s, versions}}});
    const QDateTime after = VMUtils::currentDate();
    const auto first = std::dynamic_pointer_cast<VMSingleProductItem>(collection->productItems()[0]);
    const auto second = std::dynamic_pointer_cast<VMSingleProductItem>(collection->productItems()[1]);
    // The time of reading is not known beforehand, so it is taken from one undated version, held
    // between before and after, and then used as the measure for the others.
    const QDateTime reading = first->versionItems()[0]->releaseDate();
    EXPECT_GE(reading, before);
    EXPECT_LE(reading, after);
    // Exact equality across both products holds because one moment serves the whole reading.
    // Asking the clock for each version could give times that differ by milliseconds.
    for (const auto& product : {first, second}) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(product->versionItems()[i]->releaseDate(), reading);
        EXPECT_EQ(product->versionItems()[3]->releaseDate(), QDate(2021, 3, 15).startOfDay(Qt::LocalTime));
    }
}

TEST(VMProductsCollection, ProductItemsWithProductIDs)
{
    auto secondA = single(u"A"_s, u"Alpha 2"_s);
    const auto collection =
        products({single(u"A"_s, u"Alpha"_s), single(u"B"_s, u"Beta"_s), bundle(u"C"_s, {}), secondA,
                  QVariantMap{{u"Product ID"_s, 5}, {u"Title"_s, u"Number"_s}},
                  QVariantMap{{u"Title"_s, u"No ID"_s}}, single(u""_s, u"Empty ID"_s)});
    // The result follows the order of the IDs and, within one ID, the order of the catalogue: B, A
    // gives Beta, Alpha, Alpha 2. A repeated ID repeats its products, bundles are included, and
    // case matters, so "a" finds nothing. The ID stored as the integer 5 does not match the text
    // "5", and an empty ID finds the product whose ID is an empty string but not the one without
    // an ID.
    const std::pair<QStringList, QStringList> cases[] = {
        {{u"B"_s, u"A"_s}, {u"Beta"_s, u"Alpha"_s, u"Alpha 2"_s}},
        {{u"B"_s, u"B"_s}, {u"Beta"_s, u"Beta"_s}},
        {{u"C"_s, u"Z"_s, u"a"_s}, {u"C bundle"_s}},
        {{u"5"_s}, {}},
        {{u""_s}, {u"Empty ID"_s}},
        {{}, {}},
    };
    for (const auto& [ids, expected] : cases)
        EXPECT_EQ(cattest::titlesOf(collection->productItemsWithProductIDs(ids)), expected)
            << ids.join(u',').toStdString();
}

TEST(VMBundleProductItem, MembersAreTheSingleProductsInListOrder)
{
    const QVariantList entries{single(u"A"_s, u"Alpha"_s), single(u"C"_s, u"Gamma"_s), bundle(u"B"_s, u"A"_s),
                               single(u""_s, u"Empty ID"_s), single(u"A,C"_s, u"Comma"_s)};
    const auto collection = products(entries);
    // The list is split at each single space, so "A  C" holds an empty ID in the middle that
    // matches the product "Empty ID", and "A,C" is one ID. B is skipped because it names a bundle.
    // A list that is missing or not a string gives no members.
    const std::pair<QVariant, QStringList> cases[] = {
        {u"A B C"_s, {u"Alpha"_s, u"Gamma"_s}},
        {u"C A"_s, {u"Gamma"_s, u"Alpha"_s}},
        {u"A A"_s, {u"Alpha"_s, u"Alpha"_s}},
        {u"A  C"_s, {u"Alpha"_s, u"Empty ID"_s, u"Gamma"_s}},
        {u"A,C"_s, {u"Comma"_s}},
        {u"X Y"_s, {}},
        {QVariant(), {}},
        {QVariant(7), {}},
    };
    for (const auto& [included, expected] : cases) {
        // The bundle is not an entry of the collection itself; its members come from whichever
        // collection is passed to memberItems.
        const auto item = VMBundleProductItem::initWithDict(bundle(u"S"_s, included));
        ASSERT_TRUE(item);
        EXPECT_EQ(cattest::titlesOf(item->memberItems(*collection)), expected)
            << VMNode::stringValue(included).toStdString();
    }
}

TEST(VMNewsCollection, NewsWinsOverAnnouncementsAtBothLevels)
{
    const QVariantList news{QVariantMap{{u"Title"_s, u"N1"_s}}, QVariantMap{{u"Title"_s, u"N2"_s}}};
    const QVariantList announcements{QVariantMap{{u"Title"_s, u"A1"_s}}};
    const QVariantMap both{{u"News"_s, news}, {u"Announcements"_s, announcements}};
    const QVariantMap onlyAnnouncements{{u"Announcements"_s, announcements}};

    // The two arrays are not merged: with both keys present, A1 does not appear.
    EXPECT_EQ(cattest::titlesOf(VMNewsCollection::initWithDict(both)->children()),
              (QStringList{u"N1"_s, u"N2"_s}));
    EXPECT_EQ(cattest::titlesOf(VMNewsCollection::initWithDict(onlyAnnouncements)->children()),
              QStringList{u"A1"_s});
    EXPECT_TRUE(VMNewsCollection::initWithDict(QVariantMap())->children().empty());

    // A "News" key that is present wins even when its value is unusable.
    const auto broken =
        VMNewsCollection::initWithDict(QVariantMap{{u"News"_s, u"x"_s}, {u"Announcements"_s, announcements}});
    EXPECT_TRUE(broken->newsItems().empty());
    EXPECT_EQ(cattest::logCount(u"in -[VMNewsCollection initWithDict:] line"_s), 1);

    // Each level chooses for itself. The top "News" section wins although it holds only
    // "Announcements", and initWithDict would then fall back to those inside it.
    const QVariantMap top{{u"News"_s, onlyAnnouncements}, {u"Announcements"_s, both}};
    EXPECT_EQ(VMNewsCollection::newsSectionOfCatalogue(top), QVariant(onlyAnnouncements));
    EXPECT_EQ(VMNewsCollection::newsSectionOfCatalogue({{u"Announcements"_s, both}}), QVariant(both));
    EXPECT_FALSE(VMNewsCollection::newsSectionOfCatalogue({}).isValid());
}

TEST(VMNewsCollection, BadElementsBecomeUntitledNewsButABadSectionIsEmpty)
{
    // Unlike a bad product, a bad news element does not empty the collection. It becomes an entry
    // with the default title and 14 days, and the message comes from the entry, not from the
    // collection.
    const auto collection = VMNewsCollection::initWithDict(
        QVariantMap{{u"News"_s, QVariantList{u"oops"_s, QVariantMap{{u"Title"_s, u"Real"_s}}}}});
    EXPECT_EQ(cattest::titlesOf(collection->children()), (QStringList{u"Untitled News"_s, u"Real"_s}));
    EXPECT_EQ(collection->newsItems()[0]->showDays(), 14);
    EXPECT_EQ(cattest::logCount(u"in -[VMNewsItem initWithDict:] line"_s), 1);

    // An empty array is still the wrong kind for a section, so it is logged, while the empty
    // dictionary above counts as a section without news.
    for (const QVariant& section : {QVariant(QVariantList{}), QVariant(u"News"_s)}) {
        VMLogger::sharedLogger()->clearText();
        EXPECT_TRUE(VMNewsCollection::initWithDict(section)->children().empty());
        EXPECT_EQ(cattest::logCount(u"in -[VMNewsCollection initWithDict:] line"_s), 1);
    }
    EXPECT_EQ(VMNewsCollection::initWithDict(QVariantMap())->title(), QVariant(u"Root"_s));
}

TEST(VMHelpItemsCollection, BuildsHelpEntriesInFileOrder)
{
    // The element 17 keeps its place as an entry without title or link, so "No link" stays at
    // index 2.
    const auto collection = VMHelpItemsCollection::initWithDict(QVariantMap{
        {u"Help Items"_s,
         QVariantList{QVariantMap{{u"Title"_s, u"Install"_s}, {u"Help URL"_s, u"http://127.0.0.1/h"_s}}, 17,
                      QVariantMap{{u"Title"_s, u"No link"_s}}}},
        {u"Properties"_s, u"ignored"_s}});
    const auto& items = collection->helpItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->title(), QVariant(u"Install"_s));
    EXPECT_EQ(items[0]->helpURL(), QVariant(u"http://127.0.0.1/h"_s));
    EXPECT_FALSE(items[1]->title().isValid());
    EXPECT_FALSE(items[1]->helpURL().isValid());
    EXPECT_FALSE(items[2]->helpURL().isValid());
    EXPECT_TRUE(items[0]->children().empty());
    EXPECT_EQ(cattest::logCount(u"in -[VMHelpItem initWithDict:] line"_s), 1);
    EXPECT_EQ(collection->title(), QVariant(u"Root"_s));

    // Both the section itself and its "Help Items" value can be of the wrong kind; either way the
    // collection is empty and logs once.
    for (const QVariant& section : {QVariant(QVariantList{}), QVariant(QVariantMap{{u"Help Items"_s, 3}})}) {
        VMLogger::sharedLogger()->clearText();
        EXPECT_TRUE(VMHelpItemsCollection::initWithDict(section)->children().empty());
        EXPECT_EQ(cattest::logCount(u"in -[VMHelpItemsCollection initWithDict:] line"_s), 1);
    }
}
