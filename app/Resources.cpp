/*
 * Makes the interface layouts compiled into the library loadable by registering their resource
 * data with Qt and then telling UiLoader which C++ class stands behind each custom class name.
 * Nothing is created or kept here; the effect shows only when a layout is loaded later.
 */
#include "app/Resources.h"

#include "app/FWReleaseNotesView.h"
#include "tools/FWToolContainerView.h"
#include "widgets/PlainTextTableView.h"
#include "widgets/SegmentedControl.h"
#include "widgets/UiLoader.h"
#include "window/FWHelpTitleTextField.h"
#include "window/FWInstallItemTitleField.h"
#include "window/FWInstallManagerView.h"
#include "window/FWNewsInfoView.h"
#include "window/FWNewsItemHeaderView.h"
#include "window/FWOutlineView.h"

#include <QtGlobal>

// Has to stay at global scope: Q_INIT_RESOURCE declares an external function and cannot be used
// inside a namespace.
void fwInitResources()
{
    // The resource file lives in a static library, so nothing registers it on its own.
    Q_INIT_RESOURCE(resources);

    // Our own classes named in the interface resources; QUiLoader would build their base class otherwise.
    platform::UiLoader::registerWidgetClass<FWInstallManagerView>(QStringLiteral("FWInstallManagerView"));
    // The compiler checks the template argument but not the string, so a class that is renamed or
    // moved to another namespace needs its string and the layouts naming it changed together.
    platform::UiLoader::registerWidgetClass<platform::SegmentedControl>(
        QStringLiteral("platform::SegmentedControl"));
    platform::UiLoader::registerWidgetClass<FWToolContainerView>(QStringLiteral("FWToolContainerView"));
    platform::UiLoader::registerWidgetClass<FWInstallItemTitleField>(
        QStringLiteral("FWInstallItemTitleField"));
    platform::UiLoader::registerWidgetClass<FWNewsItemHeaderView>(QStringLiteral("FWNewsItemHeaderView"));
    platform::UiLoader::registerWidgetClass<FWNewsInfoView>(QStringLiteral("FWNewsInfoView"));
    platform::UiLoader::registerWidgetClass<FWHelpTitleTextField>(QStringLiteral("FWHelpTitleTextField"));
    platform::UiLoader::registerWidgetClass<FWOutlineView>(QStringLiteral("FWOutlineView"));
    platform::UiLoader::registerWidgetClass<FWReleaseNotesView>(QStringLiteral("FWReleaseNotesView"));
    platform::UiLoader::registerWidgetClass<platform::PlainTextTableView>(
        QStringLiteral("platform::PlainTextTableView"));
}
