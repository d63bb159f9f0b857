#pragma once

#include "base/FWDelegateHandle.h"

#include <QtGlobal>

class FWToolUninstallItem;

// The steps of a removal by the remove-all tool, in the order they can happen.
enum FWToolUninstallState : quint32 {
    FWToolUninstallStateDownloadStarted = 1,    // the script download has started receiving data
    FWToolUninstallStateDownloadCompleted = 2,  // the script download has finished
    FWToolUninstallStateDownloadFailed = 3,     // the script download failed, or brought no script
    FWToolUninstallStateUninstallStarted = 4,   // the uninstall script has started
    FWToolUninstallStateUninstallCompleted = 5, // the uninstall script completed
    FWToolUninstallStateUninstallFailed = 6,    // the uninstall script failed
};

// Told of every step of the remove-all tool's removal, on the main thread. The tool does not own its
// delegate; a delegate that has gone hears nothing more.
class FWToolUninstallDelegate : public FWDelegate
{
public:
    virtual ~FWToolUninstallDelegate() = default;

    virtual void uninstallStateChanged(FWToolUninstallState state, FWToolUninstallItem* uninstaller) = 0;
};
