#pragma once

#include "base/FWDelegateHandle.h"

#include <QImage>
#include <QWidget>

class FWNewsInfoView;
class QMouseEvent;

// Hears the mouse on a news picture.
class FWNewsInfoViewDelegate : public FWDelegate
{
public:
    virtual ~FWNewsInfoViewDelegate() = default;
    virtual void mouseDown(QMouseEvent* event, FWNewsInfoView* view) = 0;
    virtual void mouseDragged(QMouseEvent* event, FWNewsInfoView* view) = 0;
    virtual void mouseUp(QMouseEvent* event, FWNewsInfoView* view) = 0;
};

// The picture of a news item, drawn at its natural size from the view's top-left corner; nothing is drawn
// without a picture. Presses, drags and releases go to the delegate. Qt delivers a click to a window that
// is not active as well, so the first click on the picture already counts.
class FWNewsInfoView : public QWidget
{
    Q_OBJECT
public:
    explicit FWNewsInfoView(QWidget* parent = nullptr);

    FWNewsInfoViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(FWNewsInfoViewDelegate* delegate) { m_delegate.set(delegate); }

    const QImage& image() const { return m_image; }
    // Redraws the view.
    void setImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FWDelegateHandle<FWNewsInfoViewDelegate> m_delegate;
    QImage m_image;
};
