#pragma once

#include "catalogue/VMNode.h"

#include <QVariant>

#include <memory>
#include <vector>

class VMHelpItem;

using VMHelpItemList = std::vector<std::shared_ptr<VMHelpItem>>;

// The help section in file order.
class VMHelpItemsCollection : public VMNode
{
public:
    // Builds the entries from "Help Items". Never null; a section that is not a dictionary or an array
    // value that is not an array is logged and leaves it empty.
    static std::shared_ptr<VMHelpItemsCollection> initWithDict(const QVariant& dict);

    QVariant title() const override;
    bool isExpandable() const override { return true; }
    VMNodeList children() const override;

    const VMHelpItemList& helpItems() const { return m_helpItems; }
    void setHelpItems(const VMHelpItemList& helpItems) { m_helpItems = helpItems; }

    VMHelpItemsCollection() = default;

private:
    VMHelpItemList m_helpItems;
};
