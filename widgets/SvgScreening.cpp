/*
 * Screens an SVG document by streaming through its XML and stopping at the first thing that rules
 * it out. refusalOf checks the link attributes itself and hands "data:" addresses to one
 * EmbeddedPictures object, which asks an image reader for format and size rather than pixels. At
 * both levels an empty string means no objection, so a non-empty reason is passed straight up to
 * the caller.
 */
#include "widgets/SvgScreening.h"

#include "widgets/PictureBudget.h"
#include "widgets/PictureDecoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QXmlStreamReader>

namespace widgets {

namespace {

const QString XLinkNamespace = QStringLiteral("http://www.w3.org/1999/xlink");
// The longest part of an address that a log line quotes.
constexpr qsizetype QuotedLength = 256;

QString quoted(QStringView value)
{
    return value.size() <= QuotedLength ? value.toString()
                                        : value.left(QuotedLength).toString() + QStringLiteral("...");
}

// The embedded pictures of one document, and the memory their decoding takes together.
class EmbeddedPictures
{
public:
    // Empty when the "data:" address may be drawn, else why not.
    QString refusalOf(QStringView address)
    {
        // The renderer decodes what follows the last "base64,". Other forms it ignores today; a later
        // renderer may read them, so they are not let through unexamined.
        const qsizetype start = address.lastIndexOf(QLatin1String("base64,"));
        if (start < 0)
            return QStringLiteral("it embeds a picture that is not in base64");
        // The 7 skips "base64," itself. By default fromBase64 passes over characters outside its
        // alphabet, so line breaks in the data do no harm.
        QByteArray bytes = QByteArray::fromBase64(address.mid(start + 7).toLatin1());
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QByteArray format = reader.format();
        // This comes before size() because asking an SVG for its size would parse it.
        if (!isDecodedWithoutFiles(format))
            return QStringLiteral("it embeds a picture of a kind it may not hold (%1)")
                .arg(format.isEmpty() ? QStringLiteral("unknown") : QString::fromLatin1(format));
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > PictureDecoder::MaximumSide ||
            size.height() > PictureDecoder::MaximumSide)
            return QStringLiteral("it embeds a picture of %1 x %2 pixels, larger than %3 x %3")
                .arg(size.width())
                .arg(size.height())
                .arg(PictureDecoder::MaximumSide);
        // The sum runs over the whole document and reserves nothing in PictureBudget. One picture
        // of 4096 x 4096 takes exactly 64 MiB and passes; a further single pixel is refused.
        m_bytes += qint64(size.width()) * size.height() * 4;
        if (m_bytes > PictureBudget::LimitBytes)
            return QStringLiteral("its embedded pictures together pass %1 MiB")
                .arg(PictureBudget::LimitBytes / (1024 * 1024));
        return QString();
    }

private:
    static bool isDecodedWithoutFiles(const QByteArray& format)
    {
        for (const char* raster : {"png", "jpeg", "jpg", "gif", "bmp"})
            if (format == raster)
                return true;
        return false;
    }

    qint64 m_bytes = 0;
};

} // namespace

bool SvgScreening::isGzip(const QByteArray& bytes)
{
    // The size test guards at(). Without the uchar casts, 0x8b would be negative where char is
    // signed and never match.
    return bytes.size() >= 2 && uchar(bytes.at(0)) == 0x1f && uchar(bytes.at(1)) == 0x8b;
}

QString SvgScreening::refusalOf(const QByteArray& document)
{
    if (isGzip(document))
        return QStringLiteral("it is compressed");
    QXmlStreamReader xml(document);
    EmbeddedPictures embedded;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            return QStringLiteral("it has a document type declaration");
        case QXmlStreamReader::ProcessingInstruction:
            return QStringLiteral("it has a processing instruction");
        case QXmlStreamReader::StartElement: {
            const bool isImage = xml.name() == QLatin1String("image");
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                // Either test is enough to have an attribute examined: xlink:title by its
                // namespace, a plain HREF by its name.
                if (attribute.namespaceUri() != XLinkNamespace &&
                    attribute.name().compare(QLatin1String("href"), Qt::CaseInsensitive) != 0)
                    continue;
                const QStringView value = attribute.value();
                // Exactly as the renderer tells an embedded picture from a file name.
                if (value.startsWith(QLatin1String("data:"))) {
                    const QString refusal = embedded.refusalOf(value);
                    if (!refusal.isEmpty())
                        return refusal;
                } else if (isImage || !value.startsWith(QLatin1Char('#'))) {
                    // "#a" passes on other elements but not on an image; an empty link is refused
                    // everywhere.
                    return QStringLiteral("it links to '%1'").arg(quoted(value));
                }
            }
            break;
        }
        default:
            break;
        }
    }
    // atEnd() is also true after a parse error, so without this test a document broken halfway
    // would pass on its sound first half.
    if (xml.hasError())
        return QStringLiteral("it is not well-formed XML (%1)").arg(xml.errorString());
    return QString();
}

} // namespace widgets
