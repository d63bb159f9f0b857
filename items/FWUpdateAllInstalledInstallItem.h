#pragma once

#include "items/FWInstallItem.h"
#include "items/FWToolUpdateAllInstalledDelegate.h"
#include "items/FWUpdateAllUpdater.h"
#include "platform/NotificationCenter.h"
#include "widgets/FWInstallItemTitleFieldDelegate.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>

class FWInstallItemTitleField;

// The first row of the installs list, "Update All Installed Products": whether any installed product has
// an update, and one button that updates them all. It computes nothing itself: the update-all tool says
// what is installed and what needs an update, and runs the update while this row follows it as its
// delegate. Its own install status stays not computed.
//
// The row recomputes its display after installs and uninstalls elsewhere and after the manager has
// rebuilt its rows. Main thread only.
class FWUpdateAllInstalledInstallItem : public FWInstallItem,
                                        public FWInstallItemTitleFieldDelegate,
                                        public FWToolUpdateAllInstalledDelegate
{
    Q_OBJECT
public:
    // The one row of the application, driving the one update-all tool; none before the application has
    // handed over its tool (setApplicationTool).
    static std::shared_ptr<FWUpdateAllInstalledInstallItem> installItem();
    static void setApplicationTool(std::function<std::shared_ptr<FWUpdateAllUpdater>()> tool);
    // A row of its own driving the given tool; for installItem and for tests.
    static std::shared_ptr<FWUpdateAllInstalledInstallItem>
    installItemWithTool(const std::shared_ptr<FWUpdateAllUpdater>& tool);
    ~FWUpdateAllInstalledInstallItem() override;

    QString title() const override { return QStringLiteral("Update All Installed Products"); }
    const std::shared_ptr<FWUpdateAllUpdater>& tool() const { return m_tool; }

    // The status light, the status text and the button from what the tool finds now.
    void estimateInstallStatus();
    // Starts the tool's run with this row following it.
    void updateButtonAction();
    void updateStateChanged(quint32 state, const QString& productName,
                            FWToolUpdateAllInstalledItem* updater) override;

    // The row protocol; the view is loaded on the first call.
    QWidget* view() override;
    FWUINodeList childItems() override { return {}; }
    bool shouldExpand() override { return false; }
    bool shouldCollapse() override { return false; }
    bool shouldSelect() override { return false; }

    // The title field's delegate: a single click selects the row, a double click does nothing.
    using FWInstallItem::doubleClicked;
    void doubleClicked(QMouseEvent* event, FWInstallItemTitleField* titleField) override;
    void singleClicked(QMouseEvent* event, FWInstallItemTitleField* titleField) override;

    // The row's controls (none before view() or when the layout could not be loaded).
    QWidget* headlineView() const { return m_headlineView; }
    QLabel* productIconImageView() const { return m_productIconImageView; }
    FWInstallItemTitleField* titleField() const { return m_titleField; }
    QProgressBar* downloadProgressBar() const { return m_downloadProgressBar; }
    QToolButton* statusButton() const { return m_statusButton; }
    QLabel* statusTextField() const { return m_statusTextField; }
    QToolButton* popUpButton() const { return m_popUpButton; }
    QToolButton* downloadButton() const { return m_downloadButton; }

    // The name of the image the status button shows ("NSStatusNone"); empty before the first display.
    QString statusImageName() const { return m_statusImageName; }

private:
    struct PrivateTag
    {};

public:
    FWUpdateAllInstalledInstallItem(PrivateTag, std::shared_ptr<FWUpdateAllUpdater> tool);

private:
    void loadView();
    void scheduleEstimate(double seconds);
    void showBusy(const QString& text);

    const std::shared_ptr<FWUpdateAllUpdater> m_tool;
    QString m_statusImageName;
    bool m_viewLoaded = false;
    QPointer<QWidget> m_headlineView;
    QPointer<QLabel> m_productIconImageView;
    QPointer<FWInstallItemTitleField> m_titleField;
    QPointer<QProgressBar> m_downloadProgressBar;
    QPointer<QToolButton> m_statusButton;
    QPointer<QLabel> m_statusTextField;
    QPointer<QToolButton> m_popUpButton;
    QPointer<QToolButton> m_downloadButton;
};
