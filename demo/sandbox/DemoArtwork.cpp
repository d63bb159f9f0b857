/*
 * Paints the demo's icons and news pictures on in-memory images and returns them as PNG bytes, and
 * writes its licence text and web pages as bytes too. An icon starts from a transparent canvas,
 * gets its shapes inside a shared rounded tile and is then encoded; a news picture fills an opaque
 * image instead. Nothing is random and no state is kept between calls, so the same arguments draw
 * the same picture.
 */
#include "demo/sandbox/DemoArtwork.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <cmath>

namespace fwdemo {

namespace {

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    // The buffer writes straight into the byte array through this pointer, so the array has to
    // outlive it and needs no copying back.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without this fill the area outside the rounded tile
    // would show them.
    image.fill(Qt::transparent);
    return image;
}

// A polygon of n corners on a circle.
QPolygonF regular(const QPointF& centre, double radius, int n, double turn)
{
    QPolygonF polygon;
    for (int i = 0; i < n; ++i) {
        // The turn is in radians and places the first corner; the others follow at equal steps.
        // With six corners and a turn of 0.3 they stand at 0.3, 1.35, 2.39 and so on, clockwise on
        // screen because y grows downwards.
        const double a = turn + 2 * M_PI * i / n;
        polygon << centre + QPointF(radius * std::cos(a), radius * std::sin(a));
    }
    return polygon;
}

// Draws in a square of side s with its origin at the painter's own. Positions and sizes are
// fractions of s, so the figure grows with the icon. Pen and brush are left as the last shape set
// them.
void drawFigure(QPainter& p, int motif, double s)
{
    const QPointF c(s / 2, s / 2);
    const QColor light(255, 255, 255, 220);
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    // Larger numbers wrap round: 11 draws case 3. Remainder 7 goes to the default, as does a
    // negative motif that is not a multiple of eight, since its remainder is negative.
    switch (motif % 8) {
    case 0: // rays
        for (int i = 0; i < 8; ++i) {
            // One ray each 45 degrees: a triangle from the centre whose outer corners lie 0.12
            // radians to either side, about 14 degrees in all.
            const double a = 2 * M_PI * i / 8;
            QPolygonF ray;
            ray << c << c + QPointF(s * 0.42 * std::cos(a - 0.12), s * 0.42 * std::sin(a - 0.12))
                << c + QPointF(s * 0.42 * std::cos(a + 0.12), s * 0.42 * std::sin(a + 0.12));
            p.drawPolygon(ray);
        }
        p.drawEllipse(c, s * 0.12, s * 0.12);
        break;
    case 1: // rings of a lens
        p.setBrush(Qt::NoBrush);
        // The radii are 0.11, 0.22 and 0.33 of the side; with strokes 0.05 thick this leaves gaps
        // of 0.06 between the rings.
        for (int i = 1; i <= 3; ++i) {
            p.setPen(QPen(light, s * 0.05));
            p.drawEllipse(c, s * 0.11 * i, s * 0.11 * i);
        }
        break;
    case 2: // lines of text
        // The widths alternate between 0.6 and 0.48 of the side. The corner radius of 3 is in
        // pixels and does not scale.
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRectF(s * 0.2, s * (0.24 + 0.14 * i), s * (0.6 - 0.12 * (i % 2)), s * 0.07), 3,
                              3);
        break;
    case 3: // a block on its shadow
        // The shadow goes first because the block, which ends at 0.68, overlaps its top edge at
        // 0.66.
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawEllipse(QRectF(s * 0.2, s * 0.66, s * 0.6, s * 0.12));
        p.setBrush(light);
        p.drawRect(QRectF(s * 0.32, s * 0.3, s * 0.36, s * 0.38));
        break;
    case 4: // three colour wheels
        for (int i = 0; i < 3; ++i) {
            // Taking off a quarter turn puts the first wheel at the top. The distance from the
            // centre equals each wheel's radius, so all three overlap there, and their partial
            // opacity lets the hues 0, 120 and 240 mix.
            const QPointF at = c + QPointF(s * 0.17 * std::cos(2 * M_PI * i / 3 - M_PI / 2),
                                           s * 0.17 * std::sin(2 * M_PI * i / 3 - M_PI / 2));
            p.setBrush(QColor::fromHsv(120 * i, 120, 255, 200));
            p.drawEllipse(at, s * 0.17, s * 0.17);
        }
        break;
    case 5: // grain
        for (int i = 0; i < 60; ++i) {
            // The remainders scatter the dots without a random source: dot 0 is at (0, 0), dot 1
            // at (37/61, 53/67), dot 2 at (13/61, 39/67). As 37 and 61 share no factor, the 60
            // dots all get different x values. The next line maps them to 0.18 to 0.82 of the
            // side.
            const double x = std::fmod(i * 37.0, 61.0) / 61.0, y = std::fmod(i * 53.0, 67.0) / 67.0;
            p.drawEllipse(QPointF(s * (0.18 + 0.64 * x), s * (0.18 + 0.64 * y)), s * 0.022, s * 0.022);
        }
        break;
    case 6: // a flare
        p.drawPolygon(regular(c, s * 0.3, 6, 0.3));
        p.setBrush(QColor(255, 255, 255, 120));
        p.drawEllipse(c + QPointF(s * 0.22, s * 0.2), s * 0.07, s * 0.07);
        break;
    default: { // a flame
        QPainterPath flame;
        flame.moveTo(s * 0.5, s * 0.18);
        flame.cubicTo(s * 0.72, s * 0.42, s * 0.78, s * 0.62, s * 0.5, s * 0.82);
        flame.cubicTo(s * 0.22, s * 0.62, s * 0.3, s * 0.44, s * 0.42, s * 0.36);
        // The last curve returns to the starting point, which closes the outline.
        flame.cubicTo(s * 0.44, s * 0.46, s * 0.5, s * 0.5, s * 0.5, s * 0.18);
        p.drawPath(flame);
        break;
    }
    }
}

QRectF tile(int size)
{
    // At size 96 the margin is 5.76, which leaves a tile 84.48 wide.
    const double margin = size * 0.06;
    return QRectF(margin, margin, size - 2 * margin, size - 2 * margin);
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

QByteArray productIcon(const QColor& colour, int motif, int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, colour.lighter(130));
    fill.setColorAt(1, colour.darker(140));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile(size), size * 0.2, size * 0.2);
    drawFigure(p, motif, size);
    p.end();
    return png(image);
}

QByteArray bundleIcon(const QList<QColor>& colours, int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = tile(size);
    QPainterPath clip;
    clip.addRoundedRect(r, size * 0.2, size * 0.2);
    // The clip rounds the outer corners of the four plain squares painted below.
    p.setClipPath(clip);
    p.setPen(Qt::NoPen);
    const double half = r.width() / 2;
    for (int i = 0; i < 4; ++i) {
        // Colours repeat when there are fewer than four: with two, the left half takes the first
        // and the right half the second. From the fifth on they are not used. The empty case must
        // be caught first, as the remainder would divide by zero.
        const QColor c = colours.isEmpty() ? QColor(Qt::gray) : colours[i % colours.size()];
        p.setBrush(c);
        // The remainder gives the column and the quotient the row, so i = 2 is the lower left
        // quarter.
        p.drawRect(QRectF(r.left() + half * (i % 2), r.top() + half * (i / 2), half, half));
    }
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    // The stroke is 0.04 of the size wide and its path lies 0.02 inside the tile, so its outer
    // edge falls on the tile's edge; the radius of 0.18 plus that 0.02 matches the tile's 0.2.
    p.setPen(QPen(QColor(255, 255, 255, 200), size * 0.04));
    p.drawRoundedRect(r.adjusted(size * 0.02, size * 0.02, -size * 0.02, -size * 0.02), size * 0.18,
                      size * 0.18);
    p.end();
    return png(image);
}

QByteArray newsPicture(const QColor& colour, int seed, int width, int height)
{
    // This format has no transparency, and the gradient covers every pixel, so no clearing is
    // needed first.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, width, height);
    fill.setColorAt(0, colour.lighter(140));
    fill.setColorAt(1, colour.darker(180));
    p.fillRect(image.rect(), fill);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 7; ++i) {
        // For seeds from zero up the remainder keeps each centre inside the picture. With seed 0
        // and width 640 the lights start at 97, 228 and 359, and the sixth wraps from 752 to 112.
        const double x = std::fmod((seed + 1) * 97.0 + i * 131.0, double(width));
        const double y = std::fmod((seed + 3) * 53.0 + i * 71.0, double(height));
        // The radius steps through 0.12, 0.17, 0.22 and 0.27 of the height.
        const double r = height * (0.12 + 0.05 * ((seed + i) % 4));
        QRadialGradient glow(QPointF(x, y), r);
        glow.setColorAt(0, QColor(255, 255, 255, 150));
        // Fading to nothing at the radius leaves the circle without a visible edge.
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.setBrush(glow);
        p.drawEllipse(QPointF(x, y), r, r);
    }
    // Drawn last, so that the band over the lowest 22 percent darkens the lights as well.
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRect(QRectF(0, height * 0.78, width, height * 0.22));
    p.end();
    return png(image);
}

QByteArray licenseAgreementRtf()
{
    // RTF counts \fs in half points, so the text is 13 point and the heading 16. Line ends in the
    // source do not break the text, only \par does; a brace, a backslash or a character outside
    // ASCII in the wording would need an RTF escape.
    return QByteArrayLiteral(
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Sans;}}\\f0\\fs26\n"
        "{\\b\\fs32 Fernwick Manager demo: licence agreement}\\par\\par\n"
        "This agreement belongs to the demo of Fernwick Manager. The products, versions and packages of the "
        "demo are made up; they install small stand-in files into a temporary folder and nowhere "
        "else.\\par\\par\n"
        "{\\b 1. Use.} You may try every function of the manager on the demo's products.\\par\n"
        "{\\b 2. No warranty.} The demo comes without any warranty.\\par\n"
        "{\\b 3. End.} Everything the demo made is removed when its window closes.\\par\n"
        "}\n");
}

QByteArray webPage(const QString& title, const QString& text)
{
    // The title stands in both the head and the heading, escaped each time; the bytes must stay
    // UTF-8 to agree with the charset the page declares.
    return (QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>") +
            escaped(title) + QStringLiteral("</title></head>\n<body><h1>") + escaped(title) +
            QStringLiteral("</h1>\n<p>") + escaped(text) + QStringLiteral("</p></body></html>\n"))
        .toUtf8();
}

} // namespace fwdemo
