#include "window/FWNewsItemHeaderView.h"

#include <QMouseEvent>

FWNewsItemHeaderView::FWNewsItemHeaderView(QWidget* parent) : QWidget(parent) {}

void FWNewsItemHeaderView::mousePressEvent(QMouseEvent* event)
{
    // Qt reports the second press of a double click through mouseDoubleClickEvent; a single press goes on
    // to the list, which selects the row.
    event->ignore();
}

void FWNewsItemHeaderView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_delegate.invoke([event](FWNewsItemHeaderViewDelegate* d) { d->doubleClicked(event); });
    event->accept();
}
