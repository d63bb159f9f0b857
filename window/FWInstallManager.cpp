#include "window/FWInstallManager.h"

#include "base/FWPreferences.h"
#include "base/VMLogger.h"
#include "items/FWBundleInstallItem.h"
#include "items/FWSingleInstallItem.h"
#include "items/FWUpdateAllInstalledInstallItem.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/PlistValue.h"
#include "platform/Settings.h"
#include "platform/Workspace.h"
#include "widgets/Appearance.h"
#include "widgets/ApplicationIcon.h"
#include "widgets/IconCache.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SystemColors.h"
#include "widgets/UiLoader.h"
#include "widgets/Windows.h"
#include "window/FWHelpItem.h"
#include "window/FWInstallManagerDelegate.h"
#include "window/FWInstallManagerView.h"
#include "window/FWNewsItem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

// The source of the tools list, handed over by the interface's set-up.
std::function<FWUINodeList()>& toolItemsSource()
{
    static std::function<FWUINodeList()> source;
    return source;
}

// The manager window: reports its closing and its moves to the manager, as a window delegate would.
class ManagerWindow : public QWidget
{
public:
    explicit ManagerWindow(FWInstallManager* manager) : m_manager(manager) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (m_manager)
            m_manager->windowWillClose();
        QWidget::closeEvent(event);
    }
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        if (m_manager)
            m_manager->windowDidMove();
    }
    bool focusNextPrevChild(bool next) override
    {
        return (m_manager && m_manager->focusNextStop(next)) || QWidget::focusNextPrevChild(next);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!m_manager || !m_manager->windowKeyPressed(event))
            QWidget::keyPressEvent(event);
    }

private:
    QPointer<FWInstallManager> m_manager;
};

// A count badge: no image below 1. The badge is an image; its accessible name and description carry the
// count for screen readers.
void showCountBadge(QLabel* badgeView, qint64 count)
{
    if (!badgeView)
        return;
    // Its name says what it counts and how many ("News count: 2"), after the name the layout gave it.
    static const char* const layoutName = "badgeLayoutName";
    if (!badgeView->property(layoutName).isValid())
        badgeView->setProperty(layoutName, badgeView->accessibleName());
    const QString name = badgeView->property(layoutName).toString();
    if (count < 1) {
        badgeView->clear();
        badgeView->setAccessibleDescription(QString());
        badgeView->setAccessibleName(name);
        return;
    }
    const QImage badge = FWInstallManager::batchImageWithNumber(count, widgets::SystemColors::systemOrange(),
                                                                badgeView->devicePixelRatioF());
    badgeView->setPixmap(QPixmap::fromImage(badge));
    badgeView->setAccessibleDescription(QString::number(count));
    badgeView->setAccessibleName(QStringLiteral("%1: %2").arg(name).arg(count));
}

} // namespace

bool FWInstallManager::showDiscontinuedProducts()
{
    return FWInstallItem::showsDiscontinuedProducts();
}

void FWInstallManager::setShowDiscontinuedProducts(bool show)
{
    FWInstallItem::setShowsDiscontinuedProducts(show);
}

void FWInstallManager::setToolItemsSource(std::function<FWUINodeList()> source)
{
    toolItemsSource() = std::move(source);
}

QImage FWInstallManager::cachedIconForURL(const QString& url)
{
    return widgets::IconCache::cachedIcon(url);
}

void FWInstallManager::setCachedIcon(const QImage& image, const QString& url)
{
    widgets::IconCache::setCachedIcon(image, url);
}

void FWInstallManager::clearImageCache()
{
    widgets::IconCache::clear();
}

FWInstallManager* FWInstallManager::sharedInstallManager()
{
    static FWInstallManager* manager = new FWInstallManager; // lives for the whole run
    return manager;
}

FWInstallManager::FWInstallManager()
{
    showDiscontinuedProducts(); // the flag is read from the preferences now
    loadInterface();
    if (m_containerView)
        widgets::Appearance::setLight(m_containerView);
    m_indicateAsNewProductPeriod = 14;
    m_attachedToStatusItem = true;
    connectOutlets();
    setUpKeyboard();
    setUpCountBadges();
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("notifShowDiscontinuedProductsChanged"),
        [this](const platform::Notification& note) { showDiscontinuedProductsChanged(note); });
    setUpLists();
}

namespace {

template <class Row>
FWUINodeList nodeList(const QList<std::shared_ptr<Row>>& rows)
{
    return FWUINodeList(rows.begin(), rows.end());
}

// The row a list notification names, when it is one of the kind the list shows.
template <class Row>
std::shared_ptr<FWUINode> notifiedRow(const platform::Notification& note)
{
    if (const auto* row = std::any_cast<std::shared_ptr<Row>>(&note.object))
        return *row;
    return nullptr;
}

} // namespace

// The four lists read their rows from the manager; the tools are there from the start.
void FWInstallManager::setUpLists()
{
    if (toolItemsSource())
        m_toolItems = toolItemsSource()();
    if (m_installItemsTable)
        m_installItemsTable->setRootSource([this] { return nodeList(installItems()); });
    if (m_newsItemsTable)
        m_newsItemsTable->setRootSource([this] { return nodeList(m_newsItems); });
    if (m_helpItemsTable)
        m_helpItemsTable->setRootSource([this] { return nodeList(m_helpItems); });
    if (m_toolItemsTable)
        m_toolItemsTable->setRootSource([this] { return m_toolItems; });

    selectMainTabViewAtIndex(0);
    selectInstallsTabViewAtIndex(0);

    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, QStringLiteral("reloadFWUpdateItem"),
                       [this](const platform::Notification&) { reloadItem(); });
    center.addObserver(this, QStringLiteral("expandFWUpdateItem"),
                       [this](const platform::Notification& note) { expandInstallItem(note); });
    center.addObserver(this, QStringLiteral("expandFWNewsItem"),
                       [this](const platform::Notification& note) { expandNewsItem(note); });

    // A test-only mark for the start-up benchmark: one line on standard error at the first paint of the
    // installs list that shows rows of a catalogue.
    if (m_installItemsTable && qEnvironmentVariableIsSet("FERNWICK_MARK_ROWS_SHOWN")) {
        m_installItemsTable->setPaintHandler([this] {
            if (m_installItemsTable->numberOfRootChildren() > 1) {
                // Straight to the descriptor: the log mutes the C library's stderr stream.
                static const char mark[] = "fernwick: rows shown\n";
                [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, mark, sizeof mark - 1);
                m_installItemsTable->setPaintHandler(nullptr);
            }
        });
    }
}

QList<std::shared_ptr<FWInstallItem>> FWInstallManager::installItems() const
{
    QList<std::shared_ptr<FWInstallItem>> rows;
    if (std::shared_ptr<FWUpdateAllInstalledInstallItem> updateAll =
            FWUpdateAllInstalledInstallItem::installItem())
        rows.append(updateAll);
    if (m_installItems) {
        const bool showDiscontinued = showDiscontinuedProducts();
        for (const std::shared_ptr<FWInstallItem>& row : *m_installItems)
            if (showDiscontinued || !row->discontinued())
                rows.append(row);
    }
    return rows;
}

void FWInstallManager::expandInstallItem(const platform::Notification& note)
{
    std::shared_ptr<FWUINode> row = notifiedRow<FWInstallItem>(note);
    if (!row)
        row = notifiedRow<FWSingleInstallItem>(note);
    if (!row)
        row = notifiedRow<FWBundleInstallItem>(note);
    if (row && m_installItemsTable)
        m_installItemsTable->toggleItem(row.get());
}

void FWInstallManager::expandNewsItem(const platform::Notification& note)
{
    const std::shared_ptr<FWUINode> row = notifiedRow<FWNewsItem>(note);
    if (row && m_newsItemsTable)
        m_newsItemsTable->toggleItem(row.get());
}

void FWInstallManager::showDiscontinuedProductsChanged(const platform::Notification& note)
{
    const QVariant* value = std::any_cast<QVariant>(&note.object);
    const bool show = value && platform::PlistValue::truthValue(*value);
    setShowDiscontinuedProducts(show);
    FWPreferences::sharedPreferences()->setDefaultProperty(QVariant(show),
                                                           FWPreferences::ShowDiscontinuedProductsKey);
    reloadItem();
}

void FWInstallManager::reloadItem()
{
    if (m_installItemsTable)
        m_installItemsTable->reloadData();
}

void FWInstallManager::loadInterface()
{
    FW_OPERATION("-[FWInstallManager loadInterface]");
    QWidget* root = widgets::UiLoader::load(QStringLiteral("FWInstallManager"));
    m_containerView = qobject_cast<FWInstallManagerView*>(root);
    if (!m_containerView) {
        delete root;
        FW_LOG(QStringLiteral("Couldn't instantiate 'FWInstallManager.nib' nib"));
        return;
    }
    m_containerView->setInstallManager(this);
    m_mainSegmentedControl = widgets::outlet<widgets::SegmentedControl>(root, "mainSegmentedControl");
    m_installsSegmentedControl = widgets::outlet<widgets::SegmentedControl>(root, "installsSegmentedControl");
    m_installsCountImageView = widgets::outlet<QLabel>(root, "installsCountImageView");
    m_newsCountImageView = widgets::outlet<QLabel>(root, "newsCountImageView");
    m_mainTabView = widgets::outlet<QTabWidget>(root, "mainTabView");
    m_installItemsTable = widgets::outlet<FWOutlineView>(root, "installItemsTable");
    m_newsItemsTable = widgets::outlet<FWOutlineView>(root, "newsItemsTable");
    m_helpItemsTable = widgets::outlet<FWOutlineView>(root, "helpItemsTable");
    m_toolItemsTable = widgets::outlet<FWOutlineView>(root, "toolItemsTable");
    m_usingLocalConfig = widgets::outlet<QLabel>(root, "usingLocalConfig");
    // Screen readers name each list after its tab.
    for (const auto& [list, name] :
         {std::pair{m_installItemsTable, "Installs"}, std::pair{m_newsItemsTable, "News"},
          std::pair{m_helpItemsTable, "Help"}, std::pair{m_toolItemsTable, "Tools"}})
        if (list)
            list->setAccessibleName(QLatin1String(name));
    if (m_mainTabView) {
        // The segmented control above switches the pages; the hidden tab bar takes no focus, nor the tab
        // widget whose focus it would take.
        m_mainTabView->tabBar()->hide();
        m_mainTabView->tabBar()->setFocusPolicy(Qt::NoFocus);
        m_mainTabView->setFocusProxy(nullptr);
        m_mainTabView->setFocusPolicy(Qt::NoFocus);
    }
}

void FWInstallManager::connectOutlets()
{
    QWidget* root = m_containerView;
    if (!root)
        return;
    auto wire = [this, root](const char* name, void (FWInstallManager::*action)()) {
        if (auto* button = widgets::outlet<QPushButton>(root, name))
            connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    };
    wire("headerButton", &FWInstallManager::headerButtonAction);
    wire("aboutButton", &FWInstallManager::aboutButtonAction);
    wire("preferencesButton", &FWInstallManager::preferencesButtonAction);
    wire("quitButton", &FWInstallManager::quitButtonAction);
    wire("updateButton", &FWInstallManager::updateAction);
    if (auto* header = widgets::outlet<QPushButton>(root, "headerButton"))
        header->setIcon(widgets::applicationIcon());
    if (m_mainSegmentedControl)
        connect(m_mainSegmentedControl, &widgets::SegmentedControl::segmentActivated, this,
                [this](int segment) { selectMainTabViewAtIndex(segment); });
    if (m_installsSegmentedControl)
        connect(m_installsSegmentedControl, &widgets::SegmentedControl::segmentActivated, this,
                [this](int segment) { selectInstallsTabViewAtIndex(segment); });
}

FWInstallManagerDelegate* FWInstallManager::delegate() const
{
    return m_delegate.get();
}

void FWInstallManager::setDelegate(FWInstallManagerDelegate* delegate)
{
    m_delegate.set(delegate);
}

void FWInstallManager::show()
{
    showAtPosition(QPoint(-1, -1));
}

void FWInstallManager::createWindow()
{
    auto* window = new ManagerWindow(this);
    m_window = window;
    window->setObjectName(QStringLiteral("window"));
    window->setWindowTitle(QStringLiteral("Fernwick Manager"));
    window->setWindowIcon(widgets::applicationIcon());
    window->setAccessibleName(QStringLiteral("Fernwick Manager"));
    // Every other window and alert of the application stays above this one.
    widgets::setMainWindow(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QSize size(560, 680);
    if (m_containerView) {
        size = m_containerView->size(); // the layout's size from the interface resource
        layout->addWidget(m_containerView);
        m_containerView->viewDidMoveToWindow();
    } else {
        widgets::Appearance::setDark(window);
    }
    // The window keeps its layout's size: the window manager offers neither resizing nor maximising.
    window->setFixedSize(size);
    applyWindowStyle();
}

// Floating (above normal windows; the only window that asks for it, the others are kept above it as its
// transients), asking the window manager for no resize, minimise or maximise control;
// attached it has no title bar, detached a title bar whose only control closes the window (and with it the
// application).
void FWInstallManager::applyWindowStyle()
{
    if (!m_window)
        return;
    Qt::WindowFlags flags = Qt::Window | Qt::WindowStaysOnTopHint;
    if (m_attachedToStatusItem)
        flags |= Qt::FramelessWindowHint;
    else // without CustomizeWindowHint, Qt would add the minimise and maximise buttons
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    const bool wasVisible = m_window->isVisible();
    const bool suspended = m_suspendWindowMoveNotifications;
    m_suspendWindowMoveNotifications = true; // a change of style re-creates the native window and moves it
    m_window->setWindowFlags(flags);
    if (wasVisible)
        m_window->show();
    m_suspendWindowMoveNotifications = suspended;
}

void FWInstallManager::showAtPosition(const QPoint& point)
{
    m_suspendWindowMoveNotifications = true;
    willShow();
    if (!m_window)
        createWindow();

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect screenFrame = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    const QSize size = m_window->frameGeometry().size();
    if (point.x() == -1 || point.y() == -1) {
        const QRect available = screen ? screen->availableGeometry() : screenFrame;
        m_window->move(available.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        int x = point.x() - size.width() / 2;
        if (x + size.width() > screenFrame.right() + 1)
            x = screenFrame.right() + 1 - size.width();
        m_window->move(x, point.y());
    }

    widgets::orderFront(m_window);

    if (!m_mouseDragMonitor) {
        // A click outside the application deactivates it; that is what hides an attached window. A drag
        // of the window's background also deactivates it while the window manager holds the pointer, but
        // then the button that began in our window is still down: such a deactivation is no click outside.
        m_mouseDragMonitor = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                     [this](Qt::ApplicationState state) {
                                         if (state == Qt::ApplicationInactive && m_attachedToStatusItem &&
                                             QGuiApplication::mouseButtons() == Qt::NoButton)
                                             platform::performOnMainThread([this] { hide(); });
                                     });
    }
    m_suspendWindowMoveNotifications = false;
}

void FWInstallManager::hide()
{
    if (m_mouseDragMonitor) {
        disconnect(m_mouseDragMonitor);
        m_mouseDragMonitor = {};
    }
    if (m_window)
        m_window->hide();
}

bool FWInstallManager::isVisible() const
{
    return m_window && m_window->isVisible();
}

void FWInstallManager::setAttachedToStatusItem(bool attached)
{
    if (attached == m_attachedToStatusItem)
        return;
    m_attachedToStatusItem = attached;
    applyWindowStyle();
}

void FWInstallManager::windowWillClose()
{
    if (FWInstallManagerDelegate* d = delegate())
        d->quitApplication();
}

void FWInstallManager::windowDidMove()
{
    if (!m_suspendWindowMoveNotifications)
        setAttachedToStatusItem(false);
}

void FWInstallManager::showAlert(widgets::Alert* alert)
{
    showAlert(alert, nullptr);
}

void FWInstallManager::showAlert(widgets::Alert* alert, std::function<void(int)> completionHandler)
{
    if (!alert)
        return;
    alert->beginSheetModal(m_window, std::move(completionHandler));
}

void FWInstallManager::showAlert(const QString& message, const QString& text, widgets::Alert::Style style)
{
    auto* alert = new widgets::Alert;
    alert->setAlertStyle(style);
    alert->setMessageText(message);
    alert->setInformativeText(text);
    showAlert(alert);
}

void FWInstallManager::showError(const platform::Error& error)
{
    if (error.isNull())
        return;
    showAlert(widgets::Alert::fromError(error, m_window));
}

void FWInstallManager::selectInstallItem(FWInstallItem* item)
{
    if (m_installItemsTable)
        m_installItemsTable->selectItem(item);
}

// Whichever row changed, the badge counts them all again.
void FWInstallManager::updateStatusChanged(quint32 status, FWInstallItem* item)
{
    updateInstallTabTitle();
    Q_EMIT installStatusChanged(status, item);
}

void FWInstallManager::updateInstallTabTitle()
{
    // Reading a status that is not computed yet reports it, which asks for a recount: the count under way
    // finishes first and is then made once more.
    if (m_recountingInstallsBadge) {
        m_installsBadgeRecountPending = true;
        return;
    }
    m_recountingInstallsBadge = true;
    do {
        m_installsBadgeRecountPending = false;
        countInstallsBadge();
    } while (m_installsBadgeRecountPending);
    m_recountingInstallsBadge = false;
}

void FWInstallManager::countInstallsBadge()
{
    // Rows with an update available, a partly installed bundle, or a download or install in progress.
    int count = 0;
    auto needsAttention = [](const std::shared_ptr<FWInstallItem>& row) {
        const FWInstallStatus status = row->installStatus();
        return status != FWInstallStatusNotInstalled && status != FWInstallStatusLatestInstalled;
    };
    for (const std::shared_ptr<FWBundleInstallItem>& row : m_bundleProductInstallItems)
        count += needsAttention(row) ? 1 : 0;
    for (const std::shared_ptr<FWSingleInstallItem>& row : m_singleProductInstallItems)
        count += needsAttention(row) ? 1 : 0;
    showCountBadge(m_installsCountImageView, count);
    layoutCountBadges();
}

void FWInstallManager::selectMainTabViewAtIndex(int index)
{
    FW_OPERATION("-[FWInstallManager selectMainTabViewAtIndex:]");
    if (m_mainSegmentedControl && !m_mainSegmentedControl->selectSegmentWithTag(index))
        FW_LOG(QStringLiteral("No segment with tag %1").arg(index));
    if (m_mainTabView) {
        if (index < 0 || index >= m_mainTabView->count())
            FW_LOG(QStringLiteral("*** -[NSTabView selectTabViewItemAtIndex:]: index %1 beyond bounds")
                       .arg(index));
        else
            m_mainTabView->setCurrentIndex(index);
    }
}

void FWInstallManager::selectInstallsTabViewAtIndex(int index)
{
    m_installItems.reset();
    if (m_installsSegmentedControl)
        m_installsSegmentedControl->selectSegmentWithTag(index);
    if (index == 0)
        m_installItems = QList<std::shared_ptr<FWInstallItem>>(m_bundleProductInstallItems.begin(),
                                                               m_bundleProductInstallItems.end());
    else if (index == 1)
        m_installItems = QList<std::shared_ptr<FWInstallItem>>(m_singleProductInstallItems.begin(),
                                                               m_singleProductInstallItems.end());
    if (m_installItemsTable)
        m_installItemsTable->reloadData();
}

void FWInstallManager::updateNewsBadge()
{
    showCountBadge(m_newsCountImageView, m_newsItems.size());
    layoutCountBadges();
}

void FWInstallManager::headerButtonAction()
{
    platform::Workspace::openWebPage(QUrl(platform::Settings::webSite()));
}

void FWInstallManager::aboutButtonAction()
{
    if (FWInstallManagerDelegate* d = delegate())
        d->openAbout();
}

void FWInstallManager::preferencesButtonAction()
{
    if (FWInstallManagerDelegate* d = delegate())
        d->openPreferences();
}

void FWInstallManager::quitButtonAction()
{
    hide();
    if (FWInstallManagerDelegate* d = delegate())
        d->quitApplication();
}

void FWInstallManager::updateAction()
{
    update();
}
