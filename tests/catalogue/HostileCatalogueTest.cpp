#include "bench/CatalogueGenerator.h"
#include "catalogue/VMBundleProductItem.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMSingleProductItem.h"
#include "platform/PropertyList.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using platform::PropertyList;

namespace {

const QString kErrorLead = u"The data couldn't be read because it isn't in the correct format. "_s;
const QString kLeftOut = u"are left out"_s;

// A binary catalogue whose products array holds one small product dictionary count times.
QByteArray sharedSmallProduct(qint64 count)
{
    fwbench::BinaryPlistWriter w(1);
    const int product = w.addDict(std::vector<std::pair<QByteArray, int>>{{"Product ID", w.addString("P")}});
    const int products = w.addRepeatedArray(product, count);
    const int section = w.addDict(std::vector<std::pair<QByteArray, int>>{{"Products", products}});
    return w.finish(w.addDict(std::vector<std::pair<QByteArray, int>>{{"Products", section}}));
}

std::shared_ptr<VMProductsCollection> productsOf(const QVariant& catalogue)
{
    return VMProductsCollection::initWithDict(catalogue.toMap().value(u"Products"_s));
}

QVariantMap single(const QString& id, const QString& title)
{
    return {{u"Product ID"_s, id}, {u"Title"_s, title}};
}

QVariantMap bundle(const QString& id, const QString& title, const QString& included)
{
    return {{u"Bundle"_s, true},
            {u"Product ID"_s, id},
            {u"Title"_s, title},
            {u"Included Product IDs"_s, included}};
}

} // namespace

// One product dictionary referenced from every element of the products array: each reference costs a
// byte, each built product hundreds. The reading stops at the bound instead of building them.
TEST(HostileCatalogue, AProductSharedBeyondTheBoundFailsToRead)
{
    QString error;
    EXPECT_FALSE(PropertyList::parse(fwbench::sharedProductCatalogue(200000), &error).isValid());
    EXPECT_TRUE(error.startsWith(kErrorLead)) << error.toStdString();

    // The largest count within the bound: each reference is one array element and one more byte.
    qint64 low = 1, high = 4 * PropertyList::baseEntries;
    while (low + 1 < high) {
        const qint64 mid = (low + high) / 2;
        (mid <= PropertyList::maximumEntries(sharedSmallProduct(mid).size()) ? low : high) = mid;
    }
    ASSERT_GT(low, PropertyList::baseEntries);

    const QVariant within = PropertyList::parse(sharedSmallProduct(low), &error);
    ASSERT_TRUE(within.isValid()) << error.toStdString();
    const auto products = productsOf(within);
    ASSERT_EQ(qint64(products->productItems().size()), low);
    EXPECT_TRUE(std::dynamic_pointer_cast<VMSingleProductItem>(products->productItems().back()));
    EXPECT_EQ(products->productItems().back()->productIDString(), u"P"_s);

    error.clear();
    EXPECT_FALSE(PropertyList::parse(sharedSmallProduct(low + 1), &error).isValid());
    EXPECT_TRUE(error.startsWith(kErrorLead)) << error.toStdString();
    EXPECT_TRUE(error.contains(u"array elements"_s)) << error.toStdString();
}

// Many products of one ID and a bundle that repeats the ID: the members stop at the number of entries,
// and one log line says how many were left out.
TEST(HostileCatalogue, RepeatedMemberIDsStopAtTheNumberOfEntries)
{
    const QVariant catalogue = PropertyList::parse(fwbench::repeatedMemberCatalogue(200, 2000));
    ASSERT_TRUE(catalogue.isValid());
    const auto products = productsOf(catalogue);
    ASSERT_EQ(products->productItems().size(), 201u);
    const auto bundleItem = std::dynamic_pointer_cast<VMBundleProductItem>(products->productItems().back());
    ASSERT_TRUE(bundleItem);

    const auto members = bundleItem->memberItems(*products);
    EXPECT_EQ(members.size(), 201u);
    for (const auto& member : members)
        EXPECT_EQ(member->productIDString(), u"P"_s);
    EXPECT_EQ(cattest::logCount(kLeftOut), 1);
    EXPECT_EQ(
        cattest::logCount(u"names 400000 members, more than the 201 it may have (twice its 2000 IDs, at "
                          u"most the 201 entries of the catalogue): 399799 are left out"_s),
        1);
}

// Many products of one ID and many bundles that each name it once: every bundle stops at twice its one
// ID, so that all bundles together hold members in proportion to the catalogue, not to its square.
TEST(HostileCatalogue, BundlesSharingAWidelySharedIDStayLinear)
{
    constexpr int count = 300;
    QVariantList elements;
    for (int i = 0; i < count; ++i)
        elements.append(single(u"A"_s, u"A%1"_s.arg(i)));
    for (int i = 0; i < count; ++i)
        elements.append(bundle(u"B%1"_s.arg(i), u"B%1"_s.arg(i), u"A"_s));
    const auto products = productsOf(QVariantMap{{u"Products"_s, QVariantMap{{u"Products"_s, elements}}}});
    ASSERT_EQ(products->productItems().size(), size_t(2 * count));

    size_t total = 0;
    for (const auto& entry : products->productItems())
        if (const auto item = std::dynamic_pointer_cast<VMBundleProductItem>(entry)) {
            const auto members = item->memberItems(*products);
            EXPECT_EQ(cattest::titlesOf(members), (QStringList{u"A0"_s, u"A1"_s}));
            total += members.size();
        }
    EXPECT_EQ(total, size_t(2 * count));
    EXPECT_EQ(cattest::logCount(kLeftOut), count);
}

// The order holds under the bound: the IDs in list order, each ID's single products in catalogue order,
// bundles skipped; what is over the number of entries is cut from the end.
TEST(HostileCatalogue, MembersKeepTheirOrderUpToTheBound)
{
    const auto products = productsOf(QVariantMap{
        {u"Products"_s,
         QVariantMap{{u"Products"_s,
                      QVariantList{single(u"A"_s, u"A1"_s), single(u"B"_s, u"B1"_s),
                                   bundle(u"X"_s, u"X"_s, u"A"_s), single(u"A"_s, u"A2"_s),
                                   single(u"B"_s, u"B2"_s), bundle(u"A"_s, u"A bundle"_s, u"B"_s)}}}}});
    ASSERT_EQ(products->productItems().size(), 6u);
    const struct
    {
        QString ids;
        QStringList members;
        bool leftOut;
    } cases[] = {
        {u"B A"_s, {u"B1"_s, u"B2"_s, u"A1"_s, u"A2"_s}, false},
        {u"B B"_s, {u"B1"_s, u"B2"_s, u"B1"_s, u"B2"_s}, false},
        {u"Q B Z"_s, {u"B1"_s, u"B2"_s}, false},
        {u"X A"_s, {u"A1"_s, u"A2"_s}, false},
        {u"B B B B"_s, {u"B1"_s, u"B2"_s, u"B1"_s, u"B2"_s, u"B1"_s, u"B2"_s}, true},
        {u"A X B A B"_s, {u"A1"_s, u"A2"_s, u"B1"_s, u"B2"_s, u"A1"_s, u"A2"_s}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids.toStdString());
        const int logged = cattest::logCount(kLeftOut);
        const auto item = VMBundleProductItem::initWithDict(bundle(u"S"_s, u"S"_s, c.ids));
        ASSERT_TRUE(item);
        EXPECT_EQ(cattest::titlesOf(item->memberItems(*products)), c.members);
        EXPECT_EQ(cattest::logCount(kLeftOut) - logged, c.leftOut ? 1 : 0);
    }

    // The look-up by IDs hands out both kinds, unbounded, in the same order.
    EXPECT_EQ(cattest::titlesOf(products->productItemsWithProductIDs({u"X"_s, u"A"_s, u"A"_s})),
              QStringList({u"X"_s, u"A1"_s, u"A2"_s, u"A bundle"_s, u"A1"_s, u"A2"_s, u"A bundle"_s}));
}
