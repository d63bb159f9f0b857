/*
 * Builds the tools tab's rows in a fixed order and keeps them for the whole run. toolClasses()
 * gives one maker per tool class without creating a tool, buildToolItems() calls the makers in
 * turn, and toolItems() does this once and hands out the same list from then on.
 */
#include "tools/FWToolList.h"

#include "base/VMLogger.h"
#include "tools/FWToolDeleteExpendableFilesItems.h"
#include "tools/FWToolDiagnosticItem.h"
#include "tools/FWToolKnowledgeBaseSearchItem.h"
#include "tools/FWToolSettingsItem.h"
#include "tools/FWToolUninstallItem.h"
#include "tools/FWToolUpdateAllInstalledItem.h"

#include <exception>

namespace {

// Each tool() returns a pointer to its own class; converting it to the base pointer lets one list
// hold all the makers, and a null stays null.
template <class Tool>
FWToolList::ToolMaker makerOf()
{
    return [] { return std::shared_ptr<FWToolItem>(Tool::tool()); };
}

} // namespace

QList<FWToolList::ToolMaker> FWToolList::toolClasses()
{
    return {makerOf<FWToolSettingsItem>(),
            makerOf<FWToolKnowledgeBaseSearchItem>(),
            makerOf<FWToolUpdateAllInstalledItem>(),
            makerOf<FWToolUninstallItem>(),
            makerOf<FWToolDeleteExpendableFilesItems>(),
            makerOf<FWToolDiagnosticItem>()};
}

FWToolList::ToolList FWToolList::buildToolItems(const QList<ToolMaker>& makers)
{
    FW_OPERATION("+[FWToolList buildToolItems:]");
    ToolList tools;
    try {
        // A maker that answers null leaves no gap: six makers with one null give five rows.
        for (const ToolMaker& maker : makers)
            if (std::shared_ptr<FWToolItem> tool = maker())
                tools.append(tool);
    } catch (const std::exception& exception) {
        FW_LOG_ERROR(QString::fromUtf8(exception.what()));
    } catch (...) {
        FW_LOG_ERROR(QStringLiteral("unknown exception"));
    }
    return tools;
}

const QList<std::shared_ptr<FWToolItem>>& FWToolItem::toolItems()
{
    // Built once, under the language's lock for local statics, and never released.
    static const auto* list = new FWToolList::ToolList(FWToolList::buildToolItems(FWToolList::toolClasses()));
    return *list;
}
