/*
 * Drives one product run from its download to a single end report. start() begins the downloads;
 * their reports come back through Relay, which looks the run up weakly, and lead either to
 * runInstaller() or, once the last script has arrived, to runScripts(). Both do the blocking work
 * on a background thread with copied values and come back to the main thread before touching the
 * run again. The flags m_cancelled, m_scriptsRunning and m_ended, together with m_installer,
 * decide which reports and calls still count. An end after a successful start() goes through
 * end(), which lets only the first one reach the delegate.
 */
#include "engine/FWProductRun.h"

#include "engine/FWDownloader.h"
#include "engine/FWDownloaderDelegate.h"
#include "engine/FWInstaller.h"
#include "engine/FWInstallerDelegate.h"
#include "engine/FWRunAuthorization.h"
#include "engine/FWUninstaller.h"
#include "engine/FWUninstallerDelegate.h"
#include "platform/MainThread.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Freeing waits for a run that still uses the authorization and ends a helper process: never on the
// main thread.
void freeInBackground(std::shared_ptr<platform::Authorization> authorization)
{
    if (authorization)
        platform::runInBackground([authorization = std::move(authorization)] { authorization->free(); });
}

FWProductRunEnd ending(FWProductRunEnd::Outcome outcome, const QString& failureText = QString(),
                       const platform::Error& error = platform::Error(), const QString& path = QString())
{
    FWProductRunEnd end;
    end.outcome = outcome;
    end.failureText = failureText;
    end.error = error;
    end.downloadFilePath = path;
    return end;
}

} // namespace

// The engine's delegate for one run. It lives as long as the run, so reports that arrive after the run
// has gone are dropped by the engine's delegate handles.
class FWProductRun::Relay : public FWDownloaderDelegate,
                            public FWInstallerDelegate,
                            public FWUninstallerDelegate
{
public:
    // Weak, because the run owns its relay: a strong reference back would keep both alive for
    // ever.
    explicit Relay(std::weak_ptr<FWProductRun> run) : m_run(std::move(run)) {}

    void downloadStarted(const std::shared_ptr<FWDownloader>& downloader) override
    {
        // The locked reference also holds the run for the length of the call, so a delegate that
        // lets go of the run meanwhile does not destroy it under its own method.
        if (const std::shared_ptr<FWProductRun> run = m_run.lock())
            run->downloadStarted(downloader);
    }
    void downloadProgress(double progress, const std::shared_ptr<FWDownloader>& downloader) override
    {
        if (const std::shared_ptr<FWProductRun> run = m_run.lock())
            run->downloadProgress(progress, downloader);
    }
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) override
    {
        if (const std::shared_ptr<FWProductRun> run = m_run.lock())
            run->downloadCompleted(downloader);
    }
    void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) override
    {
        if (const std::shared_ptr<FWProductRun> run = m_run.lock())
            run->downloadFailed(downloader);
    }
    void installStarted(FWInstaller* installer) override
    {
        const std::shared_ptr<FWProductRun> run = m_run.lock();
        // Installer reports carry a plain pointer, so it is compared with the installer the run
        // holds now. After installEnded() has reset m_installer, a further report matches nothing
        // and is dropped.
        if (run && installer == run->m_installer.get())
            run->installStarted();
    }
    void installCompleted(FWInstaller* installer) override
    {
        const std::shared_ptr<FWProductRun> run = m_run.lock();
        if (run && installer == run->m_installer.get())
            run->installEnded(platform::Error());
    }
    void installFailed(FWInstaller* installer) override
    {
        const std::shared_ptr<FWProductRun> run = m_run.lock();
        if (run && installer == run->m_installer.get())
            run->installEnded(installer->error());
    }
    void uninstallStarted(FWUninstaller* uninstaller) override
    {
        const std::shared_ptr<FWProductRun> run = m_run.lock();
        if (run && uninstaller == run->m_uninstaller.get())
            run->uninstallStarted();
    }
    void uninstallCompleted(FWUninstaller* uninstaller) override
    {
        const std::shared_ptr<FWProductRun> run = m_run.lock();
        if (run && uninstaller == run->m_uninstaller.get())
            run->uninstallEnded(platform::Error());
    }
    void uninstallFailed(FWUninstaller* uninstaller) override
    {
        const std::shared_ptr<FWProductRun> run = m_run.lock();
        if (run && uninstaller == run->m_uninstaller.get())
            run->uninstallEnded(uninstaller->error());
    }

private:
    const std::weak_ptr<FWProductRun> m_run;
};

std::shared_ptr<FWProductRun> FWProductRun::make(FWProductRunRequest request)
{
    // Two steps, since the relay needs a weak reference and that exists only once the run is held
    // by a shared_ptr. The private tag lets make_shared reach the public constructor while other
    // code has to come through here.
    std::shared_ptr<FWProductRun> run = std::make_shared<FWProductRun>(PrivateTag{}, std::move(request));
    run->m_relay = std::make_shared<Relay>(run);
    return run;
}

FWProductRun::FWProductRun(PrivateTag, FWProductRunRequest request) : m_request(std::move(request)) {}

FWProductRun::~FWProductRun()
{
    // Weak references to the run no longer lock at this point, so whatever the cancelled downloads
    // still report through the relay finds no run.
    m_ended = true;
    cancelDownloads();
    // A package that never ran goes with the run; an installer that runs removes its own.
    if (!m_packagePath.isEmpty() && !m_installer)
        QFile::remove(m_packagePath);
}

FWCodeDownloadStart FWProductRun::start()
{
    FWCodeDownloadStart answer;
    // A second call is refused and leaves the state of the first one untouched.
    if (m_started) {
        answer.refusal = FWCodeDownloadStart::Refusal::NoAddress;
        return answer;
    }
    m_started = true;
    using Action = FWProductRunRequest::Action;
    if (m_request.action == Action::Install || m_request.action == Action::Download) {
        const bool install = m_request.action == Action::Install;
        answer = install ? FWCodeDownloadStart::startIntoTemporaryFile(
                               m_request.installerURL, FWDownloadKind::InstallerPackage, m_relay.get())
                         : FWCodeDownloadStart::start(m_request.installerURL, FWDownloadKind::ManualDownload,
                                                      m_relay.get(), m_request.downloadFilePath);
        m_downloader = answer.downloader;
        // A refused start sets the flag directly instead of calling end(), so the returned answer
        // is the only word the caller gets.
        m_ended = !answer.started();
        return answer;
    }

    // Keeps the first occurrence of each address: A, B, A becomes A, B. With no duplicates left,
    // an address names exactly one slot when its script arrives.
    for (const QUrl& url : m_request.scriptURLs)
        if (!m_scriptOrder.contains(url))
            m_scriptOrder.append(url);
    if (m_scriptOrder.isEmpty()) {
        m_ended = true;
        answer.refusal = FWCodeDownloadStart::Refusal::NoAddress;
        return answer;
    }
    for (const QUrl& url : std::as_const(m_scriptOrder)) {
        answer = FWCodeDownloadStart::start(url, FWDownloadKind::UninstallScript, m_relay.get());
        if (!answer.started()) {
            // Running only some of the scripts would leave the product half removed.
            m_ended = true;
            cancelDownloads();
            return answer;
        }
        // The three lists grow together, so the downloader, the script text and the arrival flag
        // of one address share the same index.
        m_scriptDownloaders.append(answer.downloader);
        m_scripts.append(QByteArray());
        m_scriptArrived.append(false);
    }
    return answer;
}

QStringList FWProductRun::pendingScriptURLs() const
{
    QStringList pending;
    if (m_ended || m_scriptsRunning)
        return pending;
    // Bounded by both lists, because the arrival flags are added one by one as the downloads
    // start.
    for (qsizetype i = 0; i < m_scriptOrder.size() && i < m_scriptArrived.size(); ++i)
        if (!m_scriptArrived[i])
            pending.append(m_scriptOrder[i].toString());
    return pending;
}

qint64 FWProductRun::expectedPackageSize() const
{
    // After the package has arrived its downloader is released, and the number of bytes received
    // then answers for both sizes.
    return m_downloader ? m_downloader->expectedDataSize() : m_receivedPackageSize;
}

qint64 FWProductRun::receivedPackageSize() const
{
    return m_downloader ? qint64(m_downloader->currentDownloadDataSize()) : m_receivedPackageSize;
}

void FWProductRun::cancel()
{
    // Once m_installer is set or the scripts have been handed to the background, a cancel is
    // ignored; that includes the time in which the administrator right is still being asked for.
    if (m_ended || m_cancelled || m_installer || m_scriptsRunning)
        return;
    // Set before the downloads are cancelled, so a failure they report because of it is ignored by
    // downloadFailed(). m_ended stays false until the later turn, or end() would drop the
    // Cancelled report.
    m_cancelled = true;
    cancelDownloads();
    // Emptying the path as well stops a later install() and keeps the destructor from removing the
    // file a second time.
    if (!m_packagePath.isEmpty())
        QFile::remove(std::exchange(m_packagePath, QString()));
    // Told in a later turn, never from inside the caller's own call; a download's end that is already
    // on its way meanwhile is dropped.
    platform::performOnMainThread([weak = weak_from_this()] {
        if (const std::shared_ptr<FWProductRun> run = weak.lock())
            run->end(ending(FWProductRunEnd::Outcome::Cancelled));
    });
}

void FWProductRun::cancelDownloads()
{
    // The members are emptied before any cancel() is called. A report that comes back during the
    // call then matches no downloader of this run and cannot change the list being walked.
    if (const std::shared_ptr<FWDownloader> downloader = std::exchange(m_downloader, nullptr)) {
        downloader->cancel();
        downloader->cleanUp();
    }
    for (const std::shared_ptr<FWDownloader>& downloader : std::exchange(m_scriptDownloaders, {}))
        downloader->cancel();
}

void FWProductRun::downloadStarted(const std::shared_ptr<FWDownloader>& downloader)
{
    if (m_ended || m_cancelled)
        return;
    if (downloader == m_downloader || m_scriptDownloaders.contains(downloader))
        m_delegate.invoke([&](FWProductRunDelegate* d) { d->productRunDownloadStarted(this); });
}

void FWProductRun::downloadProgress(double progress, const std::shared_ptr<FWDownloader>& downloader)
{
    // Scripts are never m_downloader, so their progress is not passed on; only the package's is.
    if (m_ended || m_cancelled || downloader != m_downloader)
        return;
    m_delegate.invoke([&](FWProductRunDelegate* d) { d->productRunProgress(this, progress); });
}

void FWProductRun::downloadCompleted(const std::shared_ptr<FWDownloader>& downloader)
{
    if (m_ended || m_cancelled)
        return;
    if (downloader == m_downloader) {
        // Read before the downloader is released, as receivedPackageSize() answers from this value
        // afterwards.
        m_receivedPackageSize = qint64(downloader->currentDownloadDataSize());
        m_downloader.reset();
        const QString path = downloader->downloadFilePath();
        if (m_request.action == FWProductRunRequest::Action::Download) {
            end(ending(FWProductRunEnd::Outcome::Downloaded, QString(), platform::Error(), path));
            return;
        }
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            end(ending(FWProductRunEnd::Outcome::DownloadFailed));
            return;
        }
        // From here the run owns the file: cancel() or the destructor removes it unless
        // runInstaller() takes it over. It is set before the delegate is told, so the delegate may
        // call install() or cancel() from inside productRunDownloaded.
        m_packagePath = path;
        if (m_request.waitAfterDownload) {
            m_delegate.invoke([&](FWProductRunDelegate* d) { d->productRunDownloaded(this); });
            return;
        }
        runInstaller(m_request.authorization);
        return;
    }

    const qsizetype index = m_scriptDownloaders.indexOf(downloader);
    if (index < 0)
        return;
    // Kept in place: the scripts' downloads end in any order, and they run in the order of the addresses.
    const qsizetype position = m_scriptOrder.indexOf(downloader->url());
    // With addresses A and B, if B ends first it fills slot 1, the flags read false, true and the
    // method returns; A then fills slot 0 and the scripts run as A, B. The downloader's own index
    // serves when its address is not in the list, and it is the same slot because downloaders were
    // appended in address order.
    const qsizetype slot = position >= 0 ? position : index;
    m_scripts[slot] = downloader->data();
    m_scriptArrived[slot] = true;
    if (std::find(m_scriptArrived.cbegin(), m_scriptArrived.cend(), false) != m_scriptArrived.cend())
        return;
    // Released before anything runs, so a late report from one of these downloads is no longer
    // recognised.
    m_scriptDownloaders.clear();
    // Never a runner without something to run: it would report an uninstall that did not happen. (A
    // script download without a command fails already; this holds whatever the downloads say.)
    const bool runnable = std::all_of(m_scripts.cbegin(), m_scripts.cend(), [](const QByteArray& s) {
        return FWDownloader::scriptHoldsCommand(s);
    });
    // One script without a command ends the whole run, before the administrator right is asked for
    // and before the other scripts run.
    if (!runnable) {
        end(ending(FWProductRunEnd::Outcome::UninstallFailed));
        return;
    }
    runScripts();
}

void FWProductRun::downloadFailed(const std::shared_ptr<FWDownloader>& downloader)
{
    if (m_ended || m_cancelled)
        return;
    if (downloader == m_downloader) {
        m_downloader.reset();
    } else if (m_scriptDownloaders.contains(downloader)) {
        // The failed download is taken out first, so that only the others are cancelled. One
        // missing script ends the uninstall, since the scripts run all together or not at all.
        m_scriptDownloaders.removeOne(downloader);
        cancelDownloads();
    } else {
        return;
    }
    // A cancel from elsewhere (the downloader's own) is a cancellation too: it has no cause.
    const QString cause = downloader->failureText();
    if (downloader->isCancelled()) {
        end(ending(FWProductRunEnd::Outcome::Cancelled));
        return;
    }
    end(ending(FWProductRunEnd::Outcome::DownloadFailed, cause, downloader->error()));
}

bool FWProductRun::install(const std::shared_ptr<platform::Authorization>& authorization)
{
    // True means the package was handed over, not that it was installed: if no installer can be
    // made, the InstallFailed report comes from within this call. Only the authorization given
    // here is added; the request's own goes to a run that does not wait.
    if (m_ended || m_cancelled || m_installer || m_packagePath.isEmpty())
        return false;
    runInstaller(authorization);
    return true;
}

void FWProductRun::runInstaller(const std::shared_ptr<platform::Authorization>& authorization)
{
    // A copy, so the authorization added below does not end up in the stored request.
    QVariantMap options = m_request.installerOptions;
    if (authorization)
        options[FWInstaller::optionAuthorizationRef()] = FWInstaller::authorizationOption(authorization);
    std::shared_ptr<FWInstaller> installer = FWInstaller::installerWithFilePath(m_packagePath, options);
    // The file now belongs to the installer, and the emptied path keeps the run's destructor from
    // deleting a package that is being installed. Without an installer, nobody else would remove
    // it, hence the removal below.
    const QString path = std::exchange(m_packagePath, QString());
    if (!installer) {
        QFile::remove(path);
        end(ending(FWProductRunEnd::Outcome::InstallFailed));
        return;
    }
    installer->setDeleteFileAfterInstallation(true);
    // Delegate and m_installer must both be in place before start() runs in the background; the
    // relay drops reports from an installer the run does not hold.
    installer->setDelegate(m_relay.get());
    m_installer = installer;
    // The installer is held strongly and the run weakly: an install goes on when the run is
    // destroyed, and only its reports are lost.
    platform::runInBackground([installer, weak = weak_from_this()] {
        installer->start();
        platform::performOnMainThread([weak] {
            if (const std::shared_ptr<FWProductRun> run = weak.lock())
                run->installerFinished();
        });
    });
}

void FWProductRun::installStarted()
{
    m_delegate.invoke([&](FWProductRunDelegate* d) { d->productRunInstallStarted(this); });
}

void FWProductRun::installerFinished()
{
    // Keeps this report from reaching the delegate after productRunEnded.
    if (!m_ended)
        m_delegate.invoke([&](FWProductRunDelegate* d) { d->productRunInstallerFinished(this); });
}

void FWProductRun::installEnded(const platform::Error& error)
{
    // The error may be a reference into this installer, so reading it below relies on the
    // installer keeping itself alive until its end report has run.
    m_installer.reset();
    if (error.isNull())
        end(ending(FWProductRunEnd::Outcome::Installed));
    else
        end(ending(FWProductRunEnd::Outcome::InstallFailed, QString(), error));
}

void FWProductRun::runScripts()
{
    // Set before the background work begins, because no uninstaller exists yet that could tell
    // cancel() it is too late.
    m_scriptsRunning = true;
    const QList<QByteArray> scripts = m_scripts;
    const std::shared_ptr<platform::Authorization> passed = m_request.authorization;
    // Only the pointer is copied, so the text must stay valid until the right has been asked for;
    // a string literal does.
    const char* const operation = m_request.rightOperation;
    platform::runInBackground([scripts, passed, operation, weak = weak_from_this()] {
        std::shared_ptr<platform::Authorization> authorization = passed;
        if (!authorization) {
            const FWRunAuthorization::AdministratorRight right = FWRunAuthorization::obtainAdministratorRight(
                FWInstaller::defaultAuthorizationFlags(), operation);
            if (!right.granted()) {
                // An authorization that exists without the right means it was refused; none at all
                // means it could not be created. The first was made for this run and has to be
                // freed here.
                const FWProductRunEnd::Outcome outcome = right.authorization
                                                             ? FWProductRunEnd::Outcome::RightRefused
                                                             : FWProductRunEnd::Outcome::RightNotCreated;
                if (right.authorization)
                    right.authorization->free();
                platform::performOnMainThread([weak, outcome] {
                    if (const std::shared_ptr<FWProductRun> run = weak.lock())
                        run->rightFailed(outcome);
                });
                return;
            }
            authorization = right.authorization;
        }
        QVariantMap options;
        options[FWInstaller::optionAuthorizationRef()] = FWInstaller::authorizationOption(authorization);
        // The scripts are written to their files here, off the main thread.
        std::shared_ptr<FWUninstaller> uninstaller = FWUninstaller::uninstallerWithScripts(scripts, options);
        // Decides who frees: an authorization from the request stays the caller's, one obtained
        // above is freed by this run on every path, whether the scripts run or not.
        const bool own = !passed;
        platform::performOnMainThread([weak, uninstaller, authorization, own] {
            const std::shared_ptr<FWProductRun> run = weak.lock();
            // If the run has gone by now, the scripts are not started. This is the main thread, so
            // the authorization is freed through the background.
            if (!run || !uninstaller) {
                if (own)
                    freeInBackground(authorization);
                if (run)
                    run->end(ending(FWProductRunEnd::Outcome::UninstallFailed));
                return;
            }
            // Before start(), so that the relay recognises the uninstaller's first report.
            run->uninstallerMade(uninstaller);
            platform::runInBackground([uninstaller, authorization, own, weak] {
                uninstaller->start();
                // Only after start() has returned, because the uninstaller uses this authorization
                // through its options. This is already a background thread, so it can be freed
                // directly.
                if (own)
                    authorization->free();
                platform::performOnMainThread([weak] {
                    if (const std::shared_ptr<FWProductRun> run = weak.lock())
                        run->uninstallerFinished();
                });
            });
        });
    });
}

void FWProductRun::uninstallerMade(const std::shared_ptr<FWUninstaller>& uninstaller)
{
    uninstaller->setDelegate(m_relay.get());
    m_uninstaller = uninstaller;
}

void FWProductRun::uninstallStarted()
{
    m_delegate.invoke([&](FWProductRunDelegate* d) { d->productRunUninstallStarted(this); });
}

void FWProductRun::uninstallerFinished()
{
    if (!m_ended)
        m_delegate.invoke([&](FWProductRunDelegate* d) { d->productRunUninstallerFinished(this); });
}

void FWProductRun::uninstallEnded(const platform::Error& error)
{
    m_uninstaller.reset();
    m_scriptsRunning = false;
    if (error.isNull())
        end(ending(FWProductRunEnd::Outcome::Uninstalled));
    else
        end(ending(FWProductRunEnd::Outcome::UninstallFailed, QString(), error));
}

void FWProductRun::rightFailed(FWProductRunEnd::Outcome outcome)
{
    // No uninstaller was made, so no report will come through the relay; the end has to be told
    // from here.
    m_scriptsRunning = false;
    end(ending(outcome));
}

void FWProductRun::end(FWProductRunEnd end)
{
    if (m_ended)
        return;
    // Set before the delegate is called, so a cancel() or install() from inside productRunEnded
    // does nothing, and a second end is dropped above.
    m_ended = true;
    // The last word: the delegate may let go of the run while it hears it.
    const std::shared_ptr<FWProductRun> keep = shared_from_this();
    m_delegate.invoke([&](FWProductRunDelegate* d) { d->productRunEnded(this, end); });
}
