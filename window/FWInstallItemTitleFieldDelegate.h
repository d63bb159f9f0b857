#pragma once

#include "engine/FWDelegateHandle.h"

class FWInstallItemTitleField;
class QMouseEvent;

// The row that owns a title field hears of its clicks.
class FWInstallItemTitleFieldDelegate : public FWDelegate
{
public:
    virtual ~FWInstallItemTitleFieldDelegate() = default;
    virtual void doubleClicked(QMouseEvent* event, FWInstallItemTitleField* titleField) = 0;
    virtual void singleClicked(QMouseEvent* event, FWInstallItemTitleField* titleField) = 0;
};
