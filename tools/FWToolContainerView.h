#pragma once

#include <QWidget>

// The background of every tool row: a dark rounded panel with a light outline, drawn a little inside the
// row so that rows stand apart. A row whose layout has wrapped text grows from the height of its layout
// file to the height that text needs at the row's width, within the row's maximum height.
class FWToolContainerView : public QWidget
{
    Q_OBJECT
public:
    explicit FWToolContainerView(QWidget* parent = nullptr);

    // The panel's outline in the view's coordinates.
    static QRectF panelRect(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeightToWidth();

    int m_layoutHeight = -1;
};
