#include "widgets/AttributedString.h"
#include "window/FWInstallManager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

#include <algorithm>

QImage FWInstallManager::batchImageWithNumber(qint64 number, const QColor& color, qreal devicePixelRatio)
{
    if (!(devicePixelRatio > 0))
        devicePixelRatio = 1.0;
    const QString text = QString::number(number);
    const QFont font = platform::AttributedString::font(QStringLiteral("Helvetica"), 18);
    const QFontMetricsF metrics(font);
    const qreal textWidth = metrics.horizontalAdvance(text);
    const qreal textHeight = metrics.height();

    // As high as the text, and 6 pixels of colour on each side of it unless that is narrower than high:
    // one digit makes a circle, more digits a pill. Whole logical pixels, rounded up so that nothing is
    // cut off, keep the size the same at every ratio.
    const int height = qCeil(textHeight);
    const int width = std::max(qCeil(textWidth + 12), height);

    QImage image(qCeil(width * devicePixelRatio), qCeil(height * devicePixelRatio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const qreal radius = height / 2.0;
    painter.drawRoundedRect(QRectF(0, 0, width, height), radius, radius);

    // The text's line box ends 1 pixel above the image's bottom edge, centred across.
    painter.setFont(font);
    painter.setPen(Qt::white);
    const qreal baseline = height - 1 - metrics.descent();
    painter.drawText(QPointF((width - textWidth) / 2, baseline), text);
    return image;
}
