#pragma once

#include <QWidget>

// The background of every tool row: a dark rounded panel with a light outline, drawn a little inside the
// row so that rows stand apart.
class FWToolContainerView : public QWidget
{
    Q_OBJECT
public:
    explicit FWToolContainerView(QWidget* parent = nullptr);

    // The panel's outline in the view's coordinates.
    static QRectF panelRect(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
};
