#include "items/FWBundleProductInstallItem.h"

#include "base/VMLogger.h"
#include "catalogue/VMUtils.h"
#include "engine/FWDownloader.h"
#include "engine/FWInstaller.h"
#include "engine/FWUninstaller.h"
#include "items/FWBundleInstallItem.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "widgets/AttributedString.h"
#include "widgets/FWInstallItemTitleField.h"
#include "widgets/SystemColors.h"
#include "widgets/UiLoader.h"
#include "window/FWInstallManager.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace {

const QString kTemporaryVersionKey = QStringLiteral("temporaryVersionStr");
const QString kInstallCompletedName = QStringLiteral("productInstallCompleted");
const QString kUninstallCompletedName = QStringLiteral("productUninstallCompleted");

// How long a background run waits for one uninstall script to arrive.
constexpr double kScriptDownloadTimeout = 10.0;

void showNamedImage(QLabel* label, const QString& name)
{
    if (!label)
        return;
    label->setPixmap(FWInstallItem::namedImage(name).pixmap(label->size()));
    // Which standard image is shown, for assistive technology and tests: the pixmap carries no name.
    label->setProperty("imageName", name);
}

void showStatusText(QLabel* field, const QString& text)
{
    if (!field)
        return;
    field->setText(text);
    field->setAccessibleName(text);
    field->setHidden(false);
}

QString scriptLateText(const QUrl& url)
{
    return QStringLiteral("The script at %1 did not arrive in time.").arg(url.toString(QUrl::RemoveUserInfo));
}

// Creates and starts an in-memory download of code on the main thread, where downloaders live, for a
// background thread that then waits for it. None when it did not start (failure then tells why), or when
// the main thread did not answer within the seconds (then it starts nothing afterwards either).
std::shared_ptr<FWDownloader> startScriptDownloadOnMainThread(const QUrl& url, double seconds,
                                                              QString* failure)
{
    struct Handoff
    {
        std::mutex lock; // guards everything below
        std::condition_variable condition;
        bool answered = false;
        bool abandoned = false;
        std::shared_ptr<FWDownloader> downloader;
        QString failure;
    };
    auto handoff = std::make_shared<Handoff>();
    platform::performOnMainThread([handoff, url] {
        {
            std::lock_guard<std::mutex> lock(handoff->lock);
            if (handoff->abandoned)
                return;
        }
        std::shared_ptr<FWDownloader> downloader = FWDownloader::codeDownloaderWithURL(url);
        QString failure;
        if (downloader && !downloader->start()) {
            failure = downloader->failureText();
            downloader.reset();
        }
        std::lock_guard<std::mutex> lock(handoff->lock);
        if (handoff->abandoned) {
            if (downloader)
                downloader->cancel();
            return;
        }
        handoff->downloader = std::move(downloader);
        handoff->failure = failure;
        handoff->answered = true;
        handoff->condition.notify_all();
    });
    std::unique_lock<std::mutex> lock(handoff->lock);
    if (!handoff->condition.wait_for(lock, std::chrono::duration<double>(seconds),
                                     [&handoff] { return handoff->answered; })) {
        handoff->abandoned = true;
        *failure = scriptLateText(url);
        return nullptr;
    }
    *failure = handoff->failure;
    return std::move(handoff->downloader);
}

// Downloaders are destroyed on the main thread: a background thread hands its reference back.
void releaseOnMainThread(std::shared_ptr<FWDownloader> downloader, bool cancel)
{
    platform::performOnMainThread([downloader = std::move(downloader), cancel]() mutable {
        if (cancel)
            downloader->cancel();
        downloader.reset();
    });
}

} // namespace

std::shared_ptr<FWBundleProductInstallItem> FWBundleProductInstallItem::installItemWithProductItem(
    const std::shared_ptr<VMSingleProductItem>& productItem)
{
    if (!productItem) {
        FW_LOG_ERROR(QStringLiteral("productItem = nil"),
                     "-[FWBundleProductInstallItem initWithProdcutItem:]");
        return nullptr;
    }
    std::shared_ptr<FWBundleProductInstallItem> item(new FWBundleProductInstallItem(productItem));
    item->observeNotifications();
    return item;
}

FWBundleProductInstallItem::FWBundleProductInstallItem(
    const std::shared_ptr<VMSingleProductItem>& productItem)
    : m_productItem(productItem), m_installedVersion(productItem->checkInstalledPluginVersion())
{}

FWBundleProductInstallItem::~FWBundleProductInstallItem()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // A downloaded installer that never ran goes with the member.
    removeDownloadedFile();
    delete m_containerView.data();
}

void FWBundleProductInstallItem::observeNotifications()
{
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, kInstallCompletedName, [this](const platform::Notification& note) {
        if (const auto* entry = std::any_cast<std::shared_ptr<VMSingleProductItem>>(&note.object))
            installCompletedNotif(*entry);
    });
    center.addObserver(this, kUninstallCompletedName, [this](const platform::Notification& note) {
        if (const auto* entry = std::any_cast<std::shared_ptr<VMSingleProductItem>>(&note.object))
            uninstallCompletedNotif(*entry);
    });
}

QString FWBundleProductInstallItem::title() const
{
    return m_productItem->titleString();
}

bool FWBundleProductInstallItem::discontinued() const
{
    return m_productItem->productDiscontinued();
}

bool FWBundleProductInstallItem::isInstalling() const
{
    std::lock_guard<std::mutex> lock(m_runLock);
    return bool(m_installer);
}

bool FWBundleProductInstallItem::isUninstalling() const
{
    std::lock_guard<std::mutex> lock(m_runLock);
    return m_runningUninstallers > 0;
}

void FWBundleProductInstallItem::updateStatus()
{
    FWInstallStatus status;
    if (m_waitingToInstall) {
        status = FWInstallStatusWaitingToInstall;
    } else if (isDownloading()) {
        status = FWInstallStatusDownloading;
    } else if (isInstalling()) {
        status = FWInstallStatusInstalling;
    } else if (m_installedVersion.isEmpty()) {
        status = FWInstallStatusNotInstalled;
    } else {
        const std::shared_ptr<VMVersionItem> latest = m_productItem->latestVersionItem();
        if (m_productItem->versionItemForVersionString(m_installedVersion) == latest)
            status = FWInstallStatusLatestInstalled;
        else if (VMUtils::compareVersion(m_installedVersion,
                                         latest ? latest->productVersionString() : QString()) > 0)
            status = FWInstallStatusLatestInstalled;
        else
            status = FWInstallStatusUpdateAvailable;
    }
    setInstallStatus(status);
    showInstallStatus(status);
}

void FWBundleProductInstallItem::showInstallStatus(FWInstallStatus status)
{
    QProgressBar* bar = m_downloadProgressBar;
    switch (status) {
    case FWInstallStatusNotInstalled:
        showAccessibleStatus(QStringLiteral("Not yet installed"), m_containerView);
        showStatusText(m_statusTextField, QStringLiteral("Not yet installed"));
        showNamedImage(m_statusIndicatorImageView, QStringLiteral("NSStatusNone"));
        if (bar)
            bar->hide();
        break;
    case FWInstallStatusLatestInstalled:
        showAccessibleStatus(QStringLiteral("Latest version installed"), m_containerView);
        showStatusText(m_statusTextField, QStringLiteral("Latest version installed"));
        showNamedImage(m_statusIndicatorImageView, QStringLiteral("NSStatusAvailable"));
        if (bar)
            bar->hide();
        break;
    case FWInstallStatusUpdateAvailable:
        showAccessibleStatus(QStringLiteral("Update available"), m_containerView);
        showStatusText(m_statusTextField, QStringLiteral("Update available"));
        showNamedImage(m_statusIndicatorImageView, QStringLiteral("NSStatusPartiallyAvailable"));
        if (bar)
            bar->hide();
        break;
    case FWInstallStatusDownloading:
        showAccessibleStatus(QStringLiteral("Downloading"), m_containerView);
        if (m_statusTextField)
            m_statusTextField->hide();
        if (bar) {
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->show();
        }
        break;
    case FWInstallStatusInstalling:
        showAccessibleStatus(QStringLiteral("Installing..."), m_containerView);
        showStatusText(m_statusTextField, QStringLiteral("Installing..."));
        if (bar) {
            bar->hide();
            bar->setValue(0);
        }
        break;
    case FWInstallStatusNotComputed:
    case FWInstallStatusPartiallyInstalled:
    case FWInstallStatusWaitingToInstall:
        // A member is never partly installed, and while it waits for the bundle's install run its row
        // keeps what it showed when its download ended.
        break;
    }
}

bool FWBundleProductInstallItem::startDownloadingLatestVersion()
{
    const std::shared_ptr<VMVersionItem> latest = m_productItem->latestVersionItem();
    const QVariantMap settings = m_productItem->installerSettingsForVersionItem(latest);
    if (m_installerDownloader)
        return false;
    const QString urlText = settings.value(FWInstaller::optionDownloadURL()).toString();
    if (urlText.isEmpty())
        return false;
    const QUrl url(urlText);
    m_downloadFailureText = QString();
    const QString path = FWDownloader::downloadFilePathWithSuggestedFileName(url.fileName());
    if (path.isNull())
        return false;
    std::shared_ptr<FWDownloader> downloader = FWDownloader::codeDownloaderWithURL(url);
    if (!downloader)
        return false;
    downloader->setIdentifier(InstallerDownloadIdentifier);
    downloader->setDelegate(this);
    downloader->setRepresentedObject(latest);
    if (!downloader->startWithDownloadFilePath(path)) {
        m_downloadFailureText = downloader->failureText();
        return false;
    }
    m_installerDownloader = downloader;
    resetDownloadSizes();
    if (FWPreferences::usesExtendedLoggingNow()) {
        QStringList described;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            described.append(it.key() + QStringLiteral(" = ") + it.value().toString());
        FW_LOG(QStringLiteral("Installer settings: ") + QStringLiteral("{") +
                   described.join(QStringLiteral("; ")) + QStringLiteral("}"),
               "-[FWBundleProductInstallItem startDownloadingLatestVersion]");
    }
    m_installerSettings = settings;
    updateHold();
    return true;
}

void FWBundleProductInstallItem::cancelDownloading()
{
    if (m_installerDownloader) {
        m_installerDownloader->cancel();
        m_installerDownloader->cleanUp();
    }
    cleanUp();
}

void FWBundleProductInstallItem::removeDownloadedFile()
{
    if (m_downloadFilePath.isEmpty())
        return;
    // The path is forgotten once nothing is there any more, removed now or gone before.
    if (QFile::remove(m_downloadFilePath) || !QFileInfo::exists(m_downloadFilePath))
        m_downloadFilePath.clear();
}

void FWBundleProductInstallItem::cleanUp()
{
    removeDownloadedFile();
    m_waitingToInstall = false;
    if (!isDownloading())
        resetDownloadSizes();
    updateStatus();
}

void FWBundleProductInstallItem::resetDownloadSizes()
{
    m_expectedDownloadDataSize = 0;
    m_currentDownloadDataSize = 0;
}

bool FWBundleProductInstallItem::canUninstall()
{
    if (VMNode::stringValue(m_productItem->productUninstallScriptURL()).isEmpty())
        return false;
    const FWInstallStatus status = installStatus();
    return status == FWInstallStatusLatestInstalled || status == FWInstallStatusUpdateAvailable;
}

qint64 FWBundleProductInstallItem::expectedInstallerFileSize()
{
    if (m_expectedDownloadDataSize != 0)
        return m_expectedDownloadDataSize;
    if (!m_installerDownloader)
        return 0;
    // A server that gives no length (-1) leaves the size unknown: it is asked again next time.
    const qint64 expected = m_installerDownloader->expectedDataSize();
    if (expected > 0)
        m_expectedDownloadDataSize = expected;
    return m_expectedDownloadDataSize;
}

qint64 FWBundleProductInstallItem::currentInstallerDownloadFileSize()
{
    if (m_installerDownloader)
        m_currentDownloadDataSize = qint64(m_installerDownloader->currentDownloadDataSize());
    return m_currentDownloadDataSize;
}

void FWBundleProductInstallItem::updateHold()
{
    bool posting = m_installPostPending;
    holdWhileBusy(isDownloading() || isInstalling() || isUninstalling() || posting);
}

// The downloader's reports.

void FWBundleProductInstallItem::downloadStarted(const std::shared_ptr<FWDownloader>& downloader)
{
    if (downloader->identifier() != InstallerDownloadIdentifier)
        return;
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productDownloadStarted(this);
}

void FWBundleProductInstallItem::downloadProgress(double progress,
                                                  const std::shared_ptr<FWDownloader>& downloader)
{
    if (downloader->identifier() != InstallerDownloadIdentifier)
        return;
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productDownloadProgress(progress, this);
    if (m_downloadProgressBar)
        m_downloadProgressBar->setValue(int(std::clamp(progress, 0.0, 100.0)));
}

void FWBundleProductInstallItem::downloadCompleted(const std::shared_ptr<FWDownloader>& downloader)
{
    if (downloader->identifier() == IconDownloadIdentifier) {
        m_iconDownloader.reset();
        showDownloadedIcon(*downloader, VMNode::stringValue(m_productItem->productIconURL()),
                           m_productIconImageView);
        return;
    }
    if (downloader->identifier() != InstallerDownloadIdentifier || downloader != m_installerDownloader)
        return;
    m_downloadFilePath = downloader->downloadFilePath();
    m_currentDownloadDataSize = qint64(downloader->currentDownloadDataSize());
    m_installerDownloader.reset();
    if (m_downloadProgressBar)
        m_downloadProgressBar->hide();
    m_expectedDownloadDataSize = m_currentDownloadDataSize;
    m_waitingToInstall = true;
    if (const auto* version = std::any_cast<std::shared_ptr<VMVersionItem>>(&downloader->representedObject()))
        m_installingVersionItem = *version;
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productDownloadCompleted(this);
    updateHold();
}

void FWBundleProductInstallItem::downloadFailed(const std::shared_ptr<FWDownloader>& downloader)
{
    if (downloader->identifier() == IconDownloadIdentifier) {
        m_iconDownloader.reset();
        if (m_productIconImageView)
            m_productIconImageView->clear();
        return;
    }
    if (downloader->identifier() != InstallerDownloadIdentifier || downloader != m_installerDownloader)
        return;
    // What arrived of a failed download is of no use: it goes now, not when the downloader goes.
    downloader->cleanUp();
    m_downloadFailureText = downloader->failureText();
    m_installerDownloader.reset();
    m_installerSettings.clear();
    resetDownloadSizes();
    if (m_downloadProgressBar)
        m_downloadProgressBar->hide();
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productDownloadFailed(this);
    updateHold();
}

// Installing.

bool FWBundleProductInstallItem::runInstallerWithAuthorization(
    const std::shared_ptr<platform::Authorization>& authorization, bool* ran)
{
    if (ran)
        *ran = false;
    if (isInstalling())
        return false;
    // Written on the main thread before the bundle's run began, and not again until this member's
    // installer has reported back.
    const QString path = m_downloadFilePath;
    if (path.isEmpty())
        return true;
    QVariantMap options = m_installerSettings;
    options[FWInstaller::optionAuthorizationRef()] = FWInstaller::authorizationOption(authorization);
    std::shared_ptr<FWInstaller> installer = FWInstaller::installerWithFilePath(path, options);
    if (!installer)
        return false;
    installer->setDeleteFileAfterInstallation(true);
    installer->setDelegate(this);
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        m_installer = installer;
    }
    if (ran)
        *ran = true;
    installer->start();
    return true;
}

void FWBundleProductInstallItem::installStarted(FWInstaller*)
{
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productInstallStarted(this);
    updateHold();
}

void FWBundleProductInstallItem::installCompleted(FWInstaller*)
{
    const QVariant installedVersion =
        m_installingVersionItem ? m_installingVersionItem->productVersion() : QVariant();
    m_waitingToInstall = false;
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        m_installer.reset();
    }
    // The installer removes the package.
    m_downloadFilePath.clear();
    resetDownloadSizes();

    QString identifier = m_installingVersionItem
                             ? VMNode::stringValue(m_installingVersionItem->productIdentifier())
                             : QString();
    if (identifier.isEmpty())
        identifier = VMNode::stringValue(m_productItem->productIdentifier());
    if (!identifier.isEmpty()) {
        const QString extension = VMUtils::xpcPathForBundleIdentifier(identifier);
        if (!extension.isEmpty())
            FWInstallManager::registerPluginkitBundle(extension);
        VMUtils::launchWrapperApp({{FWInstaller::optionBundleIdentifier(), identifier}});
    }
    m_installingVersionItem.reset();

    // Every row of this product takes the new version from the post, a moment after the installer's end.
    m_installPostPending = true;
    updateHold();
    platform::afterDelay(
        2.0, [this, installedVersion] { postInstallCompleted(installedVersion); }, this);
}

void FWBundleProductInstallItem::postInstallCompleted(const QVariant& installedVersion)
{
    // A download without a version entry knows no version: what is on disk now is the installed one.
    QString version = installedVersion.toString();
    if (version.isEmpty())
        version = m_productItem->checkInstalledPluginVersion();
    m_installPostPending = false;
    if (version.isEmpty()) {
        // Nothing to tell the other rows, but the bundle still hears that this install has ended.
        updateStatus();
        if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
            bundle->productInstallCompleted(this);
        updateHold();
        return;
    }
    // Set just for the post, which is delivered at once: another row's post of the same product in the
    // meantime cannot take the version away.
    m_productItem->setProperty(version, kTemporaryVersionKey);
    platform::NotificationCenter::defaultCenter().post(kInstallCompletedName, m_productItem);
    m_productItem->setProperty(QVariant(), kTemporaryVersionKey);
    updateHold();
}

void FWBundleProductInstallItem::installFailed(FWInstaller* installer)
{
    if (FWPreferences::usesExtendedLoggingNow() && installer && !installer->error().isNull())
        FW_LOG(QStringLiteral("Installer failed: %1, %2").arg(title(), installer->error().description()),
               "-[FWBundleProductInstallItem installFailed:]");
    m_waitingToInstall = false;
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        m_installer.reset();
    }
    m_downloadFilePath.clear();
    resetDownloadSizes();
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productInstallFailed(this);
    m_installingVersionItem.reset();
    updateHold();
}

// Notifications.

bool FWBundleProductInstallItem::concernsThisProduct(
    const std::shared_ptr<VMSingleProductItem>& postedEntry) const
{
    if (!postedEntry)
        return false;
    if (postedEntry == m_productItem)
        return true;
    const QString id = m_productItem->productIDString();
    return !id.isNull() && id == postedEntry->productIDString();
}

void FWBundleProductInstallItem::installCompletedNotif(
    const std::shared_ptr<VMSingleProductItem>& postedEntry)
{
    if (!concernsThisProduct(postedEntry))
        return;
    checkInstalledVersion(postedEntry);
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->updateStatus();
}

void FWBundleProductInstallItem::checkInstalledVersion(
    const std::shared_ptr<VMSingleProductItem>& postedEntry)
{
    const QVariant posted = postedEntry ? postedEntry->propertyForKey(kTemporaryVersionKey) : QVariant();
    const QString version = posted.toString();
    FW_LOG_EXTENDED(QStringLiteral("temporaryVersionStr: ") +
                        (version.isNull() ? QStringLiteral("(null)") : version),
                    "-[FWBundleProductInstallItem checkInstalledVersion:]");
    if (version.isEmpty())
        return;
    m_installedVersion = version;
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productInstallCompleted(this);
}

void FWBundleProductInstallItem::uninstallCompletedNotif(
    const std::shared_ptr<VMSingleProductItem>& postedEntry)
{
    if (!concernsThisProduct(postedEntry))
        return;
    m_installedVersion = m_productItem->checkInstalledPluginVersion();
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->updateStatus();
}

// Uninstalling.

QStringList FWBundleProductInstallItem::uninstallScriptURLs() const
{
    QStringList urls;
    const QString own = VMNode::stringValue(m_productItem->productUninstallScriptURL());
    if (!own.isEmpty())
        urls.append(own);
    for (const std::shared_ptr<VMVersionItem>& version : m_productItem->versionItems()) {
        const QString url = VMNode::stringValue(version->productUninstallScriptURL());
        if (!url.isEmpty() && !urls.contains(url))
            urls.append(url);
    }
    return urls;
}

bool FWBundleProductInstallItem::runUninstallerWithAuthorization(
    const std::shared_ptr<platform::Authorization>& authorization, QString* failures)
{
    const QStringList urls = uninstallScriptURLs();
    if (urls.isEmpty())
        return false;
    QStringList causes;
    const auto report = [&causes, failures] {
        causes.removeAll(QString());
        if (failures)
            *failures = causes.join(QLatin1Char('\n'));
    };
    bool everyScriptRan = true;
    for (const QString& url : urls) {
        QString failure;
        std::shared_ptr<FWDownloader> downloader =
            startScriptDownloadOnMainThread(QUrl(url), kScriptDownloadTimeout, &failure);
        if (!downloader) {
            causes.append(failure);
            report();
            return false;
        }
        if (!downloader->waitUntilComplete(kScriptDownloadTimeout)) {
            releaseOnMainThread(std::move(downloader), true);
            causes.append(scriptLateText(QUrl(url)));
            report();
            return false;
        }
        // The download has ended: the main thread no longer touches it. A copy of our own keeps the
        // buffer's sharing off the other thread.
        const QByteArray& received = downloader->data();
        const QByteArray script(received.constData(), received.size());
        failure = downloader->failureText();
        releaseOnMainThread(std::move(downloader), false);
        if (!FWDownloader::scriptHoldsCommand(script)) {
            // Nothing runnable came (a failed download keeps nothing): this script cannot run, so the
            // uninstall is not complete, but the product's other scripts still run.
            everyScriptRan = false;
            causes.append(failure);
            continue;
        }
        QVariantMap options;
        options[FWInstaller::optionAuthorizationRef()] = FWInstaller::authorizationOption(authorization);
        std::shared_ptr<FWUninstaller> uninstaller = FWUninstaller::uninstallerWithScript(script, options);
        if (!uninstaller)
            return false;
        uninstaller->setDelegate(this);
        {
            std::lock_guard<std::mutex> lock(m_runLock);
            m_uninstaller = uninstaller;
            ++m_runningUninstallers;
        }
        if (!uninstaller->start()) {
            std::lock_guard<std::mutex> lock(m_runLock);
            --m_runningUninstallers;
            report();
            return false;
        }
    }
    report();
    return everyScriptRan;
}

void FWBundleProductInstallItem::uninstallStarted(FWUninstaller*)
{
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productUninstallStarted(this);
    updateHold();
}

void FWBundleProductInstallItem::uninstallCompleted(FWUninstaller* uninstaller)
{
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        if (m_uninstaller.get() == uninstaller)
            m_uninstaller.reset();
        m_runningUninstallers = std::max(0, m_runningUninstallers - 1);
    }
    platform::NotificationCenter::defaultCenter().post(kUninstallCompletedName, m_productItem);
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productUninstallCompleted(this);
    updateHold();
}

void FWBundleProductInstallItem::uninstallFailed(FWUninstaller* uninstaller)
{
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        if (m_uninstaller.get() == uninstaller)
            m_uninstaller.reset();
        m_runningUninstallers = std::max(0, m_runningUninstallers - 1);
    }
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productUninstallFailed(this);
    updateHold();
}

// The row's view.

void FWBundleProductInstallItem::setTitle()
{
    if (!m_titleTextField)
        return;
    const QFont font = widgets::AttributedString::font(QStringLiteral("Helvetica"), 13, true);
    widgets::AttributedString text(title(), font, Qt::white);
    if (discontinued())
        text.append(QStringLiteral("\nDiscontinued"), font, widgets::SystemColors::systemYellow());
    m_titleTextField->setAttributedStringValue(text);
}

void FWBundleProductInstallItem::loadIcon()
{
    if (m_productIconImageView)
        m_iconDownloader = FWInstallItem::loadIcon(VMNode::stringValue(m_productItem->productIconURL()),
                                                   m_productIconImageView);
}

QWidget* FWBundleProductInstallItem::view()
{
    if (m_containerView || m_viewLoadFailed)
        return m_containerView;
    QWidget* root = widgets::UiLoader::load(QStringLiteral("FWBundleProductInstallItem"));
    if (!root) {
        m_viewLoadFailed = true;
        FW_LOG(QStringLiteral("Couldn't instantiate 'FWBundleProductInstallItem.nib' panel nib"),
               "-[FWBundleProductInstallItem view]");
        return nullptr;
    }
    m_containerView = root;
    m_productIconImageView = widgets::outlet<QLabel>(root, "productIconImageView");
    m_titleTextField = widgets::outlet<FWInstallItemTitleField>(root, "titleTextField");
    m_downloadProgressBar = widgets::outlet<QProgressBar>(root, "downloadProgressBar");
    m_statusIndicatorImageView = widgets::outlet<QLabel>(root, "statusIndicatorImageView");
    m_statusTextField = widgets::outlet<QLabel>(root, "statusTextField");
    if (m_productIconImageView)
        m_productIconImageView->setAccessibleName(title());
    if (m_downloadProgressBar) {
        m_downloadProgressBar->setAccessibleName(QStringLiteral("Download progress"));
        m_downloadProgressBar->setRange(0, 100);
        m_downloadProgressBar->setValue(0);
        m_downloadProgressBar->hide();
    }
    setTitle();
    updateStatus();
    loadIcon();
    return m_containerView;
}
