/*
 * Draws the pictures that FWInstallItem::namedImage gives for a table of names and checks them
 * pixel by pixel. The rendered helper turns a name into an image of the wanted size, and the Kind
 * in the table decides which colour rules apply. Positions are given in steps of a 16 by 16 grid
 * and scaled by size / 16, so the same checks hold at 16 and at 32 pixels. Further checks cover
 * warnings while parsing and drawing, exact edges of the button shapes, and the greyed form of
 * disabled buttons.
 */
#include "items/FWInstallItem.h"
#include "widgets/Appearance.h"
#include "window/FWInstallManager.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace {

// The three lights are checked as coloured discs, and Template pictures as light shapes without a
// tint.
enum class Kind { GreyLight, GreenLight, YellowLight, Template };

struct ImageCase
{
    const char* name;
    Kind kind;
};

// A name added here gets the parsing, sharpness and colour checks. The tests for crisp edges and
// for disabled buttons name their pictures themselves.
const std::vector<ImageCase>& imageCases()
{
    static const std::vector<ImageCase> cases = {
        {"NSStatusNone", Kind::GreyLight},
        {"NSStatusAvailable", Kind::GreenLight},
        {"NSStatusPartiallyAvailable", Kind::YellowLight},
        {"NSTouchBarDownloadTemplate", Kind::Template},
        {"NSStopProgressFreestandingTemplate", Kind::Template},
    };
    return cases;
}

// Everything is converted to ARGB32, whose channels are not multiplied by alpha, so colours can be
// compared whatever format the pixmap had.
QImage rendered(const QString& name, int size, QIcon::Mode mode = QIcon::Normal)
{
    return FWInstallItem::namedImage(name)
        .pixmap(QSize(size, size), mode)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// The point has to lie inside the image, as QImage::pixel gives no meaningful colour outside it.
int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// Warnings of the SVG module while a file is parsed and drawn: unsupported or broken content.
QStringList svgWarnings;
// Qt's message handler is a bare function pointer without user data, hence the list at namespace
// scope. Warnings of every category are taken, with the category in front to tell where a failure
// came from.
void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        svgWarnings << QString::fromUtf8(context.category ? context.category : "") + QStringLiteral(": ") +
                           message;
}

// The application's dark look for the length of a test, as the application sets it at start-up.
class DarkApplicationStyle
{
public:
    // The style is remembered by name, since the application deletes the old style object when a
    // new one is set. Both values are saved before the body changes them.
    DarkApplicationStyle() : m_styleName(QApplication::style()->name()), m_palette(QApplication::palette())
    {
        widgets::Appearance::applyDarkApplicationStyle(*qApp);
    }
    ~DarkApplicationStyle()
    {
        // The style goes back before the palette, because setting a style can change the
        // application's palette too.
        QApplication::setStyle(QStyleFactory::create(m_styleName));
        QApplication::setPalette(m_palette);
    }

private:
    QString m_styleName;
    QPalette m_palette;
};

// Only fully opaque pixels count, so soft edges do not matter. An image without any gives 0.
int brightestGrey(const QImage& image)
{
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                brightest = std::max(brightest, qGray(image.pixel(x, y)));
    return brightest;
}

} // namespace

TEST(NamedImages, EveryImageParsesAndDrawsWithoutWarnings)
{
    for (const ImageCase& c : imageCases()) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral(":/icons/") + QLatin1String(c.name) + QStringLiteral(".svg");
        ASSERT_TRUE(QFile::exists(path));
        // The list outlives each round, so what an earlier picture left has to go first.
        svgWarnings.clear();
        // Installed before the renderer is made, because its constructor already parses the file.
        // It stays through the drawing and is put back before the checks, as the handler applies
        // to the whole process.
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        QSvgRenderer renderer(path);
        const bool valid = renderer.isValid();
        const QSize defaultSize = renderer.defaultSize();
        const QImage big = rendered(QLatin1String(c.name), 32);
        qInstallMessageHandler(previous);
        EXPECT_TRUE(valid);
        EXPECT_EQ(defaultSize, QSize(16, 16));
        EXPECT_TRUE(svgWarnings.isEmpty()) << svgWarnings.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(big.isNull());
    }
    // An unknown name gives an empty picture, not a substitute.
    EXPECT_TRUE(FWInstallItem::namedImage(QStringLiteral("NoSuchImage")).pixmap(16).isNull());
}

TEST(NamedImages, SharpNonEmptyAtOneAndTwoTimes)
{
    for (const ImageCase& c : imageCases()) {
        for (const int size : {16, 32}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size));
            const QImage image = rendered(QLatin1String(c.name), size);
            ASSERT_EQ(image.size(), QSize(size, size));
            int opaque = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    opaque += alphaAt(image, x, y) == 255 ? 1 : 0;
            // Solid shapes drawn at the size asked for, not a faint or blurred scaling.
            EXPECT_GT(opaque, size * size / 8);
            // Clear corners show that no background is painted behind the shape.
            for (const QPoint corner :
                 {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
                EXPECT_EQ(alphaAt(image, corner.x(), corner.y()), 0);
        }
    }
}

TEST(NamedImages, StatusLightsAreSolidDiscsOfTheirColour)
{
    // Has no entry for Template, and at() throws for a missing key, so templates must be skipped
    // before the lookup. Grey means channels less than 12 apart, and green must lead both others
    // by more than 40.
    const std::map<Kind, std::function<bool(QRgb)>> colourOf = {
        {Kind::GreyLight,
         [](QRgb p) { return std::abs(qRed(p) - qGreen(p)) < 12 && std::abs(qGreen(p) - qBlue(p)) < 12; }},
        {Kind::GreenLight, [](QRgb p) { return qGreen(p) > qRed(p) + 40 && qGreen(p) > qBlue(p) + 40; }},
        {Kind::YellowLight, [](QRgb p) { return qRed(p) > 180 && qGreen(p) > 150 && qBlue(p) < 80; }},
    };
    for (const ImageCase& c : imageCases()) {
        if (c.kind == Kind::Template)
            continue;
        for (const int size : {16, 32}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size));
            const QImage image = rendered(QLatin1String(c.name), size);
            const int unit = size / 16; // pixels per grid step
            const int centre = size / 2;
            // A fully opaque centre of the light's colour, well below the highlight.
            EXPECT_EQ(alphaAt(image, centre, centre), 255);
            // Three grid steps below the centre: (8, 11) at size 16 and (16, 22) at size 32.
            const QRgb body = image.pixel(centre, centre + 3 * unit);
            EXPECT_EQ(qAlpha(body), 255);
            EXPECT_TRUE(colourOf.at(c.kind)(body)) << std::hex << body;
            // The disc spans grid columns 2 to 14: clear outside, solid just inside, on the centre row.
            EXPECT_EQ(alphaAt(image, 2 * unit - 1, centre), 0);
            EXPECT_EQ(alphaAt(image, 14 * unit, centre), 0);
            EXPECT_EQ(alphaAt(image, 3 * unit, centre), 255);
            EXPECT_EQ(alphaAt(image, 13 * unit - 1, centre), 255);
        }
    }
}

TEST(NamedImages, TemplatesAreLightMonochromeShapes)
{
    for (const ImageCase& c : imageCases()) {
        if (c.kind != Kind::Template)
            continue;
        for (const int size : {16, 32}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size));
            const QImage image = rendered(QLatin1String(c.name), size);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const QRgb p = image.pixel(x, y);
                    // Nearly transparent edge pixels are left out, because dividing their few
                    // colour levels by a small alpha gives only a rough colour.
                    if (qAlpha(p) < 64)
                        continue;
                    EXPECT_GE(qGray(p), 220) << x << "," << y;
                    EXPECT_LE(std::abs(qRed(p) - qBlue(p)), 3) << x << "," << y;
                }
        }
    }
}

TEST(NamedImages, TheButtonShapesHaveCrispEdgesWhereTheyShouldBe)
{
    for (const int size : {16, 32}) {
        SCOPED_TRACE(size);
        const int u = size / 16;
        // The download arrow's shaft (grid columns 7 to 9) and the tray's floor (rows 12 to 14, columns 2
        // to 14): solid inside, clear right beside.
        const QImage download = rendered(QStringLiteral("NSTouchBarDownloadTemplate"), size);
        // At size 32 this covers rows 2 to 13, where columns 14 and 17 must be solid and their
        // outer neighbours 13 and 18 clear. An edge off the pixel grid would be smoothed and fail.
        for (int y = 1 * u; y < 7 * u; ++y) {
            EXPECT_EQ(alphaAt(download, 7 * u, y), 255) << y;
            EXPECT_EQ(alphaAt(download, 9 * u - 1, y), 255) << y;
            EXPECT_EQ(alphaAt(download, 7 * u - 1, y), 0) << y;
            EXPECT_EQ(alphaAt(download, 9 * u, y), 0) << y;
        }
        // At size 32 the rows 24 and 27 are the first and last of the floor, and row 28 is already
        // outside.
        for (int x = 2 * u; x < 14 * u; ++x) {
            EXPECT_EQ(alphaAt(download, x, 12 * u), 255) << x;
            EXPECT_EQ(alphaAt(download, x, 14 * u - 1), 255) << x;
            EXPECT_EQ(alphaAt(download, x, 14 * u), 0) << x;
        }
        // Between the arrow's tip and the tray's floor there is a clear gap.
        EXPECT_EQ(alphaAt(download, 8 * u, 11 * u + u / 2), 0);

        // The stop mark: a solid ring around a clear x whose arms cross at the centre.
        const QImage stop = rendered(QStringLiteral("NSStopProgressFreestandingTemplate"), size);
        // The two pixels that meet diagonally at the centre, (7, 7) and (8, 8) at size 16, and
        // then a point further out on one arm.
        EXPECT_EQ(alphaAt(stop, 8 * u - 1, 8 * u - 1), 0);
        EXPECT_EQ(alphaAt(stop, 8 * u, 8 * u), 0);
        EXPECT_EQ(alphaAt(stop, 5 * u, 5 * u), 0);
        EXPECT_EQ(alphaAt(stop, 8 * u, 2 * u), 255); // between the arms, above the crossing
        EXPECT_EQ(alphaAt(stop, 8 * u, 13 * u), 255);
        EXPECT_EQ(alphaAt(stop, 2 * u, 8 * u), 255);
        EXPECT_EQ(alphaAt(stop, 13 * u, 8 * u), 255);
    }
}

TEST(NamedImages, DisabledButtonsShowTheTemplatesVisiblyGreyed)
{
    // Has to exist before the first rendering, as Qt lets the application's style make the greyed
    // form of an icon. Its destructor restores the old look even when an assertion leaves the test
    // early.
    DarkApplicationStyle dark;
    for (const char* name : {"NSTouchBarDownloadTemplate", "NSStopProgressFreestandingTemplate"}) {
        SCOPED_TRACE(name);
        const QImage normal = rendered(QLatin1String(name), 32, QIcon::Normal);
        const QImage disabled = rendered(QLatin1String(name), 32, QIcon::Disabled);
        // The loop below reads the same coordinates from both images, so a difference in size has
        // to stop the test here.
        ASSERT_EQ(normal.size(), disabled.size());
        EXPECT_GE(brightestGrey(normal), 250);
        // If the normal picture reaches 250, the disabled one may reach 225 at most, a difference
        // that can be seen on the dark style.
        EXPECT_LE(brightestGrey(disabled), brightestGrey(normal) - 25);
        // Same shape: only the shade changes.
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x)
                ASSERT_EQ(qAlpha(normal.pixel(x, y)), qAlpha(disabled.pixel(x, y))) << x << "," << y;
    }
}
