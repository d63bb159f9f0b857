#pragma once

#include "items/FWUINode.h"
#include "tools/FWToolContainerView.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

// The base of the tool rows of the tools tab. Every tool class has one instance for the whole run, made
// by its class operation `tool()` (through sharedTool), and never released. The row view is loaded from
// the layout named after the tool's class on the first request.
class FWToolItem : public QObject, public FWUINode
{
    Q_OBJECT
public:
    ~FWToolItem() override;

    // The tools tab's list of tools in their fixed order, built on the first call (tools/FWToolList.cpp).
    static const QList<std::shared_ptr<FWToolItem>>& toolItems();

    // The layout's name: the tool's class name.
    virtual QString className() const = 0;

    // Loads the row layout into contentView. A layout that cannot be loaded is logged ("Couldn't
    // instantiate panel xib") and still answers YES, leaving no view; a layout whose top is not a tool
    // container is logged and answers NO. Subclasses call the base first, then prepare their controls.
    virtual bool initView();
    FWToolContainerView* contentView() const { return m_contentView; }

    // The row protocol: the view (loaded once), no children, never expanded, collapsed or selected.
    QWidget* view() override;
    void setInstallManager(FWRowHost*) override {}
    FWUINodeList childItems() override { return {}; }
    bool shouldExpand() override { return false; }
    bool shouldCollapse() override { return false; }
    bool shouldSelect() override { return false; }
    // The tool's title and explanation as its row shows them (empty before the view is loaded).
    QString accessibleTitle() override;
    QString accessibleStatus() override;

protected:
    FWToolItem() = default;

    // The one instance of a tool class, made on the first call. Kept until the process ends, on purpose:
    // tools live as long as the tools tab.
    template <class Tool>
    static std::shared_ptr<Tool> sharedTool()
    {
        static auto* instance = new std::shared_ptr<Tool>(new Tool);
        return *instance;
    }

private:
    QPointer<FWToolContainerView> m_contentView;
    bool m_viewLoaded = false;
};
