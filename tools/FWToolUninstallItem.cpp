#include "tools/FWToolUninstallItem.h"

#include "base/FWPreferences.h"
#include "base/VMLogger.h"
#include "engine/FWCodeDownloadStart.h"
#include "engine/FWDownloader.h"
#include "engine/FWInstaller.h"
#include "engine/FWRunAuthorization.h"
#include "engine/FWUninstaller.h"
#include "items/FWSingleInstallItem.h"
#include "platform/Authorization.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "tools/FWToolContainerView.h"
#include "widgets/Alert.h"
#include "widgets/UiLoader.h"
#include "window/FWInstallManager.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

namespace {

const QString kReloadUpdateItem = QStringLiteral("reloadFWUpdateItem");
const QString kUninstallCompleted = QStringLiteral("productUninstallCompleted");

void showAlert(const QString& message, const QString& text, widgets::Alert::Style style)
{
    if (FWInstallManager* manager = FWInstallManager::sharedInstallManager())
        manager->showAlert(message, text, style);
}

// A row counts as installed with the latest version, an update available, or some of it installed.
bool isInstalled(FWInstallStatus status)
{
    return status == FWInstallStatusLatestInstalled || status == FWInstallStatusUpdateAvailable ||
           status == FWInstallStatusPartiallyInstalled;
}

} // namespace

std::shared_ptr<FWToolUninstallItem> FWToolUninstallItem::tool()
{
    return sharedTool<FWToolUninstallItem>();
}

FWToolUninstallItem::FWToolUninstallItem() = default;

FWToolUninstallItem::~FWToolUninstallItem()
{
    // A download still under way reports to nobody.
    if (m_downloader)
        m_downloader->setDelegate(nullptr);
}

bool FWToolUninstallItem::initView()
{
    FW_OPERATION("-[FWToolUninstallItem initView]");
    if (!FWToolItem::initView())
        return false;
    FWToolContainerView* root = contentView();
    if (!root)
        return true;
    m_uninstallButton = widgets::outlet<QPushButton>(root, "uninstallButton");
    m_optionsButton = widgets::outlet<QComboBox>(root, "optionsButton");
    m_progressIndicator = widgets::outlet<QProgressBar>(root, "progressIndicator");
    if (!m_uninstallButton || !m_optionsButton || !m_progressIndicator)
        FW_LOG_ERROR(QStringLiteral("The layout of FWToolUninstallItem lacks a control"));
    if (m_uninstallButton)
        connect(m_uninstallButton, &QPushButton::clicked, this, [this] { uninstallButtonAction(); });
    if (m_optionsButton) {
        // The layout's item titles, with the options' tags as their data.
        if (m_optionsButton->count() >= 2) {
            m_optionsButton->setItemData(0, QVariant::fromValue(RemoveAllProducts));
            m_optionsButton->setItemData(1, QVariant::fromValue(RemoveFxPlug3Versions));
        }
        connect(m_optionsButton, &QComboBox::activated, this, [this] { optionsButtonAction(); });
    }
    if (m_progressIndicator) {
        m_progressIndicator->setTextVisible(false);
        m_progressIndicator->setRange(0, 0);
    }
    showRunning(m_running);
    selectOptionInButton();
    return true;
}

void FWToolUninstallItem::setUninstallOption(quint64 option)
{
    m_uninstallOption = option;
    selectOptionInButton();
}

void FWToolUninstallItem::selectOptionInButton()
{
    if (!m_optionsButton)
        return;
    // An option without an item selects nothing, so that the button never shows another script.
    m_optionsButton->setCurrentIndex(m_optionsButton->findData(QVariant::fromValue(m_uninstallOption)));
}

void FWToolUninstallItem::optionsButtonAction()
{
    if (!m_optionsButton || m_optionsButton->currentIndex() < 0)
        return;
    m_uninstallOption = m_optionsButton->currentData().toULongLong();
}

QString FWToolUninstallItem::uninstallScriptURL() const
{
    QString path;
    if (m_uninstallOption == RemoveAllProducts)
        path = QStringLiteral("/TotalRemoveAllProducts.bash");
    else if (m_uninstallOption == RemoveFxPlug3Versions)
        path = QStringLiteral("/TotalRemoveAllFxPlug3.bash");
    else
        return QString();
    return platform::Settings::uninstallersURL() + path;
}

bool FWToolUninstallItem::progressIndicatorAnimating() const
{
    return m_progressIndicator && !m_progressIndicator->isHidden() && m_progressIndicator->maximum() == 0;
}

void FWToolUninstallItem::uninstallButtonAction()
{
    startUninstall();
}

void FWToolUninstallItem::startUninstall()
{
    FW_OPERATION("-[FWToolUninstallItem startUninstall]");
    if (m_running) {
        FW_LOG(QStringLiteral("A removal is already running"));
        return;
    }
    const QString url = uninstallScriptURL();
    if (url.isEmpty()) {
        showErrorOccured();
        return;
    }
    bool anyInstalled = false;
    for (const std::shared_ptr<FWSingleInstallItem>& row :
         FWInstallManager::sharedInstallManager()->singleProductInstallItems())
        if (row && isInstalled(row->installStatus()))
            anyInstalled = true;
    if (!anyInstalled) {
        showAlert(QStringLiteral("No Products Found"),
                  QStringLiteral("No products to uninstall found. Please uninstall the products manually as "
                                 "needed."),
                  widgets::Alert::Style::Informational);
        return;
    }
    if (!startDownloadUninstallScriptURL(url)) {
        // A download that cannot start (an address the downloaded-code rule refuses, logged by the
        // downloader) is a failed download: the user hears of it.
        reportState(FWToolUninstallStateDownloadFailed);
        showErrorOccured(m_startFailure);
        return;
    }
    m_running = true;
    showRunning(true);
}

bool FWToolUninstallItem::startDownloadUninstallScriptURL(const QString& url)
{
    const FWCodeDownloadStart start =
        FWCodeDownloadStart::start(QUrl(url), FWDownloadKind::UninstallScript, this);
    m_startFailure = start.failureText;
    m_downloader = start.downloader;
    return start.started();
}

void FWToolUninstallItem::downloadStarted(const std::shared_ptr<FWDownloader>& downloader)
{
    if (downloader != m_downloader)
        return;
    reportState(FWToolUninstallStateDownloadStarted);
}

void FWToolUninstallItem::downloadCompleted(const std::shared_ptr<FWDownloader>& downloader)
{
    FW_OPERATION("-[FWToolUninstallItem downloadCompleted:]");
    if (downloader != m_downloader)
        return;
    m_downloader.reset();
    reportState(FWToolUninstallStateDownloadCompleted);
    const QByteArray script = downloader->data();
    if (!FWDownloader::scriptHoldsCommand(script)) {
        // No script came (the download fails such a script already): running one without a command would
        // report a removal that never happened.
        FW_LOG_ERROR(QStringLiteral("The uninstall script is empty: ") + downloader->url().toString());
        reportState(FWToolUninstallStateDownloadFailed);
        showErrorOccured();
        endRun();
        return;
    }
    platform::performOnMainThread([guard = QPointer<FWToolUninstallItem>(this), script] {
        if (guard)
            guard->runUninstaller(script);
    });
}

void FWToolUninstallItem::downloadFailed(const std::shared_ptr<FWDownloader>& downloader)
{
    if (downloader != m_downloader)
        return;
    m_downloader.reset();
    reportState(FWToolUninstallStateDownloadFailed);
    showErrorOccured(downloader->failureText());
    endRun();
}

void FWToolUninstallItem::runUninstaller(const QByteArray& script)
{
    FW_OPERATION("-[FWToolUninstallItem runUninstaller:]");
    // The password dialogue and the script block, so they run in the background and the window stays
    // responsive. The background work knows the tool only through a guard that it passes back: the main
    // thread checks it, ends the run or makes the tool the uninstaller's delegate, and hands the
    // uninstaller back to run.
    const QPointer<FWToolUninstallItem> guard(this);
    platform::runInBackground([guard, script] {
        const FWRunAuthorization::AdministratorRight right = FWRunAuthorization::obtainAdministratorRight(
            FWInstaller::defaultAuthorizationFlags(), fwOperation);
        const std::shared_ptr<platform::Authorization> authorization = right.authorization;
        // A refused right, or a dialogue the user cancelled, ends the run without a word.
        std::shared_ptr<FWUninstaller> uninstaller;
        if (authorization && right.granted()) {
            QVariantMap options;
            options[FWInstaller::optionAuthorizationRef()] = FWInstaller::authorizationOption(authorization);
            uninstaller = FWUninstaller::uninstallerWithScript(script, options);
        }
        if (!uninstaller) {
            if (authorization)
                authorization->free();
            platform::performOnMainThread([guard] {
                if (guard)
                    guard->endRun();
            });
            return;
        }
        platform::performOnMainThread([guard, uninstaller, authorization] {
            // A tool that has gone meanwhile started nothing that anybody would hear the end of.
            if (!guard) {
                platform::runInBackground([authorization] { authorization->free(); });
                return;
            }
            uninstaller->setDelegate(guard.data());
            platform::runInBackground([uninstaller, authorization] {
                uninstaller->start();
                authorization->free();
            });
        });
    });
}

void FWToolUninstallItem::uninstallStarted(FWUninstaller*)
{
    reportState(FWToolUninstallStateUninstallStarted);
}

void FWToolUninstallItem::uninstallCompleted(FWUninstaller*)
{
    reportState(FWToolUninstallStateUninstallCompleted);
    checkInstallComplete(true);
}

void FWToolUninstallItem::uninstallFailed(FWUninstaller* uninstaller)
{
    FW_OPERATION("-[FWToolUninstallItem uninstallFailed:]");
    if (uninstaller && !uninstaller->error().isNull())
        FW_LOG_EXTENDED(QStringLiteral("Uninstaller failed: ") + uninstaller->error().description());
    reportState(FWToolUninstallStateUninstallFailed);
    checkInstallComplete(false);
}

void FWToolUninstallItem::checkInstallComplete(bool success)
{
    if (success)
        showAlert(QStringLiteral("Uninstallation Completed"),
                  QStringLiteral("Uninstallation completed successfully."),
                  widgets::Alert::Style::Informational);
    else
        showAlert(QStringLiteral("Uninstallation Failed"),
                  QStringLiteral("Some products could not be uninstalled, please uninstall them manually."),
                  widgets::Alert::Style::Warning);
    endRun();
    // Every row looks at the disk again, also those that were not installed: the script may have removed
    // what a row did not know of.
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    const QList<std::shared_ptr<FWSingleInstallItem>> rows =
        FWInstallManager::sharedInstallManager()->singleProductInstallItems();
    for (const std::shared_ptr<FWSingleInstallItem>& row : rows) {
        if (!row)
            continue;
        center.post(kReloadUpdateItem, std::shared_ptr<FWInstallItem>(row));
        center.post(kUninstallCompleted, row->productItem());
    }
}

void FWToolUninstallItem::reportState(FWToolUninstallState state)
{
    m_delegate.invoke([&](FWToolUninstallDelegate* d) { d->uninstallStateChanged(state, this); });
}

void FWToolUninstallItem::showErrorOccured(const QString& cause)
{
    const QString text = QStringLiteral("An error occured, please contact Fernwick at ") +
                         platform::Settings::supportEmail() + QStringLiteral(" for help.");
    showAlert(QStringLiteral("Error Occured"), cause.isEmpty() ? text : text + QStringLiteral("\n\n") + cause,
              widgets::Alert::Style::Warning);
}

void FWToolUninstallItem::showRunning(bool running)
{
    if (m_progressIndicator) {
        // An indeterminate bar moves while its range is empty and stands still otherwise.
        m_progressIndicator->setRange(0, running ? 0 : 1);
        m_progressIndicator->setVisible(running);
    }
    if (m_uninstallButton)
        m_uninstallButton->setEnabled(!running);
}

void FWToolUninstallItem::endRun()
{
    m_running = false;
    showRunning(false);
}
