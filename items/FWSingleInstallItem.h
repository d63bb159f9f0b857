#pragma once

#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMVersionItem.h"
#include "items/FWInstallItem.h"
#include "platform/NotificationCenter.h"
#include "widgets/FWInstallItemTitleField.h"
#include "widgets/FWInstallItemTitleFieldDelegate.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTextBrowser>
#include <QToolButton>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class FWInstaller;
class FWMoreInfoSingleInstallItem;
class FWUninstaller;
class QMenu;
class QMouseEvent;

// The row of one single product of the catalogue: its title, status and description, and the whole life
// cycle of the product on this machine: download and install of the latest (or a chosen) version, a
// manual download of the installer, download and run of the uninstall scripts, and the alerts that tell
// how each ended.
//
// Rows of the same product (this one, another row made for the same product after a refresh, bundle
// members) learn of each other's installs and uninstalls through "productInstallCompleted" and
// "productUninstallCompleted"; the installed version travels in the posted entry's property
// "temporaryVersionStr".
//
// Main thread only. The installer and the uninstall run block background threads of their own and report
// back on the main thread; while anything runs the row keeps itself alive (see FWInstallItem).
class FWSingleInstallItem : public FWInstallItem, public FWInstallItemTitleFieldDelegate
{
    Q_OBJECT
public:
    // None (and the log line "productItem = nil") without a product.
    static std::shared_ptr<FWSingleInstallItem>
    installItemWithSingleProductItem(const std::shared_ptr<VMSingleProductItem>& productItem);
    ~FWSingleInstallItem() override;

    // Forwarded to VMUtils.
    static QString checkOSXVersion();
    static QString checkInstalledBundleVersion(const QString& bundleIdentifier);
    static QDateTime currentDate();

    // Where a manual download is saved: the provider gets the proposed file name and answers the chosen
    // path, or an empty string for a cancelled dialogue. An empty function restores the system's dialogue.
    static void setSaveFileNameProviderForTesting(std::function<QString(QString proposed)> provider);

    QString title() const override;
    QString description() const;
    bool discontinued() const override;
    const std::shared_ptr<VMSingleProductItem>& productItem() const { return m_productItem; }
    // The latest version's download URL, else the product's; a null string when neither is set.
    QString latestVersionInstallerURL() const;
    QString installedVersion() const { return m_installedVersion; }

    // The row protocol. The view is loaded on the first call; the child row shows the description.
    QWidget* view() override;
    FWUINodeList childItems() override;
    bool shouldExpand() override { return true; }
    bool shouldCollapse() override { return true; }
    bool shouldSelect() override { return true; }

    // State updates.
    void updateStatus() override;
    void updateDescription();
    // Takes the installed version from an entry posted with "productInstallCompleted" (its
    // "temporaryVersionStr"); nothing happens when the entry carries none.
    void checkInstalledVersion(const std::shared_ptr<VMSingleProductItem>& postedEntry);

    // Actions.
    void downloadButtonAction();
    void downloadVersion(const std::shared_ptr<VMVersionItem>& versionItem);
    void checkAndDownloadInstallVersion(const std::shared_ptr<VMVersionItem>& versionItem);
    // Starts the version's installer download, or cancels the one running: one control does both.
    void downloadInstallVersion(const std::shared_ptr<VMVersionItem>& versionItem);
    void downloadManually();
    void downloadRunUninstaller(const QStringList& scriptURLs);
    void showMoreInfo();
    void showDocumentation();
    void buy();

    // A double click on the title starts the latest version's install in the states that offer it.
    void doubleClicked() override;
    // The title field's delegate.
    void doubleClicked(QMouseEvent* event, FWInstallItemTitleField* titleField) override;
    void singleClicked(QMouseEvent* event, FWInstallItemTitleField* titleField) override;

    void populateContextMenu(QMenu* menu) override;

    // The icon's download.
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) override;
    // The runs' reports.
    void productRunDownloadStarted(FWProductRun* run) override;
    void productRunProgress(FWProductRun* run, double progress) override;
    void productRunInstallStarted(FWProductRun* run) override;
    void productRunEnded(FWProductRun* run, const FWProductRunEnd& end) override;

    // What runs now.
    std::shared_ptr<FWDownloader> installerDownloader() const;
    std::shared_ptr<FWInstaller> installer() const;
    std::shared_ptr<FWUninstaller> uninstaller() const;
    const QVariantMap& installerSettings() const { return m_installerSettings; }
    // The uninstall-script URLs whose download is still running.
    QStringList downloadUninstallScriptPaths() const;

    // The row's controls (none before view() or when the layout could not be loaded).
    QWidget* headlineView() const { return m_headlineView; }
    QWidget* moreInfoView() const { return m_moreInfoView; }
    QLabel* iconImageView() const { return m_iconImageView; }
    FWInstallItemTitleField* titleField() const { return m_titleField; }
    QProgressBar* downloadProgressBar() const { return m_downloadProgressBar; }
    QToolButton* statusButton() const { return m_statusButton; }
    QLabel* statusTextField() const { return m_statusTextField; }
    QToolButton* menuButton() const { return m_menuButton; }
    QToolButton* downloadButton() const { return m_downloadButton; }
    QTextBrowser* descriptionTextView() const { return m_descriptionTextView; }
    QPushButton* moreInfoButton() const { return m_moreInfoButton; }
    QPushButton* buyButton() const { return m_buyButton; }

    // The name of the image a control shows ("NSStatusNone"), kept as its "imageName" property.
    static QString imageNameOf(const QWidget* control);

private:
    struct PrivateTag
    {};

public:
    FWSingleInstallItem(PrivateTag, const std::shared_ptr<VMSingleProductItem>& productItem);

private:
    void loadView();
    void connectControls();
    void showIcon();
    void installCompletedNotif(const platform::Notification& note);
    void uninstallCompletedNotif(const platform::Notification& note);
    bool concernsThisProduct(const std::shared_ptr<VMSingleProductItem>& entry) const;
    // The versions whose notes are shown for the installed version.
    VMVersionItemList versionsToDescribe(const std::shared_ptr<VMVersionItem>& latest,
                                         const std::shared_ptr<VMVersionItem>& installed) const;
    QStringList missingRequirements(const std::shared_ptr<VMVersionItem>& latest) const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeMoreInfoView();
    void updateTitle(const std::shared_ptr<VMVersionItem>& latest);
    // The uninstall-script URLs of "Uninstall": the product's, then each version's, in version order.
    QStringList uninstallScriptURLs() const;
    std::shared_ptr<VMVersionItem> fxPlug3VersionWithDownload() const;
    std::shared_ptr<VMVersionItem> fxPlug3VersionWithUninstallScript() const;
    // A package download of this row that did not deliver (a failure, or a start that was refused): the
    // alert of the road it was on (an install, or a manual download), with the downloader's cause.
    void showPackageDownloadFailure(bool manual, const QString& cause, const platform::Error& error);
    void showUninstallFailed(const QString& cause);
    // "Uninstall of <title> failed, ...", followed by the cause when there is one.
    QString uninstallFailedText(const QString& cause = QString()) const;
    // The run that installs or downloads a package, or uninstalls, has ended.
    void installRunEnded(const FWProductRunEnd& end);
    void uninstallRunEnded(const FWProductRunEnd& end);
    void installCompleted(const std::shared_ptr<VMVersionItem>& versionItem);
    void abandonUninstall();
    bool isBusy() const;
    void updateHold();
    void openProductURL(const QVariant& url);
    void setImage(QWidget* control, const QString& imageName);

    const std::shared_ptr<VMSingleProductItem> m_productItem;
    QString m_installedVersion;
    // The install (or manual download) and the uninstall under way.
    std::shared_ptr<FWProductRun> m_installRun;
    std::shared_ptr<FWProductRun> m_uninstallRun;
    QVariantMap m_installerSettings;
    bool m_showUserAlert = false;
    std::shared_ptr<FWMoreInfoSingleInstallItem> m_moreInfoItem;

    bool m_viewLoaded = false;
    QPointer<QWidget> m_headlineView;
    QPointer<QWidget> m_moreInfoView;
    QPointer<QLabel> m_iconImageView;
    QPointer<FWInstallItemTitleField> m_titleField;
    QPointer<QProgressBar> m_downloadProgressBar;
    QPointer<QToolButton> m_statusButton;
    QPointer<QLabel> m_statusTextField;
    QPointer<QToolButton> m_menuButton;
    QPointer<QToolButton> m_downloadButton;
    QPointer<QTextBrowser> m_descriptionTextView;
    QPointer<QPushButton> m_moreInfoButton;
    QPointer<QPushButton> m_buyButton;
};
