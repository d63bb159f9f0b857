#pragma once

#include "items/FWToolUpdateAllInstalledDelegate.h"

#include <QtGlobal>

// What the update-all row drives: the update-all tool, which sits above the rows. The row asks it what
// is installed and what has an update, starts its run and follows it as its delegate. Main thread only.
class FWUpdateAllUpdater
{
public:
    virtual ~FWUpdateAllUpdater() = default;

    // Whether any product row shows an installed product.
    virtual bool anyProductInstalled() const = 0;
    // How many installed products have a newer version with an installer.
    virtual qsizetype updatesAvailable() const = 0;
    // Starts updating every installed product that has an update; NO when nothing started (a run under
    // way, nothing to update).
    virtual bool startUpdateAll() = 0;

    virtual FWToolUpdateAllInstalledDelegate* delegate() const = 0;
    virtual void setDelegate(FWToolUpdateAllInstalledDelegate* delegate) = 0;
};
