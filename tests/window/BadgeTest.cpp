/*
 * Checks the count badges that FWInstallManager draws, first as bare images and then as labels on
 * the tab segments. The image tests render a number through batchImageWithNumber, derive the
 * expected sizes from font metrics and find the text by its brightness, so they compare real
 * pixels rather than a stored picture. The later tests go through the shared manager, put products
 * or news into it and read the two labels back. That manager outlives a single test, so the last
 * test empties both collections and hides the window before it ends.
 */
#include "catalogue/VMNewsItem.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/common/TestEnvironment.h"
#include "widgets/AttributedString.h"
#include "widgets/SegmentedControl.h"
#include "window/FWInstallManager.h"
#include "window/FWNewsItem.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

const QColor orange(0xff, 0x95, 0x00);

// Converting to one fixed format with straight alpha lets the pixel checks compare against
// QColor::rgba() whatever format the renderer returns. The device pixel ratio survives the
// conversion, which the ratio test depends on.
QImage badge(qint64 number, const QColor& color = orange, qreal ratio = 1.0)
{
    return FWInstallManager::batchImageWithNumber(number, color, ratio)
        .convertToFormat(QImage::Format_ARGB32);
}

QFontMetricsF badgeMetrics()
{
    // The expected widths and heights are computed from this font, not written as numbers, so the
    // tests adapt to the fonts of the machine. Family and size must stay equal to what the
    // renderer uses.
    return QFontMetricsF(widgets::AttributedString::font(QStringLiteral("Helvetica"), 18));
}

// The white text over the colour: pixels clearly brighter than the colour's darkest channel.
bool isInk(QRgb pixel, const QColor& color)
{
    // For orange the darkest channel is blue at 0, so a pixel is ink once all three channels
    // exceed 60. The plain colour fails on its blue, while white and the lighter blends at a
    // glyph's edge pass.
    const int darkest = std::min({color.red(), color.green(), color.blue()});
    return qAlpha(pixel) == 255 && std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > darkest + 60;
}

QRect inkBounds(const QImage& image, const QColor& color = orange)
{
    // A default QRect is null and uniting it with a pixel gives that pixel, so the bounds grow
    // from the first ink found. An image without ink returns the null rectangle, which callers
    // rule out with isNull before using the edges.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image.pixel(x, y), color))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

void expectCornersTransparent(const QImage& image)
{
    const int r = image.width() - 1, b = image.height() - 1;
    // Two pixels along the diagonal of each corner. In a badge 22 high, for example, the centre of
    // pixel (1, 1) is 9.5 away from the cap's centre on both axes, about 13.4 in all and outside
    // the radius of 11, so not even antialiasing may touch it.
    for (const QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(r, 0), QPoint(r - 1, 1), QPoint(0, b),
                           QPoint(1, b - 1), QPoint(r, b), QPoint(r - 1, b - 1)})
        EXPECT_EQ(qAlpha(image.pixel(p)), 0) << p.x() << "," << p.y();
}

} // namespace

TEST(Badge, OneDigitIsACircleLongerNumbersArePills)
{
    const QFontMetricsF metrics = badgeMetrics();
    // The case the circle rule is about: one digit and its margins fit within the text's height.
    ASSERT_LE(metrics.horizontalAdvance(QStringLiteral("7")) + 12, metrics.height());

    const QImage seven = badge(7);
    EXPECT_EQ(seven.height(), qCeil(metrics.height()));
    // The digit and its margins need less width than the height, so the height decides the width
    // and the pill becomes a circle.
    EXPECT_EQ(seven.width(), seven.height());

    const QImage big = badge(1234);
    EXPECT_EQ(big.height(), seven.height());
    // The 12 is the sum of the two margins of six; from here on the text, not the height, sets the
    // width.
    EXPECT_EQ(big.width(), qCeil(metrics.horizontalAdvance(QStringLiteral("1234")) + 12));
    EXPECT_GT(big.width(), big.height());
}

TEST(Badge, ALongNumberHasSixPixelsOfColourOnEachSide)
{
    const QImage image = badge(1234);
    // In the middle row the rounded ends reach furthest out, so solid colour starts right after
    // the edge column. In a higher or lower row the curve would cut into the margin.
    const int middle = image.height() / 2;
    // Column 0 is the pill's antialiased edge; the next five are colour, then the text's box begins.
    for (int x = 1; x < 6; ++x) {
        EXPECT_EQ(image.pixel(x, middle), orange.rgba()) << "left " << x;
        EXPECT_EQ(image.pixel(image.width() - 1 - x, middle), orange.rgba()) << "right " << x;
    }
    const QRect ink = inkBounds(image);
    ASSERT_FALSE(ink.isNull());
    EXPECT_GE(ink.left(), 6);
    // The mirror of the left limit: in an image 50 wide the ink has to stay within columns 6 to
    // 43.
    EXPECT_LE(ink.right(), image.width() - 7);
    // Centred: the glyphs' own side bearings are all that separates the two margins.
    EXPECT_LE(std::abs(ink.left() - (image.width() - 1 - ink.right())), 4);
}

TEST(Badge, TheTextIsWhiteAndSitsJustAboveTheBottom)
{
    const QFontMetricsF metrics = badgeMetrics();
    for (const qint64 n : {7, 1234}) {
        SCOPED_TRACE(n);
        const QImage image = badge(n);
        bool sawWhite = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sawWhite = sawWhite || image.pixel(x, y) == qRgba(255, 255, 255, 255);
        // Exact white is asked for here, because isInk would also accept a light blend of text and
        // colour.
        EXPECT_TRUE(sawWhite);
        // Digits stand on the baseline of a line box that ends 1 pixel above the bottom edge.
        const QRect ink = inkBounds(image);
        const int baseline = image.height() - 1 - qRound(metrics.descent());
        // QRect::bottom() is the last row that has ink, so the edge beneath it is one further
        // down. The tolerance absorbs rounding and the slight overshoot of round digits.
        EXPECT_NEAR(ink.bottom() + 1, baseline, 1);
        EXPECT_NEAR(ink.top(), baseline - metrics.capHeight(), 2);
    }
}

TEST(Badge, ANegativeNumberShowsItsMinusSign)
{
    for (const qint64 n : {7, 1234}) {
        SCOPED_TRACE(n);
        const QImage positive = badge(n);
        const QImage negative = badge(-n);
        EXPECT_GT(negative.width(), positive.width());
        EXPECT_EQ(negative.height(), positive.height());
        // The leftmost ink is a short bar at mid-height: the minus sign, not a digit.
        const QRect ink = inkBounds(negative);
        ASSERT_FALSE(ink.isNull());
        int top = -1, bottom = -1;
        // Looks down the leftmost ink column alone: top keeps the first inked row and bottom the
        // last. A bar in rows 10 and 11 gives 10 and 11, a difference of 1, whereas the stem of a
        // digit would span most of the ink's height.
        for (int y = 0; y < negative.height(); ++y)
            if (isInk(negative.pixel(ink.left(), y), orange)) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        EXPECT_LE(bottom - top, 2);
        EXPECT_GT(top, ink.top() + 2);
        EXPECT_LT(bottom, ink.bottom() - 2);
    }
}

TEST(Badge, TheColourFillsThePillAndTheCornersAreClear)
{
    for (const QColor& color : {orange, QColor(0x34, 0xc7, 0x59)}) {
        for (const qint64 n : {7, 1234}) {
            SCOPED_TRACE(color.name().toStdString() + " " + std::to_string(n));
            const QImage image = badge(n, color);
            // For a circle of even height, say 22 by 22, the loop below would run from 11 to 10
            // and so checks no column; the two checks beside the text cover that shape.
            const int w = image.width(), h = image.height();
            // Above and below the text, from one cap's centre to the other's.
            for (int x = h / 2; x <= w - 1 - h / 2; ++x) {
                EXPECT_EQ(image.pixel(x, 2), color.rgba()) << x;
                EXPECT_EQ(image.pixel(x, h - 3), color.rgba()) << x;
            }
            // Both rounded ends, beside the text.
            EXPECT_EQ(image.pixel(3, h / 2), color.rgba());
            EXPECT_EQ(image.pixel(w - 4, h / 2), color.rgba());
            expectCornersTransparent(image);
        }
    }
}

TEST(Badge, TwiceThePixelsAtADevicePixelRatioOfTwo)
{
    for (const qint64 n : {7, 42, 1234}) {
        SCOPED_TRACE(n);
        const QImage one = badge(n);
        const QImage two = badge(n, orange, 2.0);
        EXPECT_EQ(one.devicePixelRatio(), 1.0);
        EXPECT_EQ(two.devicePixelRatio(), 2.0);
        EXPECT_EQ(two.size(), one.size() * 2);
        // The pixels double while the size in layout units stays that of the plain image, so a
        // label takes the same room on either kind of screen.
        EXPECT_EQ(two.deviceIndependentSize(), QSizeF(one.size()));
        expectCornersTransparent(two);
        // The text is drawn at the finer scale, not at its 1x size in the corner.
        const QRect inkOne = inkBounds(one), inkTwo = inkBounds(two);
        EXPECT_NEAR(inkTwo.height(), 2 * inkOne.height(), 3);
        EXPECT_NEAR(inkTwo.width(), 2 * inkOne.width(), 3);
        EXPECT_NEAR(inkTwo.center().x(), 2 * inkOne.center().x(), 3);
        // Row 4 at twice the scale is row 2 of the plain image, the strip of colour above the
        // digits.
        EXPECT_EQ(two.pixel(two.width() / 2, 4), orange.rgba());
    }
}

TEST(Badge, TheInstallsBadgeIsClearedWhenNoRowNeedsAttention)
{
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    QLabel* label = manager->installsCountImageView();
    ASSERT_NE(label, nullptr);
    // Image and description are filled in by hand so that there is something to clear; the shared
    // manager must have no row that needs attention at this point.
    label->setPixmap(QPixmap::fromImage(FWInstallManager::batchImageWithNumber(3, orange)));
    label->setAccessibleDescription(QStringLiteral("3"));
    ASSERT_FALSE(label->pixmap().isNull());

    manager->updateInstallTabTitle();
    EXPECT_TRUE(label->pixmap().isNull());
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_TRUE(label->accessibleDescription().isEmpty());
}

namespace {

std::shared_ptr<VMNewsItem> newsEntry(int n)
{
    auto entry = std::make_shared<VMNewsItem>();
    entry->setHeadlineText(QStringLiteral("News %1").arg(n));
    return entry;
}

// The segment's rectangle in the badge's parent.
QRect segmentRect(QWidget* segment, QWidget* host)
{
    // mapTo needs host to be an ancestor of the segment, which holds for the parent the badge sits
    // in.
    return QRect(segment->mapTo(host, QPoint(0, 0)), segment->size());
}

} // namespace

TEST(Badge, EachBadgeSitsAtTheTopRightCornerOfItsTabsSegmentAsLargeAsItsImage)
{
    fwtest::ItemsSandbox sandbox;
    fwtest::ItemsSandbox::installWrapper(QStringLiteral("Glow"), QStringLiteral("com.tandrel.glow"),
                                         QStringLiteral("1.0"));
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    manager->setAttachedToStatusItem(false);
    manager->setLastUpdateDate(QDateTime::currentDateTimeUtc()); // showing does not refresh
    manager->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager->window()));
    // One product with an update for the installs badge.
    manager->setProductsCollection(fwtest::makeCollection({fwtest::makeProduct(
        {.productID = QStringLiteral("glow"),
         .title = QStringLiteral("Glow"),
         .identifier = QStringLiteral("com.tandrel.glow"),
         .versions = {{.version = QStringLiteral("1.0")}, {.version = QStringLiteral("2.0")}}})}));
    // Version 1.0 is installed and the collection offers 2.0, so one row counts.
    ASSERT_EQ(manager->installsCountImageView()->accessibleDescription(), QStringLiteral("1"));

    widgets::SegmentedControl* tabs = manager->mainSegmentedControl();
    // One, two and three digits give badges of growing width, and the right edge has to stay in
    // the corner for each.
    for (const int news : {1, 12, 123}) {
        SCOPED_TRACE(news);
        QList<std::shared_ptr<FWNewsItem>> rows;
        for (int i = 0; i < news; ++i)
            rows.append(FWNewsItem::newsItemWithVMNewsItem(newsEntry(i)));
        manager->setNewsItems(rows);
        manager->updateNewsBadge();
        const struct
        {
            const char* name;
            QLabel* badge;
            QWidget* segment;
        } badges[] = {
            {"installs", manager->installsCountImageView(), tabs->segmentButton(0)},
            {"news", manager->newsCountImageView(), tabs->segmentButton(1)},
        };
        // The badges are placed once the tabs' layout has run.
        EXPECT_TRUE(fwtest::waitUntil([&] {
            for (const auto& b : badges)
                if (!b.badge->isVisible() || b.badge->geometry().topRight() !=
                                                 segmentRect(b.segment, b.badge->parentWidget()).topRight())
                    return false;
            return true;
        }));
        for (const auto& b : badges) {
            SCOPED_TRACE(b.name);
            ASSERT_TRUE(b.badge->isVisible());
            // The label is compared with the pixmap's size in layout units, since on a dense
            // screen the pixmap has more pixels than that.
            EXPECT_EQ(b.badge->size(), b.badge->pixmap().deviceIndependentSize().toSize());
            const QRect segment = segmentRect(b.segment, b.badge->parentWidget());
            const QRect badge = b.badge->geometry();
            EXPECT_EQ(badge.topRight(), segment.topRight());
            EXPECT_TRUE(segment.contains(badge)) << "inside the segment";
            std::cerr << "SEG " << segment.width() << "x" << segment.height() << " BADGE " << badge.width()
                      << "x" << badge.height() << "\n";
            EXPECT_TRUE(b.badge->testAttribute(Qt::WA_TransparentForMouseEvents))
                << "clicks reach the segment";
        }
    }
    // Without a count a badge goes.
    manager->setNewsItems({});
    manager->updateNewsBadge();
    EXPECT_FALSE(manager->newsCountImageView()->isVisible());
    // Unlike the news, the products need no separate call here: replacing the collection updates
    // their badge.
    manager->setProductsCollection(nullptr);
    EXPECT_FALSE(manager->installsCountImageView()->isVisible());
    manager->hide();
}
