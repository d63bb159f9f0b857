#include "tools/FWToolContainerView.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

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

void FWToolContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The list gives the row its width and keeps the height the row answers with.
    if (event->size().width() != event->oldSize().width())
        fitHeightToWidth();
}

void FWToolContainerView::fitHeightToWidth()
{
    QLayout* rows = layout();
    if (!rows || !rows->hasHeightForWidth())
        return;
    // Only this changes the height, so the first height seen is the one of the layout file: a row whose
    // text fits keeps it.
    if (m_layoutHeight < 0)
        m_layoutHeight = height();
    const int needed = qMax(m_layoutHeight, rows->totalHeightForWidth(width()));
    const int fitted = qBound(minimumHeight(), needed, maximumHeight());
    if (fitted != height())
        resize(width(), fitted);
}
