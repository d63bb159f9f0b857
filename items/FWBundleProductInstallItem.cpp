/*
 * Carries one product of a bundle through download, install and uninstall, and shows its state in
 * a row. The work itself is done by FWProductRun objects that report back here; a report updates
 * the member's own status and is then passed to the bundle, if there is one. An install is split
 * in two: startDownloadingLatestVersion fetches the package and leaves it waiting in m_installRun,
 * until installWithAuthorization installs it or cleanUp throws it away. Uninstall scripts run one
 * after another from m_scriptQueue, each with its own run. A finished install or uninstall is
 * posted as a notification, and rows of the same product, this one included, take their new
 * version from that post.
 */
#include "items/FWBundleProductInstallItem.h"

#include "base/VMLogger.h"
#include "catalogue/InstalledVersionDetection.h"
#include "catalogue/VMUtils.h"
#include "engine/FWDownloader.h"
#include "engine/FWInstaller.h"
#include "engine/FWProductStatus.h"
#include "items/FWBundleInstallItem.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "widgets/AttributedString.h"
#include "widgets/FWInstallItemTitleField.h"
#include "widgets/SystemColors.h"
#include "widgets/UiLoader.h"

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

// The new version travels as a property of the posted catalogue entry: postInstallCompleted sets
// it under this key and checkInstalledVersion reads it during the post.
const QString kTemporaryVersionKey = QStringLiteral("temporaryVersionStr");
const QString kInstallCompletedName = QStringLiteral("productInstallCompleted");
const QString kUninstallCompletedName = QStringLiteral("productUninstallCompleted");

// The label is null until view() has loaded the row, so a status can be set before there is
// anything to show it. The pixmap is made for the label's size at the time of the call.
void showNamedImage(QLabel* label, const QString& name)
{
    if (!label)
        return;
    label->setPixmap(FWInstallItem::namedImage(name).pixmap(label->size()));
    // Which standard image is shown, for assistive technology and tests: the pixmap carries no name.
    label->setProperty("imageName", name);
}

// Unhides the field as well, because the Downloading status hides it in favour of the progress
// bar.
void showStatusText(QLabel* field, const QString& text)
{
    if (!field)
        return;
    field->setText(text);
    field->setAccessibleName(text);
    field->setHidden(false);
}

} // namespace

std::shared_ptr<FWBundleProductInstallItem> FWBundleProductInstallItem::installItemWithProductItem(
    const std::shared_ptr<VMSingleProductItem>& productItem)
{
    FW_OPERATION("+[FWBundleProductInstallItem installItemWithProductItem:]");
    // The constructor asks the entry for its installed version at once, so a null entry has to be
    // turned away before it.
    if (!productItem) {
        FW_LOG_ERROR(QStringLiteral("productItem = nil"));
        return nullptr;
    }
    std::shared_ptr<FWBundleProductInstallItem> item(new FWBundleProductInstallItem(productItem));
    item->observeNotifications();
    return item;
}

// The disk is read once here; after that m_installedVersion changes only through the two
// completion notifications.
FWBundleProductInstallItem::FWBundleProductInstallItem(
    const std::shared_ptr<VMSingleProductItem>& productItem)
    : m_productItem(productItem), m_installedVersion(productItem->checkInstalledPluginVersion())
{}

FWBundleProductInstallItem::~FWBundleProductInstallItem()
{
    // The observers capture this as a plain pointer, so they must be gone before the object is.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // A downloaded installer that never ran goes with the member.
    removeDownloadedFile();
    delete m_containerView.data();
}

void FWBundleProductInstallItem::observeNotifications()
{
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // The pointer form of any_cast gives null for an object of another type instead of throwing,
    // so such a post is ignored.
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

// There is no separate flag: the answer follows the run, and turns false as soon as m_installRun
// is let go. That is why productRunEnded empties m_installRun before anything updates the status.
bool FWBundleProductInstallItem::isDownloading() const
{
    return m_installRun && m_installRun->downloader();
}

bool FWBundleProductInstallItem::isInstalling() const
{
    return m_installRun && m_installRun->installer();
}

QString FWBundleProductInstallItem::downloadFilePath() const
{
    return m_installRun ? m_installRun->packagePath() : QString();
}

// This is a count because the next script is started when the one before has run, not when its end
// has been reported. With two scripts it may go 1, 2, 1, 0, and the member stays busy throughout.
bool FWBundleProductInstallItem::isUninstalling() const
{
    return m_runningUninstallers > 0;
}

void FWBundleProductInstallItem::updateStatus()
{
    FWProductRunState run = FWProductRunState::Idle;
    if (m_waitingToInstall)
        run = FWProductRunState::WaitingToInstall;
    else if (isDownloading())
        run = FWProductRunState::Downloading;
    else if (isInstalling())
        run = FWProductRunState::Installing;
    // A member counts an empty version as none.
    const QString installed = m_installedVersion.isEmpty() ? QString() : m_installedVersion;
    const FWInstallStatus status =
        FWProductStatus::decide(FWProductStatus::factsOf(*m_productItem, installed, run));
    // The status is stored as well as shown, since canUninstall decides by the stored one.
    setInstallStatus(status);
    showInstallStatus(status);
}

// The text field, indicator and bar are null before view() has loaded them, so they are checked
// here or in the helpers. view() calls updateStatus once they exist, which brings a new row up to
// date.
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
    // The bar takes the place of the status text and starts at 0, as an earlier download may have
    // left a value in it. The indicator keeps the image it had before.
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

// Starts a run that fetches the package and then waits. False means that no new download began:
// the member is busy, the settings name no download address, or the run would not start; only the
// last case brings a new failure text. The old run is dropped only after the new one has started,
// so a refused start leaves a package that already waits in place.
bool FWBundleProductInstallItem::startDownloadingLatestVersion()
{
    FW_OPERATION("-[FWBundleProductInstallItem startDownloadingLatestVersion]");
    const std::shared_ptr<VMVersionItem> latest = m_productItem->latestVersionItem();
    const QVariantMap settings = m_productItem->installerSettingsForVersionItem(latest);
    if (m_installRun && (isDownloading() || isInstalling()))
        return false;
    const QString urlText = settings.value(FWInstaller::optionDownloadURL()).toString();
    if (urlText.isEmpty())
        return false;
    m_downloadFailureText = QString();
    FWProductRunRequest request;
    request.action = FWProductRunRequest::Action::Install;
    request.productName = title();
    request.installerURL = QUrl(urlText);
    request.installerOptions = settings;
    // The run stops once the package is there, so that the bundle can install its members later
    // under one authorization.
    request.waitAfterDownload = true;
    // The version entry comes back in productRunDownloaded, which remembers it as the version
    // being installed.
    request.representedObject = latest;
    std::shared_ptr<FWProductRun> run = FWProductRun::make(std::move(request));
    run->setDelegate(this);
    const FWCodeDownloadStart start = run->start();
    if (!start.started()) {
        m_downloadFailureText = start.failureText;
        return false;
    }
    // A package that waited from an earlier download gives way to the new one.
    dropRun();
    // From here on the run's reports count, because the install-side handlers ignore a run that is
    // not in m_installRun.
    m_installRun = run;
    resetDownloadSizes();
    // The map is written in key order as one line, for example {a = 1; b = 2} for two settings a
    // and b.
    if (FWPreferences::usesExtendedLoggingNow()) {
        QStringList described;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            described.append(it.key() + QStringLiteral(" = ") + it.value().toString());
        FW_LOG(QStringLiteral("Installer settings: ") + QStringLiteral("{") +
               described.join(QStringLiteral("; ")) + QStringLiteral("}"));
    }
    m_installerSettings = settings;
    updateHold();
    return true;
}

// Cancelling only asks the run to stop. While it still has its downloader, cleanUp leaves the run
// and the sizes alone, and the run's end report clears them through downloadEnded. If a package
// already waits, there is nothing to cancel and cleanUp removes it.
void FWBundleProductInstallItem::cancelDownloading()
{
    if (isDownloading())
        m_installRun->cancel();
    cleanUp();
}

void FWBundleProductInstallItem::dropRun()
{
    if (!m_installRun)
        return;
    // The delegate is taken away first, so the run cannot report to this member any more, even if
    // something else still holds it.
    m_installRun->setDelegate(nullptr);
    m_installRun.reset();
}

void FWBundleProductInstallItem::removeDownloadedFile()
{
    // The run removes a package that waits when it goes; a download keeps running until its cancel has
    // been reported.
    if (m_installRun && m_installRun->isWaitingToInstall())
        dropRun();
}

// Drops the run only if it waits with its package; one that downloads or installs stays. The flag
// has to be cleared before updateStatus, which would otherwise go on treating the member as
// waiting.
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

// Looks for the product's own script only: scripts that just its versions name do not make it
// removable, though they run along once it is. The status is the stored one, so it is as fresh as
// the last updateStatus.
bool FWBundleProductInstallItem::canUninstall()
{
    if (VMNode::stringValue(m_productItem->productUninstallScriptURL()).isEmpty())
        return false;
    const FWInstallStatus status = installStatus();
    return status == FWInstallStatusLatestInstalled || status == FWInstallStatusUpdateAvailable;
}

// Zero means unknown, in the cache and in the answer. If the server first gives -1, the answer is
// 0 and nothing is cached; if a later call finds 5000, that is kept and the run is not asked
// again.
qint64 FWBundleProductInstallItem::expectedInstallerFileSize()
{
    if (m_expectedDownloadDataSize != 0)
        return m_expectedDownloadDataSize;
    if (!isDownloading())
        return 0;
    // A server that gives no length (-1) leaves the size unknown: it is asked again next time.
    const qint64 expected = m_installRun->expectedPackageSize();
    if (expected > 0)
        m_expectedDownloadDataSize = expected;
    return m_expectedDownloadDataSize;
}

// Once the download is over, the last known count is returned, so a finished member keeps its
// bytes until resetDownloadSizes.
qint64 FWBundleProductInstallItem::currentInstallerDownloadFileSize()
{
    if (isDownloading())
        m_currentDownloadDataSize = m_installRun->receivedPackageSize();
    return m_currentDownloadDataSize;
}

// Has to follow a change to any of these four states. When none holds, the row may be let go, so
// the report handlers call this last and touch no member afterwards. A package that merely waits
// does not keep the row alive; the destructor removes it. The pending post counts because no run
// is left during the delay before it.
void FWBundleProductInstallItem::updateHold()
{
    bool posting = m_installPostPending;
    holdWhileBusy(isDownloading() || isInstalling() || isUninstalling() || posting);
}

// The downloader's reports.

void FWBundleProductInstallItem::productRunDownloadStarted(FWProductRun* run)
{
    // A report counts only while its run is the one in m_installRun; the other install-side
    // reports make the same test.
    if (run != m_installRun.get())
        return;
    // The member's own status comes first, because the bundle aggregates its members' statuses
    // when it reacts.
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productDownloadStarted(this);
}

void FWBundleProductInstallItem::productRunProgress(FWProductRun* run, double progress)
{
    if (run != m_installRun.get())
        return;
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productDownloadProgress(progress, this);
    // The value is clamped and then cut to a whole number: 99.9 shows as 99, 100.4 as 100 and -1
    // as 0.
    if (m_downloadProgressBar)
        m_downloadProgressBar->setValue(int(std::clamp(progress, 0.0, 100.0)));
}

void FWBundleProductInstallItem::downloadCompleted(const std::shared_ptr<FWDownloader>& downloader)
{
    // Only the icon is reported this way; the installer's download arrives through
    // productRunDownloaded.
    if (downloader->identifier() != FWDownloadKind::Icon)
        return;
    m_iconDownloader.reset();
    showDownloadedIcon(*downloader, VMNode::stringValue(m_productItem->productIconURL()),
                       m_productIconImageView);
}

void FWBundleProductInstallItem::downloadFailed(const std::shared_ptr<FWDownloader>& downloader)
{
    if (downloader->identifier() != FWDownloadKind::Icon)
        return;
    m_iconDownloader.reset();
    if (m_productIconImageView)
        m_productIconImageView->clear();
}

// The package is complete but not installed. m_installRun is kept on purpose, as it holds the
// package for installWithAuthorization. The waiting flag and both sizes are set before the bundle
// hears of it, so it finds the member in its final state.
void FWBundleProductInstallItem::productRunDownloaded(FWProductRun* run)
{
    if (run != m_installRun.get())
        return;
    m_currentDownloadDataSize = run->receivedPackageSize();
    if (m_downloadProgressBar)
        m_downloadProgressBar->hide();
    // Both sizes are made equal so that a finished member counts as complete: after 5000 received
    // bytes both are 5000, even if the server gave no length.
    m_expectedDownloadDataSize = m_currentDownloadDataSize;
    m_waitingToInstall = true;
    if (const auto* version = std::any_cast<std::shared_ptr<VMVersionItem>>(&run->representedObject()))
        m_installingVersionItem = *version;
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productDownloadCompleted(this);
    updateHold();
}

void FWBundleProductInstallItem::productRunEnded(FWProductRun* run, const FWProductRunEnd& end)
{
    // Script runs and the install run share this delegate method, so the list of scripts is
    // searched first to tell them apart.
    if (std::any_of(m_scriptRuns.cbegin(), m_scriptRuns.cend(),
                    [run](const std::shared_ptr<FWProductRun>& each) { return each.get() == run; })) {
        scriptRunEnded(run, end);
        return;
    }
    if (run != m_installRun.get())
        return;
    // Emptying m_installRun first makes isDownloading and isInstalling false for the status
    // updates that follow. The local pointer keeps the run alive until this method returns, since
    // the run itself is the caller.
    const std::shared_ptr<FWProductRun> ended = std::exchange(m_installRun, nullptr);
    switch (end.outcome) {
    case FWProductRunEnd::Outcome::Installed:
        installCompleted();
        return;
    case FWProductRunEnd::Outcome::InstallFailed:
        installFailed(end.error);
        return;
    default:
        // A download that failed or was cancelled; what arrived of it is gone with it.
        downloadEnded(end.failureText);
        return;
    }
}

void FWBundleProductInstallItem::downloadEnded(const QString& failureText)
{
    // The cause is stored before the bundle is told of the failure, so it is in place during that
    // report. A cancelled download comes this way too.
    m_downloadFailureText = failureText;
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

bool FWBundleProductInstallItem::installWithAuthorization(
    const std::shared_ptr<platform::Authorization>& authorization)
{
    // Without a run the answer is false and no report follows; otherwise it is the run's own
    // answer.
    return m_installRun && m_installRun->install(authorization);
}

void FWBundleProductInstallItem::productRunInstallStarted(FWProductRun* run)
{
    if (run != m_installRun.get())
        return;
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productInstallStarted(this);
    updateHold();
}

void FWBundleProductInstallItem::productRunInstallerFinished(FWProductRun* run)
{
    if (run != m_installRun.get())
        return;
    // Nothing about this member changes yet: its flag, sizes and version follow after
    // productRunEnded. The bundle hears early so that the next member's installer need not wait
    // for that.
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productInstallerFinished(this);
}

void FWBundleProductInstallItem::installCompleted()
{
    // Taken now because m_installingVersionItem is cleared below, long before the delayed post
    // needs the version.
    const QVariant installedVersion =
        m_installingVersionItem ? m_installingVersionItem->productVersion() : QVariant();
    m_waitingToInstall = false;
    // The installer removes the package.
    resetDownloadSizes();

    // The identifier of the installed version goes first, and the product's own stands in when the
    // version has none or is not known.
    QString identifier = m_installingVersionItem
                             ? VMNode::stringValue(m_installingVersionItem->productIdentifier())
                             : QString();
    if (identifier.isEmpty())
        identifier = VMNode::stringValue(m_productItem->productIdentifier());
    // Registering the extension depends on a path being found for it, while the launch goes ahead
    // for any identifier. With no identifier both are left out.
    if (!identifier.isEmpty()) {
        const QString extension = VMUtils::xpcPathForBundleIdentifier(identifier);
        if (!extension.isEmpty())
            InstalledVersionDetection::registerPluginkitBundle(extension);
        VMUtils::launchWrapperApp({{FWInstaller::optionBundleIdentifier(), identifier}});
    }
    m_installingVersionItem.reset();

    // Every row of this product takes the new version from the post, a moment after the installer's end.
    m_installPostPending = true;
    updateHold();
    // No run is left by now, so the hold taken just above is what keeps the row alive for these
    // two seconds. The row shows its new status only when the post arrives.
    platform::afterDelay(
        2.0, [this, installedVersion] { postInstallCompleted(installedVersion); }, this);
}

// Announces the installed version to the rows of this product. For version 2.1 the property is
// set, the post calls installCompletedNotif in this row and the others, each stores 2.1 and tells
// its own bundle, and then the property is cleared. This row's bundle is therefore not called
// directly here, except when no version can be found.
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
    // The hold may end only after the post, because this row is one of the observers called during
    // it.
    updateHold();
}

// The run, and the package with it, has already been let go, so another try needs a new download.
// m_installedVersion is untouched, so the status goes back to the one for the version known
// before.
void FWBundleProductInstallItem::installFailed(const platform::Error& error)
{
    FW_OPERATION("-[FWBundleProductInstallItem installFailed:]");
    if (FWPreferences::usesExtendedLoggingNow() && !error.isNull())
        FW_LOG(QStringLiteral("Installer failed: %1, %2").arg(title(), error.description()));
    m_waitingToInstall = false;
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
    // Different catalogue entries can stand for the same product, so their IDs are compared. A
    // null ID must not match, or two entries without an ID would pass for one product.
    return !id.isNull() && id == postedEntry->productIDString();
}

void FWBundleProductInstallItem::installCompletedNotif(
    const std::shared_ptr<VMSingleProductItem>& postedEntry)
{
    if (!concernsThisProduct(postedEntry))
        return;
    checkInstalledVersion(postedEntry);
    // The bundle aggregates again even when the post carried no version and checkInstalledVersion
    // returned early.
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->updateStatus();
}

void FWBundleProductInstallItem::checkInstalledVersion(
    const std::shared_ptr<VMSingleProductItem>& postedEntry)
{
    FW_OPERATION("-[FWBundleProductInstallItem checkInstalledVersion:]");
    const QVariant posted = postedEntry ? postedEntry->propertyForKey(kTemporaryVersionKey) : QVariant();
    const QString version = posted.toString();
    FW_LOG_EXTENDED(QStringLiteral("temporaryVersionStr: ") +
                    (version.isNull() ? QStringLiteral("(null)") : version));
    if (version.isEmpty())
        return;
    m_installedVersion = version;
    updateStatus();
    // Rows of the product get here through the post, so a bundle may hear this for a member that
    // it did not install itself.
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productInstallCompleted(this);
}

void FWBundleProductInstallItem::uninstallCompletedNotif(
    const std::shared_ptr<VMSingleProductItem>& postedEntry)
{
    if (!concernsThisProduct(postedEntry))
        return;
    // Unlike the install post, this one carries no version, so the disk is read again; a copy that
    // is still there keeps the product installed.
    m_installedVersion = m_productItem->checkInstalledPluginVersion();
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->updateStatus();
}

// Uninstalling.

QStringList FWBundleProductInstallItem::uninstallScriptURLs() const
{
    // The product's own script comes first, then those of the versions in their order, each
    // address once. With A for the product and A, B, B for three versions, the result is A, B.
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

// False means there is no script and no report follows. After true, productUninstallScriptsEnded
// follows, and it can reach the bundle before this method returns, because uninstallNextScript
// reports at once when the first run will not start.
bool FWBundleProductInstallItem::uninstallWithAuthorization(
    const std::shared_ptr<platform::Authorization>& authorization)
{
    const QStringList urls = uninstallScriptURLs();
    if (urls.isEmpty())
        return false;
    m_scriptQueue = urls;
    // The authorization must not be null: the later steps take an empty m_uninstallAuthorization
    // to mean that the scripts are over, and would not start the next one.
    m_uninstallAuthorization = authorization;
    m_uninstallCauses.clear();
    // Starts as true and can only be turned false by a script that could not be run.
    m_everyScriptRan = true;
    uninstallNextScript();
    return true;
}

// Takes one script from the queue per call. With A and B, the first call starts A, the call after
// A has run starts B, and the third finds the queue empty and reports the end.
void FWBundleProductInstallItem::uninstallNextScript()
{
    if (m_scriptQueue.isEmpty()) {
        uninstallScriptsEnded(m_everyScriptRan);
        return;
    }
    FWProductRunRequest request;
    request.action = FWProductRunRequest::Action::Uninstall;
    request.productName = title();
    request.scriptURLs = {QUrl(m_scriptQueue.takeFirst())};
    request.authorization = m_uninstallAuthorization;
    std::shared_ptr<FWProductRun> run = FWProductRun::make(std::move(request));
    run->setDelegate(this);
    const FWCodeDownloadStart start = run->start();
    // A run that will not start ends the whole uninstall, with the scripts still queued left out.
    // A script whose download fails later only clears m_everyScriptRan, and the others go on.
    if (!start.started()) {
        m_uninstallCauses.append(start.failureText);
        uninstallScriptsEnded(false);
        return;
    }
    // The newest run is the last in the list, which is how the reports tell the current script
    // from an earlier one whose end comes late.
    m_scriptRuns.append(run);
}

void FWBundleProductInstallItem::uninstallScriptsEnded(bool everyScriptRan)
{
    m_scriptQueue.clear();
    // Letting go of the right also marks the scripts as over, so a late report neither starts
    // another nor reports the end twice. It happens before the bundle is told, so nothing of this
    // uninstall is left if the bundle starts something new.
    m_uninstallAuthorization.reset();
    QStringList causes = std::exchange(m_uninstallCauses, {});
    // Empty causes would leave blank lines in the joined text; removing the null string removes
    // empty ones as well, as Qt compares them as equal.
    causes.removeAll(QString());
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productUninstallScriptsEnded(this, everyScriptRan, causes.join(QLatin1Char('\n')));
}

void FWBundleProductInstallItem::productRunUninstallStarted(FWProductRun* run)
{
    if (std::none_of(m_scriptRuns.cbegin(), m_scriptRuns.cend(),
                     [run](const std::shared_ptr<FWProductRun>& each) { return each.get() == run; }))
        return;
    ++m_runningUninstallers;
    updateStatus();
    if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
        bundle->productUninstallStarted(this);
    updateHold();
}

// Moves the queue on before this script's end is reported. After the last script the queue is
// empty, so this is also where a normal uninstall reports its end to the bundle, ahead of the last
// productUninstallCompleted.
void FWBundleProductInstallItem::productRunUninstallerFinished(FWProductRun* run)
{
    // The next script comes once this one has run; its end report follows on its own.
    if (!m_scriptRuns.isEmpty() && m_scriptRuns.last().get() == run && m_uninstallAuthorization)
        uninstallNextScript();
}

void FWBundleProductInstallItem::scriptRunEnded(FWProductRun* run, const FWProductRunEnd& end)
{
    // Has to be read before the run is erased, which would change the last entry. The caller has
    // already found the run in the list, so neither last() nor the search below can come up empty.
    const bool current = m_scriptRuns.last().get() == run;
    const auto it =
        std::find_if(m_scriptRuns.begin(), m_scriptRuns.end(),
                     [run](const std::shared_ptr<FWProductRun>& each) { return each.get() == run; });
    // Keeps the run alive after it leaves the list, since it is still in the middle of calling
    // this method.
    const std::shared_ptr<FWProductRun> ended = *it;
    m_scriptRuns.erase(it);
    switch (end.outcome) {
    case FWProductRunEnd::Outcome::Uninstalled:
    case FWProductRunEnd::Outcome::UninstallFailed: {
        if (end.outcome == FWProductRunEnd::Outcome::UninstallFailed && end.error.isNull()) {
            // Nothing runnable came: this script cannot run, but the product's other scripts still do.
            m_everyScriptRan = false;
            // Only the newest script may move the queue on, and only while the right is held;
            // otherwise a late end would start a script out of turn.
            if (current && m_uninstallAuthorization)
                uninstallNextScript();
            return;
        }
        m_runningUninstallers = std::max(0, m_runningUninstallers - 1);
        if (end.outcome == FWProductRunEnd::Outcome::Uninstalled) {
            // The post goes first: it makes this row read its version again, so the bundle hears
            // of the completion with the new status in place. A product with two scripts posts
            // once for each that succeeds.
            platform::NotificationCenter::defaultCenter().post(kUninstallCompletedName, m_productItem);
            if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
                bundle->productUninstallCompleted(this);
        } else {
            updateStatus();
            if (std::shared_ptr<FWBundleInstallItem> bundle = installItem())
                bundle->productUninstallFailed(this);
        }
        updateHold();
        return;
    }
    default:
        // The script could not be had (a failed download keeps nothing): the uninstall is not complete,
        // but the product's other scripts still run.
        m_everyScriptRan = false;
        m_uninstallCauses.append(end.failureText);
        if (current && m_uninstallAuthorization)
            uninstallNextScript();
        return;
    }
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
    // The downloader is held until downloadCompleted or downloadFailed lets it go.
    if (m_productIconImageView)
        m_iconDownloader = FWInstallItem::loadIcon(VMNode::stringValue(m_productItem->productIconURL()),
                                                   m_productIconImageView);
}

QWidget* FWBundleProductInstallItem::view()
{
    FW_OPERATION("-[FWBundleProductInstallItem view]");
    // The view is built once. A failed load is remembered too, so later calls return null without
    // loading or logging again.
    if (m_containerView || m_viewLoadFailed)
        return m_containerView;
    QWidget* root = widgets::UiLoader::load(QStringLiteral("FWBundleProductInstallItem"));
    if (!root) {
        m_viewLoadFailed = true;
        FW_LOG(QStringLiteral("Couldn't instantiate 'FWBundleProductInstallItem.nib' panel nib"));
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
    // These three calls write into the widgets found above, so they have to come after the outlets
    // are set. updateStatus must also follow the hiding of the bar, as it shows the bar again for
    // a member that is already downloading.
    setTitle();
    updateStatus();
    loadIcon();
    return m_containerView;
}
