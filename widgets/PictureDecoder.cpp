#include "widgets/PictureDecoder.h"

#include "widgets/PictureBudget.h"
#include "widgets/SvgScreening.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

namespace widgets {

namespace {

// Every picture handed out has this format: 4 bytes a pixel, and a pixmap can share it as it is.
constexpr QImage::Format PictureFormat = QImage::Format_ARGB32_Premultiplied;

qint64 bytesOf(const QSize& size)
{
    return qint64(size.width()) * size.height() * 4;
}

PictureDecoder::Result refused(const QString& reason)
{
    return {QImage(), reason};
}

QString overBudget()
{
    return QStringLiteral("decoded pictures would pass %1 MiB")
        .arg(PictureBudget::LimitBytes / (1024 * 1024));
}

bool isSvgFormat(const QByteArray& format)
{
    return format == "svg" || format == "svgz";
}

PictureDecoder::Result decodeRaster(QImageReader& reader)
{
    const QSize size = reader.size();
    if (!size.isValid())
        return reader.format().isEmpty() ? PictureDecoder::Result{}
                                         : refused(QStringLiteral("its size cannot be read from its header"));
    if (size.width() > PictureDecoder::MaximumSide || size.height() > PictureDecoder::MaximumSide)
        return refused(QStringLiteral("it is %1 x %2 pixels, larger than %3 x %3")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(PictureDecoder::MaximumSide));
    qint64 reserved = bytesOf(size);
    if (!PictureBudget::reserve(reserved))
        return refused(overBudget());

    QImage image;
    if (!reader.read(&image)) {
        PictureBudget::release(reserved);
        return refused(QStringLiteral("it cannot be decoded (%1)").arg(reader.errorString()));
    }
    image.convertTo(PictureFormat);
    // A header may understate what its frames take.
    const qint64 decoded = image.sizeInBytes();
    if (decoded > reserved) {
        if (!PictureBudget::reserve(decoded - reserved)) {
            PictureBudget::release(reserved);
            return refused(overBudget());
        }
    } else {
        PictureBudget::release(reserved - decoded);
    }
    return {PictureBudget::counted(std::move(image), decoded), QString()};
}

PictureDecoder::Result decodeSvg(const QByteArray& data, const QSize& shownSize, qreal devicePixelRatio)
{
    const QString refusal = SvgScreening::refusalOf(data);
    if (!refusal.isEmpty())
        return refused(refusal);
    if (shownSize.isEmpty())
        return refused(QStringLiteral("there is no view to draw it in"));
    QSvgRenderer renderer;
    if (!renderer.load(data) || !renderer.isValid())
        return {};

    const QSize size = shownSize.boundedTo(QSize(PictureDecoder::MaximumSide, PictureDecoder::MaximumSide));
    const qint64 bytes = bytesOf(size);
    if (!PictureBudget::reserve(bytes))
        return refused(overBudget());
    QImage image(size, PictureFormat);
    if (image.isNull()) {
        PictureBudget::release(bytes);
        return refused(QStringLiteral("there is no memory to draw it"));
    }
    image.fill(Qt::transparent);
    QSizeF drawn = renderer.viewBoxF().size();
    if (drawn.isEmpty())
        drawn = QSizeF(size);
    drawn.scale(QSizeF(size), Qt::KeepAspectRatio);
    QPainter painter(&image);
    renderer.render(
        &painter,
        QRectF(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn));
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio > 0 ? devicePixelRatio : 1.0);
    return {PictureBudget::counted(std::move(image), bytes), QString()};
}

} // namespace

void PictureDecoder::limitAllocations()
{
    QImageReader::setAllocationLimit(AllocationLimitMegabytes);
}

PictureDecoder::Result PictureDecoder::decode(const QByteArray& data, const QSize& shownSize,
                                              qreal devicePixelRatio)
{
    if (data.isEmpty())
        return {};
    // Neither a raster format nor an SVG document that may be drawn starts like this; the SVG reader would
    // inflate it without a bound.
    if (SvgScreening::isGzip(data))
        return refused(QStringLiteral("it is compressed"));
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Told apart by content only: the reader's SVG handler would draw at the declared size, so SVG goes to
    // the renderer here, and nothing is asked of the reader about it (its size would parse the document).
    QImageReader reader(&buffer);
    if (isSvgFormat(reader.format()))
        return decodeSvg(data, shownSize, devicePixelRatio);
    return decodeRaster(reader);
}

PictureDecoder::Result PictureDecoder::decodeFor(const QByteArray& data, const QWidget* view)
{
    if (!view)
        return decode(data, QSize());
    const qreal ratio = view->devicePixelRatioF();
    return decode(data, (QSizeF(view->size()) * ratio).toSize(), ratio);
}

QPixmap PictureDecoder::pixmapOf(const QImage& picture)
{
    return QPixmap::fromImage(picture, Qt::NoFormatConversion);
}

} // namespace widgets
