#pragma once

#include "items/FWUINode.h"

#include <QPointer>
#include <QWidget>

class FWSingleInstallItem;

// The child row of a product row: the product's description, requirements, new features and bug fixes,
// with the more-info and buy buttons. It has no children and cannot be expanded, collapsed or selected.
// The product row owns it and its view; the back-link to the row is cleared when the row goes.
class FWMoreInfoSingleInstallItem : public FWUINode
{
public:
    explicit FWMoreInfoSingleInstallItem(FWSingleInstallItem* installItem) : m_installItem(installItem) {}

    FWSingleInstallItem* installItem() const { return m_installItem; }
    void setInstallItem(FWSingleInstallItem* installItem) { m_installItem = installItem; }
    void setView(QWidget* view) { m_view = view; }

    void setInstallManager(FWRowHost*) override {}
    // The more-info view; it comes with the product row's view, which is loaded first when needed.
    QWidget* view() override;
    FWUINodeList childItems() override { return {}; }
    bool shouldExpand() override { return false; }
    bool shouldCollapse() override { return false; }
    bool shouldSelect() override { return false; }
    // Read out as the details of its product: "Details of Vorbex".
    QString accessibleTitle() override;

private:
    FWSingleInstallItem* m_installItem = nullptr; // not owned
    QPointer<QWidget> m_view;                     // not owned: the product row owns it
};
