/*
 * Presents a bundle of products as one row and drives downloads, installs and uninstalls of its
 * members. User actions start a run, recorded in m_run. A download run fetches one member after
 * the other and then turns into an install run; install and uninstall runs first obtain an
 * administrator right in the background, then walk a queue one member at a time. Members report
 * back through the product... methods, which shrink m_busyItems, fill m_failedItems and close the
 * run through endRun once nothing is pending. The row's status is derived from the members'
 * statuses, so updateStatus follows nearly every report.
 */
#include "items/FWBundleInstallItem.h"

#include "base/VMLogger.h"
#include "catalogue/VMUtils.h"
#include "engine/FWDownloader.h"
#include "engine/FWInstaller.h"
#include "engine/FWRunAuthorization.h"
#include "items/FWBundleProductInstallItem.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "platform/Workspace.h"
#include "widgets/Alert.h"
#include "widgets/AttributedString.h"
#include "widgets/FWInstallItemTitleField.h"
#include "widgets/PlainText.h"
#include "widgets/SystemColors.h"
#include "widgets/UiLoader.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

namespace {

void showNamedImage(QPushButton* button, const QString& name)
{
    // The outlets of the row stay null until view() has loaded it, so a missing button is a normal
    // case here and callers need no check of their own.
    if (!button)
        return;
    button->setIcon(FWInstallItem::namedImage(name));
    // Which standard image is shown, for assistive technology and tests: the icon carries no name.
    button->setProperty("imageName", name);
}

// Qt tells a null string from an empty one: a null title becomes an empty, non-null string, and
// any other string passes through unchanged.
QString textOrEmpty(const QString& text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// Freeing waits for a run that still uses the authorization and ends a helper process: never on the
// main thread.
void freeInBackground(std::shared_ptr<platform::Authorization> authorization)
{
    // The job holds its own shared pointer, so the object lives until free() has returned even
    // when the row is gone by then. A null pointer starts no job, which lets callers pass whatever
    // they hold.
    if (authorization)
        platform::runInBackground([authorization = std::move(authorization)] { authorization->free(); });
}

} // namespace

// Builds the row together with its members. It returns null when either argument is null. A
// product for which no member row can be made is left out, and the bundle then works with the
// remaining ones.
std::shared_ptr<FWBundleInstallItem> FWBundleInstallItem::installItemWithBundleProductItem(
    const std::shared_ptr<VMBundleProductItem>& bundleProductItem,
    const std::shared_ptr<VMProductsCollection>& productsCollection)
{
    FW_OPERATION("+[FWBundleInstallItem installItemWithBundleProductItem:productsCollection:]");
    if (!bundleProductItem) {
        FW_LOG_ERROR(QStringLiteral("bundleProductItem = nil"));
        return nullptr;
    }
    if (!productsCollection) {
        FW_LOG_ERROR(QStringLiteral("productsCollection = nil"));
        return nullptr;
    }
    // The shared pointer has to exist before the members are made, because each member is handed
    // it as the row to report to. That is why this is a factory and not work done in the
    // constructor.
    std::shared_ptr<FWBundleInstallItem> item(new FWBundleInstallItem(bundleProductItem));
    for (const std::shared_ptr<VMSingleProductItem>& product :
         bundleProductItem->memberItems(*productsCollection)) {
        std::shared_ptr<FWBundleProductInstallItem> member =
            FWBundleProductInstallItem::installItemWithProductItem(product);
        if (!member)
            continue;
        member->setInstallItem(item);
        item->m_productInstallItems.append(member);
    }
    return item;
}

FWBundleInstallItem::FWBundleInstallItem(const std::shared_ptr<VMBundleProductItem>& bundleProductItem)
    : m_bundleProductItem(bundleProductItem)
{}

// Authorizations can still be held when the row goes away in the middle of a run; they are given
// up in the background. The view is deleted here too, and deleting a null pointer is harmless when
// there never was one.
FWBundleInstallItem::~FWBundleInstallItem()
{
    freeInBackground(std::move(m_installAuthorization));
    freeInBackground(std::move(m_uninstallAuthorization));
    delete m_headlineView.data();
}

QString FWBundleInstallItem::checkOSXVersion()
{
    return VMUtils::checkOSXVersion();
}

QString FWBundleInstallItem::checkInstalledBundleVersion(const QString& bundleIdentifier)
{
    return VMUtils::checkInstalledBundleVersion(bundleIdentifier);
}

QDateTime FWBundleInstallItem::currentDate()
{
    return VMUtils::currentDate();
}

QString FWBundleInstallItem::description() const
{
    return m_bundleProductItem->titleString();
}

bool FWBundleInstallItem::discontinued() const
{
    return m_bundleProductItem->bundleDiscontinued();
}

// The pointers do not own the members. They stay valid because m_productInstallItems keeps the
// members alive, and the same holds for the busy, failed, started and queue lists.
FWBundleInstallItem::ItemList FWBundleInstallItem::memberPointers() const
{
    ItemList members;
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems)
        members.append(member.get());
    return members;
}

bool FWBundleInstallItem::isDownloading() const
{
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems)
        if (member->isDownloading())
            return true;
    return false;
}

bool FWBundleInstallItem::isInstalling() const
{
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems)
        if (member->isInstalling())
            return true;
    return false;
}

bool FWBundleInstallItem::isUninstalling() const
{
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems)
        if (member->isUninstalling())
            return true;
    return false;
}

// Status.

void FWBundleInstallItem::updateStatus()
{
    // The "all" flags start true and the "any" flags false, so that each member can only push them
    // one way. UpdateAvailable counts as installed but not as latest.
    bool allWaiting = true, anyDownloading = false, anyInstalling = false, anyInstalled = false,
         allLatest = true;
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems) {
        const FWInstallStatus status = member->installStatus();
        allWaiting = allWaiting && status == FWInstallStatusWaitingToInstall;
        anyDownloading = anyDownloading || status == FWInstallStatusDownloading;
        // A waiting member counts as installing, so a bundle with one member waiting and another
        // already up to date reads as installing.
        anyInstalling =
            anyInstalling || status == FWInstallStatusInstalling || status == FWInstallStatusWaitingToInstall;
        anyInstalled = anyInstalled || status == FWInstallStatusLatestInstalled ||
                       status == FWInstallStatusUpdateAvailable;
        allLatest = allLatest && status == FWInstallStatusLatestInstalled;
    }
    FWInstallStatus status;
    // The order of the tests decides: activity wins over what is installed. With one member at
    // LatestInstalled and one at NotInstalled, anyInstalled is true and allLatest false, which
    // gives PartiallyInstalled. Two members at UpdateAvailable give PartiallyInstalled as well;
    // this chain never yields UpdateAvailable for the bundle.
    if (allWaiting)
        status = FWInstallStatusWaitingToInstall;
    else if (anyDownloading)
        status = FWInstallStatusDownloading;
    else if (anyInstalling)
        status = FWInstallStatusInstalling;
    else if (!anyInstalled)
        status = FWInstallStatusNotInstalled;
    else if (allLatest)
        status = FWInstallStatusLatestInstalled;
    else
        status = FWInstallStatusPartiallyInstalled;
    setInstallStatus(status);
    showInstallStatus(status);
}

void FWBundleInstallItem::showInstallStatus(FWInstallStatus status)
{
    QString text;
    // Stays null for the busy statuses, in which case the status button keeps the image it had
    // before.
    const char* image = nullptr;
    switch (status) {
    case FWInstallStatusNotInstalled:
        text = QStringLiteral("Not yet installed");
        image = "NSStatusNone";
        break;
    case FWInstallStatusLatestInstalled:
        text = QStringLiteral("Latest versions installed");
        image = "NSStatusAvailable";
        break;
    case FWInstallStatusUpdateAvailable:
        text = QStringLiteral("Updates available");
        image = "NSStatusPartiallyAvailable";
        break;
    case FWInstallStatusPartiallyInstalled:
        text = QStringLiteral("Bundle not fully installed");
        image = "NSStatusPartiallyAvailable";
        break;
    case FWInstallStatusDownloading:
        text = QStringLiteral("Downloading");
        break;
    case FWInstallStatusInstalling:
    case FWInstallStatusWaitingToInstall:
        text = QStringLiteral("Installing...");
        break;
    case FWInstallStatusNotComputed:
        // Nothing is known yet, so the widgets are left as they are.
        return;
    }
    showAccessibleStatus(text, m_headlineView);
    if (m_statusTextField) {
        m_statusTextField->setText(text);
        m_statusTextField->setAccessibleName(text);
        m_statusTextField->setHidden(false);
    }
    if (image)
        showNamedImage(m_statusButton, QString::fromLatin1(image));

    if (m_downloadButton) {
        // The one button starts and stops: checkAndStartDownloadAction looks at the members to
        // decide which. It is hidden when everything is up to date, which leaves reinstalling to
        // the context menu.
        switch (status) {
        case FWInstallStatusLatestInstalled:
            m_downloadButton->hide();
            break;
        case FWInstallStatusDownloading:
        case FWInstallStatusInstalling:
        case FWInstallStatusWaitingToInstall:
            showNamedImage(m_downloadButton, QStringLiteral("NSStopProgressFreestandingTemplate"));
            m_downloadButton->setToolTip(QStringLiteral("Cancel Download"));
            m_downloadButton->setAccessibleName(downloadButtonName(QStringLiteral("Cancel Download")));
            // Only a download can be stopped. While installers run or wait, the stop image remains
            // visible but the button is disabled, matching cancelDownload, which returns at once
            // during an install run.
            m_downloadButton->setEnabled(status == FWInstallStatusDownloading);
            m_downloadButton->show();
            break;
        default:
            showNamedImage(m_downloadButton, QStringLiteral("NSTouchBarDownloadTemplate"));
            m_downloadButton->setToolTip(QStringLiteral("Download & Install"));
            m_downloadButton->setAccessibleName(downloadButtonName(QStringLiteral("Download & Install")));
            m_downloadButton->setEnabled(true);
            m_downloadButton->show();
            break;
        }
    }

    if (QProgressBar* bar = m_downloadProgressBar) {
        if (status == FWInstallStatusDownloading) {
            // A range of nothing makes the bar indeterminate; the style animates it.
            bar->setRange(0, 0);
            bar->show();
        } else {
            // The range is restored before the value is set, so that the percentage is measured
            // against 0 to 100 again. productDownloadProgress tells the two modes apart by the
            // bar's maximum.
            bar->setRange(0, 100);
            bar->setValue(int(m_downloadProgress));
            bar->hide();
        }
    }
}

// The download run.

void FWBundleInstallItem::checkAndStartDownloadAction()
{
    // The same control stops a running download: no question first.
    if (isDownloading()) {
        cancelDownload();
        return;
    }
    bool incompatible = false;
    // Only ARM hardware raises the question. One member whose latest version carries the tag is
    // enough, whether or not that member would be downloaded; members without a latest version are
    // passed over.
    if (VMUtils::isArm64()) {
        for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems) {
            const std::shared_ptr<VMVersionItem> latest = member->productItem()->latestVersionItem();
            if (latest && latest->containsTag(QStringLiteral("FxPlug3"))) {
                incompatible = true;
                break;
            }
        }
    }
    if (!incompatible) {
        startDownload();
        return;
    }
    auto* alert = new widgets::Alert;
    alert->setMessageText(QStringLiteral("Install incompatible Version?"));
    alert->setInformativeText(QStringLiteral(
        "Some products in this bundle cannot be run natively on your hardware, see here for details."));
    alert->addButton(QStringLiteral("Install"));
    alert->addButton(QStringLiteral("Cancel"));
    const int moreInfo = alert->addButton(QStringLiteral("More Info"));
    // The alert can outlive the row, so its callbacks hold a guarded pointer that turns null when
    // the row is destroyed; an answer that comes later then does nothing.
    QPointer<FWBundleInstallItem> guard(this);
    alert->setButtonAction(moreInfo, [guard] {
        if (guard)
            guard->showHelpOnUninstallingDiscontinuedVersions();
    });
    // FirstButtonReturn stands for the button added first, Install. Any other answer leaves the
    // bundle untouched.
    alertManager()->showAlert(alert, [guard](int response) {
        if (guard && response == widgets::Alert::FirstButtonReturn)
            guard->startDownload();
    });
}

void FWBundleInstallItem::startDownload()
{
    // Checked again because the answer to the alert can arrive long after the check in
    // checkAndStartDownloadAction.
    if (isDownloading()) {
        cancelDownload();
        return;
    }
    // An install or uninstall run is under way: its members are not to be touched.
    if (m_run != Run::None || m_backgroundRunActive)
        return;
    // The three lists hold a value only during a run; endRun takes the values away again. Code
    // that can be reached outside a run therefore tests a list before using it.
    m_itemsToDownload = ItemList();
    m_busyItems = ItemList();
    m_failedItems = ItemList();
    m_downloadCancelled = false;
    m_downloadProgress = 0;
    // Set before the first member starts, because the reports of the members are acted on only
    // while m_run says Downloading.
    m_run = Run::Downloading;
    updateHold();

    // "Reinstall" on a bundle whose members are all up to date downloads and installs every one of them.
    bool allLatest = !m_productInstallItems.isEmpty();
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems)
        allLatest = allLatest && member->installStatus() == FWInstallStatusLatestInstalled;

    // Starts the first member that needs a download and queues the others. With A up to date, B
    // not installed and C outdated, A is skipped, B starts and C waits in m_itemsToDownload until
    // productDownloadCompleted takes it.
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems) {
        if (!allLatest && member->installStatus() == FWInstallStatusLatestInstalled)
            continue;
        if (m_busyItems->isEmpty()) {
            // Leaving the loop is required: a failed start goes through cancelDownload, which may
            // already have ended the run and emptied m_busyItems of its value, so the next pass
            // must not look at it.
            if (!startNextDownload(member.get()))
                break;
        } else {
            m_itemsToDownload->append(member.get());
        }
    }
    // Nothing needed a download: there is no run.
    if (m_run == Run::Downloading && m_busyItems->isEmpty() && !m_downloadCancelled)
        endRun();
    updateStatus();
}

// Returns true when the member's download is under way. The member then stays in m_busyItems
// beyond the end of its download, since the install run uses the same list to know whose result is
// outstanding. A failed start abandons the whole run, including the members still queued.
bool FWBundleInstallItem::startNextDownload(FWBundleProductInstallItem* item)
{
    FW_OPERATION("-[FWBundleInstallItem startNextDownload:]");
    if (item->startDownloadingLatestVersion()) {
        m_busyItems->append(item);
        return true;
    }
    m_failedItems->append(item);
    FW_LOG(QStringLiteral("download failed"));
    // From here on the lists may be gone, because cancelDownload can end the run. The code below
    // relies on the item alone.
    cancelDownload();
    // A member without an installer address is not worth a word, but one whose download was refused (an
    // address that code may not come from, a file that cannot be created) is: the user asked for an
    // install that will never happen.
    const QString cause = item->downloadFailureText();
    if (!cause.isEmpty())
        showDownloadFailed(item, cause);
    return false;
}

void FWBundleInstallItem::showDownloadFailed(FWBundleProductInstallItem* item, const QString& cause)
{
    // Without a host there is nowhere to show the alert, so none is created.
    FWRowHost* manager = alertManager();
    if (!manager)
        return;
    auto* alert = new widgets::Alert;
    alert->setMessageText(QStringLiteral("Download Failed"));
    const QString text =
        QStringLiteral("Error downloading %1, please wait a few minutes and try again").arg(item->title());
    alert->setInformativeText(cause.isEmpty() ? text : text + QStringLiteral("\n\n") + cause);
    manager->showAlert(alert);
}

void FWBundleInstallItem::cancelDownload()
{
    // The members of an install or uninstall run belong to their installers and scripts.
    if (m_run == Run::Installing || m_run == Run::Uninstalling)
        return;
    // The flag is set before the members are cancelled, so that a report arriving during the loop
    // is already treated as part of a cancelled run and raises no alert.
    m_downloadCancelled = true;
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems)
        member->cancelDownloading();
    // Ends the run now if no member is downloading any more. Otherwise the run stays open, and the
    // completion or failure report of the last member ends it through the same method.
    finishStoppedDownloadRun();
}

// Closes a cancelled download run once the last member has stopped. It may be called at any time
// and any number of times, as it does nothing unless all three conditions hold.
void FWBundleInstallItem::finishStoppedDownloadRun()
{
    if (m_run != Run::Downloading || !m_downloadCancelled || isDownloading())
        return;
    endRun();
    updateStatus();
}

void FWBundleInstallItem::productDownloadStarted(FWBundleProductInstallItem*)
{
    updateStatus();
}

void FWBundleInstallItem::productDownloadProgress(double, FWBundleProductInstallItem*)
{
    // The figure covers the bundle as a whole, so the arguments about the single member are not
    // used. With expected sizes of 300 and 100 bytes and 150 and 50 received, it is 200 * 100 /
    // 400 = 50 percent. When no size is known the result is 0, which also avoids a division by
    // zero.
    qint64 expected = 0, current = 0;
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems) {
        expected += member->expectedInstallerFileSize();
        current += member->currentInstallerDownloadFileSize();
    }
    m_downloadProgress = expected > 0 ? double(current) * 100.0 / double(expected) : 0.0;
    // While the bundle downloads its bar is indeterminate and takes no value.
    if (m_downloadProgressBar && m_downloadProgressBar->maximum() > 0)
        m_downloadProgressBar->setValue(int(m_downloadProgress));
}

// Moves the run forward by one step: either the next queued member starts, or, with the queue
// empty and no member downloading, the install run begins. Outside a download run the report only
// refreshes the status.
void FWBundleInstallItem::productDownloadCompleted(FWBundleProductInstallItem* item)
{
    FW_OPERATION("-[FWBundleInstallItem productDownloadCompleted:]");
    FW_LOG_EXTENDED(QStringLiteral("Product Download completed: ") + item->title());
    updateStatus();
    if (m_run != Run::Downloading)
        return;
    if (m_downloadCancelled) {
        // The download ended before its cancellation reached it: the run is over all the same.
        item->cleanUp();
        finishStoppedDownloadRun();
        return;
    }
    if (m_itemsToDownload->isEmpty()) {
        if (!isDownloading())
            runInstallation();
        return;
    }
    FWBundleProductInstallItem* next = m_itemsToDownload->takeFirst();
    // A failure to start needs no handling here, as startNextDownload has then already cancelled
    // the run and told the user where there was a cause.
    startNextDownload(next);
    updateStatus();
}

void FWBundleInstallItem::productDownloadFailed(FWBundleProductInstallItem* item)
{
    FW_OPERATION("-[FWBundleInstallItem productDownloadFailed:]");
    if (FWPreferences::usesExtendedLoggingNow())
        FW_LOG_ERROR(QStringLiteral("Product Download FAILED: ") + item->title());
    // A member that stops because the run was cancelled is no news to the user: the status is
    // refreshed, the run closed if this was the last one, and no alert is shown.
    if (m_downloadCancelled || m_run != Run::Downloading) {
        updateStatus();
        finishStoppedDownloadRun();
        return;
    }
    // One failed member stops the whole bundle. Since this marks the run as cancelled, failures
    // that other members report as a consequence take the quiet branch above, and the user sees a
    // single alert.
    cancelDownload();
    updateStatus();
    showDownloadFailed(item, item->downloadFailureText());
}

// The install run.

void FWBundleInstallItem::runInstallation()
{
    FW_OPERATION("-[FWBundleInstallItem runInstallation]");
    // A download run passes this test on purpose: it is turned into an install run and brings its
    // lists along, with the downloaded members in m_busyItems.
    if (m_backgroundRunActive || m_run == Run::Installing || m_run == Run::Uninstalling)
        return;
    if (m_run == Run::None) {
        // Started on its own: the run is about the members whose installers wait.
        m_itemsToDownload = ItemList();
        m_busyItems = ItemList();
        m_failedItems = ItemList();
        for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems)
            if (member->waitingToInstall())
                m_busyItems->append(member.get());
    }
    m_run = Run::Installing;
    // Stays true from the request for the right until installationRunEnded. Meanwhile
    // finishInstallRunIfDone refuses to end the run, even if the busy list is empty for a moment.
    m_backgroundRunActive = true;
    updateHold();
    updateStatus();
    obtainRightInBackground(fwOperation, &FWBundleInstallItem::installationRightObtained);
}

void FWBundleInstallItem::installationRightObtained(
    bool granted, const std::shared_ptr<platform::Authorization>& authorization)
{
    if (!granted) {
        freeInBackground(authorization);
        installationRunEnded(false, {});
        return;
    }
    m_installAuthorization = authorization;
    // All members are queued, not just the busy ones. installWithAuthorization returns false for a
    // member that does not start an installer, and installNextMember then goes on to the next.
    m_installQueue = memberPointers();
    m_installStarted.clear();
    installNextMember();
}

// Returns as soon as one installer has started; productInstallerFinished calls it again for the
// next. A member that refuses is passed over at once. When the queue is empty the right is given
// up and the run is settled with the list of members that did start.
void FWBundleInstallItem::installNextMember()
{
    // One member after the other: each installer's tool runs to its end before the next one starts.
    while (!m_installQueue.isEmpty()) {
        FWBundleProductInstallItem* member = m_installQueue.takeFirst();
        if (member->installWithAuthorization(m_installAuthorization)) {
            // Listed after the start has succeeded, and productInstallerFinished compares against
            // the last entry, so the report of a member has to arrive after
            // installWithAuthorization has returned.
            m_installStarted.append(member);
            return;
        }
    }
    // Exchanging with null clears the field before the run is settled, so a late
    // productInstallerFinished finds no authorization and does not restart the queue.
    freeInBackground(std::exchange(m_installAuthorization, nullptr));
    installationRunEnded(true, std::exchange(m_installStarted, {}));
}

void FWBundleInstallItem::productInstallerFinished(FWBundleProductInstallItem* item)
{
    // Only the member started last may move the queue on. A report from another member, or one
    // outside an install run, would otherwise start a second installer beside the running one.
    if (m_installAuthorization && !m_installStarted.isEmpty() && m_installStarted.last() == item)
        installNextMember();
}

// Settles the run after the queue is done or the right was refused. Clearing m_backgroundRunActive
// comes first, because finishInstallRunIfDone does nothing while it is set.
void FWBundleInstallItem::installationRunEnded(bool granted, const ItemList& started)
{
    m_backgroundRunActive = false;
    if (!granted) {
        // No right, no install: the downloaded installers go and the row shows what it showed before.
        cleanUp();
        endRun();
        updateStatus();
        return;
    }
    updateStatus();
    if (m_run == Run::Installing && m_busyItems) {
        // A downloaded member whose installer did not run will not report: it failed.
        const ItemList busy = *m_busyItems;
        for (FWBundleProductInstallItem* member : busy) {
            if (started.contains(member))
                continue;
            m_busyItems->removeAll(member);
            if (!m_failedItems->contains(member))
                m_failedItems->append(member);
        }
    }
    finishInstallRunIfDone();
    updateHold();
}

// Ends the install run when the queue is done, no result is outstanding and no member is still
// installing. Reports come in any order relative to the end of the queue, so each path that may be
// the last one calls this.
void FWBundleInstallItem::finishInstallRunIfDone()
{
    if (m_run != Run::Installing || m_backgroundRunActive || !m_busyItems || !m_busyItems->isEmpty() ||
        isInstalling())
        return;
    allProductInstallsFinished();
    updateStatus();
}

void FWBundleInstallItem::cleanUp()
{
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems)
        member->cleanUp();
}

void FWBundleInstallItem::productInstallStarted(FWBundleProductInstallItem* item)
{
    FW_OPERATION("-[FWBundleInstallItem productInstallStarted:]");
    FW_LOG_EXTENDED(QStringLiteral("Product Install Started: ") + item->title());
    updateStatus();
}

void FWBundleInstallItem::productInstallCompleted(FWBundleProductInstallItem* item)
{
    FW_OPERATION("-[FWBundleInstallItem productInstallCompleted:]");
    FW_LOG_EXTENDED(QStringLiteral("Product Install Completed: ") + item->title());
    // Also reported when another row installed the product; outside a run that only updates the status.
    if (m_run == Run::Installing && m_busyItems)
        m_busyItems->removeAll(item);
    // Called after the item has left the busy list, as this may have been the last outstanding
    // result. The run may be over and the lists without a value when it returns.
    finishInstallRunIfDone();
    updateStatus();
}

void FWBundleInstallItem::productInstallFailed(FWBundleProductInstallItem* item)
{
    FW_OPERATION("-[FWBundleInstallItem productInstallFailed:]");
    if (FWPreferences::usesExtendedLoggingNow())
        FW_LOG_ERROR(QStringLiteral("Product Install FAILED: ") + item->title());
    if (m_run == Run::Installing && m_busyItems) {
        // The failure is recorded before the run can end, because the final alert chooses its text
        // by m_failedItems. The check keeps a member that fails more than once from being listed
        // twice.
        if (!m_failedItems->contains(item))
            m_failedItems->append(item);
        m_busyItems->removeAll(item);
    }
    finishInstallRunIfDone();
    updateStatus();
}

void FWBundleInstallItem::allProductInstallsFinished()
{
    if (m_busyItems) {
        const QString title = textOrEmpty(m_bundleProductItem->titleString());
        auto* alert = new widgets::Alert;
        if (m_failedItems && !m_failedItems->isEmpty()) {
            alert->setMessageText(QStringLiteral("Installation Failed"));
            alert->setInformativeText(
                QStringLiteral("One or more products of '%1' could not be installed. "
                               "Please try the individual product installer for this product")
                    .arg(title));
        } else {
            alert->setMessageText(QStringLiteral("Installation Completed"));
            alert->setInformativeText(QStringLiteral("%1 was installed successfully").arg(title));
        }
        alertManager()->showAlert(alert);
    }
    // Last, since the alert above depends on the lists that endRun discards.
    endRun();
}

// The uninstall run.

void FWBundleInstallItem::startUninstalling()
{
    FW_OPERATION("-[FWBundleInstallItem startUninstalling]");
    if (m_run != Run::None || m_backgroundRunActive)
        return;
    // Asked here, on the main thread, where the members' statuses live.
    ItemList candidates;
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems)
        if (member->canUninstall())
            candidates.append(member.get());
    // No member can be uninstalled, so no run is started and the user is not asked for a right.
    if (candidates.isEmpty())
        return;
    m_busyItems = ItemList();
    m_failedItems = ItemList();
    m_uninstallFailures.clear();
    m_run = Run::Uninstalling;
    m_backgroundRunActive = true;
    updateHold();
    // Members wait here and enter m_busyItems only when their turn comes. Between two members the
    // busy list can therefore be empty, and m_backgroundRunActive is what keeps the run open.
    m_uninstallQueue = candidates;
    obtainRightInBackground(fwOperation, &FWBundleInstallItem::uninstallRightObtained);
}

// Obtains the administrator right off the main thread and then calls the given handler on the main
// thread with the outcome. The handler takes over the authorization, granted or not, and has to
// see that it is freed.
void FWBundleInstallItem::obtainRightInBackground(const char* operation, RightHandler then)
{
    // A weak pointer, so that a pending request does not keep the row alive. It is locked only on
    // the main thread, and the resulting shared pointer holds the row for the duration of the
    // handler.
    const std::weak_ptr<FWInstallItem> weak = weak_from_this();
    platform::runInBackground([weak, operation, then] {
        const FWRunAuthorization::AdministratorRight right =
            FWRunAuthorization::obtainAdministratorRight(FWInstaller::defaultAuthorizationFlags(), operation);
        platform::performOnMainThread([weak, right, then] {
            if (auto self = std::static_pointer_cast<FWBundleInstallItem>(weak.lock())) {
                ((*self).*then)(right.granted(), right.authorization);
                return;
            }
            // The row went away while the right was being obtained. No handler will take the
            // authorization, so it is freed here.
            freeInBackground(right.authorization);
        });
    });
}

void FWBundleInstallItem::uninstallRightObtained(
    bool granted, const std::shared_ptr<platform::Authorization>& authorization)
{
    // The queue is emptied because a refused run never reaches uninstallNextMember, and its
    // entries must not be left behind.
    if (!granted) {
        m_uninstallQueue.clear();
        freeInBackground(authorization);
        uninstallRunEnded(false);
        return;
    }
    m_uninstallAuthorization = authorization;
    uninstallNextMember();
}

// Starts the next member that accepts and returns; productUninstallScriptsEnded calls it again
// when that member's scripts are done. Refusals are recorded as failures without a text. They
// cannot end the run from inside the loop, as m_backgroundRunActive is still set.
void FWBundleInstallItem::uninstallNextMember()
{
    // One member after the other, each with all its scripts.
    while (!m_uninstallQueue.isEmpty()) {
        FWBundleProductInstallItem* member = m_uninstallQueue.takeFirst();
        // Counted busy before any report of its scripts can arrive.
        memberUninstallStarting(member);
        if (member->uninstallWithAuthorization(m_uninstallAuthorization))
            return;
        memberUninstallRefused(member, QString());
    }
    freeInBackground(std::exchange(m_uninstallAuthorization, nullptr));
    uninstallRunEnded(true);
}

void FWBundleInstallItem::productUninstallScriptsEnded(FWBundleProductInstallItem* item, bool everyScriptRan,
                                                       const QString& failures)
{
    // The authorization is held only while the queue is being worked through, so without it the
    // report belongs to no running queue.
    if (!m_uninstallAuthorization)
        return;
    if (!everyScriptRan)
        memberUninstallRefused(item, failures);
    uninstallNextMember();
}

void FWBundleInstallItem::memberUninstallStarting(FWBundleProductInstallItem* item)
{
    // The same member is not entered twice, and outside an uninstall run the call has no effect.
    if (m_run == Run::Uninstalling && m_busyItems && !m_busyItems->contains(item))
        m_busyItems->append(item);
}

// Moves a member from busy to failed, for one that could not start as well as for one whose
// scripts did not all run. The text, if there is one, is kept for the final alert.
void FWBundleInstallItem::memberUninstallRefused(FWBundleProductInstallItem* item, const QString& failures)
{
    if (m_run != Run::Uninstalling || !m_busyItems)
        return;
    if (!failures.isEmpty())
        m_uninstallFailures.append(failures);
    m_busyItems->removeAll(item);
    if (!m_failedItems->contains(item))
        m_failedItems->append(item);
    finishUninstallRunIfDone();
}

void FWBundleInstallItem::uninstallRunEnded(bool granted)
{
    m_backgroundRunActive = false;
    if (!granted) {
        // A refused or cancelled right ends the run without a word.
        endRun();
        return;
    }
    // The last result may have arrived before the queue was settled, when the run could not yet
    // end, so it is checked once more. If results are still missing, the run stays open until the
    // completion or failure report that brings the last one.
    finishUninstallRunIfDone();
    updateHold();
}

void FWBundleInstallItem::finishUninstallRunIfDone()
{
    if (m_run != Run::Uninstalling || m_backgroundRunActive || !m_busyItems || !m_busyItems->isEmpty() ||
        isUninstalling())
        return;
    allProductUninstallsFinished();
    updateStatus();
}

void FWBundleInstallItem::productUninstallStarted(FWBundleProductInstallItem* item)
{
    FW_OPERATION("-[FWBundleInstallItem productUninstallStarted:]");
    FW_LOG_EXTENDED(QStringLiteral("Product Uninstall Started: ") + item->title());
    updateStatus();
}

void FWBundleInstallItem::productUninstallCompleted(FWBundleProductInstallItem* item)
{
    FW_OPERATION("-[FWBundleInstallItem productUninstallCompleted:]");
    FW_LOG(QStringLiteral("Product Uninstall Completed: ") + item->title());
    // A member with several scripts reports once per script; it stays busy until its last one.
    if (m_run == Run::Uninstalling && m_busyItems && !item->isUninstalling())
        m_busyItems->removeAll(item);
    finishUninstallRunIfDone();
    updateStatus();
}

void FWBundleInstallItem::productUninstallFailed(FWBundleProductInstallItem* item)
{
    FW_OPERATION("-[FWBundleInstallItem productUninstallFailed:]");
    FW_LOG_ERROR(QStringLiteral("Product Uninstall FAILED: ") + item->title());
    if (m_run == Run::Uninstalling && m_busyItems) {
        if (!m_failedItems->contains(item))
            m_failedItems->append(item);
        // As on success, a member with more scripts to go remains busy. It is already in the
        // failed list by then, so later successful scripts do not turn the final alert into a
        // success.
        if (!item->isUninstalling())
            m_busyItems->removeAll(item);
    }
    finishUninstallRunIfDone();
    updateStatus();
}

void FWBundleInstallItem::allProductUninstallsFinished()
{
    if (m_busyItems) {
        const QString title = textOrEmpty(m_bundleProductItem->titleString());
        auto* alert = new widgets::Alert;
        if (m_failedItems && !m_failedItems->isEmpty()) {
            alert->setMessageText(QStringLiteral("Uninstallation Failed"));
            const QString text = QStringLiteral("One or more of %1 could not be uninstalled").arg(title);
            // Collected failure texts follow the general sentence after a blank line, one entry
            // per line. With none collected, for example when a member refused to start, the
            // sentence stands alone.
            alert->setInformativeText(m_uninstallFailures.isEmpty()
                                          ? text
                                          : text + QStringLiteral("\n\n") +
                                                m_uninstallFailures.join(QLatin1Char('\n')));
        } else {
            alert->setMessageText(QStringLiteral("Uninstallation Completed"));
            alert->setInformativeText(QStringLiteral("%1 was uninstalled successfully").arg(title));
        }
        alertManager()->showAlert(alert);
    }
    endRun();
}

// The common end of every kind of run. The lists lose their value instead of merely becoming
// empty, which is how later reports recognise that no run is in progress. m_run is reset before
// the hold is recomputed. m_downloadCancelled is left as it is; startDownload clears it for the
// next run.
void FWBundleInstallItem::endRun()
{
    m_itemsToDownload.reset();
    m_busyItems.reset();
    m_failedItems.reset();
    m_uninstallFailures.clear();
    m_run = Run::None;
    updateHold();
}

// To be called after m_run or m_backgroundRunActive has changed, so that the hold on the row
// follows the state of the run.
void FWBundleInstallItem::updateHold()
{
    holdWhileBusy(isRunUnderWay());
}

// Actions.

void FWBundleInstallItem::doubleClicked()
{
    const FWInstallStatus status = installStatus();
    // A bundle that is fully up to date is left out, so a double click does not reinstall it, and
    // the busy statuses are left out, so it does not cancel a running download either.
    if (status == FWInstallStatusNotInstalled || status == FWInstallStatusUpdateAvailable ||
        status == FWInstallStatusPartiallyInstalled)
        checkAndStartDownloadAction();
}

void FWBundleInstallItem::doubleClicked(QMouseEvent*, FWInstallItemTitleField*)
{
    doubleClicked();
}

void FWBundleInstallItem::singleClicked(QMouseEvent*, FWInstallItemTitleField*)
{
    if (FWRowHost* manager = installManager())
        manager->selectInstallItem(this);
}

void FWBundleInstallItem::openBundlePage(const QVariant& address)
{
    // The value comes from the catalogue as a variant. In strict mode a malformed address gives an
    // invalid QUrl instead of a corrected one.
    const QUrl url(VMNode::stringValue(address), QUrl::StrictMode);
    platform::Workspace::openWebPage(url);
}

void FWBundleInstallItem::showMoreInfo()
{
    openBundlePage(m_bundleProductItem->bundleInfoURL());
}

void FWBundleInstallItem::showDocumentation()
{
    openBundlePage(m_bundleProductItem->bundleDocsURL());
}

void FWBundleInstallItem::buy()
{
    openBundlePage(m_bundleProductItem->bundleBuyURL());
}

void FWBundleInstallItem::populateContextMenu(QMenu* menu)
{
    if (!menu)
        return;
    const FWInstallStatus status = installStatus();
    // The busy statuses are missing here, so the first entry is disabled while a download or an
    // install is going on; a download is stopped with the row's button instead.
    const bool canDownload =
        status == FWInstallStatusNotInstalled || status == FWInstallStatusLatestInstalled ||
        status == FWInstallStatusUpdateAvailable || status == FWInstallStatusPartiallyInstalled;
    QPointer<FWBundleInstallItem> guard(this);
    // Each entry gets its action as a pointer to a member function. The guard is tested when the
    // entry is triggered, as the menu may exist longer than the row.
    auto addEntry = [&](const QString& title, bool enabled, void (FWBundleInstallItem::*action)()) {
        QAction* entry = menu->addAction(title);
        entry->setEnabled(enabled);
        connect(entry, &QAction::triggered, this, [guard, action] {
            if (guard)
                (guard.data()->*action)();
        });
    };
    // Both titles lead to the same action. startDownload notices by itself that every member is up
    // to date and then fetches them all again.
    addEntry(status == FWInstallStatusLatestInstalled ? QStringLiteral("Reinstall")
                                                      : QStringLiteral("Install"),
             canDownload, &FWBundleInstallItem::checkAndStartDownloadAction);
    menu->addSeparator();
    bool anyCanUninstall = false;
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems)
        anyCanUninstall = anyCanUninstall || member->canUninstall();
    // Uninstalling needs at least one member that allows it and no member busy in a run.
    // startUninstalling checks the state of the run again when the entry is chosen.
    addEntry(QStringLiteral("Uninstall"), (!m_busyItems || m_busyItems->isEmpty()) && anyCanUninstall,
             &FWBundleInstallItem::startUninstalling);
    menu->addSeparator();
    addEntry(QStringLiteral("More Info..."),
             !VMNode::stringValue(m_bundleProductItem->bundleInfoURL()).isEmpty(),
             &FWBundleInstallItem::showMoreInfo);
    addEntry(QStringLiteral("Documentation..."),
             !VMNode::stringValue(m_bundleProductItem->bundleDocsURL()).isEmpty(),
             &FWBundleInstallItem::showDocumentation);
    addEntry(QStringLiteral("Buy..."), !VMNode::stringValue(m_bundleProductItem->bundleBuyURL()).isEmpty(),
             &FWBundleInstallItem::buy);
}

// The row's view and children.

FWUINodeList FWBundleInstallItem::childItems()
{
    FWUINodeList children;
    // Leaving out discontinued members concerns only the rows shown beneath the bundle. They still
    // count in updateStatus and are still downloaded and uninstalled with the others.
    const bool showDiscontinued = showsDiscontinuedProducts();
    for (const std::shared_ptr<FWBundleProductInstallItem>& member : m_productInstallItems)
        if (showDiscontinued || !member->discontinued())
            children.append(member);
    return children;
}

QString FWBundleInstallItem::accessibleTitle()
{
    return widgets::shownText(description());
}

void FWBundleInstallItem::setTitle()
{
    if (!m_titleField)
        return;
    const QFont font = widgets::AttributedString::font(QStringLiteral("Helvetica"), 13, true);
    widgets::AttributedString text(textOrEmpty(m_bundleProductItem->titleString()), font, Qt::white);
    // The marker is appended as a second run of text in its own colour, so the title itself stays
    // white.
    if (discontinued())
        text.append(QStringLiteral(" Discontinued"), font, widgets::SystemColors::systemYellow());
    m_titleField->setAttributedStringValue(text);
}

void FWBundleInstallItem::loadIcon()
{
    // The downloader is kept until downloadCompleted or downloadFailed drops it. Without an image
    // view there is nothing to load an icon for.
    if (m_productIconImageView)
        m_iconDownloader = FWInstallItem::loadIcon(VMNode::stringValue(m_bundleProductItem->bundleIconURL()),
                                                   m_productIconImageView);
}

void FWBundleInstallItem::downloadCompleted(const std::shared_ptr<FWDownloader>& downloader)
{
    if (downloader->identifier() != FWDownloadKind::Icon)
        return;
    m_iconDownloader.reset();
    // When the received data cannot be shown as the icon, the label is cleared, the same result as
    // after a failed download.
    if (!showDownloadedIcon(*downloader, VMNode::stringValue(m_bundleProductItem->bundleIconURL()),
                            m_productIconImageView) &&
        m_productIconImageView)
        m_productIconImageView->clear();
}

void FWBundleInstallItem::downloadFailed(const std::shared_ptr<FWDownloader>& downloader)
{
    if (downloader->identifier() != FWDownloadKind::Icon)
        return;
    m_iconDownloader.reset();
    if (m_productIconImageView)
        m_productIconImageView->clear();
}

// Loads the row's view on first use and returns the same one afterwards. The outlets are looked up
// by name and each is tested before use, so a layout that lacks one still gives a working row.
QWidget* FWBundleInstallItem::view()
{
    FW_OPERATION("-[FWBundleInstallItem view]");
    // A failed load is remembered, so that later calls return null at once and do not load and log
    // again.
    if (m_headlineView || m_viewLoadFailed)
        return m_headlineView;
    QWidget* root = widgets::UiLoader::load(QStringLiteral("FWBundleInstallItem"));
    if (!root) {
        m_viewLoadFailed = true;
        FW_LOG(QStringLiteral("Couldn't instantiate 'FWBundleInstallItem.nib' panel nib"));
        return nullptr;
    }
    m_headlineView = root;
    m_productIconImageView = widgets::outlet<QLabel>(root, "productIconImageView");
    m_titleField = widgets::outlet<FWInstallItemTitleField>(root, "titleField");
    m_downloadProgressBar = widgets::outlet<QProgressBar>(root, "downloadProgressBar");
    m_statusButton = widgets::outlet<QPushButton>(root, "statusButton");
    m_statusTextField = widgets::outlet<QLabel>(root, "statusTextField");
    m_popUpButton = widgets::outlet<QPushButton>(root, "popUpButton");
    m_downloadButton = widgets::outlet<QPushButton>(root, "downloadButton");

    if (m_productIconImageView)
        m_productIconImageView->setAccessibleName(description());
    if (m_titleField)
        m_titleField->setDelegate(this);
    if (m_downloadProgressBar) {
        m_downloadProgressBar->setAccessibleName(QStringLiteral("Download progress"));
        m_downloadProgressBar->setRange(0, 100);
        m_downloadProgressBar->setValue(0);
        m_downloadProgressBar->hide();
    }
    if (m_statusButton)
        m_statusButton->setAccessibleName(QStringLiteral("Status"));
    if (m_popUpButton) {
        m_popUpButton->setAccessibleName(
            controlName(QStringLiteral("Actions"), QStringLiteral("Actions for %1")));
        m_popUpButton->setToolTip(QStringLiteral("Actions"));
        m_popUpMenu = new QMenu(m_popUpButton);
        m_popUpButton->setMenu(m_popUpMenu);
        // The menu is attached once here, while populateContextMenu computes its entries from the
        // state at the time it is called.
        attachMenu(m_popUpMenu);
    }
    if (m_downloadButton)
        connect(m_downloadButton, &QPushButton::clicked, this, [this] { checkAndStartDownloadAction(); });
    // These need the outlets set above. updateStatus also brings a new view up to date when a run
    // began before the view existed, showing the download bar and the stop button if a member is
    // already downloading.
    setTitle();
    updateStatus();
    loadIcon();
    return m_headlineView;
}
