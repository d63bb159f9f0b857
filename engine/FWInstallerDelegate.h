#pragma once

#include "base/FWDelegateHandle.h"

class FWInstaller;

// What an installer reports to its delegate. Every call comes on the main thread.
class FWInstallerDelegate : public FWDelegate
{
public:
    virtual ~FWInstallerDelegate() = default;

    // The run has begun.
    virtual void installStarted(FWInstaller* installer) = 0;
    // Two seconds after a successful run.
    virtual void installCompleted(FWInstaller* installer) = 0;
    // Two seconds after a failed run; installer->error() holds the reason.
    virtual void installFailed(FWInstaller* installer) = 0;
};
