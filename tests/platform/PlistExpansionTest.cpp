#include "bench/CatalogueGenerator.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <functional>

using fwbench::BinaryPlistWriter;
using platform::PropertyList;

namespace {

const QString kErrorLead =
    QStringLiteral("The data couldn't be read because it isn't in the correct format. ");

// What the bounds count in a tree, every use of a shared value counted as a copy: the reference for the
// readers' own counting.
struct Weight
{
    qint64 expansion = 0;
    qint64 entries = 0;
};

Weight weigh(const QVariant& value)
{
    Weight w{1, 0};
    switch (value.typeId()) {
    case QMetaType::QString:
        w.expansion += value.toString().size();
        break;
    case QMetaType::QByteArray:
        w.expansion += value.toByteArray().size();
        break;
    case QMetaType::QVariantList:
        for (const QVariant& element : value.toList()) {
            const Weight e = weigh(element);
            w.expansion += e.expansion;
            w.entries += 1 + e.entries;
        }
        break;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const Weight v = weigh(it.value());
            w.expansion += 1 + it.key().size() + v.expansion;
            w.entries += v.entries;
        }
        break;
    }
    default:
        break;
    }
    return w;
}

QByteArray xmlArray(const QByteArray& element, qint64 count)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    body.reserve(body.size() + count * element.size() + 32);
    for (qint64 i = 0; i < count; ++i)
        body += element;
    return body + "</array>\n</plist>\n";
}

// A binary array that holds one object count times; object adds that object to the writer.
QByteArray sharedArray(const std::function<int(BinaryPlistWriter&)>& object, qint64 count)
{
    BinaryPlistWriter w(1);
    const int ref = object(w);
    return w.finish(w.addRepeatedArray(ref, count));
}

struct Shape
{
    const char* name;
    std::function<QByteArray(qint64 count)> make; // a list of count elements
    // The bound that the shape runs into, and what it counts for count elements.
    std::function<qint64(qint64 size)> bound;
    std::function<qint64(qint64 count)> weight;
    const char* detail;
};

// The largest count whose list stays within the bound. Each element adds more to the weight than to the
// bound, so the counts within the bound end at one edge.
qint64 largestWithin(const Shape& shape, qint64 high)
{
    qint64 low = 0;
    while (low + 1 < high) {
        const qint64 mid = (low + high) / 2;
        if (shape.weight(mid) <= shape.bound(shape.make(mid).size()))
            low = mid;
        else
            high = mid;
    }
    return low;
}

} // namespace

// Each shape is read just at its bound and fails one element beyond it, with the usual description.
TEST(PlistExpansion, ListsReadUpToTheirBoundsAndFailBeyond)
{
    const auto entries = [](qint64 size) { return PropertyList::maximumEntries(size); };
    const auto expansion = [](qint64 size) { return PropertyList::maximumExpansion(size); };
    // The elements; with the long string, the array, and each element with its text.
    const auto elements = [](qint64 n) { return n; };
    const QByteArray text(100, 'x');
    const auto elementsWithText = [text](qint64 n) { return 1 + n * (1 + text.size()); };
    const std::vector<Shape> shapes = {
        {"binary: one Boolean shared by every element",
         [](qint64 n) { return sharedArray([](BinaryPlistWriter& w) { return w.addBool(true); }, n); },
         entries, elements, "array elements"},
        {"binary: one empty dictionary shared by every element",
         [](qint64 n) {
             return sharedArray(
                 [](BinaryPlistWriter& w) { return w.addDict(std::vector<std::pair<int, int>>{}); }, n);
         },
         entries, elements, "array elements"},
        {"binary: one long string shared by every element",
         [text](qint64 n) {
             return sharedArray([text](BinaryPlistWriter& w) { return w.addString(text); }, n);
         },
         expansion, elementsWithText, "expands to more than"},
        {"XML: Booleans", [](qint64 n) { return xmlArray("<true/>", n); }, entries, elements,
         "array elements"},
        {"XML: empty dictionaries", [](qint64 n) { return xmlArray("<dict/>", n); }, entries, elements,
         "array elements"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const qint64 edge = largestWithin(shape, 4 * PropertyList::baseEntries);
        ASSERT_GT(edge, 100);

        const QByteArray within = shape.make(edge);
        const QVariant tree = PropertyList::parse(within);
        ASSERT_TRUE(tree.isValid());
        EXPECT_EQ(tree.toList().size(), edge);

        const QByteArray beyond = shape.make(edge + 1);
        QString error;
        EXPECT_FALSE(PropertyList::parse(beyond, &error).isValid());
        EXPECT_TRUE(error.startsWith(kErrorLead)) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(shape.detail))) << error.toStdString();
    }
}

// Sharing costs the same as copies: a tree of arrays that each hold the next one twice doubles at every
// level, and the bound stops it however few bytes it takes.
TEST(PlistExpansion, NestedSharingCountsEveryUse)
{
    BinaryPlistWriter w(1);
    int inner = w.addDict(std::vector<std::pair<QByteArray, int>>{{"Product ID", w.addString("P")}});
    for (int level = 0; level < 40; ++level)
        inner = w.addArray({inner, inner});
    const QByteArray data = w.finish(inner);
    EXPECT_LT(data.size(), 300);
    QString error;
    EXPECT_FALSE(PropertyList::parse(data, &error).isValid());
    EXPECT_TRUE(error.startsWith(kErrorLead)) << error.toStdString();
}

// A catalogue as the vendor publishes it, in both forms (the binary one stores each distinct string
// once), stays at less than half of what the bounds allow per input byte.
TEST(PlistExpansion, PublishedCataloguesStayFarBelowTheBounds)
{
    const QVariantMap catalogue = fwbench::catalogue({200, 20, 10, 50, 10});
    for (const auto format : {PropertyList::Format::Binary, PropertyList::Format::Xml}) {
        const QByteArray data = PropertyList::serialize(catalogue, format);
        const QVariant tree = PropertyList::parse(data);
        ASSERT_TRUE(tree.isValid());
        const Weight w = weigh(tree);
        EXPECT_LT(2 * w.entries * PropertyList::bytesPerEntry, data.size());
        EXPECT_LT(2 * w.expansion, PropertyList::expansionPerByte * data.size());
    }
}
