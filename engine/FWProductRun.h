#pragma once

#include "base/FWDelegateHandle.h"
#include "engine/FWCodeDownloadStart.h"
#include "platform/Authorization.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <any>
#include <memory>

class FWDownloader;
class FWInstaller;
class FWProductRun;
class FWUninstaller;

// What one product run does.
struct FWProductRunRequest
{
    enum class Action {
        // Download the installer package into a temporary file and install it; the file goes after.
        Install,
        // Download the installer package to downloadFilePath and stop there.
        Download,
        // Download every uninstall script, then run them all, in order, with the administrator right.
        Uninstall,
    };

    Action action = Action::Install;
    // The product's title, for log lines.
    QString productName;
    // Install and Download.
    QUrl installerURL;
    // Download: the file the user chose.
    QString downloadFilePath;
    // Install: the installer's options (see FWInstaller); the run adds the authorization when it has one.
    QVariantMap installerOptions;
    // Install: after the download the run waits for install(), as several runs install under one right.
    bool waitAfterDownload = false;
    // Uninstall: the script addresses in the order they run (an address given twice runs once).
    QList<QUrl> scriptURLs;
    // A right obtained already, for the installer or the scripts; the run never frees it. Without one, an
    // uninstall asks for its own and an installer does what its options say.
    std::shared_ptr<platform::Authorization> authorization;
    // The operation the log lines of asking for the right name.
    const char* rightOperation = nullptr;
    // Handed back by representedObject(), for the delegate.
    std::any representedObject;
};

// How a run ended: exactly one of these per started run.
struct FWProductRunEnd
{
    enum class Outcome {
        Installed,
        // The package lies at downloadFilePath (Download).
        Downloaded,
        Uninstalled,
        // A download did not deliver: failureText and error tell why (an uninstall script too).
        DownloadFailed,
        // The installer failed: error holds its reason (a cancelled password dialogue included).
        InstallFailed,
        // The uninstall scripts ran and one failed, or what arrived holds nothing to run.
        UninstallFailed,
        // cancel() was called before the installer or the scripts ran.
        Cancelled,
        // The administrator right was refused or its dialogue cancelled (nothing ran).
        RightRefused,
        // No authorization could be created for the right (nothing ran).
        RightNotCreated,
    };

    Outcome outcome = Outcome::Cancelled;
    QString failureText;
    platform::Error error;
    QString downloadFilePath;
};

// Follows a product run. Every call comes on the main thread; a delegate that has gone hears nothing.
class FWProductRunDelegate : public FWDelegate
{
public:
    virtual ~FWProductRunDelegate() = default;

    // The download (of the package or of a script) has received its first data.
    virtual void productRunDownloadStarted(FWProductRun*) {}
    // The package's download, in percent; -1 when the server gave no size.
    virtual void productRunProgress(FWProductRun*, double) {}
    // The package has arrived and waits for install() (waitAfterDownload).
    virtual void productRunDownloaded(FWProductRun*) {}
    virtual void productRunInstallStarted(FWProductRun*) {}
    // The installer's tool has ended; the run's end follows with the installer's end report.
    virtual void productRunInstallerFinished(FWProductRun*) {}
    virtual void productRunUninstallStarted(FWProductRun*) {}
    // The scripts have run; the run's end follows with the uninstaller's end report.
    virtual void productRunUninstallerFinished(FWProductRun*) {}
    virtual void productRunEnded(FWProductRun* run, const FWProductRunEnd& end) = 0;
};

// Runs one product: download (the installer package, or the uninstall scripts), the administrator right
// (FWRunAuthorization), install (FWInstaller) or the uninstall scripts (FWUninstaller), one end report.
//
// Main thread; made with make() and held by std::shared_ptr. Background work is handed values only and
// reports back to the run while it exists. A run that is destroyed reports nothing more: its downloads
// are cancelled, and an installer or scripts already running finish on their own and remove their
// files.
class FWProductRun : public std::enable_shared_from_this<FWProductRun>
{
public:
    static std::shared_ptr<FWProductRun> make(FWProductRunRequest request);
    ~FWProductRun();
    FWProductRun(const FWProductRun&) = delete;
    FWProductRun& operator=(const FWProductRun&) = delete;

    void setDelegate(FWProductRunDelegate* delegate) { m_delegate.set(delegate); }

    // Starts the download (every script's, for an uninstall). When it does not start, the answer tells
    // why and no report follows; the run is over then. Call once.
    FWCodeDownloadStart start();
    // Install with waitAfterDownload, once productRunDownloaded has come: runs the installer, with the
    // authorization when given (it is never freed here). NO when there is nothing waiting.
    bool install(const std::shared_ptr<platform::Authorization>& authorization = nullptr);
    // Stops the run while it downloads or waits: the end is Cancelled, also when a download's end was
    // already on its way, and a waiting package is removed. Once the installer or the scripts run, they
    // run to their end and cancel does nothing.
    void cancel();

    const FWProductRunRequest& request() const { return m_request; }
    const std::any& representedObject() const { return m_request.representedObject; }

    // What runs now: the package's download, the installer, the uninstaller; none otherwise.
    const std::shared_ptr<FWDownloader>& downloader() const { return m_downloader; }
    const std::shared_ptr<FWInstaller>& installer() const { return m_installer; }
    const std::shared_ptr<FWUninstaller>& uninstaller() const { return m_uninstaller; }
    bool isWaitingToInstall() const { return !m_packagePath.isEmpty() && !m_installer && !m_ended; }
    // The downloaded package while it waits for install(); empty otherwise.
    const QString& packagePath() const { return m_packagePath; }
    // Uninstall: the script addresses whose download still runs.
    QStringList pendingScriptURLs() const;
    // The package's byte counts: what the server announced (0 before, -1 unknown) and what arrived.
    qint64 expectedPackageSize() const;
    qint64 receivedPackageSize() const;

private:
    class Relay;
    friend class Relay;
    struct PrivateTag
    {};

public:
    FWProductRun(PrivateTag, FWProductRunRequest request);

private:
    void downloadStarted(const std::shared_ptr<FWDownloader>& downloader);
    void downloadProgress(double progress, const std::shared_ptr<FWDownloader>& downloader);
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader);
    void downloadFailed(const std::shared_ptr<FWDownloader>& downloader);
    void runInstaller(const std::shared_ptr<platform::Authorization>& authorization);
    void runScripts();
    void installStarted();
    void installerFinished();
    void installEnded(const platform::Error& error);
    void uninstallerMade(const std::shared_ptr<FWUninstaller>& uninstaller);
    void uninstallStarted();
    void uninstallerFinished();
    void uninstallEnded(const platform::Error& error);
    void rightFailed(FWProductRunEnd::Outcome outcome);
    void cancelDownloads();
    void end(FWProductRunEnd end);

    FWProductRunRequest m_request;
    FWDelegateHandle<FWProductRunDelegate> m_delegate;
    // The delegate of the run's downloads, installer and uninstaller; it goes with the run, and their
    // reports with it. Background work holds only a weak reference to the run.
    std::shared_ptr<Relay> m_relay;

    std::shared_ptr<FWDownloader> m_downloader;
    QList<std::shared_ptr<FWDownloader>> m_scriptDownloaders;
    QList<QUrl> m_scriptOrder;
    QList<QByteArray> m_scripts; // by position in m_scriptOrder
    QList<bool> m_scriptArrived;
    qint64 m_receivedPackageSize = 0;
    QString m_packagePath; // a downloaded package waiting for install()
    std::shared_ptr<FWInstaller> m_installer;
    std::shared_ptr<FWUninstaller> m_uninstaller;
    bool m_scriptsRunning = false;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_ended = false;
};
