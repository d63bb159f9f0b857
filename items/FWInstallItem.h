#pragma once

#include "engine/FWCodeDownloadStart.h"
#include "engine/FWDownloaderDelegate.h"
#include "engine/FWProductRun.h"
#include "items/FWInstallStatus.h"
#include "items/FWRowHost.h"
#include "items/FWUINode.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QMenu;

// The base of every row of the installs list: products, bundles, bundle members and the update-all row.
// It holds the install status, offers the row protocol and the engine's delegate protocols (all doing
// nothing here), and builds the row's pull-down menu afresh on every opening.
//
// Rows are made by their class's factory and held by std::shared_ptr; they live on the main thread. A row
// that runs a download, an install or an uninstall keeps itself alive until that run has ended
// (holdWhileBusy), so a refresh that lets the row go does not cut its run short: the run finishes, its
// notifications are posted and its files are removed.
class FWInstallItem : public QObject,
                      public FWUINode,
                      public FWDownloaderDelegate,
                      public FWProductRunDelegate,
                      public std::enable_shared_from_this<FWInstallItem>
{
    Q_OBJECT
public:
    FWInstallItem();
    ~FWInstallItem() override;

    virtual QString title() const { return QString(QLatin1String("")); }

    // The stored status; while it is FWInstallStatusNotComputed, updateStatus runs first.
    FWInstallStatus installStatus();
    // Stores a changed value and reports it to the manager; an unchanged value does nothing.
    void setInstallStatus(FWInstallStatus status);
    // Subclasses compute the status, store it with setInstallStatus and show it.
    virtual void updateStatus() {}
    virtual bool discontinued() const { return false; }
    // Whether discontinued products are listed, for every row of the process: the preference
    // "showDiscontinuedProducts" as it was at the first call, then what was last set.
    static bool showsDiscontinuedProducts();
    static void setShowsDiscontinuedProducts(bool show);

    // The row protocol.
    void setInstallManager(FWRowHost* installManager) override;
    FWRowHost* installManager() const { return m_installManager.get(); }
    // Where the row's alerts go: its host, or the last host it had when a refresh has let it go while it
    // was busy, so that the user still hears how a run they started ended.
    FWRowHost* alertManager() const;
    QWidget* view() override { return nullptr; }
    FWUINodeList childItems() override { return {}; }
    bool shouldExpand() override { return false; }
    bool shouldCollapse() override { return true; }
    bool shouldSelect() override { return false; }
    // Assistive technology reads the title and the status that the row shows.
    QString accessibleTitle() override;
    QString accessibleStatus() override { return m_accessibleStatus; }

    virtual void doubleClicked() {}
    // Opens the vendor's help page on the FxPlug 3 builds in the browser; nothing without a web site.
    static void showHelpOnUninstallingDiscontinuedVersions();
    // Fills the row's menu after its empty first entry.
    virtual void populateContextMenu(QMenu* menu);

    // The engine's reports; nothing here.
    void downloadStarted(const std::shared_ptr<FWDownloader>&) override {}
    void downloadProgress(double, const std::shared_ptr<FWDownloader>&) override {}
    void downloadCompleted(const std::shared_ptr<FWDownloader>&) override {}
    void downloadFailed(const std::shared_ptr<FWDownloader>&) override {}
    void productRunEnded(FWProductRun*, const FWProductRunEnd&) override {}

    // The pull-down menu: emptied and refilled when it opens, emptied after it has closed.
    void menuWillOpen(QMenu* menu);
    void menuDidClose(QMenu* menu);
    // Makes this row the menu's delegate: its opening and closing reach menuWillOpen and menuDidClose.
    void attachMenu(QMenu* menu);

    // Whether the row keeps itself alive for a run of its own.
    bool isHeldForRun() const { return bool(m_selfHold); }

    // The image of a status light or button by its name ("NSStatusNone", "NSTouchBarDownloadTemplate").
    static QIcon namedImage(const QString& name);

protected:
    // Shows the cached icon of the address in the view, or starts its download (in memory, this row as
    // delegate, the address as represented object) and answers that downloader; none when nothing started.
    std::shared_ptr<FWDownloader> loadIcon(const QString& url, QLabel* iconView);
    // The end of a completed icon download: the image is shown and cached under the address. Answers NO,
    // changing nothing, when the data is no image.
    static bool showDownloadedIcon(const FWDownloader& downloader, const QString& url, QLabel* iconView);

    // Call after every change of what the row runs: while busy the row holds itself; when it is no
    // longer busy, it lets go once the current event has been handled, so a row is never destroyed in
    // the middle of its own report.
    void holdWhileBusy(bool busy);

    // A download of code that did not start: show runs with the downloader's cause, unless there is none
    // to tell (no address, no free file name), which is not worth a word; evenWithoutCause shows it then
    // too, with an empty cause. Answers whether show ran.
    static bool showRefusedStart(const FWCodeDownloadStart& start,
                                 const std::function<void(const QString& cause)>& show,
                                 bool evenWithoutCause = false);

    // Records the status text the row shows (also before it has a view) and, when it differs, tells
    // assistive technology through the row's view, when there is one.
    void showAccessibleStatus(const QString& status, QWidget* rowView);
    // The accessible name of one of the row's controls: the form with the row's title ("Actions for %1"),
    // or the bare name when the row has no title.
    QString controlName(const QString& bare, const QString& form);
    // The download button's accessible name for its tooltip: "Download & Install Vorbex", "Cancel Download
    // of Vorbex".
    QString downloadButtonName(const QString& toolTip);

private:
    FWInstallStatus m_installStatus = FWInstallStatusNotComputed;
    FWDelegateHandle<FWRowHost> m_installManager;
    FWDelegateHandle<FWRowHost> m_lastInstallManager;
    std::shared_ptr<FWInstallItem> m_selfHold;
    QString m_accessibleStatus;
};
