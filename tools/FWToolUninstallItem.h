#pragma once

#include "base/FWDelegateHandle.h"
#include "engine/FWDownloaderDelegate.h"
#include "engine/FWUninstallerDelegate.h"
#include "tools/FWToolItem.h"
#include "tools/FWToolUninstallDelegate.h"

#include <QByteArray>
#include <QComboBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include <memory>

// The remove-all tool: removes every installed product of the vendor (option 1) or only their FxPlug 3
// versions (option 2) by running one of the vendor's uninstall scripts from the download server. It fetches
// the script through the downloaded-code rule, asks once for administrator rights, runs the script, shows
// how it ended and makes every product row detect again what is installed.
//
// A run: download (spinner shown, button disabled) → right asked for and script run on a background
// thread → the outcome alert, controls restored, "reloadFWUpdateItem" and "productUninstallCompleted" for
// every product row. A refused right or a failed download returns to idle. One run at a time: a start while
// a run is under way is ignored.
//
// The tool works without its view too (the clean-up prompt drives it so). Main thread only; the delegate
// hears of each step on the main thread. The background part of a run never touches the tool: a tool
// destroyed meanwhile hears nothing more (and when it goes before the right has been granted, the script
// is not run).
class FWToolUninstallItem : public FWToolItem, public FWDownloaderDelegate, public FWUninstallerDelegate
{
    Q_OBJECT
public:
    // The options: which script runs.
    static constexpr quint64 RemoveAllProducts = 1;
    static constexpr quint64 RemoveFxPlug3Versions = 2;

    static std::shared_ptr<FWToolUninstallItem> tool();
    // Public for tool() and for tests that need a fresh tool; everything else uses tool().
    FWToolUninstallItem();
    ~FWToolUninstallItem() override;

    QString className() const override { return QStringLiteral("FWToolUninstallItem"); }
    // The base, then the spinner hidden and the options button on the current option.
    bool initView() override;

    quint64 uninstallOption() const { return m_uninstallOption; }
    // Stores the option and selects its item in the options button.
    void setUninstallOption(quint64 option);
    // The options button's choice: its selected item's tag becomes the option.
    void optionsButtonAction();
    // The script address of the current option in the scripts folder of the download server, or a null
    // string.
    QString uninstallScriptURL() const;

    void uninstallButtonAction();
    void startUninstall();
    // Starts the in-memory download of the script; whether it started.
    bool startDownloadUninstallScriptURL(const QString& url);
    // Asks for the right and runs the script on a background thread.
    void runUninstaller(const QByteArray& script);
    void checkInstallComplete(bool success);

    FWToolUninstallDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(FWToolUninstallDelegate* delegate) { m_delegate.set(delegate); }

    // From the start of the script download to the end of the run.
    bool isRunning() const { return m_running; }

    // The row's controls; none before the view is loaded or without a layout.
    QPushButton* uninstallButton() const { return m_uninstallButton; }
    QComboBox* optionsButton() const { return m_optionsButton; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    // Whether the spinner is shown and spinning.
    bool progressIndicatorAnimating() const;

    // The downloader's reports.
    void downloadStarted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadProgress(double, const std::shared_ptr<FWDownloader>&) override {}
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) override;

    // The uninstaller's reports.
    void uninstallStarted(FWUninstaller* uninstaller) override;
    void uninstallCompleted(FWUninstaller* uninstaller) override;
    void uninstallFailed(FWUninstaller* uninstaller) override;

private:
    void reportState(FWToolUninstallState state);
    // "Error Occured" with the support text, followed by the cause when there is one.
    void showErrorOccured(const QString& cause = QString());
    // Spinner shown and spinning, button disabled; or the idle controls.
    void showRunning(bool running);
    // Back to idle without an outcome.
    void endRun();
    void selectOptionInButton();

    quint64 m_uninstallOption = RemoveFxPlug3Versions;
    FWDelegateHandle<FWToolUninstallDelegate> m_delegate;
    bool m_running = false;
    std::shared_ptr<FWDownloader> m_downloader;
    QString m_startFailure; // why the last script download did not start
    QPointer<QPushButton> m_uninstallButton;
    QPointer<QComboBox> m_optionsButton;
    QPointer<QProgressBar> m_progressIndicator;
};
