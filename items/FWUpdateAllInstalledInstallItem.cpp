/*
 * Drives the single row that stands for updating all installed products at once. The row reads its
 * status light, text and button state from a shared updater, and recounts them after posted
 * installs, uninstalls and catalogue changes. A click on the download button makes the row the
 * updater's delegate and starts a run; the run's states then come back through updateStateChanged,
 * which shows the product being worked on and finally recounts. The view is built on first demand,
 * so status updates have to work with and without controls.
 */
#include "items/FWUpdateAllInstalledInstallItem.h"

#include "base/VMLogger.h"
#include "platform/MainThread.h"
#include "widgets/AttributedString.h"
#include "widgets/FWInstallItemTitleField.h"
#include "widgets/PlainText.h"
#include "widgets/UiLoader.h"

#include <QMenu>
#include <QPixmap>

namespace {

const QString kUpdateAllTitle = QStringLiteral("Update All");

} // namespace

namespace {

struct ApplicationRow
{
    // Called by installItem() only while no row exists, so the updater need not exist yet when
    // this function is registered.
    std::function<std::shared_ptr<FWUpdateAllUpdater>()> tool;
    std::shared_ptr<FWUpdateAllInstalledInstallItem> row;
};

// Created on first use and never deleted, so the row held here is not torn down during static
// destruction at exit, when the objects its destructor uses might already be gone.
ApplicationRow& applicationRow()
{
    // The row lives as long as the process, like the tool it drives.
    static auto* row = new ApplicationRow;
    return *row;
}

} // namespace

// Returns null until a registered function delivers an updater. A null result is not remembered,
// so the next call asks again; once a row exists, every call returns that same row.
std::shared_ptr<FWUpdateAllInstalledInstallItem> FWUpdateAllInstalledInstallItem::installItem()
{
    ApplicationRow& application = applicationRow();
    if (!application.row && application.tool)
        application.row = installItemWithTool(application.tool());
    return application.row;
}

// Replaces only the function. A row that was already built keeps the updater it was made with.
void FWUpdateAllInstalledInstallItem::setApplicationTool(
    std::function<std::shared_ptr<FWUpdateAllUpdater>()> tool)
{
    applicationRow().tool = std::move(tool);
}

// Refusing a null updater here lets the other methods use m_tool without checking it.
std::shared_ptr<FWUpdateAllInstalledInstallItem>
FWUpdateAllInstalledInstallItem::installItemWithTool(const std::shared_ptr<FWUpdateAllUpdater>& tool)
{
    if (!tool)
        return nullptr;
    return std::make_shared<FWUpdateAllInstalledInstallItem>(PrivateTag{}, tool);
}

FWUpdateAllInstalledInstallItem::FWUpdateAllInstalledInstallItem(PrivateTag,
                                                                 std::shared_ptr<FWUpdateAllUpdater> tool)
    : m_tool(std::move(tool))
{
    // An install shows on disk a moment after its report, an uninstall or a rebuilt list at once.
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, QStringLiteral("productInstallCompleted"),
                       [this](const platform::Notification&) { scheduleEstimate(2.0); });
    center.addObserver(this, QStringLiteral("productUninstallCompleted"),
                       [this](const platform::Notification&) { scheduleEstimate(1.0); });
    center.addObserver(this, QStringLiteral("productsChanged"),
                       [this](const platform::Notification&) { scheduleEstimate(1.0); });
}

FWUpdateAllInstalledInstallItem::~FWUpdateAllInstalledInstallItem()
{
    // The observers capture a bare this, so they must be gone before the row is.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The row owns its view, and lists that show it must not delete it. Without a loaded view the
    // pointer is null and the delete does nothing.
    delete m_headlineView.data();
}

// Display

void FWUpdateAllInstalledInstallItem::estimateInstallStatus()
{
    // "No products installed" wins over any count. Otherwise the count decides: 0 gives "No
    // updates available", 1 gives "Update available", 3 gives "Updates available".
    const bool anyInstalled = m_tool->anyProductInstalled();
    const qsizetype records = m_tool->updatesAvailable();
    QString image;
    QString text;
    if (!anyInstalled) {
        image = QStringLiteral("NSStatusNone");
        text = QStringLiteral("No products installed");
    } else if (records == 1) {
        image = QStringLiteral("NSStatusPartiallyAvailable");
        text = QStringLiteral("Update available");
    } else if (records > 1) {
        image = QStringLiteral("NSStatusPartiallyAvailable");
        text = QStringLiteral("Updates available");
    } else {
        image = QStringLiteral("NSStatusAvailable");
        text = QStringLiteral("No updates available");
    }
    m_statusImageName = image;
    // Set outside the control checks, because a notification can trigger an estimate before view()
    // was ever called.
    showAccessibleStatus(text, m_headlineView);
    if (m_statusButton) {
        m_statusButton->setIcon(namedImage(image));
        m_statusButton->setProperty("imageName", image);
    }
    if (m_statusTextField)
        m_statusTextField->setText(text);
    if (m_downloadButton) {
        m_downloadButton->setVisible(records > 0);
        m_downloadButton->setEnabled(records > 0);
    }
}

// The updater is asked when the delay has run out, not when the notification arrives, so the
// estimate shows the state at that later moment. Several notifications schedule several estimates,
// which is harmless as each one recounts from scratch.
void FWUpdateAllInstalledInstallItem::scheduleEstimate(double seconds)
{
    platform::afterDelay(
        seconds, [this] { estimateInstallStatus(); }, this);
}

// The run

void FWUpdateAllInstalledInstallItem::updateButtonAction()
{
    // A run already under way keeps whoever follows it.
    FWToolUpdateAllInstalledDelegate* const previous = m_tool->delegate();
    // Set before the start, so that states reported from within startUpdateAll() already reach
    // this row. If the start is refused, the previous delegate is put back.
    m_tool->setDelegate(this);
    if (!m_tool->startUpdateAll())
        m_tool->setDelegate(previous);
}

void FWUpdateAllInstalledInstallItem::updateStateChanged(quint32 state, const QString& productName,
                                                         FWToolUpdateAllInstalledItem*)
{
    // Downloading and installing carry a product title; the two end states carry a null name, so
    // they must not be put into a text.
    switch (state) {
    case FWUpdateAllStateDownloading:
        showBusy(QStringLiteral("Downloading '%1'").arg(productName));
        return;
    case FWUpdateAllStateInstalling:
        showBusy(QStringLiteral("Installing '%1'").arg(productName));
        return;
    case FWUpdateAllStateInstalled:
    case FWUpdateAllStateInstallFailed:
        // Lets go of the updater only if this row still follows it; a delegate set by someone else
        // in the meantime stays.
        if (m_tool->delegate() == this)
            m_tool->setDelegate(nullptr);
        // Success and failure end alike: the recount shows what is still outstanding, and offers
        // the button again if updates remain.
        estimateInstallStatus();
        return;
    default:
        return;
    }
}

void FWUpdateAllInstalledInstallItem::showBusy(const QString& text)
{
    if (m_downloadButton) {
        // Keeps a second run from being started here; estimateInstallStatus() brings the button
        // back.
        m_downloadButton->hide();
        m_downloadButton->setEnabled(false);
    }
    // The text names a product of the catalogue.
    widgets::setPlainText(m_statusTextField, text);
    showAccessibleStatus(widgets::shownText(text), m_headlineView);
}

// Row view

QWidget* FWUpdateAllInstalledInstallItem::view()
{
    if (!m_viewLoaded) {
        // Set before loading, so a layout that fails to load is tried and logged once, and view()
        // returns null from then on.
        m_viewLoaded = true;
        loadView();
    }
    return m_headlineView;
}

void FWUpdateAllInstalledInstallItem::loadView()
{
    FW_OPERATION("-[FWUpdateAllInstalledInstallItem loadView]");
    QWidget* root = widgets::UiLoader::load(QStringLiteral("FWUpdateAllInstalledInstallItem"));
    if (!root) {
        FW_LOG(QStringLiteral("Couldn't instantiate 'FWUpdateAllInstalledInstallItem.nib' panel nib"));
        FW_LOG_EXTENDED(widgets::UiLoader::lastError());
        return;
    }
    // From here on the row holds the view that its destructor deletes.
    m_headlineView = root;
    m_productIconImageView = widgets::outlet<QLabel>(root, "productIconImageView");
    m_titleField = widgets::outlet<FWInstallItemTitleField>(root, "titleField");
    m_downloadProgressBar = widgets::outlet<QProgressBar>(root, "downloadProgressBar");
    m_statusButton = widgets::outlet<QToolButton>(root, "statusButton");
    m_statusTextField = widgets::outlet<QLabel>(root, "statusTextField");
    m_popUpButton = widgets::outlet<QToolButton>(root, "popUpButton");
    m_downloadButton = widgets::outlet<QToolButton>(root, "downloadButton");

    if (m_titleField) {
        // In the product rows' title font.
        const QFont font = widgets::AttributedString::font(QStringLiteral("Helvetica"), 13, true);
        m_titleField->setAttributedStringValue(widgets::AttributedString(title(), font, Qt::white));
        m_titleField->setDelegate(this);
    }
    if (m_productIconImageView) {
        m_productIconImageView->setPixmap(QPixmap(QStringLiteral(":/AppIcon.png")));
        m_productIconImageView->setAccessibleName(QStringLiteral("Product icon"));
    }
    if (m_downloadProgressBar) {
        m_downloadProgressBar->setValue(0);
        m_downloadProgressBar->hide();
    }
    if (m_statusButton)
        m_statusButton->setAccessibleName(QStringLiteral("Status light"));
    if (m_popUpButton) {
        // The button is the menu's parent because setMenu() does not take ownership; the menu is
        // deleted along with the button.
        auto* menu = new QMenu(m_popUpButton);
        m_popUpButton->setMenu(menu);
        m_popUpButton->setAccessibleName(
            controlName(QStringLiteral("Actions"), QStringLiteral("Actions for %1")));
        m_popUpButton->setToolTip(QStringLiteral("Actions"));
        attachMenu(menu);
    }
    if (m_downloadButton) {
        m_downloadButton->setIcon(namedImage(QStringLiteral("NSTouchBarDownloadTemplate")));
        m_downloadButton->setAccessibleName(kUpdateAllTitle);
        m_downloadButton->setToolTip(kUpdateAllTitle);
        connect(m_downloadButton, &QToolButton::clicked, this, [this] { updateButtonAction(); });
    }
    // Comes last because it fills the controls found above; a status worked out before the view
    // existed has reached none of them.
    estimateInstallStatus();
}

// Title field

void FWUpdateAllInstalledInstallItem::doubleClicked(QMouseEvent*, FWInstallItemTitleField*) {}

void FWUpdateAllInstalledInstallItem::singleClicked(QMouseEvent*, FWInstallItemTitleField*)
{
    // There is a host only while a list holds the row; without one the click does nothing.
    if (FWRowHost* manager = installManager())
        manager->selectInstallItem(this);
}
