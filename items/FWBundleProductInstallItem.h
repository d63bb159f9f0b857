#pragma once

#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMVersionItem.h"
#include "items/FWInstallItem.h"
#include "platform/Authorization.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class FWBundleInstallItem;
class FWDownloader;
class FWInstaller;
class FWInstallItemTitleField;
class FWUninstaller;
class QLabel;
class QProgressBar;

// One product inside a bundle row, shown as the bundle's child. It knows the product's installed version
// and status, downloads the latest installer when the bundle asks, runs that installer or the product's
// uninstall scripts under the authorization the bundle hands it, and reports every step to the bundle. It
// never starts anything by itself.
//
// The download and the install are one product run (FWProductRun) that waits after its download until
// the bundle installs its members under one right.
//
// Its uninstall scripts run one after the other, each a run of its own under the bundle's right.
//
// Main thread only.
class FWBundleProductInstallItem : public FWInstallItem
{
    Q_OBJECT
public:
    // A member for the product (none, and a log line, for none). The installed version is detected now,
    // and the member observes installs and uninstalls of the product by any row.
    static std::shared_ptr<FWBundleProductInstallItem>
    installItemWithProductItem(const std::shared_ptr<VMSingleProductItem>& productItem);
    ~FWBundleProductInstallItem() override;

    const std::shared_ptr<VMSingleProductItem>& productItem() const { return m_productItem; }
    // The bundle row that owns this member; none once it has gone.
    std::shared_ptr<FWBundleInstallItem> installItem() const { return m_installItem.lock(); }
    void setInstallItem(const std::weak_ptr<FWBundleInstallItem>& installItem)
    {
        m_installItem = installItem;
    }

    QString title() const override;
    bool discontinued() const override;
    void updateStatus() override;
    // Shows the status in the row's controls; the statuses a member never shows (4, 7) leave them as
    // they are.
    void showInstallStatus(FWInstallStatus status);

    // Starts the download of the latest version's installer. NO when a download runs already or when
    // nothing could be started (no URL, no file path, a downloader that refuses); no report follows then.
    bool startDownloadingLatestVersion();
    // Stops a running installer download and removes its partial file, then cleanUp.
    void cancelDownloading();
    // Removes a downloaded installer that waits, and stops waiting.
    void cleanUp();

    bool isDownloading() const;
    bool isInstalling() const;
    bool isUninstalling() const;
    // The product has an uninstall script and is installed (status 2 or 3).
    bool canUninstall();

    qint64 expectedInstallerFileSize();
    qint64 currentInstallerDownloadFileSize();

    // Starts the downloaded installer with the authorization (never freed here); YES when it was started,
    // whose reports follow, and productInstallerFinished reaches the bundle once its tool has ended. NO
    // when nothing waits to be installed.
    bool installWithAuthorization(const std::shared_ptr<platform::Authorization>& authorization);
    // Uninstalls the product's scripts one after the other with the authorization (never freed here):
    // each is downloaded, then run on its own; a script that cannot be had is noted and the next one
    // still runs, but a download that cannot start ends the uninstall. Once the last script's tool has
    // ended (its end report follows) or the uninstall has ended early, the bundle hears
    // productUninstallScriptsEnded with whether every script ran and why the others could not, one a line.
    // NO, and nothing follows, when the product has no script.
    bool uninstallWithAuthorization(const std::shared_ptr<platform::Authorization>& authorization);

    // Takes the installed version that the posted entry carries while "productInstallCompleted" is
    // delivered; nothing when it carries none.
    void checkInstalledVersion(const std::shared_ptr<VMSingleProductItem>& postedEntry);

    QString installedVersion() const { return m_installedVersion; }
    // Why the last installer download did not deliver (it failed, or its start was refused), for the
    // bundle's alert; empty after a cancel, and from the next start on.
    QString downloadFailureText() const { return m_downloadFailureText; }
    bool waitingToInstall() const { return m_waitingToInstall; }
    QString downloadFilePath() const;
    const QVariantMap& installerSettings() const { return m_installerSettings; }

    // The row protocol. Members have no manager of their own: their status reaches the bundle.
    void setInstallManager(FWRowHost*) override {}
    QWidget* view() override;
    bool shouldExpand() override { return false; }
    bool shouldCollapse() override { return false; }
    bool shouldSelect() override { return true; }

    // The icon's download.
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) override;
    // The run's reports.
    void productRunDownloadStarted(FWProductRun* run) override;
    void productRunProgress(FWProductRun* run, double progress) override;
    void productRunDownloaded(FWProductRun* run) override;
    void productRunInstallStarted(FWProductRun* run) override;
    void productRunInstallerFinished(FWProductRun* run) override;
    void productRunEnded(FWProductRun* run, const FWProductRunEnd& end) override;
    void productRunUninstallStarted(FWProductRun* run) override;
    void productRunUninstallerFinished(FWProductRun* run) override;

private:
    explicit FWBundleProductInstallItem(const std::shared_ptr<VMSingleProductItem>& productItem);
    void observeNotifications();
    void installCompletedNotif(const std::shared_ptr<VMSingleProductItem>& postedEntry);
    void uninstallCompletedNotif(const std::shared_ptr<VMSingleProductItem>& postedEntry);
    bool concernsThisProduct(const std::shared_ptr<VMSingleProductItem>& postedEntry) const;
    void postInstallCompleted(const QVariant& installedVersion);
    void downloadEnded(const QString& failureText);
    void installCompleted();
    void installFailed(const platform::Error& error);
    // Lets go of the run without hearing from it again; a package that waits goes with it.
    void dropRun();
    void uninstallNextScript();
    void uninstallScriptsEnded(bool everyScriptRan);
    void scriptRunEnded(FWProductRun* run, const FWProductRunEnd& end);
    void removeDownloadedFile();
    void resetDownloadSizes();
    void setTitle();
    void loadIcon();
    // Holds the member while a download, an install (up to its post) or an uninstall runs.
    void updateHold();
    QStringList uninstallScriptURLs() const;

    const std::shared_ptr<VMSingleProductItem> m_productItem;
    std::weak_ptr<FWBundleInstallItem> m_installItem;
    QString m_installedVersion;
    QString m_downloadFailureText;
    // The download and install of the latest version, from the download's start to the install's end.
    std::shared_ptr<FWProductRun> m_installRun;
    std::shared_ptr<FWDownloader> m_iconDownloader;

    // The uninstall: the scripts still to go, the right they run with, why some could not be had, and the
    // scripts' runs until their end reports (the one downloading or running last).
    QStringList m_scriptQueue;
    std::shared_ptr<platform::Authorization> m_uninstallAuthorization;
    QStringList m_uninstallCauses;
    bool m_everyScriptRan = true;
    QList<std::shared_ptr<FWProductRun>> m_scriptRuns;
    int m_runningUninstallers = 0;

    QVariantMap m_installerSettings;
    std::shared_ptr<VMVersionItem> m_installingVersionItem;
    bool m_waitingToInstall = false;
    bool m_installPostPending = false;
    qint64 m_expectedDownloadDataSize = 0;
    qint64 m_currentDownloadDataSize = 0;

    bool m_viewLoadFailed = false;
    QPointer<QWidget> m_containerView;
    QPointer<QLabel> m_productIconImageView;
    QPointer<FWInstallItemTitleField> m_titleTextField;
    QPointer<QProgressBar> m_downloadProgressBar;
    QPointer<QLabel> m_statusIndicatorImageView;
    QPointer<QLabel> m_statusTextField;
};
