#pragma once

#include "tools/FWToolContainerView.h"
#include "tools/FWToolItem.h"

#include <QCheckBox>
#include <QPointer>

#include <memory>

// The settings row of the tools tab: whether discontinued products are listed. The box shows the manager's
// setting when the row is first shown; turning it on or off tells the manager through the notification
// "notifShowDiscontinuedProductsChanged", whose object is a boolean QVariant.
class FWToolSettingsItem : public FWToolItem
{
    Q_OBJECT
public:
    // Public for tool() and the tests, which want a fresh row; the application uses tool() only.
    FWToolSettingsItem() = default;
    static std::shared_ptr<FWToolSettingsItem> tool() { return sharedTool<FWToolSettingsItem>(); }
    QString className() const override { return QStringLiteral("FWToolSettingsItem"); }

    bool initView() override;

    // The check box's action.
    void showDiscontinuedProductsButton(QCheckBox* sender);

    QCheckBox* showDiscontinuedProductsCheckBox() const { return m_showDiscontinuedProductsButton; }

private:
    QPointer<QCheckBox> m_showDiscontinuedProductsButton;
};
