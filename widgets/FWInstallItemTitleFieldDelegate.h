#pragma once

#include "base/FWDelegateHandle.h"

class FWInstallItemTitleField;
class QMouseEvent;

// The row that owns a title field hears of its clicks. The event is none when a key stands for the click.
class FWInstallItemTitleFieldDelegate : public FWDelegate
{
public:
    virtual ~FWInstallItemTitleFieldDelegate() = default;
    virtual void doubleClicked(QMouseEvent* event, FWInstallItemTitleField* titleField) = 0;
    virtual void singleClicked(QMouseEvent* event, FWInstallItemTitleField* titleField) = 0;
};
