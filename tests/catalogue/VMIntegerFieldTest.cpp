/*
 * Checks how integer fields of news and version entries read each kind of value, going from XML
 * text through the property list parser to the built entry, so that the values have the types the
 * parser really gives.
 */
#include "catalogue/VMNewsCollection.h"
#include "catalogue/VMNewsItem.h"
#include "catalogue/VMUtils.h"
#include "catalogue/VMVersionItem.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A failed parse is reported with its error but does not stop the test; the caller goes on with an
// empty map.
QVariantMap parsed(const QByteArray& body)
{
    QString error;
    const QVariant root = platform::PropertyList::parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n",
        &error);
    EXPECT_EQ(root.typeId(), QMetaType::QVariantMap) << error.toStdString();
    return root.toMap();
}

} // namespace

// An integer field reads integers, reals (truncated) and strings (leading digits); a Boolean, like any
// other kind, reads as 0.
TEST(VMIntegerField, ABooleanShowDaysNeverShowsTheNews)
{
    // A true value gives 0 days, neither 1 nor the default of 14, so the entry is hidden.
    const std::vector<std::tuple<QByteArray, qint64, bool>> cases = {
        {"<true/>", 0, false},
        {"<false/>", 0, false},
        {"<integer>3</integer>", 3, true},
        {"<real>2.9</real>", 2, true},
        {"<string>5 days</string>", 5, true},
        {"<date>2030-01-01T00:00:00Z</date>", 0, false},
        {"<data>Aw==</data>", 0, false},
    };
    QByteArray entries;
    // The hex form has no characters that XML would need escaped, so it can serve as a title that
    // ties each entry to its row.
    for (const auto& [value, days, shown] : cases)
        entries += "<dict><key>Title</key><string>" + value.toHex() + "</string><key>Show Days</key>" +
                   value + "</dict>\n";
    // Without a release date each entry is dated at the reading, so only its "Show Days" decides.
    const auto news = VMNewsCollection::initWithDict(
        parsed("<dict><key>News</key><array>\n" + entries + "</array></dict>"));
    ASSERT_EQ(news->newsItems().size(), std::size(cases));
    // Taken after the reading, so a period of 0 days is already over.
    const QDateTime now = VMUtils::currentDate();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& [value, days, shown] = cases[i];
        SCOPED_TRACE(value.constData());
        EXPECT_EQ(news->newsItems()[i]->title(), QVariant(QString::fromLatin1(value.toHex())));
        EXPECT_EQ(news->newsItems()[i]->showDays(), days);
        EXPECT_EQ(news->newsItems()[i]->isShownAt(now), shown);
    }
}

TEST(VMIntegerField, ABooleanFeatureCountIsZero)
{
    const auto version =
        VMVersionItem::initWithDict(parsed("<dict><key>Product Version</key><string>2.0</string>"
                                           "<key>New Features</key><true/>"
                                           "<key>Bug Fixes</key><integer>4</integer></dict>"));
    EXPECT_EQ(version->newFeatures(), 0u);
    EXPECT_EQ(version->bugFixes(), 4u);
}
