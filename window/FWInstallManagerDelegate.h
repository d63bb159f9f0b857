#pragma once

#include "base/FWDelegateHandle.h"

class FWInstallManager;

// How the manager reaches the application. All operations are required.
class FWInstallManagerDelegate : public FWDelegate
{
public:
    virtual ~FWInstallManagerDelegate() = default;
    virtual void openAbout() = 0;
    virtual void openPreferences() = 0;
    // Sent after the manager hid its window for the quit button, and when the window is closing.
    virtual void quitApplication() = 0;
    // Sent when every catalogue reading has been applied.
    virtual void configDataLoaded(FWInstallManager* manager) = 0;
};
