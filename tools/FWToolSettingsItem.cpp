#include "tools/FWToolSettingsItem.h"

#include "base/VMLogger.h"
#include "platform/NotificationCenter.h"
#include "tools/FWToolContainerView.h"
#include "widgets/UiLoader.h"
#include "window/FWInstallManager.h"

#include <QCheckBox>
#include <QVariant>

bool FWToolSettingsItem::initView()
{
    FW_OPERATION("-[FWToolSettingsItem initView]");
    if (!FWToolItem::initView())
        return false;
    m_showDiscontinuedProductsButton =
        widgets::outlet<QCheckBox>(contentView(), "showDiscontinuedProductsButton");
    if (!m_showDiscontinuedProductsButton) {
        if (contentView())
            FW_LOG(QStringLiteral("The settings row has no check box"));
        return true;
    }
    m_showDiscontinuedProductsButton->setChecked(FWInstallManager::showDiscontinuedProducts());
    // toggled, not clicked: assistive technology's action toggles the box without a click. The state set
    // from the manager above comes before the connection, so only the user's changes are reported.
    QObject::connect(m_showDiscontinuedProductsButton, &QCheckBox::toggled, this,
                     [this] { showDiscontinuedProductsButton(m_showDiscontinuedProductsButton); });
    return true;
}

void FWToolSettingsItem::showDiscontinuedProductsButton(QCheckBox* sender)
{
    if (!sender)
        return;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("notifShowDiscontinuedProductsChanged"),
                                                       QVariant(sender->isChecked()));
}
