#include "window/FWNewsItemHeaderView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

FWNewsItemHeaderView::FWNewsItemHeaderView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
}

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

void FWNewsItemHeaderView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        m_delegate.invoke([](FWNewsItemHeaderViewDelegate* d) { d->doubleClicked(nullptr); });
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FWNewsItemHeaderView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!hasFocus())
        return;
    // The keyboard focus: a frame around the headline.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}
