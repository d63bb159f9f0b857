#pragma once

// A temporary stand-in for a tool that are written elsewhere, so that the tool list builds and can be
// tested here. Each has the real class's name, its className() and its tool(); nothing else. This file
// goes when the real classes arrive.
#include "catalogue/VMUtils.h"
#include "tools/FWToolContainerView.h"
#include "tools/FWToolItem.h"

#include <memory>

class FWToolDeleteExpendableFilesItems : public FWToolItem
{
public:
    FWToolDeleteExpendableFilesItems() = default;
    // None below system version 12, as the real tool.
    static std::shared_ptr<FWToolDeleteExpendableFilesItems> tool()
    {
        if (VMUtils::versionInfoFromString(VMUtils::checkOSXVersion()).major < 12)
            return nullptr;
        return sharedTool<FWToolDeleteExpendableFilesItems>();
    }
    QString className() const override { return QStringLiteral("FWToolDeleteExpendableFilesItems"); }
};
