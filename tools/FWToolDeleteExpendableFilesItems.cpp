/*
 * Offers its tool row only on systems of major version 12 or higher, and connects the row's button
 * to the shared search-and-delete panel, which does the actual work.
 */
#include "tools/FWToolDeleteExpendableFilesItems.h"

#include "catalogue/VMUtils.h"
#include "tools/FWToolContainerView.h"
#include "tools/FWToolSearchAndDelete.h"
#include "widgets/UiLoader.h"

#include <QPushButton>

bool FWToolDeleteExpendableFilesItems::isAvailable()
{
    return VMUtils::versionInfoFromString(VMUtils::checkOSXVersion()).major >= 12;
}

std::shared_ptr<FWToolDeleteExpendableFilesItems> FWToolDeleteExpendableFilesItems::tool()
{
    if (!isAvailable())
        return nullptr;
    return sharedTool<FWToolDeleteExpendableFilesItems>();
}

bool FWToolDeleteExpendableFilesItems::initView()
{
    if (!FWToolItem::initView())
        return false;
    // A layout without this button still counts as initialised; the row then simply has nothing to
    // click.
    m_searchButton = widgets::outlet<QPushButton>(contentView(), "searchButton");
    if (m_searchButton)
        connect(m_searchButton, &QPushButton::clicked, this, [this] { searchButtonAction(); });
    return true;
}

void FWToolDeleteExpendableFilesItems::searchButtonAction()
{
    FWToolSearchAndDelete::sharedManager()->show();
}
