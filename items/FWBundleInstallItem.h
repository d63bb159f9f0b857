#pragma once

#include "catalogue/VMBundleProductItem.h"
#include "catalogue/VMProductsCollection.h"
#include "items/FWInstallItem.h"
#include "platform/Authorization.h"
#include "widgets/FWInstallItemTitleFieldDelegate.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class FWBundleProductInstallItem;
class FWInstallItemTitleField;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

// The row of one bundle of the catalogue. It owns one member row per product of the bundle, shows the
// status aggregated from them, and drives three runs over the members: download every member that needs
// it, one at a time; install the downloaded installers under one administrator authorization on a
// background thread; uninstall every member that can be, under one authorization on a background thread.
//
// A run keeps the row alive (holdWhileBusy) from its start until its final report, also when a refresh
// lets the row go. The lists of a run (items to download, busy items, failed items) exist exactly while a
// run is under way. They are changed on the main thread only: the background runs hand "member k is about
// to run" and "member k answered NO" to the main thread before and after they run member k, and a run
// gives its final report only once its background part has ended and no member still runs, so a fast
// member report never ends it early.
class FWBundleInstallItem : public FWInstallItem, public FWInstallItemTitleFieldDelegate
{
    Q_OBJECT
public:
    // A new row with a member for every single product of the bundle; none, and a log line, when either
    // argument is none.
    static std::shared_ptr<FWBundleInstallItem>
    installItemWithBundleProductItem(const std::shared_ptr<VMBundleProductItem>& bundleProductItem,
                                     const std::shared_ptr<VMProductsCollection>& productsCollection);
    ~FWBundleInstallItem() override;

    static QString checkOSXVersion();
    static QString checkInstalledBundleVersion(const QString& bundleIdentifier);
    static QDateTime currentDate();

    const std::shared_ptr<VMBundleProductItem>& bundleProductItem() const { return m_bundleProductItem; }
    const QList<std::shared_ptr<FWBundleProductInstallItem>>& productInstallItems() const
    {
        return m_productInstallItems;
    }
    // The bundle's title.
    QString description() const;
    QString accessibleTitle() override;
    bool discontinued() const override;

    // Aggregates the members' statuses and shows the result.
    void updateStatus() override;

    // The row protocol.
    QWidget* view() override;
    // The members, without the discontinued ones unless the manager shows discontinued products.
    FWUINodeList childItems() override;
    bool shouldExpand() override { return true; }
    bool shouldCollapse() override { return true; }
    bool shouldSelect() override { return true; }
    void populateContextMenu(QMenu* menu) override;

    // A double click on the title starts a download in statuses 1, 3 and 4; a single click selects the row.
    void doubleClicked() override;
    void doubleClicked(QMouseEvent* event, FWInstallItemTitleField* titleField) override;
    void singleClicked(QMouseEvent* event, FWInstallItemTitleField* titleField) override;

    // Web pages of the bundle; nothing for a missing address or one that is no web address.
    void showMoreInfo();
    void showDocumentation();
    void buy();

    // The download button's and the first menu entry's action: cancels a running download, or asks about
    // incompatible versions on Apple silicon, then starts the download run.
    void checkAndStartDownloadAction();
    // Starts the download run, or cancels the one under way.
    void startDownload();
    void cancelDownload();
    bool isDownloading() const;
    bool isInstalling() const;
    bool isUninstalling() const;
    // Starts the install run of the downloaded members on a background thread.
    void runInstallation();
    // Every member removes its downloaded installer and stops waiting.
    void cleanUp();
    // The menu's "Uninstall": the uninstall run on a background thread.
    void startUninstalling();

    // The members' reports, on the main thread.
    void productDownloadStarted(FWBundleProductInstallItem* item);
    void productDownloadProgress(double progress, FWBundleProductInstallItem* item);
    void productDownloadCompleted(FWBundleProductInstallItem* item);
    void productDownloadFailed(FWBundleProductInstallItem* item);
    void productInstallStarted(FWBundleProductInstallItem* item);
    // The member's installer tool has ended (its end report follows): the next member's may start.
    void productInstallerFinished(FWBundleProductInstallItem* item);
    void productInstallCompleted(FWBundleProductInstallItem* item);
    void productInstallFailed(FWBundleProductInstallItem* item);
    void productUninstallStarted(FWBundleProductInstallItem* item);
    // The member's scripts have run, or its uninstall ended early; failures tells why scripts could not be
    // had.
    void productUninstallScriptsEnded(FWBundleProductInstallItem* item, bool everyScriptRan,
                                      const QString& failures);
    void productUninstallCompleted(FWBundleProductInstallItem* item);
    void productUninstallFailed(FWBundleProductInstallItem* item);
    void allProductInstallsFinished();
    void allProductUninstallsFinished();

    // The row icon's download.
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) override;

    // The state of the run under way.
    using ItemList = QList<FWBundleProductInstallItem*>;
    const std::optional<ItemList>& itemsToDownload() const { return m_itemsToDownload; }
    const std::optional<ItemList>& busyItems() const { return m_busyItems; }
    const std::optional<ItemList>& failedItems() const { return m_failedItems; }
    bool downloadCancelled() const { return m_downloadCancelled; }
    bool isRunUnderWay() const { return m_run != Run::None || m_backgroundRunActive; }
    // The share of the run's installer bytes received so far, in percent.
    double downloadProgressValue() const { return m_downloadProgress; }

private:
    enum class Run { None, Downloading, Installing, Uninstalling };

    explicit FWBundleInstallItem(const std::shared_ptr<VMBundleProductItem>& bundleProductItem);
    void showInstallStatus(FWInstallStatus status);
    void setTitle();
    void loadIcon();
    void openBundlePage(const QVariant& address);
    // Asks the next queued member to download; NO when it could not start (the run is then cancelled).
    bool startNextDownload(FWBundleProductInstallItem* item);
    // Ends a cancelled or failed download run once no member downloads any more.
    void finishStoppedDownloadRun();
    // One right for every member, asked for off the main thread (the password dialogue may wait for the
    // user): the background work gets no row, and its answer reaches the handler only while the row is
    // still there; otherwise the right is freed.
    using RightHandler = void (FWBundleInstallItem::*)(bool granted,
                                                       const std::shared_ptr<platform::Authorization>&);
    void obtainRightInBackground(const char* operation, RightHandler then);
    void installationRightObtained(bool granted,
                                   const std::shared_ptr<platform::Authorization>& authorization);
    void installNextMember();
    void installationRunEnded(bool granted, const ItemList& started);
    void finishInstallRunIfDone();
    void uninstallRightObtained(bool granted, const std::shared_ptr<platform::Authorization>& authorization);
    void uninstallNextMember();
    void memberUninstallStarting(FWBundleProductInstallItem* item);
    void memberUninstallRefused(FWBundleProductInstallItem* item, const QString& failures);
    // "Download Failed" for the member, with the cause when there is one.
    void showDownloadFailed(FWBundleProductInstallItem* item, const QString& cause);
    void uninstallRunEnded(bool granted);
    void finishUninstallRunIfDone();
    // The run is over: its lists go and the row no longer keeps itself alive.
    void endRun();
    void updateHold();
    ItemList memberPointers() const;

    const std::shared_ptr<VMBundleProductItem> m_bundleProductItem;
    QList<std::shared_ptr<FWBundleProductInstallItem>> m_productInstallItems;

    // Main thread only.
    Run m_run = Run::None;
    bool m_backgroundRunActive = false;
    std::optional<ItemList> m_itemsToDownload;
    std::optional<ItemList> m_busyItems;
    std::optional<ItemList> m_failedItems;
    bool m_downloadCancelled = false;
    QStringList m_uninstallFailures; // why members' scripts could not be had, for the final alert
    // The install run's right while its members install, the members still to go and those started.
    std::shared_ptr<platform::Authorization> m_installAuthorization;
    ItemList m_installQueue;
    // The uninstall run's right while its members uninstall, and the members still to go.
    std::shared_ptr<platform::Authorization> m_uninstallAuthorization;
    ItemList m_uninstallQueue;
    ItemList m_installStarted;
    double m_downloadProgress = 0;

    std::shared_ptr<FWDownloader> m_iconDownloader;
    bool m_viewLoadFailed = false;
    QPointer<QWidget> m_headlineView;
    QPointer<QLabel> m_productIconImageView;
    QPointer<FWInstallItemTitleField> m_titleField;
    QPointer<QProgressBar> m_downloadProgressBar;
    QPointer<QPushButton> m_statusButton;
    QPointer<QLabel> m_statusTextField;
    QPointer<QPushButton> m_popUpButton;
    QPointer<QPushButton> m_downloadButton;
    QPointer<QMenu> m_popUpMenu;
};
