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
    // Downloader identifiers: which download a report belongs to.
    enum DownloadIdentifier : qint64 {
        IconDownload = 1,
        InstallerDownload = 2,
        ManualDownload = 3,
        UninstallScriptDownload = 4,
    };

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

    // The engine's reports.
    void downloadStarted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadProgress(double progress, const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) override;
    void installStarted(FWInstaller* installer) override;
    void installCompleted(FWInstaller* installer) override;
    void installFailed(FWInstaller* installer) override;
    void uninstallStarted(FWUninstaller* uninstaller) override;
    void uninstallCompleted(FWUninstaller* uninstaller) override;
    void uninstallFailed(FWUninstaller* uninstaller) override;

    // What runs now.
    const std::shared_ptr<FWDownloader>& installerDownloader() const { return m_installerDownloader; }
    const std::shared_ptr<FWInstaller>& installer() const { return m_installer; }
    const std::shared_ptr<FWUninstaller>& uninstaller() const { return m_uninstaller; }
    const QVariantMap& installerSettings() const { return m_installerSettings; }
    // The uninstall-script URLs whose download is still running.
    const QStringList& downloadUninstallScriptPaths() const { return m_downloadUninstallScriptPaths; }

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
    // A download of this row that did not deliver (a failure, or a start that was refused): the alert of
    // the road it was on, with the downloader's cause; nothing after a cancel.
    void showDownloadFailure(const FWDownloader& downloader);
    // "Uninstall of <title> failed, ...", followed by the cause when there is one.
    QString uninstallFailedText(const QString& cause = QString()) const;
    void abandonUninstall();
    void runUninstall(const QList<QByteArray>& scripts);
    // The background part of an uninstall: one authorization, then the uninstaller on this thread.
    void _runUninstall(const QList<QByteArray>& scripts);
    void uninstallRunEnded();
    bool isBusy() const;
    void updateHold();
    void openProductURL(const QVariant& url);
    void setImage(QWidget* control, const QString& imageName);

    const std::shared_ptr<VMSingleProductItem> m_productItem;
    QString m_installedVersion;
    std::shared_ptr<FWDownloader> m_installerDownloader;
    std::shared_ptr<FWInstaller> m_installer;
    std::shared_ptr<FWUninstaller> m_uninstaller;
    QVariantMap m_installerSettings;
    bool m_showUserAlert = false;
    std::shared_ptr<FWMoreInfoSingleInstallItem> m_moreInfoItem;
    QStringList m_downloadUninstallScriptPaths;
    // The scripts downloaded so far, by URL; they run in the order of the URLs.
    QHash<QString, QByteArray> m_uninstallScriptData;
    QStringList m_uninstallScriptOrder;
    QList<std::shared_ptr<FWDownloader>> m_uninstallScriptDownloaders;
    // From the start of an uninstall run until its background part has ended (main thread only).
    bool m_uninstallRunning = false;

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
