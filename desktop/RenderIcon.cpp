// Renders the application's SVG icon into the PNG sizes that the icon theme and the resources carry, so
// that every picture comes from the one drawing. Used by the build; takes the SVG and pairs of size and
// output file.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: fw-render-icon ICON.svg SIZE OUTPUT.png [SIZE OUTPUT.png ...]\n", stderr);
    return 2;
}

bool render(QSvgRenderer& renderer, int size, const QString& output)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image.save(output, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 3 || args.size() % 2 == 0)
        return usage();
    QSvgRenderer renderer(args.at(0));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "fw-render-icon: cannot read %s as SVG\n", qPrintable(args.at(0)));
        return 1;
    }
    for (qsizetype i = 1; i < args.size(); i += 2) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size < 1 || size > 4096) {
            std::fprintf(stderr, "fw-render-icon: not a size: %s\n", qPrintable(args.at(i)));
            return 2;
        }
        if (!render(renderer, size, args.at(i + 1))) {
            std::fprintf(stderr, "fw-render-icon: cannot write %s\n", qPrintable(args.at(i + 1)));
            return 1;
        }
    }
    return 0;
}
