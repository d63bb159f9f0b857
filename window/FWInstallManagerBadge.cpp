#include "widgets/AttributedString.h"
#include "window/FWInstallManager.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QtMath>

#include <algorithm>

QImage FWInstallManager::batchImageWithNumber(qint64 number, const QColor& color, qreal devicePixelRatio)
{
    if (!(devicePixelRatio > 0))
        devicePixelRatio = 1.0;
    const QString text = QString::number(number);
    const QFont font = widgets::AttributedString::font(QStringLiteral("Helvetica"), 18);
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

namespace {

// Lays the badges out again whenever a segment they sit on moves or changes its size.
class BadgeLayoutWatcher : public QObject
{
public:
    explicit BadgeLayoutWatcher(FWInstallManager* manager) : QObject(manager), m_manager(manager) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            m_manager->layoutCountBadges();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    FWInstallManager* m_manager;
};

// The badge's top-right corner at the segment's, the badge as large as its image.
void placeBadge(QLabel* badge, QWidget* segment)
{
    if (!badge)
        return;
    const QPixmap image = badge->pixmap();
    QWidget* host = badge->parentWidget();
    if (image.isNull() || !segment || !host) {
        badge->hide();
        return;
    }
    const QSize size = image.deviceIndependentSize().toSize();
    badge->setFixedSize(size);
    const QPoint corner = host->isAncestorOf(segment)
                              ? segment->mapTo(host, QPoint(segment->width(), 0))
                              : host->mapFromGlobal(segment->mapToGlobal(QPoint(segment->width(), 0)));
    badge->move(corner.x() - size.width(), corner.y());
    badge->raise();
    badge->show();
}

} // namespace

void FWInstallManager::setUpCountBadges()
{
    // A badge lies over its segment: clicks on it go to the segment.
    for (QLabel* badge : {m_installsCountImageView.data(), m_newsCountImageView.data()})
        if (badge) {
            badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            badge->hide();
        }
    if (!m_mainSegmentedControl)
        return;
    // The segments are at least as high as a badge, which then lies inside its segment's corner.
    const int badgeHeight = qCeil(batchImageWithNumber(0, Qt::black).deviceIndependentSize().height());
    for (int segment = 0; segment < m_mainSegmentedControl->segmentCount(); ++segment)
        if (QAbstractButton* button = m_mainSegmentedControl->segmentButton(segment))
            button->setMinimumHeight(badgeHeight);
    auto* watcher = new BadgeLayoutWatcher(this);
    m_mainSegmentedControl->installEventFilter(watcher);
    for (int segment : {0, 1})
        if (QAbstractButton* button = m_mainSegmentedControl->segmentButton(segment))
            button->installEventFilter(watcher);
}

void FWInstallManager::layoutCountBadges()
{
    // The installs tab is segment 0, the news tab segment 1.
    QWidget* installs = m_mainSegmentedControl ? m_mainSegmentedControl->segmentButton(0) : nullptr;
    QWidget* news = m_mainSegmentedControl ? m_mainSegmentedControl->segmentButton(1) : nullptr;
    placeBadge(m_installsCountImageView, installs);
    placeBadge(m_newsCountImageView, news);
}
