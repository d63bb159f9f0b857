#pragma once

#include "base/FWDelegateHandle.h"
#include "engine/FWDownloaderDelegate.h"
#include "items/FWInstallItem.h"
#include "items/FWRowHost.h"
#include "items/FWUINode.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "widgets/Alert.h"
#include "widgets/SegmentedControl.h"
#include "window/FWInstallManagerView.h"
#include "window/FWOutlineView.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTabWidget>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FWInstallManagerDelegate;
class FWSingleInstallItem;
class FWBundleInstallItem;
class FWNewsItem;
class FWHelpItem;
class VMProductsCollection;
class VMNewsCollection;
class VMHelpItemsCollection;
struct FWCatalogueContents;
struct FWCatalogueOrigin;
class FWCatalogueReadingQueue;
struct FWProductRowsBuild;
class QKeyEvent;

// The application's one manager object: it owns the manager window, the catalogue in use and the rows the
// window shows, and offers the services that rows and tools call (alerts, selection, status reports, the
// icon cache). Main thread only, except the icon cache.
class FWInstallManager : public QObject, public FWRowHost, public FWDownloaderDelegate
{
    Q_OBJECT
public:
    static FWInstallManager* sharedInstallManager();

    // Class-level state. The flag is the rows' (FWInstallItem::showsDiscontinuedProducts).
    static bool showDiscontinuedProducts();
    static void setShowDiscontinuedProducts(bool show);
    // The icon cache, keyed by the icon's address as the catalogue gives it. A decoded icon stays counted
    // in the pictures' budget (widgets::PictureBudget) while the cache holds it, so an icon refused for
    // want of room can be shown after the cache has been emptied.
    static QImage cachedIconForURL(const QString& url);
    static void setCachedIcon(const QImage& image, const QString& url);
    static void clearImageCache();
    // The count badge: the number in white Helvetica 18 on a pill of the colour, as high as the text and
    // at least as wide. The image's logical size is the same at every device pixel ratio; a ratio of 2
    // draws it at twice the pixels for a 2x screen.
    static QImage batchImageWithNumber(qint64 number, const QColor& color, qreal devicePixelRatio = 1.0);

    // Installed-version detection; the work is done in engine/.
    static void clearBundleIdentifierCache();
    static std::optional<QVariantMap> checkProductVersionsInBundle(const QString& bundleIdentifier);
    static QString filePathToBundle(const QString& bundleIdentifier);
    static QString findXPCBundle(const QString& bundleIdentifier, const QString& folder);
    static bool registerPluginkitBundle(const QString& path);

    void show();
    // The point is where the window's top edge goes, centred on x; (-1, -1) or either coordinate -1 centres
    // the window on the screen.
    void showAtPosition(const QPoint& point);
    void hide();
    bool isVisible() const;

    bool attachedToStatusItem() const { return m_attachedToStatusItem; }
    void setAttachedToStatusItem(bool attached);
    bool suspendWindowMoveNotifications() const { return m_suspendWindowMoveNotifications; }
    void setSuspendWindowMoveNotifications(bool suspend) { m_suspendWindowMoveNotifications = suspend; }

    FWInstallManagerDelegate* delegate() const;
    void setDelegate(FWInstallManagerDelegate* delegate);
    qint64 indicateAsNewProductPeriod() const override { return m_indicateAsNewProductPeriod; }
    QString licenseAgreementURL() const { return m_licenseAgreementURL; }
    void setLicenseAgreementURL(const QString& url) { m_licenseAgreementURL = url; }
    std::shared_ptr<VMProductsCollection> productsCollection() const { return m_productsCollection; }
    std::shared_ptr<VMNewsCollection> newsCollection() const { return m_newsCollection; }
    QDateTime lastUpdateDate() const { return m_lastUpdateDate; }
    void setLastUpdateDate(const QDateTime& date) { m_lastUpdateDate = date; }

    // Copies of the row arrays at the time of the call.
    QList<std::shared_ptr<FWSingleInstallItem>> singleProductInstallItems() const
    {
        return m_singleProductInstallItems;
    }
    QList<std::shared_ptr<FWBundleInstallItem>> bundleProductInstallItems() const
    {
        return m_bundleProductInstallItems;
    }
    // The snapshot of the selected installs sub-tab's rows, or none.
    std::optional<QList<std::shared_ptr<FWInstallItem>>> installItemsSnapshot() const
    {
        return m_installItems;
    }
    // The rows the installs list shows, made afresh at every call: the update-all row, then the snapshot's
    // rows without the discontinued ones unless they are shown.
    QList<std::shared_ptr<FWInstallItem>> installItems() const;
    QList<std::shared_ptr<FWNewsItem>> newsItems() const { return m_newsItems; }
    QList<std::shared_ptr<FWHelpItem>> helpItems() const { return m_helpItems; }
    // The tools list's rows. The tools sit above the manager, so the application hands their list over
    // (setToolItemsSource) before the first manager is made; without a source the list is empty.
    FWUINodeList toolItems() const { return m_toolItems; }
    static void setToolItemsSource(std::function<FWUINodeList()> source);

    // Alerts as sheets on the manager window; the alert deletes itself when it ends.
    void showAlert(widgets::Alert* alert) override;
    void showAlert(widgets::Alert* alert, std::function<void(int)> completionHandler) override;
    // An alert of the style with a message and an informative text, and its one default button.
    void showAlert(const QString& message, const QString& text, widgets::Alert::Style style) override;
    void showError(const platform::Error& error) override;

    // Replaces the product and bundle rows with rows for the collection's entries, in catalogue order. The
    // previous rows are let go (those still running something finish first); then the installs sub-tab
    // is selected again, the badge recounted and "productsChanged" posted. All of it before returning; a
    // catalogue's rows still being made in slices give way to these.
    void setProductsCollection(const std::shared_ptr<VMProductsCollection>& collection);
    void setNewsCollection(const std::shared_ptr<VMNewsCollection>& collection);
    void setNewsItems(const QList<std::shared_ptr<FWNewsItem>>& newsItems);
    void setHelpItemsCollection(const std::shared_ptr<VMHelpItemsCollection>& collection);
    // The news badge: the number of news rows, or no image without news.
    void updateNewsBadge();

    void selectInstallItem(FWInstallItem* item) override;
    void updateStatusChanged(quint32 status, FWInstallItem* item) override;
    void updateInstallTabTitle();

    // Button actions.
    void headerButtonAction();
    void aboutButtonAction();
    void preferencesButtonAction();
    void quitButtonAction();
    void updateAction();

    // Window delegate.
    void windowWillClose();
    void windowDidMove();

    // The keyboard in the manager window. Tab and Shift+Tab go round the header's buttons, the tab and
    // sub-tab selectors, the shown list and the controls of its rows (each row's title, button and menu),
    // and back to the first. Ctrl+Q is the Quit button, Ctrl+R and F5 the Refresh button, F1 opens the
    // vendor's support site; Return presses the focused button.
    //
    // Moves the focus one stop on; NO when the window holds no stop.
    bool focusNextStop(bool forward);
    // A key that no control of the window took; YES when it was used.
    bool windowKeyPressed(QKeyEvent* event);
    // F1: the vendor's support site in the browser.
    void helpAction();
    // Puts each count badge at the top-right corner of its tab's segment, as large as its image; a badge
    // without an image is hidden.
    void layoutCountBadges();

    // Catalogue loading: the local file in the home folder, else the download from the catalogue address.
    static QString localVersionsFilePath();
    static std::optional<QByteArray> getLocalUpdatesConfigData();
    // Starts a catalogue refresh.
    void update();
    // Sent before each showing: refreshes when no catalogue was read yet, the last one is more than a day
    // old, or Option is held (the icon cache is emptied first).
    void willShow();
    // Reads and applies one catalogue; none logs and does nothing else. The overlay shows at once; the
    // reading runs on a worker thread, and its sections are applied here afterwards, the products' rows
    // made a slice per event-loop turn. Readings are applied in the order in which they were started.
    // Bytes that are no catalogue change nothing and end in the catalogue's error sheet.
    void updateWithConfigData(const std::optional<QByteArray>& data);
    // Catalogue readings started and not yet applied to the end.
    int catalogueReadingsPending() const;
    // The busy overlay over the container view, with a turning indicator. A refresh puts it up when it
    // starts (the download's start, or the reading of the local file); it goes when the last refresh under
    // way has ended. endUpdate ends a refresh whose catalogue was read: it sets lastUpdateDate, and
    // removes the overlay unless another refresh is still under way. A failed refresh removes it the same
    // way and leaves lastUpdateDate alone.
    void beginUpdate();
    void endUpdate();
    QWidget* progressView();
    QWidget* currentProgressView() const { return m_progressView; }
    // The sheet of the last catalogue refresh that failed, while it is open.
    widgets::Alert* catalogueErrorSheet() const;

    // Downloader delegate: the catalogue download (identifier 1).
    void downloadStarted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadProgress(double progress, const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) override;

    QWidget* window() const override { return m_window; }
    FWInstallManagerView* containerView() const { return m_containerView; }
    widgets::SegmentedControl* mainSegmentedControl() const { return m_mainSegmentedControl; }
    widgets::SegmentedControl* installsSegmentedControl() const { return m_installsSegmentedControl; }
    QLabel* installsCountImageView() const { return m_installsCountImageView; }
    QLabel* newsCountImageView() const { return m_newsCountImageView; }
    QTabWidget* mainTabView() const { return m_mainTabView; }
    FWOutlineView* installItemsTable() const { return m_installItemsTable; }
    FWOutlineView* newsItemsTable() const { return m_newsItemsTable; }
    FWOutlineView* helpItemsTable() const { return m_helpItemsTable; }
    FWOutlineView* toolItemsTable() const { return m_toolItemsTable; }
    QLabel* usingLocalConfig() const { return m_usingLocalConfig; }
    bool mouseMonitorInstalled() const { return bool(m_mouseDragMonitor); }

    // Observer of "notifShowDiscontinuedProductsChanged": the flag, its preference, and the installs list.
    void showDiscontinuedProductsChanged(const platform::Notification& note);
    // Reloads the installs list ("reloadFWUpdateItem").
    void reloadItem();
    // Toggle a row of the installs or the news list ("expandFWUpdateItem", "expandFWNewsItem").
    void expandInstallItem(const platform::Notification& note);
    void expandNewsItem(const platform::Notification& note);

    void selectMainTabViewAtIndex(int index);
    void selectInstallsTabViewAtIndex(int index);

Q_SIGNALS:
    // A row reported a change of its status (after the badge was recounted). The row's class is complete
    // here, so that the signal's argument is known as a pointer to an object wherever it is read.
    void installStatusChanged(quint32 status, FWInstallItem* item);

private:
    FWInstallManager();
    void createWindow();
    void applyWindowStyle();
    void connectOutlets();
    void setUpKeyboard();
    void setUpCountBadges();
    QList<QWidget*> focusStopsOutsideRows() const;
    void loadInterface();
    void setUpLists();
    void countInstallsBadge();
    // Catalogue loading (FWInstallManagerCatalogue.cpp): one reading's sections, in the order of the
    // synchronous steps.
    void applyCatalogue(FWCatalogueContents&& contents);
    void readConfigData(const std::optional<QByteArray>& data, const FWCatalogueOrigin& origin);
    // Hands the bytes of a refresh already under way to the reading queue.
    void startCatalogueReading(const QByteArray& data, const FWCatalogueOrigin& origin);
    // One refresh more or fewer under way; the overlay shows while there is one.
    void refreshBegan();
    void refreshEnded(bool catalogueRead);
    // Ends a refresh without a catalogue: the overlay goes (when no other refresh is under way), the date
    // stays, and the catalogue's error sheet tells why.
    void refreshFailed(const QString& message, const QString& text);
    void showCatalogueError(const QString& message, const QString& text);
    // The install rows (FWInstallManagerRows.cpp): made a few milliseconds per event-loop turn, then put
    // in place together, in one turn, as setProductsCollection does; whenDone runs after that.
    void setProductsCollectionInSlices(const std::shared_ptr<VMProductsCollection>& collection,
                                       std::function<void()> whenDone);
    void continueProductRows(const std::shared_ptr<FWProductRowsBuild>& build);
    void installProductRows(FWProductRowsBuild& build);
    void releasePreviousRows();

    QPointer<QWidget> m_window;
    QPointer<FWInstallManagerView> m_containerView;
    QPointer<widgets::SegmentedControl> m_mainSegmentedControl;
    QPointer<widgets::SegmentedControl> m_installsSegmentedControl;
    QPointer<QLabel> m_installsCountImageView;
    QPointer<QLabel> m_newsCountImageView;
    QPointer<QTabWidget> m_mainTabView;
    QPointer<FWOutlineView> m_installItemsTable;
    QPointer<FWOutlineView> m_newsItemsTable;
    QPointer<FWOutlineView> m_helpItemsTable;
    QPointer<FWOutlineView> m_toolItemsTable;
    QPointer<QLabel> m_usingLocalConfig;
    QList<std::shared_ptr<FWBundleInstallItem>> m_bundleProductInstallItems;
    QList<std::shared_ptr<FWSingleInstallItem>> m_singleProductInstallItems;
    std::optional<QList<std::shared_ptr<FWInstallItem>>> m_installItems;
    QList<std::shared_ptr<FWNewsItem>> m_newsItems;
    QList<std::shared_ptr<FWHelpItem>> m_helpItems;
    FWUINodeList m_toolItems;
    QPointer<QWidget> m_progressView;
    int m_refreshesUnderWay = 0;
    QPointer<widgets::Alert> m_catalogueErrorSheet;
    QMetaObject::Connection m_mouseDragMonitor;
    bool m_recountingInstallsBadge = false;
    bool m_installsBadgeRecountPending = false;
    bool m_attachedToStatusItem = false;
    bool m_suspendWindowMoveNotifications = false;
    qint64 m_indicateAsNewProductPeriod = 0;
    FWDelegateHandle<FWInstallManagerDelegate> m_delegate;
    QString m_licenseAgreementURL;
    std::shared_ptr<VMProductsCollection> m_productsCollection;
    std::shared_ptr<VMNewsCollection> m_newsCollection;
    QDateTime m_lastUpdateDate;
    std::shared_ptr<FWCatalogueReadingQueue> m_catalogueReadings;
    std::shared_ptr<FWProductRowsBuild> m_productRowsBuild;      // the rows being made in slices, or none
    std::vector<std::shared_ptr<FWInstallItem>> m_rowsToRelease; // let go, freed a slice per turn
    bool m_releaseScheduled = false;
};
