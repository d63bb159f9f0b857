#include "window/FWNewsInfoView.h"

#include <QMouseEvent>
#include <QPainter>

FWNewsInfoView::FWNewsInfoView(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void FWNewsInfoView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void FWNewsInfoView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    // At the picture's own size in device-independent pixels, never scaled to the view.
    painter.drawImage(QPointF(0, 0), m_image);
}

void FWNewsInfoView::mousePressEvent(QMouseEvent* event)
{
    m_delegate.invoke([&](FWNewsInfoViewDelegate* d) { d->mouseDown(event, this); });
    event->accept();
}

void FWNewsInfoView::mouseMoveEvent(QMouseEvent* event)
{
    // Without mouse tracking, Qt sends moves only while a button is held: these are the drags.
    m_delegate.invoke([&](FWNewsInfoViewDelegate* d) { d->mouseDragged(event, this); });
    event->accept();
}

void FWNewsInfoView::mouseReleaseEvent(QMouseEvent* event)
{
    m_delegate.invoke([&](FWNewsInfoViewDelegate* d) { d->mouseUp(event, this); });
    event->accept();
}
