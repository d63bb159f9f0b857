#pragma once

#include "engine/FWProductRun.h"
#include "platform/Authorization.h"
// The base holds a guarded pointer to its container, which needs the full class.
#include "items/FWToolUpdateAllInstalledDelegate.h"
#include "items/FWUpdateAllUpdater.h"
#include "tools/FWToolContainerView.h"
#include "tools/FWToolItem.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include <any>
#include <functional>
#include <memory>

class FWSingleInstallItem;

// One product of an update-all run: the row to update, the address of its latest installer, the step it
// has reached and, once downloaded, where its package lies. The record keeps its row alive until the run
// has ended, so a catalogue refresh during the run does not cut it short.
struct FWUpdateRecord
{
    enum State : quint32 {
        WaitingForDownload = 0,
        Downloading = FWUpdateAllStateDownloading,
        Downloaded = 2,
        DownloadFailed = 3, // the download failed or finished without a file
        Installing = FWUpdateAllStateInstalling,
        Installed = FWUpdateAllStateInstalled,
        InstallFailed = FWUpdateAllStateInstallFailed,
    };

    std::shared_ptr<FWSingleInstallItem> singleInstallItem;
    QString installerURL;
    quint32 installState = WaitingForDownload;
    QString installerFilePath; // set from Downloaded on
    // The product's download and install, from the download's start to the install's end.
    std::shared_ptr<FWProductRun> run;
};
using FWUpdateRecordList = QList<std::shared_ptr<FWUpdateRecord>>;

// Brings every installed product that has an update to its latest version in one run: the latest
// installers are downloaded one after another, then installed one after another, two seconds apart,
// under one administrator authorization asked for once, after the last download. One alert tells how the
// run ended.
//
// A run always ends, and an ended run leaves nothing behind that blocks the next one: a failed download,
// a download without a file, a later download that cannot start, or a right that is not granted ends it
// as failed; its authorization is freed, the packages it downloaded but did not install are removed, the
// controls are restored, its delegate hears state 5 or 6, and its records are cleared.
//
// Main thread only; the right is obtained and the packages are installed on background threads, which
// report back on the main thread.
class FWToolUpdateAllInstalledItem : public FWToolItem, public FWUpdateAllUpdater, public FWProductRunDelegate
{
    Q_OBJECT
public:
    // Public for tool() and for tests that need an instance of their own; the application uses tool().
    FWToolUpdateAllInstalledItem();
    ~FWToolUpdateAllInstalledItem() override;

    static std::shared_ptr<FWToolUpdateAllInstalledItem> tool();
    QString className() const override { return QStringLiteral("FWToolUpdateAllInstalledItem"); }
    // After the base: the spinner hidden and indeterminate, the step's text empty, the button wired.
    bool initView() override;

    // The manager's product rows that are installed (status other than not installed), in row order.
    QList<std::shared_ptr<FWSingleInstallItem>> installedItems() const;
    // Fresh records, in row order, for the rows that are installed but not at their latest version (or
    // are busy), one per distinct installer address, the first row with an address winning. Rows without
    // an installer address cannot be updated and give no record.
    FWUpdateRecordList installerDicts() const;

    void updateButtonAction();
    // Starts a run with the records. NO when a run is under way, when there is nothing to update (after
    // the "No Updates Found" alert) or when the first download does not start (the records are dropped).
    bool startUpdate(const FWUpdateRecordList& records);

    FWToolUpdateAllInstalledDelegate* delegate() const override { return m_delegate.get(); }
    void setDelegate(FWToolUpdateAllInstalledDelegate* delegate) override { m_delegate.set(delegate); }

    // What the update-all row asks: installedItems not empty, the number of installerDicts, and
    // startUpdate with installerDicts.
    bool anyProductInstalled() const override { return !installedItems().isEmpty(); }
    qsizetype updatesAvailable() const override { return installerDicts().size(); }
    bool startUpdateAll() override { return startUpdate(installerDicts()); }

    // The run's records; empty when no run is under way.
    const FWUpdateRecordList& records() const { return m_records; }
    bool isRunning() const { return !m_records.isEmpty(); }
    // The run's authorization, once obtained; none otherwise.
    const std::shared_ptr<platform::Authorization>& authorization() const { return m_authorization; }

    // The row's controls; none before initView or without a layout.
    QPushButton* updateButton() const { return m_updateButton; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QLabel* progressDescription() const { return m_progressDescription; }

    // The products' runs.
    void productRunDownloadStarted(FWProductRun* run) override;
    void productRunDownloaded(FWProductRun* run) override;
    void productRunInstallStarted(FWProductRun* run) override;
    void productRunEnded(FWProductRun* run, const FWProductRunEnd& end) override;

private:
    // How a run ends, besides its records' states.
    enum class Abort { None, WithAlert, Silently };

    // Starts the first waiting record's download; NO when there is none or it does not start.
    bool startDownloadingNextInstaller();
    // After the last download: installs the first downloaded record, obtaining the right first.
    void checkAndStartNextInstaller();
    void startInstaller(const std::shared_ptr<FWUpdateRecord>& record);
    void rightObtained(quint64 run, std::shared_ptr<platform::Authorization> authorization, int created,
                       int rights);
    // Ends the run when every record has been installed or has failed to install.
    void checkInstallComplete();
    // cause, when given, follows the failure alert's text.
    void endRun(Abort abort, const QString& cause = QString());
    // "Some products could not be update, ...", followed by the cause when there is one.
    static QString failedText(const QString& cause);
    // Runs fn on the main thread after the seconds, while this run is still the one under way.
    void laterInThisRun(double seconds, std::function<void()> fn);
    // The record of a product run's report of this run, or none.
    std::shared_ptr<FWUpdateRecord> recordOf(FWProductRun* run) const;
    void downloadEnded(const std::shared_ptr<FWUpdateRecord>& record, const FWProductRunEnd& end);
    void installEnded(const std::shared_ptr<FWUpdateRecord>& record, const FWProductRunEnd& end);
    // Lets go of the records' runs: downloads stop, waiting packages go, installers finish unheard.
    static void dropRuns(const FWUpdateRecordList& records);
    void setDescription(const QString& text);
    void showRunControls(bool running);
    static void freeInBackground(std::shared_ptr<platform::Authorization> authorization);

    FWUpdateRecordList m_records;
    std::shared_ptr<platform::Authorization> m_authorization;
    FWDelegateHandle<FWToolUpdateAllInstalledDelegate> m_delegate;
    std::shared_ptr<FWUpdateRecord> m_downloading; // the record whose download runs now
    QString m_startFailure;                        // why the last download did not start, when it was refused
    std::shared_ptr<FWUpdateRecord> m_installing;  // the record whose install runs now
    bool m_obtainingRight = false;
    quint64 m_run = 0; // counts the runs; a report or a delayed step of an ended run is dropped

    QPointer<QPushButton> m_updateButton;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QLabel> m_progressDescription;
};
