#pragma once

#include "base/FWDelegateHandle.h"

#include <QWidget>

class QMouseEvent;

// Hears the double clicks on a news headline; the event is none when a key stands for the click.
class FWNewsItemHeaderViewDelegate : public FWDelegate
{
public:
    virtual ~FWNewsItemHeaderViewDelegate() = default;
    virtual void doubleClicked(QMouseEvent* event) = 0;
};

// The headline view of a news row. A double click (or any press with a higher click count) goes to the
// delegate; a single click does nothing, so that the list still selects the row. With the keyboard focus,
// which Tab gives it, Return is a double click.
class FWNewsItemHeaderView : public QWidget
{
    Q_OBJECT
public:
    explicit FWNewsItemHeaderView(QWidget* parent = nullptr);

    FWNewsItemHeaderViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(FWNewsItemHeaderViewDelegate* delegate) { m_delegate.set(delegate); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FWDelegateHandle<FWNewsItemHeaderViewDelegate> m_delegate;
};
