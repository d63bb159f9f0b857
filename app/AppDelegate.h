#pragma once

#include "app/FWSoftwareUpdater.h"
#include "engine/FWDownloaderDelegate.h"
#include "tools/FWToolUninstallDelegate.h"
#include "window/FWInstallManagerDelegate.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTextBrowser>
#include <QWidget>

#include <QByteArray>
#include <QEventLoop>

#include <functional>
#include <optional>

// The application delegate: runs the start-up sequence, answers the manager window's requests and owns the
// about window and the licence-agreement panel.
class AppDelegate : public QObject,
                    public FWInstallManagerDelegate,
                    public FWToolUninstallDelegate,
                    public FWSoftwareUpdaterDelegate,
                    public FWDownloaderDelegate
{
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // Extended logging on for this run, as holding Shift at launch turns it on (the command line's --log);
    // set it before applicationDidFinishLaunching.
    void setExtendedLoggingRequested(bool on) { m_extendedLoggingRequested = on; }
    // The start-up sequence. From here on a quit that Qt asks for (QCoreApplication::quit, which closes
    // every window first) is an orderly end: the manager window's close is part of it and does not end the
    // process with status 1, an open licence-agreement panel goes without an answer, and
    // applicationWillTerminate runs once the event loop has ended.
    void applicationDidFinishLaunching();
    // The end of an orderly quit; nothing of the application's own is saved. With FERNWICK_MARK_TERMINATION
    // set it writes the line "fernwick: terminating" to standard error, for tests of the whole program.
    void applicationWillTerminate();
    // Another launch asked this instance to come forward: the manager window is shown un-minimised, raised
    // and given the keyboard. The launch's activation token, when it brought one, lets the window manager
    // hand over the focus.
    void activateManagerWindow(const QString& activationToken);
    // Observer of "FWPrefsUseExtendedLogging": YES shows the log window, NO hides it.
    void useExtendedLogging(bool on);

    void openAbout() override;
    void openPreferences() override;
    // Ends the process at once with status 1, except while Qt closes the windows of a quit, whose end is
    // orderly.
    void quitApplication() override;
    // The licence-agreement check after every catalogue reading: an agreement the user has not accepted
    // yet is downloaded and shown.
    void configDataLoaded(FWInstallManager* manager) override;

    // The agreement named by the catalogue in use, downloaded and shown a second later. Without a sender
    // it is the application's own check (identifier 1), whose failures stay silent; with one, a user's
    // request (identifier 2), whose failure is shown. An agreement larger than MaximumLicenseAgreementSize
    // is a failed download.
    void downloadAndShowLicenseAgreement(QObject* sender);
    static constexpr qint64 MaximumLicenseAgreementSize = 8 * 1024 * 1024;
    // Shows the agreement in its panel until the user agrees (the address is stored) or declines (the
    // application ends with status 1); nothing is stored before the answer. What the panel cannot lay out
    // in bounded time is left out with one log line (platform::RtfReader's bounds). Timers of the start-up
    // wait until the panel has closed.
    void showLicenseAgreement(const std::optional<QByteArray>& data);
    void licenseAgreementAgreeAction();
    void licenseAgreementDontAgreeAction();
    bool isShowingLicenseAgreement() const { return m_licenseLoop != nullptr; }
    // Runs the work now, or once the agreement panel has closed when it is open.
    void performWhenNoModalPanel(std::function<void()> work);

    // The agreement downloads.
    void downloadStarted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadProgress(double progress, const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) override;
    // The panel's answers, as the platform's modal responses.
    static constexpr int ModalResponseStop = -1000;
    static constexpr int ModalResponseAbort = -1001;

    static QString launchAgentSettingsFilePath();

    // Commands from the plug-ins: the channel's name, opened at start-up. At most CommandsPerSecond are
    // handled in each second; the rest are dropped with one log line a second. A closed channel connection
    // is logged and opened again.
    static const QString CommandChannelName;
    static constexpr int CommandsPerSecond = 200;
    void startListeningForCommands();
    // One notification of the channel; the object is the payload text, or none.
    void messageNotificationSelector(const QVariant& object);
    // The clean-up check for FxPlug 3 builds, asked for two seconds after start-up: on Apple silicon, when
    // a product's FxPlug 3 build is installed, the offer to remove them with the remove-all tool.
    void checkAppleSiliconFxPlug3();
    // The remove-all tool's reports while it runs for the clean-up: its end lets the tool go.
    void uninstallStateChanged(FWToolUninstallState state, FWToolUninstallItem* uninstaller) override;

    // The application's software updater, made on first use and configured at start-up (a weekly check
    // and one 10 seconds after start-up). While a modal panel runs, hold it (setHeld(true)) and release it
    // when the panel has closed: a check that comes due meanwhile runs at the release.
    FWSoftwareUpdater* softwareUpdater();

    // The updater's questions: checks may always run, the feed is the feed-address setting, the best update
    // is the feed's first item whatever the others say; found and not found each write one log line with
    // an empty message.
    bool softwareUpdaterMayCheckNow(FWSoftwareUpdater* updater) override;
    QString feedAddressForSoftwareUpdater(FWSoftwareUpdater* updater) override;
    void softwareUpdaterLoadedFeed(FWSoftwareUpdater* updater, const QList<FWUpdateFeedItem>& items) override;
    std::optional<FWUpdateFeedItem> bestValidUpdate(const QList<FWUpdateFeedItem>& items,
                                                    FWSoftwareUpdater* updater) override;
    void softwareUpdaterFoundValidUpdate(FWSoftwareUpdater* updater, const FWUpdateFeedItem& item) override;
    void softwareUpdaterFoundNoUpdate(FWSoftwareUpdater* updater) override;

    QWidget* aboutWindow() const { return m_aboutWindow; }
    QLabel* aboutVersionTextField() const { return m_aboutVersionTextField; }
    QWidget* licenseAgreementWindow() const { return m_licenseAgreementWindow; }
    QTextBrowser* licenseAgreementTextView() const { return m_licenseAgreementTextView; }
    QWidget* window() const { return m_window; }
    void setWindow(QWidget* window) { m_window = window; }

    // How the process ends itself; tests replace it (the default ends the process at once).
    static void setExitHandler(std::function<void(int)> handler);
    // The constant shown in the about window behind the bundle version.
    static constexpr int AboutBuildNumber = 66;
    // The about window's version label ("Version: <bundle version> [66]") and the line of --version
    // ("<application name> <bundle version> [66]"), whatever the texts hold.
    static QString aboutVersionText(const QString& bundleVersion);
    static QString versionLine(const QString& applicationName, const QString& bundleVersion);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadMainInterface();
    void configureSoftwareUpdate();

    QPointer<QWidget> m_mainInterface;
    QPointer<QWidget> m_aboutWindow;
    QPointer<QLabel> m_aboutVersionTextField;
    QPointer<QWidget> m_licenseAgreementWindow;
    QPointer<QTextBrowser> m_licenseAgreementTextView;
    QPointer<QWidget> m_window;
    QPointer<FWSoftwareUpdater> m_softwareUpdater;
    QEventLoop* m_licenseLoop = nullptr; // the panel's modal run while it is open
    QString m_licenseAgreementURLShown;  // the address of the agreement the open panel shows
    QList<std::function<void()>> m_afterModalPanel;
    bool m_extendedLoggingRequested = false;
    bool m_quittingApplication = false;
};
