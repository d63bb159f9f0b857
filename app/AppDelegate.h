#pragma once

#include "app/FWSoftwareUpdater.h"
#include "tools/FWToolUninstallDelegate.h"
#include "window/FWInstallManagerDelegate.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTextBrowser>
#include <QWidget>

#include <functional>

// The application delegate: runs the start-up sequence, answers the manager window's requests and owns the
// about window and the licence-agreement panel.
class AppDelegate : public QObject,
                    public FWInstallManagerDelegate,
                    public FWToolUninstallDelegate,
                    public FWSoftwareUpdaterDelegate
{
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Observer of "FWPrefsUseExtendedLogging": YES shows the log window, NO hides it.
    void useExtendedLogging(bool on);

    void openAbout() override;
    void openPreferences() override;
    void quitApplication() override;
    void configDataLoaded(FWInstallManager* manager) override;

    static QString launchAgentSettingsFilePath();

    // Commands from the plug-ins; the channel is opened at start-up.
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

private:
    void loadMainInterface();
    void startListeningForCommands();
    void configureSoftwareUpdate();

    QPointer<QWidget> m_mainInterface;
    QPointer<QWidget> m_aboutWindow;
    QPointer<QLabel> m_aboutVersionTextField;
    QPointer<QWidget> m_licenseAgreementWindow;
    QPointer<QTextBrowser> m_licenseAgreementTextView;
    QPointer<QWidget> m_window;
    QPointer<FWSoftwareUpdater> m_softwareUpdater;
};
