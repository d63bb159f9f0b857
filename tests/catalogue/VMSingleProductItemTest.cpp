/*
 * Checks how catalogue dictionaries become VMVersionItem and VMSingleProductItem objects, and how
 * those answer for order, tags, identifiers and installer settings. Most tests feed a dictionary
 * to initWithDict and compare the getters, and many also count log lines, since a wrong entry is
 * meant to leave a definite trace there. Versions are ordered and looked up by one number, major *
 * 10000 + minor * 100 + maintenance, so different texts can stand for the same version. Extended
 * logging is a shared preference that a test switches on halfway, which makes the order of its
 * calls matter.
 */
#include "catalogue/VMSingleProductItem.h"
#include "base/FWPreferences.h"
#include "catalogue/VMUtils.h"
#include "catalogue/VMVersionItem.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The version text is inserted after the copy of the other keys, so it wins over a "Product
// Version" in them.
QVariantMap version(const QString& productVersion, const QVariantMap& more = {})
{
    QVariantMap dict = more;
    dict.insert(u"Product Version"_s, productVersion);
    return dict;
}

// The title is fixed to "Glow" because the lookup test expects that name in its error line. Title
// and versions replace the same keys in the extra entries.
std::shared_ptr<VMSingleProductItem> product(const QVariantList& versions, const QVariantMap& more = {})
{
    QVariantMap dict = more;
    dict.insert(u"Title"_s, u"Glow"_s);
    dict.insert(u"Versions"_s, versions);
    auto item = VMSingleProductItem::initWithDict(dict);
    EXPECT_TRUE(item);
    return item;
}

QStringList versionStrings(const VMVersionItemList& versions)
{
    QStringList out;
    for (const auto& v : versions)
        out << (v->productVersion().isValid() ? VMNode::stringValue(v->productVersion()) : u"<none>"_s);
    return out;
}

} // namespace

// An empty dictionary is a valid one, so it leaves no log line, but its missing keys clear the
// version text. An element that is no dictionary at all keeps the text "1.0" instead, as a later
// test shows.
TEST(VMVersionItem, MissingKeysReplaceTheConstructionValuesExceptTheDate)
{
    const QDateTime before = VMUtils::currentDate();
    const auto item = VMVersionItem::initWithDict(QVariantMap());
    EXPECT_FALSE(item->productVersion().isValid());
    EXPECT_FALSE(item->osXVersion().isValid());
    EXPECT_FALSE(item->hostVersions().isValid());
    EXPECT_TRUE(item->versionInstallerRequiresAuthentication());
    // With no date in the dictionary the item keeps the time of its construction, which must lie
    // between the two clock readings. Equal times are allowed, as all of this can happen within
    // one tick.
    EXPECT_GE(item->releaseDate(), before);
    EXPECT_LE(item->releaseDate(), VMUtils::currentDate());
    EXPECT_TRUE(fwtest::loggedLines().isEmpty());
}

TEST(VMVersionItem, ReleaseDateIsLoggedOnlyWithExtendedLogging)
{
    VMVersionItem::initWithDict(QVariantMap{{u"Release Date"_s, u"21.03.15"_s}});
    // The date is read here too, but nothing is logged while extended logging is off.
    EXPECT_EQ(cattest::logCount(u"Release date:"_s), 0);

    FWPreferences::sharedPreferences()->useExtendedLogging(true);
    const auto parsed = VMVersionItem::initWithDict(QVariantMap{{u"Release Date"_s, u"21.03.15"_s}});
    // The expected form is year, month and day in two digits with full stops, so this ISO date
    // gives an invalid date, logged as "(null)".
    const auto unparsed = VMVersionItem::initWithDict(QVariantMap{{u"Release Date"_s, u"2021-03-15"_s}});
    VMVersionItem::initWithDict(QVariantMap());
    EXPECT_FALSE(unparsed->releaseDate().isValid());
    // The day starts at local midnight but is logged in UTC. In a zone one hour ahead the line
    // reads "2021-03-14 23:00:00 +0000", so a fixed text would fail outside UTC.
    const QString expected =
        QDate(2021, 3, 15).startOfDay(Qt::LocalTime).toUTC().toString(u"yyyy-MM-dd HH:mm:ss +0000"_s);
    EXPECT_EQ(cattest::logCount(u"Release date: "_s + expected), 1);
    EXPECT_EQ(cattest::logCount(u"Release date: (null)"_s), 1);
    // One line for the date that was read and one for the unreadable date make 2, so the
    // dictionary without a date logged nothing.
    EXPECT_EQ(cattest::logCount(u"Release date:"_s), 2);
}

// Each value goes through both the version and the product, since they share the key and must
// agree. Text counts by its meaning, so "NO" is false although it is not empty.
TEST(VMVersionItem, AuthenticationFlagByTruthValueAndTrueWhenMissing)
{
    const std::pair<QVariant, bool> cases[] = {
        {QVariant(), true},         {QVariant(false), false},         {QVariant(0), false},
        {QVariant(u"NO"_s), false}, {QVariant(u"YES"_s), true},       {QVariant(1), true},
        {QVariant(u""_s), false},   {QVariant(QVariantMap()), false},
    };
    for (const auto& [value, expected] : cases) {
        // The download URL is needed because the settings stay empty without one, and there would
        // be no "requiresAuthentication" entry to compare.
        QVariantMap dict{{u"Download URL"_s, u"http://127.0.0.1/x.pkg"_s}};
        // An invalid value stands for a missing key, which must give true, unlike an empty string
        // or an empty dictionary, which give false.
        if (value.isValid())
            dict.insert(u"Installer Requires Authentication"_s, value);
        const auto v = VMVersionItem::initWithDict(dict);
        auto p = VMSingleProductItem::initWithDict(dict);
        EXPECT_EQ(v->versionInstallerRequiresAuthentication(), expected)
            << VMNode::stringValue(value).toStdString();
        EXPECT_EQ(p->productInstallerRequiresAuthentication(), expected);
        EXPECT_EQ(v->installerSettings().value(u"requiresAuthentication"_s), QVariant(expected));
        EXPECT_EQ(p->installerSettings().value(u"requiresAuthentication"_s), QVariant(expected));
    }
}

// Tags are split at commas and at white space, and a tag must match a whole part in the same case.
// The semicolon is no separator. In "a,,b" the middle part is empty, so an empty tag is found
// there, while a null tag matches nothing. Tags that are not text, such as the number 3, are not
// searched.
TEST(VMVersionItem, TagTest)
{
    const std::tuple<QVariant, QString, bool> cases[] = {
        {u"FxPlug3,FxPlug4"_s, u"FxPlug3"_s, true},
        {u"FxPlug3,FxPlug4"_s, u"FxPlug4"_s, true},
        {u"FxPlug4 FxPlug3"_s, u"FxPlug3"_s, true},
        {u"FxPlug4, FxPlug3"_s, u"FxPlug3"_s, true},
        {u"FxPlug4,\tFxPlug3\t"_s, u"FxPlug3"_s, true},
        {u"fxplug3"_s, u"FxPlug3"_s, false},
        {u"FxPlug3x"_s, u"FxPlug3"_s, false},
        {u"FxPlug3;FxPlug4"_s, u"FxPlug3"_s, false},
        {u"FxPlug3"_s, QString(), false},
        {u"a,,b"_s, u""_s, true},
        {QVariant(), u"FxPlug3"_s, false},
        {QVariant(3), u"3"_s, false},
    };
    for (const auto& [tags, tag, expected] : cases) {
        QVariantMap dict;
        if (tags.isValid())
            dict.insert(u"Version Tags"_s, tags);
        EXPECT_EQ(VMVersionItem::initWithDict(dict)->containsTag(tag), expected)
            << VMNode::stringValue(tags).toStdString() << " / " << tag.toStdString();
    }
}

TEST(VMSingleProductItem, VersionsAreSortedByTheKeyAndLinkedToTheProduct)
{
    // The keys are 0 for the version without a number, 10900 for 1.9, 11000 for 1.10 and 20000 for
    // 2.0. Sorted as text, 1.10 would come before 1.9. The latest version is the last in this
    // order.
    const auto item = product({version(u"2.0"_s), version(u"1.10"_s), QVariantMap(), version(u"1.9"_s)});
    EXPECT_EQ(versionStrings(item->versionItems()),
              (QStringList{u"<none>"_s, u"1.9"_s, u"1.10"_s, u"2.0"_s}));
    EXPECT_EQ(VMNode::stringValue(item->latestVersionItem()->productVersion()), u"2.0"_s);
    for (const auto& v : item->versionItems())
        EXPECT_EQ(v->productItem(), item);
    const VMNodeList children = item->children();
    // A wrong size has to end the test here, as the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(children.size(), 4u);
    for (size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(children[i], item->versionItems()[i]);
}

TEST(VMSingleProductItem, VersionsOfTheSameKeyKeepTheirFileOrder)
{
    // The texts 1.2.0, 01.2 and 1.2 all have the key 10200, so the sort has to be stable to keep
    // them as they were given.
    const auto item = product({version(u"1.2.0"_s), version(u"2"_s), version(u"01.2"_s), version(u"1.2"_s)});
    EXPECT_EQ(versionStrings(item->versionItems()), (QStringList{u"1.2.0"_s, u"01.2"_s, u"1.2"_s, u"2"_s}));
    // The lookup answers the first of them, as the list is ordered.
    EXPECT_EQ(item->versionItemForVersionString(u"1.2"_s), item->versionItems()[0]);
}

// The lookup compares keys, not texts. That is why "1.100" finds 2.0: 1 * 10000 + 100 * 100 is
// 20000, the same key. A failed lookup answers null and is logged only with extended logging.
TEST(VMSingleProductItem, VersionLookupAndItsErrorLine)
{
    const auto item = product({version(u"1.2.0"_s), version(u"2.0"_s)});
    EXPECT_EQ(item->versionItemForVersionString(u"1.2"_s), item->versionItems()[0]);
    EXPECT_EQ(item->versionItemForVersionString(u"01.2"_s), item->versionItems()[0]);
    EXPECT_EQ(item->versionItemForVersionString(u"1.100"_s), item->versionItems()[1]);
    EXPECT_FALSE(item->versionItemForVersionString(u"1.3"_s));
    EXPECT_EQ(cattest::logCount(u"No Version Item found"_s), 0);

    FWPreferences::sharedPreferences()->useExtendedLogging(true);
    EXPECT_FALSE(item->versionItemForVersionString(u"1.3"_s));
    // A null string finds nothing either, but it adds no line, so the count below stays at 1.
    EXPECT_FALSE(item->versionItemForVersionString(QString()));
    const QStringList lines = fwtest::loggedLines();
    int found = 0;
    for (const QString& line : lines)
        if (line.contains(u"No Version Item found"_s)) {
            ++found;
            EXPECT_TRUE(line.endsWith(u"No Version Item found for version string '1.3' in product 'Glow'"_s))
                << line.toStdString();
        }
    EXPECT_EQ(found, 1);
}

// A product without versions answers with empty lists and a null latest version. Its own
// identifier still counts, and without one the identifier list is empty.
TEST(VMSingleProductItem, ProductWithoutVersions)
{
    const auto item =
        VMSingleProductItem::initWithDict(QVariantMap{{u"Identifier"_s, u"com.tandrel.glow"_s}});
    EXPECT_TRUE(item->versionItems().empty());
    EXPECT_FALSE(item->latestVersionItem());
    EXPECT_TRUE(item->versionItemsWithTag(u"FxPlug3"_s).empty());
    EXPECT_EQ(item->allProductIdentifiers(), QStringList{u"com.tandrel.glow"_s});
    EXPECT_TRUE(VMSingleProductItem::initWithDict(QVariantMap())->allProductIdentifiers().isEmpty());
}

// Both answers follow the sorted versions, not the order given here: 1.0, 2.0, 3.0, 4.0. The
// identifiers begin with the product's own. The number 7 is left out because it is not text, and
// repeated identifiers stay in the list.
TEST(VMSingleProductItem, TagsAndIdentifiersFollowTheVersionOrder)
{
    const auto item = product(
        {
            version(u"3.0"_s, {{u"Version Tags"_s, u"FxPlug4"_s}, {u"Identifier"_s, u"com.tandrel.b"_s}}),
            version(u"1.0"_s,
                    {{u"Version Tags"_s, u"FxPlug3 FxPlug4"_s}, {u"Identifier"_s, u"com.tandrel.a"_s}}),
            version(u"2.0"_s, {{u"Version Tags"_s, u"FxPlug3"_s}, {u"Identifier"_s, 7}}),
            version(u"4.0"_s, {{u"Identifier"_s, u"com.tandrel.a"_s}}),
        },
        {{u"Identifier"_s, u"com.tandrel.a"_s}});
    EXPECT_EQ(versionStrings(item->versionItemsWithTag(u"FxPlug3"_s)), (QStringList{u"1.0"_s, u"2.0"_s}));
    EXPECT_EQ(versionStrings(item->versionItemsWithTag(u"FxPlug4"_s)), (QStringList{u"1.0"_s, u"3.0"_s}));
    EXPECT_TRUE(item->versionItemsWithTag(u"FxPlug5"_s).empty());
    EXPECT_EQ(item->allProductIdentifiers(),
              (QStringList{u"com.tandrel.a"_s, u"com.tandrel.a"_s, u"com.tandrel.b"_s, u"com.tandrel.a"_s}));
}

TEST(VMSingleProductItem, InstallerSettings)
{
    // An empty download URL is enough for the product to have settings but not for the version.
    // The version's settings are therefore empty, and the product's are used in their place, as
    // they are for a null version.
    const auto emptyURLs =
        product({version(u"1.0"_s, {{u"Download URL"_s, u""_s}})},
                {{u"Download URL"_s, u""_s}, {u"Installer Requires Authentication"_s, false}});
    const QVariantMap productSettings{{u"downloadURL"_s, u""_s}, {u"requiresAuthentication"_s, false}};
    EXPECT_EQ(emptyURLs->installerSettings(), productSettings); // no "arguments" key at all
    EXPECT_TRUE(emptyURLs->latestVersionItem()->installerSettings().isEmpty());
    EXPECT_EQ(emptyURLs->installerSettingsForVersionItem(emptyURLs->latestVersionItem()), productSettings);
    EXPECT_EQ(emptyURLs->installerSettingsForVersionItem(nullptr), productSettings);

    // Here the version has the URL and the product has arguments only. The version's settings are
    // taken whole: its empty arguments are kept and "-product" is not mixed in. The product's own
    // settings are empty without a URL, so a null version gets nothing.
    const auto withVersion = product({version(u"1.0"_s, {{u"Download URL"_s, u"http://127.0.0.1/v.pkg"_s},
                                                         {u"Installer Arguments"_s, u""_s}})},
                                     {{u"Installer Arguments"_s, u"-product"_s}});
    EXPECT_TRUE(withVersion->installerSettings().isEmpty());
    const QVariantMap versionSettings{{u"downloadURL"_s, u"http://127.0.0.1/v.pkg"_s},
                                      {u"arguments"_s, u""_s},
                                      {u"requiresAuthentication"_s, true}};
    EXPECT_EQ(withVersion->installerSettingsForVersionItem(withVersion->latestVersionItem()),
              versionSettings);
    EXPECT_TRUE(withVersion->installerSettingsForVersionItem(nullptr).isEmpty());

    // Without a URL of its own the version falls back to the product's settings, arguments
    // included.
    const auto noVersionURL = product({version(u"1.0"_s)}, {{u"Download URL"_s, u"http://127.0.0.1/p.pkg"_s},
                                                            {u"Installer Arguments"_s, u"-p"_s}});
    EXPECT_EQ(noVersionURL->installerSettingsForVersionItem(noVersionURL->latestVersionItem()),
              (QVariantMap{{u"downloadURL"_s, u"http://127.0.0.1/p.pkg"_s},
                           {u"arguments"_s, u"-p"_s},
                           {u"requiresAuthentication"_s, true}}));
}

// A text in place of the version list stops the reading at that point but still gives an item. The
// uninstall script is read before the versions and is kept, while "Discontinued" comes after them
// and stays false. The order is the reader's own, as the map sorts its keys.
TEST(VMSingleProductItem, VersionsThatCannotBeWalkedStopTheReading)
{
    const auto item = VMSingleProductItem::initWithDict(QVariantMap{
        {u"Title"_s, u"Glow"_s},
        {u"Uninstall Script"_s, u"http://127.0.0.1/u.bash"_s},
        {u"Versions"_s, u"1.0"_s},
        {u"Discontinued"_s, true},
    });
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->versionItems().empty());
    EXPECT_EQ(item->productUninstallScriptURL(), QVariant(u"http://127.0.0.1/u.bash"_s));
    EXPECT_FALSE(item->productDiscontinued());
    EXPECT_EQ(cattest::logCount(u"in -[VMSingleProductItem read::] line"_s), 1);

    // A version element that is not a dictionary becomes a version with the construction values.
    const auto odd = product({u"garbage"_s, version(u"0.5"_s)});
    // The text element keeps the construction version 1.0, whose key 10000 sorts after the 500 of
    // 0.5, although it came first in the list.
    EXPECT_EQ(versionStrings(odd->versionItems()), (QStringList{u"0.5"_s, u"1.0"_s}));
    EXPECT_EQ(cattest::logCount(u"in -[VMVersionItem initWithDict:] line"_s), 1);
}

// Properties of the wrong type lose the whole product, unlike a wrong version list, which only
// cuts the reading short.
TEST(VMSingleProductItem, PropertiesThatAreNotADictionaryFailTheEntry)
{
    QString failure;
    EXPECT_FALSE(VMSingleProductItem::initWithDict(QVariantMap{{u"Properties"_s, u"x"_s}}, &failure));
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_TRUE(fwtest::loggedLines().isEmpty()); // the caller that asked for the failure logs it

    // No failure text is asked for here, so initWithDict logs the problem itself.
    EXPECT_FALSE(VMSingleProductItem::initWithDict(QVariantList{}));
    EXPECT_EQ(cattest::logCount(u"in -[VMSingleProductItem initWithDict:] line"_s), 1);
}

// Setting a key again replaces its value, and setting an invalid value removes the key. A null key
// is refused by both calls with one log line each and leaves the store as it was.
TEST(VMSingleProductItem, PropertyStore)
{
    const auto item = VMSingleProductItem::initWithDict(QVariantMap());
    item->setProperty(u"1.2.0"_s, u"temporaryVersionStr"_s);
    EXPECT_EQ(item->propertyForKey(u"temporaryVersionStr"_s), QVariant(u"1.2.0"_s));
    item->setProperty(u"1.3.0"_s, u"temporaryVersionStr"_s);
    EXPECT_EQ(item->propertyForKey(u"temporaryVersionStr"_s), QVariant(u"1.3.0"_s));
    item->setProperty(u"kept"_s, QString());
    EXPECT_TRUE(item->properties().contains(u"temporaryVersionStr"_s));
    EXPECT_EQ(item->properties().size(), 1);
    EXPECT_FALSE(item->propertyForKey(QString()).isValid());
    EXPECT_EQ(cattest::logCount(u"'key = nil' in -[VMProductItem setProperty:forKey:] line"_s), 1);
    EXPECT_EQ(cattest::logCount(u"'key = nil' in -[VMProductItem propertyForKey:] line"_s), 1);
    item->setProperty(QVariant(), u"temporaryVersionStr"_s);
    EXPECT_FALSE(item->propertyForKey(u"temporaryVersionStr"_s).isValid());
    EXPECT_TRUE(item->properties().isEmpty());
}

// A version does not keep its product alive. The link ends when the product gets other versions
// and also when the product itself goes, even if someone still holds the version.
TEST(VMSingleProductItem, VersionsLetGoLoseTheirProduct)
{
    auto item = product({version(u"1.0"_s), version(u"2.0"_s)});
    // Holding this pointer keeps the old version alive after the replacement, so its cleared link
    // can be checked.
    const auto oldLatest = item->latestVersionItem();
    const auto replacement = VMVersionItem::initWithDict(version(u"3.0"_s));
    item->setVersionItems({replacement});
    EXPECT_FALSE(oldLatest->productItem());
    EXPECT_EQ(replacement->productItem(), item);
    item.reset();
    EXPECT_FALSE(replacement->productItem());
}
