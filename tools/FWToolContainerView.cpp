#include "tools/FWToolContainerView.h"

#include <QPainter>
#include <QPainterPath>

FWToolContainerView::FWToolContainerView(QWidget* parent) : QWidget(parent) {}

QRectF FWToolContainerView::panelRect(const QRectF& bounds)
{
    // 4 points off the top and the bottom, and 8 off the right side.
    QRectF rect = bounds.adjusted(0, 4, 0, -4);
    rect.setWidth(rect.width() - 8);
    return rect;
}

void FWToolContainerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(panelRect(QRectF(rect())), 8, 8);
    painter.fillPath(path, QColor::fromRgbF(0.14, 0.14, 0.14, 0.8));
    QPen outline(QColor::fromRgbF(0.5, 0.5, 0.5, 0.8));
    outline.setWidthF(1);
    painter.strokePath(path, outline);
}
