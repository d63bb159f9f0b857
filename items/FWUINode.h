#pragma once

#include <QList>
#include <QString>

#include <memory>

class FWRowHost;
class QWidget;

class FWUINode;
// The children of a row; empty when it has none.
using FWUINodeList = QList<std::shared_ptr<FWUINode>>;

// What every row of the manager's four lists offers the list that shows it.
class FWUINode
{
public:
    virtual ~FWUINode() = default;

    // The manager hands itself, as the row's host, to the row when it builds a list, and none when it
    // lets the row go.
    virtual void setInstallManager(FWRowHost* installManager) = 0;
    // The row's view, shown as its cell, or none; the row's height is the view's height. The row owns the
    // view: a list that shows it must not delete it.
    virtual QWidget* view() = 0;
    // The row is expandable exactly when this is not empty.
    virtual FWUINodeList childItems() = 0;
    virtual bool shouldExpand() = 0;
    virtual bool shouldCollapse() = 0;
    virtual bool shouldSelect() = 0;
    // What assistive technology reads out for the row: its title as its name and its status as its
    // description (empty when it has none). Asked at any time, also before the row has a view.
    virtual QString accessibleTitle() { return {}; }
    virtual QString accessibleStatus() { return {}; }
};
