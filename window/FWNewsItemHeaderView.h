#pragma once

#include "engine/FWDelegateHandle.h"

#include <QWidget>

class QMouseEvent;

// Hears the double clicks on a news headline.
class FWNewsItemHeaderViewDelegate : public FWDelegate
{
public:
    virtual ~FWNewsItemHeaderViewDelegate() = default;
    virtual void doubleClicked(QMouseEvent* event) = 0;
};

// The headline view of a news row. A double click (or any press with a higher click count) goes to the
// delegate; a single click does nothing, so that the list still selects the row.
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

private:
    FWDelegateHandle<FWNewsItemHeaderViewDelegate> m_delegate;
};
