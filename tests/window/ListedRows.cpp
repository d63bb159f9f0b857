/*
 * Turns the rows of an outline list into plain names in list order, root rows only, so that tests
 * can compare them as text.
 */
#include "tests/window/ListedRows.h"

#include "items/FWBundleInstallItem.h"
#include "items/FWInstallItem.h"
#include "window/FWInstallManager.h"
#include "window/FWOutlineView.h"

namespace fwtest {

QString rowName(const std::shared_ptr<FWUINode>& row)
{
    // Tried first, so a row that is both kinds goes by its bundle's product title.
    if (auto bundleRow = std::dynamic_pointer_cast<FWBundleInstallItem>(row))
        return bundleRow->bundleProductItem()->titleString();
    if (auto installRow = std::dynamic_pointer_cast<FWInstallItem>(row))
        return installRow->title();
    return row ? QStringLiteral("?") : QStringLiteral("(none)");
}

QStringList listedRows(const FWOutlineView* list)
{
    QStringList names;
    for (int i = 0; i < list->numberOfRootChildren(); ++i)
        names.append(rowName(list->rootChild(i)));
    return names;
}

} // namespace fwtest
