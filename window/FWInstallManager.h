#pragma once

#include "engine/FWDelegateHandle.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "widgets/Alert.h"
#include "widgets/SegmentedControl.h"
#include "window/FWInstallManagerView.h"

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
#include <QTreeWidget>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class FWInstallManagerDelegate;
class FWInstallItem;
class FWSingleInstallItem;
class FWBundleInstallItem;
class FWNewsItem;
class FWHelpItem;
class FWToolItem;
class VMProductsCollection;
class VMNewsCollection;

// The application's one manager object: it owns the manager window, the catalogue in use and the rows the
// window shows, and offers the services that rows and tools call (alerts, selection, status reports, the
// icon cache). Main thread only, except the icon cache.
class FWInstallManager : public QObject
{
    Q_OBJECT
public:
    static FWInstallManager* sharedInstallManager();

    // Class-level state.
    static bool showDiscontinuedProducts();
    static void setShowDiscontinuedProducts(bool show);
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
    static QString findXPCBunde(const QString& bundleIdentifier, const QString& folder);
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
    qint64 indicateAsNewProductPeriod() const { return m_indicateAsNewProductPeriod; }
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
    std::optional<QList<std::shared_ptr<FWInstallItem>>> installItems() const { return m_installItems; }

    // Alerts as sheets on the manager window; the alert deletes itself when it ends.
    void showAlert(platform::Alert* alert);
    void showAlert(platform::Alert* alert, std::function<void(int)> completionHandler);
    void showError(const platform::Error& error);

    // Replaces the product and bundle rows with rows for the collection's entries, in catalogue order. The
    // previous rows are let go (those still running something finish first); then the installs sub-tab
    // is selected again, the badge recounted and "productsChanged" posted.
    void setProductsCollection(const std::shared_ptr<VMProductsCollection>& collection);

    void selectInstallItem(FWInstallItem* item);
    void updateStatusChanged(quint32 status, FWInstallItem* item);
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

    // The catalogue refresh that showing may start; filled by the catalogue loading.
    void willShow();
    void refresh();

    QWidget* window() const { return m_window; }
    FWInstallManagerView* containerView() const { return m_containerView; }
    platform::SegmentedControl* mainSegmentedControl() const { return m_mainSegmentedControl; }
    platform::SegmentedControl* installsSegmentedControl() const { return m_installsSegmentedControl; }
    QLabel* installsCountImageView() const { return m_installsCountImageView; }
    QLabel* newsCountImageView() const { return m_newsCountImageView; }
    QTabWidget* mainTabView() const { return m_mainTabView; }
    QTreeWidget* installItemsTable() const { return m_installItemsTable; }
    QTreeWidget* newsItemsTable() const { return m_newsItemsTable; }
    QTreeWidget* helpItemsTable() const { return m_helpItemsTable; }
    QTreeWidget* toolItemsTable() const { return m_toolItemsTable; }
    QLabel* usingLocalConfig() const { return m_usingLocalConfig; }
    bool mouseMonitorInstalled() const { return bool(m_mouseDragMonitor); }

    // Observer of "notifShowDiscontinuedProductsChanged": the flag, its preference, and the installs list.
    void showDiscontinuedProductsChanged(const platform::Notification& note);
    // Reloads the installs list.
    void reloadItem();

    void selectMainTabViewAtIndex(int index);
    void selectInstallsTabViewAtIndex(int index);

Q_SIGNALS:
    // A row reported a change of its status (after the badge was recounted).
    void installStatusChanged(quint32 status, FWInstallItem* item);

private:
    FWInstallManager();
    void createWindow();
    void applyWindowStyle();
    void connectOutlets();
    void loadInterface();

    QPointer<QWidget> m_window;
    QPointer<FWInstallManagerView> m_containerView;
    QPointer<platform::SegmentedControl> m_mainSegmentedControl;
    QPointer<platform::SegmentedControl> m_installsSegmentedControl;
    QPointer<QLabel> m_installsCountImageView;
    QPointer<QLabel> m_newsCountImageView;
    QPointer<QTabWidget> m_mainTabView;
    QPointer<QTreeWidget> m_installItemsTable;
    QPointer<QTreeWidget> m_newsItemsTable;
    QPointer<QTreeWidget> m_helpItemsTable;
    QPointer<QTreeWidget> m_toolItemsTable;
    QPointer<QLabel> m_usingLocalConfig;
    QList<std::shared_ptr<FWBundleInstallItem>> m_bundleProductInstallItems;
    QList<std::shared_ptr<FWSingleInstallItem>> m_singleProductInstallItems;
    std::optional<QList<std::shared_ptr<FWInstallItem>>> m_installItems;
    QList<FWNewsItem*> m_newsItems;
    QList<FWHelpItem*> m_helpItems;
    QList<FWToolItem*> m_toolItems;
    QPointer<QWidget> m_progressView;
    QMetaObject::Connection m_mouseDragMonitor;
    bool m_attachedToStatusItem = false;
    bool m_suspendWindowMoveNotifications = false;
    qint64 m_indicateAsNewProductPeriod = 0;
    FWDelegateHandle<FWInstallManagerDelegate> m_delegate;
    QString m_licenseAgreementURL;
    std::shared_ptr<VMProductsCollection> m_productsCollection;
    std::shared_ptr<VMNewsCollection> m_newsCollection;
    QDateTime m_lastUpdateDate;
};
