/*
 * Brings installed products up to date in one run: downloads every needed installer, one at a
 * time, then installs the packages one at a time with a single administrator right. Each record's
 * installState drives the order, as the next step picks the first record still waiting for it.
 * Installing begins only when all downloads have succeeded; a failed download ends the run, while
 * a failed install lets the others go on. The run number m_run makes delayed steps and late
 * answers of an ended run harmless. Every started run finishes in endRun, which restores the
 * controls, posts to the product rows and informs the delegate.
 */
#include "tools/FWToolUpdateAllInstalledItem.h"

#include "base/VMLogger.h"
#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMVersionItem.h"
#include "engine/FWInstaller.h"
#include "engine/FWRunAuthorization.h"
#include "items/FWSingleInstallItem.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "tools/FWToolContainerView.h"
#include "widgets/Alert.h"
#include "widgets/PlainText.h"
#include "widgets/UiLoader.h"
#include "window/FWInstallManager.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QUrl>

#include <utility>

namespace {

const QString kInstallCompleted = QStringLiteral("productInstallCompleted");
const QString kReloadUpdateItem = QStringLiteral("reloadFWUpdateItem");
// The product property that carries the new version while endRun posts; it is set just before the
// post and cleared just after it.
const QString kTemporaryVersion = QStringLiteral("temporaryVersionStr");

// Installs follow each other by this many seconds (scaled by the test time scale).
constexpr double kDelayBetweenInstalls = 2.0;

// Without a manager the alert is dropped and the caller goes on as if it had been shown.
void showAlert(const QString& message, const QString& text, widgets::Alert::Style style)
{
    if (FWInstallManager* manager = FWInstallManager::sharedInstallManager())
        manager->showAlert(message, text, style);
}

QString titleOf(const FWUpdateRecord& record)
{
    return record.singleInstallItem ? record.singleInstallItem->title() : QString();
}

} // namespace

FWToolUpdateAllInstalledItem::FWToolUpdateAllInstalledItem() = default;

// Destroying the tool in the middle of a run is not endRun: there are no posts, no alert and no
// report to the delegate. Only the ties to the product runs are cut and the right is given back.
FWToolUpdateAllInstalledItem::~FWToolUpdateAllInstalledItem()
{
    // Reports still to come find no delegate (the handles see that this tool has gone).
    dropRuns(m_records);
    if (m_authorization)
        freeInBackground(std::move(m_authorization));
}

std::shared_ptr<FWToolUpdateAllInstalledItem> FWToolUpdateAllInstalledItem::tool()
{
    return sharedTool<FWToolUpdateAllInstalledItem>();
}

// Only a failing base makes this false. A row without a content view still counts as initialised,
// since the run itself does not need the controls.
bool FWToolUpdateAllInstalledItem::initView()
{
    if (!FWToolItem::initView())
        return false;
    FWToolContainerView* root = contentView();
    if (!root)
        return true;
    m_updateButton = widgets::outlet<QPushButton>(root, "updateButton");
    m_progressIndicator = widgets::outlet<QProgressBar>(root, "progressIndicator");
    m_progressDescription = widgets::outlet<QLabel>(root, "progressDescription");
    if (m_progressIndicator) {
        m_progressIndicator->setRange(0, 0); // indeterminate
        m_progressIndicator->setTextVisible(false);
        m_progressIndicator->setAccessibleName(QStringLiteral("Updating"));
    }
    if (m_updateButton)
        connect(m_updateButton, &QPushButton::clicked, this, [this] { updateButtonAction(); });
    // A run started from the installs list before this view was loaded shows here as under way.
    showRunControls(isRunning());
    if (!isRunning())
        setDescription(QString());
    return true;
}

// What to update

QList<std::shared_ptr<FWSingleInstallItem>> FWToolUpdateAllInstalledItem::installedItems() const
{
    QList<std::shared_ptr<FWSingleInstallItem>> installed;
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    if (!manager)
        return installed;
    for (const std::shared_ptr<FWSingleInstallItem>& row : manager->singleProductInstallItems())
        if (row && row->installStatus() != FWInstallStatusNotInstalled)
            installed.append(row);
    return installed;
}

// Makes one record for each distinct installer address. If two rows share an address, only the
// first gets a record, so the same package is not fetched and installed twice. Rows with nothing
// installed are skipped as well as current ones: this updates products, it does not add them. A
// partly installed product does get a record.
FWUpdateRecordList FWToolUpdateAllInstalledItem::installerDicts() const
{
    FWUpdateRecordList records;
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    if (!manager)
        return records;
    QSet<QString> addresses;
    for (const std::shared_ptr<FWSingleInstallItem>& row : manager->singleProductInstallItems()) {
        if (!row)
            continue;
        const FWInstallStatus status = row->installStatus();
        if (status == FWInstallStatusNotInstalled || status == FWInstallStatusLatestInstalled)
            continue;
        const QString url = row->latestVersionInstallerURL();
        // A row without an installer address has nothing to download and is left out silently.
        if (url.isEmpty() || addresses.contains(url))
            continue;
        addresses.insert(url);
        auto record = std::make_shared<FWUpdateRecord>();
        record->singleInstallItem = row;
        record->installerURL = url;
        records.append(record);
    }
    return records;
}

// Starting

void FWToolUpdateAllInstalledItem::updateButtonAction()
{
    startUpdate(installerDicts());
}

// Returns whether a run is now under way. A false result has several causes: a run already active
// (no alert), no usable record (the "No Updates Found" alert), or a first download that did not
// start.
bool FWToolUpdateAllInstalledItem::startUpdate(const FWUpdateRecordList& records)
{
    if (isRunning())
        return false;
    // Later code uses singleInstallItem without a check, in endRun for one, so records without it
    // must be dropped here.
    FWUpdateRecordList usable;
    for (const std::shared_ptr<FWUpdateRecord>& record : records)
        if (record && record->singleInstallItem)
            usable.append(record);
    if (usable.isEmpty()) {
        showAlert(QStringLiteral("No Updates Found"),
                  QStringLiteral("No updates to installed products found, all products are up to date."),
                  widgets::Alert::Style::Informational);
        return false;
    }
    m_records = usable;
    // The number changes at the start and at the end of a run. From 4, a start gives 5, its end 6
    // and the next start 7, so a callback holding 5 can never act in the later run.
    ++m_run;
    if (!startDownloadingNextInstaller()) {
        // Nothing has happened yet: the records go, so the next run is not blocked. A download that was
        // refused is a failure the user hears of.
        m_records.clear();
        ++m_run;
        // The text is empty when no record was waiting for a download, for example when the caller
        // passed records that had already been through a run. That case ends without an alert.
        if (!m_startFailure.isEmpty())
            showAlert(QStringLiteral("Updating Failed"), failedText(m_startFailure),
                      widgets::Alert::Style::Warning);
        return false;
    }
    showRunControls(true);
    return true;
}

// Downloads

bool FWToolUpdateAllInstalledItem::startDownloadingNextInstaller()
{
    // The first waiting record in list order is taken, so downloads follow the order of the rows.
    std::shared_ptr<FWUpdateRecord> record;
    for (const std::shared_ptr<FWUpdateRecord>& each : std::as_const(m_records))
        if (each->installState == FWUpdateRecord::WaitingForDownload) {
            record = each;
            break;
        }
    // Cleared before the early return, so that a caller finding no waiting record does not show
    // the cause of an earlier refusal.
    m_startFailure.clear();
    if (!record)
        return false;
    FWProductRunRequest request;
    request.action = FWProductRunRequest::Action::Install;
    request.productName = titleOf(*record);
    request.installerURL = QUrl(record->installerURL);
    // Every update is installed as administrator, whatever the catalogue says of the product's installer.
    request.installerOptions = {{FWInstaller::optionRequiresAuthentication(), true}};
    // Keeps the product run from going on to install by itself; startInstaller later calls install
    // on the same run, once every package is there and the right has been obtained.
    request.waitAfterDownload = true;
    std::shared_ptr<FWProductRun> run = FWProductRun::make(std::move(request));
    run->setDelegate(this);
    const FWCodeDownloadStart start = run->start();
    if (!start.started()) {
        m_startFailure = start.failureText;
        return false;
    }
    // The record is tied to the run only after a successful start. From here recordOf can match
    // the run's reports to this record, and m_downloading marks it as the one download in
    // progress.
    record->run = run;
    m_downloading = record;
    setDescription(QStringLiteral("Downloading '%1'").arg(titleOf(*record)));
    record->installState = FWUpdateRecord::Downloading;
    return true;
}

void FWToolUpdateAllInstalledItem::productRunDownloadStarted(FWProductRun* run)
{
    const std::shared_ptr<FWUpdateRecord> record = recordOf(run);
    // Reports count only for the current download; those from a run that was dropped or has moved
    // on are ignored.
    if (!record || record != m_downloading)
        return;
    record->installState = FWUpdateRecord::Downloading;
    const QString title = titleOf(*record);
    m_delegate.invoke([&](FWToolUpdateAllInstalledDelegate* delegate) {
        delegate->updateStateChanged(FWUpdateRecord::Downloading, title, this);
    });
}

void FWToolUpdateAllInstalledItem::productRunDownloaded(FWProductRun* run)
{
    FW_OPERATION("-[FWToolUpdateAllInstalledItem productRunDownloaded:]");
    const std::shared_ptr<FWUpdateRecord> record = recordOf(run);
    if (!record || record != m_downloading)
        return;
    m_downloading.reset();
    record->installState = FWUpdateRecord::Downloaded;
    record->installerFilePath = run->packagePath();
    // Relies on the order of the enumerators: the waiting and downloading states must come before
    // Downloaded. With three records at Downloaded, Downloaded and WaitingForDownload the result
    // is false and the third download starts; once that one arrives, installing begins.
    bool allDownloaded = true;
    for (const std::shared_ptr<FWUpdateRecord>& each : std::as_const(m_records))
        allDownloaded = allDownloaded && each->installState >= FWUpdateRecord::Downloaded;
    if (allDownloaded) {
        laterInThisRun(0, [this] { checkAndStartNextInstaller(); });
        return;
    }
    // The next step goes through laterInThisRun, so it is skipped if the run ends in the meantime.
    // A start that fails here ends the whole run, including the packages already downloaded.
    laterInThisRun(0, [this] {
        if (!startDownloadingNextInstaller()) {
            FW_LOG(QStringLiteral("The next download could not be started"));
            endRun(Abort::WithAlert, m_startFailure);
        }
    });
}

// The same report ends either phase, and which record is current tells them apart. A record that
// is neither downloading nor installing, such as one waiting for its turn to install, is left as
// it is.
void FWToolUpdateAllInstalledItem::productRunEnded(FWProductRun* run, const FWProductRunEnd& end)
{
    const std::shared_ptr<FWUpdateRecord> record = recordOf(run);
    if (!record)
        return;
    if (record == m_downloading)
        downloadEnded(record, end);
    else if (record == m_installing)
        installEnded(record, end);
}

void FWToolUpdateAllInstalledItem::downloadEnded(const std::shared_ptr<FWUpdateRecord>& record,
                                                 const FWProductRunEnd& end)
{
    FW_OPERATION("-[FWToolUpdateAllInstalledItem downloadEnded:end:]");
    m_downloading.reset();
    record->installState = FWUpdateRecord::DownloadFailed;
    // No error, no text and yet a failed download means that it finished without a file. There is
    // no cause to show, so the alert has only the general text.
    if (end.error.isNull() && end.failureText.isEmpty() &&
        end.outcome == FWProductRunEnd::Outcome::DownloadFailed) {
        FW_LOG(QStringLiteral("Download finished without a file: ") + record->installerURL);
        endRun(Abort::WithAlert);
        return;
    }
    FW_LOG(QStringLiteral("Download failed: ") + record->installerURL);
    // The other products are not installed: the user learns of the failure now, not after every install.
    endRun(Abort::WithAlert, end.failureText);
}

// Installs

void FWToolUpdateAllInstalledItem::checkAndStartNextInstaller()
{
    // One install and one request for the right at a time. The record being installed may still be
    // in state Downloaded until its run reports the start, so without the check on m_installing it
    // could be picked a second time.
    if (!isRunning() || m_installing || m_obtainingRight)
        return;
    std::shared_ptr<FWUpdateRecord> record;
    for (const std::shared_ptr<FWUpdateRecord>& each : std::as_const(m_records))
        if (each->installState == FWUpdateRecord::Downloaded) {
            record = each;
            break;
        }
    if (!record)
        return;
    // The right obtained for the first package serves the rest of the run: with three updates the
    // request is made once, and the second and third install come straight here.
    if (m_authorization) {
        startInstaller(record);
        return;
    }
    // Asking for the right may wait for the user at the password dialogue: not on the main thread.
    m_obtainingRight = true;
    // Taken on the main thread before the work begins, so that rightObtained can tell whether the
    // answer still belongs to the current run.
    const quint64 run = m_run;
    // The background work holds no pointer it could use: the guard is read on the main thread only.
    const QPointer<FWToolUpdateAllInstalledItem> tool(this);
    platform::runInBackground([tool, run] {
        // The creation's failure is logged on the main thread, where the run decides what follows.
        const FWRunAuthorization::AdministratorRight right =
            FWRunAuthorization::obtainAdministratorRight(FWInstaller::defaultAuthorizationFlags());
        const std::shared_ptr<platform::Authorization> authorization = right.authorization;
        const int created = right.created;
        const int rights = right.rights;
        platform::performOnMainThread([tool, run, authorization, created, rights] {
            if (!tool) {
                freeInBackground(authorization);
                return;
            }
            tool->rightObtained(run, authorization, created, rights);
        });
    });
}

// Continues on the main thread after the request. The authorization is handed over here: it is
// either kept for the run or given back.
void FWToolUpdateAllInstalledItem::rightObtained(quint64 run,
                                                 std::shared_ptr<platform::Authorization> authorization,
                                                 int created, int rights)
{
    FW_OPERATION("-[FWToolUpdateAllInstalledItem rightObtained:authorization:created:rights:]");
    // A late answer must not touch m_obtainingRight: endRun has already cleared it, and by now it
    // may belong to a newer run's request.
    if (run != m_run || !isRunning()) {
        freeInBackground(std::move(authorization));
        return;
    }
    m_obtainingRight = false;
    if (created != platform::Authorization::Success || !authorization) {
        if (FWPreferences::usesExtendedLoggingNow())
            FW_LOG_ERROR_STATUS(QStringLiteral("AuthorizationCreate failed"), created);
        endRun(Abort::WithAlert);
        return;
    }
    if (rights != platform::Authorization::Success) {
        // A refused right, or a password dialogue the user cancelled: the user's own choice needs no alert.
        freeInBackground(std::move(authorization));
        endRun(Abort::Silently);
        return;
    }
    m_authorization = std::move(authorization);
    // Starts over from the selection of a record; with m_authorization set, it now goes on to
    // startInstaller.
    checkAndStartNextInstaller();
}

void FWToolUpdateAllInstalledItem::startInstaller(const std::shared_ptr<FWUpdateRecord>& record)
{
    // A run that refuses to install counts as a failed install of this product only. The remaining
    // packages still get their turn.
    if (!record->run || !record->run->install(m_authorization)) {
        record->installState = FWUpdateRecord::InstallFailed;
        // Must be scheduled before checkInstallComplete. If that call ends the run, m_run changes
        // and the delayed step becomes void. Scheduled afterwards, it would take the new number
        // and could act in a run started by the delegate during endRun.
        laterInThisRun(kDelayBetweenInstalls, [this] { checkAndStartNextInstaller(); });
        checkInstallComplete();
        return;
    }
    m_installing = record;
    setDescription(QStringLiteral("Installing '%1'").arg(titleOf(*record)));
}

void FWToolUpdateAllInstalledItem::productRunInstallStarted(FWProductRun* run)
{
    const std::shared_ptr<FWUpdateRecord> record = recordOf(run);
    if (!record || record != m_installing)
        return;
    record->installState = FWUpdateRecord::Installing;
    const QString title = titleOf(*record);
    m_delegate.invoke([&](FWToolUpdateAllInstalledDelegate* delegate) {
        delegate->updateStateChanged(FWUpdateRecord::Installing, title, this);
    });
}

void FWToolUpdateAllInstalledItem::installEnded(const std::shared_ptr<FWUpdateRecord>& record,
                                                const FWProductRunEnd& end)
{
    FW_OPERATION("-[FWToolUpdateAllInstalledItem installEnded:end:]");
    // Clearing m_installing lets checkAndStartNextInstaller pass its guard for the next package,
    // and without its run the record matches no further report.
    m_installing.reset();
    record->run.reset();
    if (end.outcome == FWProductRunEnd::Outcome::Installed) {
        record->installState = FWUpdateRecord::Installed;
    } else {
        if (!end.error.isNull())
            FW_LOG_EXTENDED(QStringLiteral("Installer failed: ") + end.error.description());
        record->installState = FWUpdateRecord::InstallFailed;
    }
    // Scheduled before the completion check for the same reason as in startInstaller: it must
    // carry the number of the run that is possibly about to end.
    laterInThisRun(kDelayBetweenInstalls, [this] { checkAndStartNextInstaller(); });
    checkInstallComplete();
}

// Ending

void FWToolUpdateAllInstalledItem::checkInstallComplete()
{
    // A single record in another state keeps the run going. Failed installs count as finished, so
    // Installed, InstallFailed, Downloaded goes on, and Installed, InstallFailed, Installed ends
    // the run.
    for (const std::shared_ptr<FWUpdateRecord>& record : std::as_const(m_records))
        if (record->installState != FWUpdateRecord::Installed &&
            record->installState != FWUpdateRecord::InstallFailed)
            return;
    // Abort::None says only that the run went through to its end; endRun works out from the
    // records whether it succeeded.
    endRun(Abort::None);
}

QString FWToolUpdateAllInstalledItem::failedText(const QString& cause)
{
    const QString text = QStringLiteral("Some products could not be update, please update them manually.");
    return cause.isEmpty() ? text : text + QStringLiteral("\n\n") + cause;
}

// The common end of a started run, for success, failure and a refused right alike. A second call
// does nothing, because taking the records out of m_records is what makes the tool idle.
void FWToolUpdateAllInstalledItem::endRun(Abort abort, const QString& cause)
{
    if (!isRunning())
        return;
    // The records go first: whatever the delegate, the alert or an observer of the posts does next, this
    // run is over and a new one may start.
    const FWUpdateRecordList records = std::exchange(m_records, {});
    ++m_run;
    m_obtainingRight = false;
    if (m_authorization)
        freeInBackground(std::exchange(m_authorization, nullptr));
    m_downloading.reset();
    m_installing.reset();
    dropRuns(records);

    // Success needs both a run that was not aborted and every record installed. Installed,
    // InstallFailed, Installed with Abort::None is therefore reported as failed, with the alert,
    // although two products were updated.
    bool succeeded = abort == Abort::None;
    for (const std::shared_ptr<FWUpdateRecord>& record : records) {
        succeeded = succeeded && record->installState == FWUpdateRecord::Installed;
        // A package that was downloaded but not installed is not left behind.
        if (record->installState == FWUpdateRecord::Downloaded && !record->installerFilePath.isEmpty())
            QFile::remove(record->installerFilePath);
    }

    showRunControls(false);
    setDescription(QString());
    // Every row of an updated product takes its new version during the post.
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // Records that were not installed are posted too, so their rows are refreshed after a failed
    // or cancelled run as well.
    for (const std::shared_ptr<FWUpdateRecord>& record : records) {
        const std::shared_ptr<FWSingleInstallItem>& row = record->singleInstallItem;
        center.post(kReloadUpdateItem, std::shared_ptr<FWInstallItem>(row));
        const std::shared_ptr<VMSingleProductItem>& product = row->productItem();
        if (!product)
            continue;
        const std::shared_ptr<VMVersionItem> latest = product->latestVersionItem();
        const bool installed = record->installState == FWUpdateRecord::Installed && latest;
        // The property is there only for the duration of the post: observers must read it while
        // they are being notified, since an invalid QVariant replaces it right afterwards. A
        // product that was not installed is posted without it.
        if (installed)
            product->setProperty(latest->productVersion(), kTemporaryVersion);
        center.post(kInstallCompleted, product);
        if (installed)
            product->setProperty(QVariant(), kTemporaryVersion);
    }

    // Told after the posts, so that whoever follows the run sees the rows with their new versions.
    m_delegate.invoke([&](FWToolUpdateAllInstalledDelegate* delegate) {
        // An empty title marks the result of the whole run, in contrast to the reports for single
        // products. A silently aborted run is also reported as InstallFailed; only the alert is
        // left out.
        delegate->updateStateChanged(succeeded ? FWUpdateRecord::Installed : FWUpdateRecord::InstallFailed,
                                     QString(), this);
    });
    if (succeeded)
        showAlert(QStringLiteral("Updating Completed"),
                  QStringLiteral("All updates were installed successfully."),
                  widgets::Alert::Style::Informational);
    else if (abort != Abort::Silently)
        showAlert(QStringLiteral("Updating Failed"), failedText(cause), widgets::Alert::Style::Warning);
}

// Runs the step after the delay only if the same run is still active. Both checks matter: the
// number rules out a later run, and isRunning rules out an idle tool.
void FWToolUpdateAllInstalledItem::laterInThisRun(double seconds, std::function<void()> fn)
{
    const quint64 run = m_run;
    platform::afterDelay(
        seconds,
        [this, run, fn = std::move(fn)] {
            if (run == m_run && isRunning())
                fn();
        },
        this);
}

// Finds the record by the identity of its run. Null means that the report belongs to no current
// record, and the callers then ignore it.
std::shared_ptr<FWUpdateRecord> FWToolUpdateAllInstalledItem::recordOf(FWProductRun* run) const
{
    if (!run)
        return nullptr;
    for (const std::shared_ptr<FWUpdateRecord>& record : m_records)
        if (record->run.get() == run)
            return record;
    return nullptr;
}

// Takes the run out of each record before detaching it. The records are shared, so this also
// changes them for everyone else holding them, even though the list itself is const.
void FWToolUpdateAllInstalledItem::dropRuns(const FWUpdateRecordList& records)
{
    for (const std::shared_ptr<FWUpdateRecord>& record : records)
        if (const std::shared_ptr<FWProductRun> run = std::exchange(record->run, nullptr))
            run->setDelegate(nullptr);
}

void FWToolUpdateAllInstalledItem::setDescription(const QString& text)
{
    // The text names a product of the catalogue.
    widgets::setPlainText(m_progressDescription, text);
}

void FWToolUpdateAllInstalledItem::showRunControls(bool running)
{
    if (m_progressIndicator)
        m_progressIndicator->setVisible(running);
    if (m_updateButton)
        m_updateButton->setEnabled(!running);
}

// Uses no member of the tool, and must stay so: it is also called when the tool has already gone.
// The background work holds its own reference, which keeps the authorization alive until it has
// been freed.
void FWToolUpdateAllInstalledItem::freeInBackground(std::shared_ptr<platform::Authorization> authorization)
{
    if (!authorization)
        return;
    // Freeing waits for a run that still uses the authorization, and ends a helper process.
    platform::runInBackground([authorization] { authorization->free(); });
}
