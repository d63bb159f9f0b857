// The picture decoder on its own: which SVG documents may be drawn, the sizes pictures come out at, and the
// budget's count over a picture's life.
#include "widgets/PictureDecoder.h"
#include "tests/common/ItemsTestSupport.h"
#include "widgets/PictureBudget.h"
#include "widgets/SvgScreening.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

using widgets::PictureBudget;
using widgets::PictureDecoder;
using widgets::SvgScreening;

namespace {

// Wraps a body in a root element that binds the default SVG namespace and the xlink prefix. The
// attributes are spliced in as they stand and may be empty. Cases about other prefixes or broken
// XML write their own root instead.
QByteArray svg(const QByteArray& attributes, const QByteArray& body)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
           attributes + ">" + body + "</svg>";
}

// Carries the picture as a base64 data link. The element asks for 8 x 8 whatever the picture
// holds, so a refusal that names 5000 x 10 has to come from the PNG's own size, not from these
// attributes.
QByteArray embeddedImage(const QByteArray& picture)
{
    return "<image width='8' height='8' xlink:href='data:image/png;base64," + picture.toBase64() + "'/>";
}

// A picture of one bit a pixel as PNG: a large size in few bytes, and quick to make.
QByteArray monoPng(int width, int height)
{
    QImage picture(width, height, QImage::Format_Mono);
    // QImage leaves new pixels uninitialised; one uniform value makes the output repeatable and
    // lets PNG pack it small.
    picture.fill(0);
    QByteArray png;
    // The buffer writes straight into png, so png is declared first and outlives it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

} // namespace

TEST(PictureDecoder, SvgScreeningLetsThroughOnlyWhatOpensNothing)
{
    struct Case
    {
        const char* name;
        QByteArray document;
        QString refusal; // empty: may be drawn
    };
    const QByteArray square = "<rect width='8' height='8' fill='red'/>";
    // The sum for the embedded pictures: at four bytes a pixel, 4096 x 4096 is 67,108,864 bytes,
    // exactly 64 MiB, so the first picture fits by itself and the 1 x 1 after it goes past. The
    // one-bit source would be a mere 2 MiB, which shows that the decoded size is what counts.
    const Case cases[] = {
        {"shapes", svg("width='8' height='8'", square), QString()},
        {"a reference into the document",
         svg("width='8' height='8'",
             "<defs><rect id='r' width='8' height='8'/></defs><use xlink:href='#r'/>"),
         QString()},
        {"an embedded PNG", svg("width='8' height='8'", embeddedImage(fwtest::redPicturePng(8, 8))),
         QString()},
        {"an image by a name in the document", svg("", "<image xlink:href='#fifo'/>"),
         QStringLiteral("it links to '#fifo'")},
        {"a web address", svg("", "<a xlink:href='https://example.org/'>" + square + "</a>"),
         QStringLiteral("it links to 'https://example.org/'")},
        {"another prefix for XLink",
         "<svg xmlns='http://www.w3.org/2000/svg' xmlns:l='http://www.w3.org/1999/xlink'><image "
         "l:href='/f'/></svg>",
         QStringLiteral("it links to '/f'")},
        {"the xlink prefix bound elsewhere",
         "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='urn:other'><image xlink:href='/f'/></svg>",
         QStringLiteral("it links to '/f'")},
        {"a link that only looks embedded", svg("", "<image xlink:href='data/fifo'/>"),
         QStringLiteral("it links to 'data/fifo'")},
        {"an embedded picture not in base64", svg("", "<image xlink:href='data:image/svg+xml,%3Csvg/%3E'/>"),
         QStringLiteral("it embeds a picture that is not in base64")},
        {"an embedded picture too large", svg("", embeddedImage(monoPng(5000, 10))),
         QStringLiteral("it embeds a picture of 5000 x 10 pixels, larger than 4096 x 4096")},
        {"embedded pictures too large together",
         svg("", embeddedImage(monoPng(4096, 4096)) + embeddedImage(monoPng(1, 1))),
         QStringLiteral("its embedded pictures together pass 64 MiB")},
        {"an entity without a declaration", svg("", "<text>&lol;</text>"),
         QStringLiteral("it is not well-formed XML")},
        {"no end", "<svg xmlns='http://www.w3.org/2000/svg'><rect",
         QStringLiteral("it is not well-formed XML")},
        {"an undeclared prefix", "<svg xmlns='http://www.w3.org/2000/svg'><image q:href='/f'/></svg>",
         QStringLiteral("it is not well-formed XML")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString refusal = SvgScreening::refusalOf(c.document);
        // Every string starts with an empty one, so a document that may be drawn needs this check
        // of its own; the prefix check below would pass with whatever refusal came back.
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        } else {
            EXPECT_TRUE(refusal.startsWith(c.refusal)) << refusal.toStdString();
        }
    }
}

TEST(PictureDecoder, RasterKeepsItsSizeAndSvgIsDrawnAtTheShownSizeKeepingItsProportions)
{
    // The count is shared by the whole process, so the test compares against what was in use at
    // its start instead of against zero.
    const qint64 before = PictureBudget::bytesInUse();
    struct Case
    {
        const char* name;
        QByteArray data;
        QSize shown;
        qreal ratio;
        QSize size; // invalid: no picture
        QString refusal;
    };
    const QByteArray wide =
        svg("width='5600' height='2800'", "<rect width='5600' height='2800' fill='red'/>");
    // The shown size is already in device pixels: 96 x 96 at ratio 2.0 comes out as 96 x 96, not
    // 192 x 192. Where an SVG is shown too large, just the side past the limit is cut, 9000 x 100
    // becoming 4096 x 100, while a PNG past the limit is refused. Bytes that are no picture give
    // neither picture nor refusal.
    const Case cases[] = {
        {"PNG", fwtest::redPicturePng(30, 20), QSize(48, 48), 1.0, QSize(30, 20), QString()},
        {"PNG as wide as allowed", fwtest::redPicturePng(4096, 1), QSize(48, 48), 1.0, QSize(4096, 1),
         QString()},
        {"PNG one pixel too wide", fwtest::redPicturePng(4097, 1), QSize(48, 48), 1.0, QSize(),
         QStringLiteral("it is 4097 x 1 pixels, larger than 4096 x 4096")},
        {"PNG far too high", monoPng(10, 9000), QSize(48, 48), 1.0, QSize(),
         QStringLiteral("it is 10 x 9000 pixels")},
        {"SVG at a doubled ratio", wide, QSize(96, 96), 2.0, QSize(96, 96), QString()},
        {"SVG shown larger than allowed", wide, QSize(9000, 100), 1.0, QSize(4096, 100), QString()},
        {"SVG without a view", wide, QSize(), 1.0, QSize(), QStringLiteral("there is no view to draw it in")},
        {"no picture", QByteArray("not a picture"), QSize(48, 48), 1.0, QSize(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureDecoder::Result result = PictureDecoder::decode(c.data, c.shown, c.ratio);
        // A null QImage reports 0 x 0 but a default QSize is -1 x -1, so a missing picture is
        // mapped to QSize() before it is compared.
        EXPECT_EQ(result.picture.isNull() ? QSize() : result.picture.size(), c.size);
        EXPECT_TRUE(result.refusal.startsWith(c.refusal)) << result.refusal.toStdString();
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(result.refusal.isEmpty()) << result.refusal.toStdString();
        }
        if (!result.picture.isNull()) {
            EXPECT_EQ(result.picture.devicePixelRatio(), c.ratio);
        }
    }

    // Twice as wide as high, in a square: centred, the bands above and below left empty.
    const QImage drawn = PictureDecoder::decode(wide, QSize(48, 48)).picture;
    // Stops here on a wrong size, since the pixels read below must lie inside the image.
    ASSERT_EQ(drawn.size(), QSize(48, 48));
    EXPECT_EQ(drawn.pixelColor(24, 24), QColor(Qt::red));
    // The 2:1 drawing fills the 48 pixels of width and is 24 high, so it starts at (48 - 24) / 2 =
    // 12 and covers rows 12 to 35. Row 13 is just inside; rows 5 and 42 lie in the empty bands.
    EXPECT_EQ(drawn.pixelColor(0, 13), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(24, 5).alpha(), 0);
    EXPECT_EQ(drawn.pixelColor(24, 42).alpha(), 0);
    // The results of the loop went with their iterations, so drawn alone is still counted.
    EXPECT_EQ(PictureBudget::bytesInUse(), before + drawn.sizeInBytes());
}

TEST(PictureDecoder, BudgetCountsAPictureUntilItsLastCopyIncludingAPixmapGoes)
{
    const qint64 before = PictureBudget::bytesInUse();
    QPixmap pixmap;
    {
        // A raster picture needs no shown size, so an invalid one will do. Its 100 x 50 pixels at
        // four bytes each count as 20,000 bytes.
        const QImage picture = PictureDecoder::decode(fwtest::redPicturePng(100, 50), QSize()).picture;
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(PictureBudget::bytesInUse() - before, 100 * 50 * 4);
        pixmap = PictureDecoder::pixmapOf(picture);
    }
    EXPECT_EQ(PictureBudget::bytesInUse() - before, 100 * 50 * 4) << "the pixmap shares the counted pixels";
    EXPECT_EQ(pixmap.toImage().pixelColor(99, 49), QColor(Qt::red));
    // Dropping the pixmap lets go of the last holder of the pixels, and the count falls at once.
    pixmap = QPixmap();
    EXPECT_EQ(PictureBudget::bytesInUse(), before);

    // Up to the limit and not a byte past it.
    const qint64 room = PictureBudget::LimitBytes - before;
    // Takes all that is left, so that even the four bytes of a 1 x 1 picture are refused below.
    EXPECT_TRUE(PictureBudget::reserve(room));
    EXPECT_FALSE(PictureBudget::reserve(1));
    const PictureDecoder::Result refused = PictureDecoder::decode(fwtest::redPicturePng(1, 1), QSize());
    EXPECT_TRUE(refused.picture.isNull());
    EXPECT_EQ(refused.refusal, QStringLiteral("decoded pictures would pass 64 MiB"));
    // Gives back exactly what was reserved by hand; no picture owns these bytes, and later tests
    // share the count.
    PictureBudget::release(room);
    EXPECT_EQ(PictureBudget::bytesInUse(), before);
}
