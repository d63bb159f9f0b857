#include "app/Interface.h"

#include "app/FWReleaseNotesView.h"
#include "items/FWUpdateAllInstalledInstallItem.h"
#include "tools/FWToolContainerView.h"
#include "tools/FWToolItem.h"
#include "tools/FWToolUpdateAllInstalledItem.h"
#include "widgets/FWInstallItemTitleField.h"
#include "widgets/PlainTextTableView.h"
#include "widgets/SegmentedControl.h"
#include "widgets/UiLoader.h"
#include "window/FWHelpTitleTextField.h"
#include "window/FWInstallManager.h"
#include "window/FWInstallManagerView.h"
#include "window/FWNewsInfoView.h"
#include "window/FWNewsItemHeaderView.h"
#include "window/FWOutlineView.h"

#include <QtGlobal>

void fwInitInterface()
{
    // The resource file lives in a static library, so nothing registers it on its own.
    Q_INIT_RESOURCE(resources);

    // Our own classes named in the interface resources; QUiLoader would build their base class otherwise.
    widgets::UiLoader::registerWidgetClass<FWInstallManagerView>(QStringLiteral("FWInstallManagerView"));
    widgets::UiLoader::registerWidgetClass<widgets::SegmentedControl>(
        QStringLiteral("widgets::SegmentedControl"));
    widgets::UiLoader::registerWidgetClass<FWToolContainerView>(QStringLiteral("FWToolContainerView"));
    widgets::UiLoader::registerWidgetClass<FWInstallItemTitleField>(
        QStringLiteral("FWInstallItemTitleField"));
    widgets::UiLoader::registerWidgetClass<FWNewsItemHeaderView>(QStringLiteral("FWNewsItemHeaderView"));
    widgets::UiLoader::registerWidgetClass<FWNewsInfoView>(QStringLiteral("FWNewsInfoView"));
    widgets::UiLoader::registerWidgetClass<FWHelpTitleTextField>(QStringLiteral("FWHelpTitleTextField"));
    widgets::UiLoader::registerWidgetClass<FWOutlineView>(QStringLiteral("FWOutlineView"));
    widgets::UiLoader::registerWidgetClass<FWReleaseNotesView>(QStringLiteral("FWReleaseNotesView"));
    widgets::UiLoader::registerWidgetClass<widgets::PlainTextTableView>(
        QStringLiteral("widgets::PlainTextTableView"));

    // The manager's tools list is the application's one tool list.
    FWInstallManager::setToolItemsSource([] {
        FWUINodeList nodes;
        for (const std::shared_ptr<FWToolItem>& tool : FWToolItem::toolItems())
            nodes.append(tool);
        return nodes;
    });
    // The update-all row drives the update-all tool.
    FWUpdateAllInstalledInstallItem::setApplicationTool([] { return FWToolUpdateAllInstalledItem::tool(); });
}
