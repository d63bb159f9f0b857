#pragma once

#include "base/FWDelegateHandle.h"

class FWUninstaller;

// What an uninstaller reports to its delegate. Every call comes on the main thread.
class FWUninstallerDelegate : public FWDelegate
{
public:
    virtual ~FWUninstallerDelegate() = default;

    // start has begun.
    virtual void uninstallStarted(FWUninstaller* uninstaller) = 0;
    // Two seconds after every script ran successfully.
    virtual void uninstallCompleted(FWUninstaller* uninstaller) = 0;
    // Two seconds after the first script that failed; uninstaller->error() holds the reason.
    virtual void uninstallFailed(FWUninstaller* uninstaller) = 0;
};
