#pragma once

#include "base/FWDelegateHandle.h"

#include <QString>
#include <QtGlobal>

class FWToolUpdateAllInstalledItem;

// The states an update-all run reports (the update record's states of the same numbers).
enum FWUpdateAllState : quint32 {
    FWUpdateAllStateDownloading = 1,
    FWUpdateAllStateInstalling = 4,
    FWUpdateAllStateInstalled = 5,
    FWUpdateAllStateInstallFailed = 6,
};

// Follows an update-all run. States: 1 a download has started receiving data, 4 an install has started
// (both with the product's title), 5 the run has ended and every install succeeded, 6 the run has ended
// otherwise (both with a null name). Every run that was started ends with exactly one 5 or 6. Main thread.
class FWToolUpdateAllInstalledDelegate : public FWDelegate
{
public:
    virtual ~FWToolUpdateAllInstalledDelegate() = default;
    virtual void updateStateChanged(quint32 state, const QString& productName,
                                    FWToolUpdateAllInstalledItem* updater) = 0;
};
