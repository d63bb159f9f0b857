#pragma once

#include <QTableView>

namespace widgets {

// A table whose cells' tooltips (their Qt::ToolTipRole text) show literally. A table's cells often hold
// file names and other outside text, and the standard tooltip would take such text for rich text when it
// looks like markup, loading whatever its pictures name.
class PlainTextTableView : public QTableView
{
    Q_OBJECT
public:
    explicit PlainTextTableView(QWidget* parent = nullptr);

protected:
    bool viewportEvent(QEvent* event) override;
};

} // namespace widgets
