/*
 * Answers the viewport's tooltip events with the cell's text escaped and cut by plainToolTip, and
 * leaves other events to QTableView.
 */
#include "widgets/PlainTextTableView.h"

#include "widgets/PlainText.h"

#include <QHelpEvent>
#include <QToolTip>

namespace widgets {

PlainTextTableView::PlainTextTableView(QWidget* parent) : QTableView(parent) {}

bool PlainTextTableView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    // Over an empty cell, a tip still showing for the previous one must go.
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), plainToolTip(text), viewport(), visualRect(index));
    return true;
}

} // namespace widgets
