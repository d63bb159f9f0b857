#pragma once

#include "tools/FWToolContainerView.h"
#include "tools/FWToolItem.h"

#include <QList>

#include <functional>
#include <memory>

// The tools tab's fixed list of tools (FWToolItem::toolItems()). The list is built on the first request
// and kept, with its tools, for the life of the process.
class FWToolList
{
public:
    using ToolList = QList<std::shared_ptr<FWToolItem>>;
    // Answers a tool class's tool(): its one instance, or none where the class has a condition.
    using ToolMaker = std::function<std::shared_ptr<FWToolItem>()>;

    FWToolList() = delete;

    // The tool classes in list order: settings, knowledge-base search, update all, remove all, search and
    // delete (only on system version 12 and later), diagnostics.
    static QList<ToolMaker> toolClasses();

    // Asks each maker in order and keeps every tool it answers. An exception stops the building: it is
    // logged and the tools made so far are the list.
    static ToolList buildToolItems(const QList<ToolMaker>& makers);
};
