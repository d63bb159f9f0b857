#include "window/FWInstallManagerView.h"

#include "widgets/Appearance.h"

#include <QMouseEvent>
#include <QWindow>

FWInstallManagerView::FWInstallManagerView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

void FWInstallManagerView::setAppearanceForView(QWidget* view)
{
    if (!view)
        return;
    widgets::Appearance::setDark(view);
    for (QObject* child : view->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            setAppearanceForView(w);
}

void FWInstallManagerView::viewDidMoveToWindow()
{
    QWidget* top = window();
    if (!top || top == this)
        return;
    widgets::Appearance::setDark(top);
    setAppearanceForView(top);
    widgets::Appearance::setDark(parentWidget());
    widgets::Appearance::setDark(this);
}

void FWInstallManagerView::mousePressEvent(QMouseEvent* event)
{
    // Only the background: clicks on controls never reach the container.
    if (event->button() == Qt::LeftButton && window() != this) {
        event->accept();
        // The window manager moves the window where it can (also on Wayland, where a client cannot place
        // its own window); only where it cannot does the window follow the pointer here.
        QWindow* handle = window()->windowHandle();
        if (handle && handle->startSystemMove())
            return;
        // The grabbed point of the content stays under the pointer, also when the first move detaches
        // the window and gives it a title bar.
        m_dragging = true;
        m_dragOffset = event->globalPosition().toPoint() - window()->geometry().topLeft();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FWInstallManagerView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        QWidget* top = window();
        top->setGeometry(QRect(event->globalPosition().toPoint() - m_dragOffset, top->size()));
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FWInstallManagerView::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
