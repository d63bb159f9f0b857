/*
 * Builds the catalogue model from one fixture, stored both as an XML and as a binary property
 * list, and holds both to the same expected values. load() parses the file named by the test
 * parameter into a map, and the test hands the sections of that map to the collections for
 * products, news and help. Bundles find their members in the products collection, so that one is
 * kept for the whole test.
 */
#include "catalogue/VMBundleProductItem.h"
#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMHelpItem.h"
#include "catalogue/VMHelpItemsCollection.h"
#include "catalogue/VMNewsCollection.h"
#include "catalogue/VMNewsItem.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMUtils.h"
#include "platform/PropertyList.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The same catalogue in both forms must build the same model.
class CatalogueFixture : public ::testing::TestWithParam<const char*>
{
protected:
    QVariantMap load()
    {
        const QString path = QStringLiteral(FW_FIXTURES_DIR "/catalogue/") + QString::fromLatin1(GetParam());
        const QByteArray bytes = fwtest::readFile(path);
        // A fatal ASSERT needs a function that returns void, so these checks only record the
        // failure. The map returned is then empty and the test stops at its first ASSERT.
        EXPECT_FALSE(bytes.isEmpty()) << path.toStdString();
        QString error;
        const QVariant root = platform::PropertyList::parse(bytes, &error);
        EXPECT_TRUE(root.isValid()) << error.toStdString();
        return root.toMap();
    }
};

QStringList versions(const VMVersionItemList& items)
{
    QStringList out;
    for (const auto& v : items)
        out << v->productVersionString();
    return out;
}

} // namespace

TEST_P(CatalogueFixture, BuildsTheModel)
{
    const QVariantMap root = load();
    EXPECT_EQ(VMCatalogueValue::integerValue(root.value(u"Version Number"_s)), 42);

    const auto products = VMProductsCollection::initWithDict(root.value(u"Products"_s));
    // This is fatal because the indexes below would run past the end of a shorter list.
    ASSERT_EQ(products->productItems().size(), 4u);
    const auto glow = std::dynamic_pointer_cast<VMSingleProductItem>(products->productItems()[0]);
    const auto shade = std::dynamic_pointer_cast<VMSingleProductItem>(products->productItems()[1]);
    const auto studio = std::dynamic_pointer_cast<VMBundleProductItem>(products->productItems()[2]);
    const auto pack = std::dynamic_pointer_cast<VMBundleProductItem>(products->productItems()[3]);
    ASSERT_TRUE(glow && shade && studio && pack);

    EXPECT_EQ(glow->titleString(), u"Glow Pro"_s);
    // The order is by number: compared as text, 1.10 would come before 1.9.
    EXPECT_EQ(versions(glow->versionItems()), (QStringList{u"1.9"_s, u"1.10"_s, u"2.0"_s}));
    EXPECT_EQ(glow->latestVersionItem()->releaseDate(), QDate(2021, 3, 15).startOfDay(Qt::LocalTime));
    EXPECT_EQ(glow->latestVersionItem()->hostVersions().toMap().value(u"FCP X"_s), QVariant(u"10.6"_s));
    EXPECT_EQ(versions(glow->versionItemsWithTag(u"FxPlug3"_s)), QStringList{u"1.10"_s});
    EXPECT_EQ(glow->versionItems()[0]->bugFixes(), 12u);
    EXPECT_EQ(glow->versionItems()[0]->newFeatures(), 3u);
    EXPECT_EQ(glow->versionItems()[1]->title(), QVariant(u"1.10 (last universal build)"_s));
    EXPECT_EQ(glow->allProductIdentifiers(), (QStringList{u"com.tandrel.glow"_s, u"com.tandrel.glow4"_s}));
    EXPECT_EQ(glow->propertyForKey(u"color"_s), QVariant(u"blue"_s));
    EXPECT_FALSE(glow->productInstallerRequiresAuthentication());
    // The whole map is compared, so a key too many fails as well. Without a download the URL is
    // there but empty, and "arguments" is left out.
    EXPECT_EQ(glow->installerSettingsForVersionItem(glow->versionItems()[1]),
              (QVariantMap{{u"downloadURL"_s, u""_s}, {u"requiresAuthentication"_s, false}}));
    EXPECT_EQ(glow->installerSettingsForVersionItem(glow->latestVersionItem()),
              (QVariantMap{{u"downloadURL"_s, u"http://127.0.0.1/glow-2.0.pkg"_s},
                           {u"arguments"_s, u"-target CurrentUserHomeDirectory"_s},
                           {u"requiresAuthentication"_s, false}}));
    EXPECT_TRUE(shade->productDiscontinued());
    EXPECT_TRUE(shade->versionItems().empty());

    // The collection holds glow at 0 and shade at 1, yet the members come as shade, glow. Pointers
    // are compared, so the members must be the collection's own objects and not equal copies.
    const auto members = studio->memberItems(*products);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0], shade);
    EXPECT_EQ(members[1], glow);
    EXPECT_TRUE(pack->memberItems(*products).empty());

    const auto news = VMNewsCollection::initWithDict(VMNewsCollection::newsSectionOfCatalogue(root));
    ASSERT_EQ(news->newsItems().size(), 2u);
    const auto& sale = news->newsItems()[0];
    EXPECT_EQ(sale->titleString(), u"Spring sale"_s);
    EXPECT_EQ(sale->newsImageURL(), QVariant(u""_s));
    EXPECT_EQ(VMCatalogueValue::integerValue(sale->propertyForKey(u"imageHeight"_s)), 250);
    const QDateTime released = QDate(2021, 3, 15).startOfDay(Qt::LocalTime);
    EXPECT_EQ(sale->releaseDate(), released);
    // The end of the period is exclusive: 30 * 86400 = 2592000 seconds after the release the item
    // is gone, one second earlier it still shows. addSecs counts elapsed time, so a clock change
    // in between does not move this limit.
    EXPECT_TRUE(sale->isShownAt(released.addSecs(30 * 86400 - 1)));
    EXPECT_FALSE(sale->isShownAt(released.addSecs(30 * 86400)));
    const auto& always = news->newsItems()[1];
    EXPECT_EQ(always->showDays(), 3);
    EXPECT_EQ(always->newsImageURL(), QVariant(u"http://127.0.0.1/always.png"_s));
    // This asks with the current time, so it has to hold on whatever day the test runs.
    EXPECT_TRUE(always->isShownAt(VMUtils::currentDate()));

    const auto help = VMHelpItemsCollection::initWithDict(root.value(u"Help Items"_s));
    ASSERT_EQ(help->helpItems().size(), 2u);
    EXPECT_EQ(help->helpItems()[0]->helpURL(), QVariant(u"http://127.0.0.1/help/install"_s));
    EXPECT_FALSE(help->helpItems()[1]->helpURL().isValid());
    // This covers what was logged up to here, so it belongs after all the reading.
    EXPECT_TRUE(fwtest::loggedLines().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothForms, CatalogueFixture,
                         ::testing::Values("catalogue.xml.plist", "catalogue.binary.plist"));
