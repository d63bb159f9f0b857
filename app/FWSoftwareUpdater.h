#pragma once

#include "app/FWSoftwareUpdateAlert.h"
#include "app/FWUpdateFeedItem.h"
#include "base/FWDelegateHandle.h"
#include "engine/FWDownloaderDelegate.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class FWDownloader;
class FWSoftwareUpdater;

// Receives the questions and reports of a software updater, on the main thread.
class FWSoftwareUpdaterDelegate : public FWDelegate
{
public:
    virtual ~FWSoftwareUpdaterDelegate() = default;

    // Whether a check may run now; a check that is refused is not made and not reported.
    virtual bool softwareUpdaterMayCheckNow(FWSoftwareUpdater* updater) = 0;
    // The address of the update feed.
    virtual QString feedAddressForSoftwareUpdater(FWSoftwareUpdater* updater) = 0;
    // The feed has been downloaded and read; its items in the feed's order (never empty).
    virtual void softwareUpdaterLoadedFeed(FWSoftwareUpdater* updater,
                                           const QList<FWUpdateFeedItem>& items) = 0;
    // The item to offer, chosen among the feed's items; none ends the check without an update.
    virtual std::optional<FWUpdateFeedItem> bestValidUpdate(const QList<FWUpdateFeedItem>& items,
                                                            FWSoftwareUpdater* updater) = 0;
    // Exactly one of these two ends every check that was made.
    virtual void softwareUpdaterFoundValidUpdate(FWSoftwareUpdater* updater,
                                                 const FWUpdateFeedItem& item) = 0;
    virtual void softwareUpdaterFoundNoUpdate(FWSoftwareUpdater* updater) = 0;
};

// Checks an update feed for a newer version of the application and offers it in a dialogue whose
// "Download" button opens the new version's address in the browser. It never downloads or runs the new
// version itself.
//
// Automatic checks run every updateCheckInterval seconds. The time of the last check is kept in the user
// defaults under LastCheckTimeKey, so the interval holds across launches: a launch three days after the
// last check of a weekly interval waits the remaining four days. A check downloads the feed into memory,
// reads it as RSS items, asks the delegate for the best item and compares its build version with the
// application's bundle version (Settings::bundleVersion, compared by compareVersions). A feed that cannot
// be downloaded or read, that is larger than MaximumFeedSize, or that holds no items, ends in "no update"
// with one log line naming the reason; the next scheduled check runs as usual. The dialogue is handed at
// most MaximumReleaseNotesLength characters of release notes (longer ones are cut, with one log line).
//
// While held (setHeld), checks that come due wait, and so does the dialogue of a check that was already
// under way; releasing the hold runs the waiting check and shows the waiting dialogue.
//
// Main thread only. Delays go through platform::afterDelay and follow its time scale.
class FWSoftwareUpdater : public QObject, public FWDownloaderDelegate
{
    Q_OBJECT
public:
    static constexpr double DefaultUpdateCheckInterval = 604800.0;
    static constexpr qint64 MaximumFeedSize = 4 * 1024 * 1024;
    // Longer titles are cut; an item with a longer version (the build version or the one shown) is left
    // out, as no version is that long and a cut one would be another version.
    static constexpr qsizetype MaximumTitleLength = 256;
    static constexpr qsizetype MaximumVersionLength = 256;
    static constexpr qsizetype MaximumReleaseNotesLength = 1024 * 1024;
    // The user-defaults key of the last check's time (a date).
    static const QString LastCheckTimeKey;

    explicit FWSoftwareUpdater(QObject* parent = nullptr);
    ~FWSoftwareUpdater() override;

    FWSoftwareUpdaterDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(FWSoftwareUpdaterDelegate* delegate) { m_delegate.set(delegate); }

    // Seconds between automatic checks, from one second to ten years (values outside count as the nearest).
    double updateCheckInterval() const { return m_updateCheckInterval; }
    void setUpdateCheckInterval(double seconds);
    // Turning automatic checks on schedules the next one from the stored last-check time.
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    void setAutomaticallyChecksForUpdates(bool on);

    // Starts a check now without showing anything unless an update is found. Does nothing while a check is
    // under way; while held, the check waits for the release.
    void checkForUpdatesInBackground();

    void setHeld(bool held);
    bool isHeld() const { return m_held; }
    bool isChecking() const { return m_checkDownloader != nullptr; }

    // The stored time of the last check; invalid when none is stored.
    QDateTime lastUpdateCheckDate() const;
    // When the next automatic check is due (wall-clock time); invalid while automatic checks are off.
    QDateTime nextScheduledCheckDate() const { return m_nextScheduledCheckDate; }
    // The dialogue that offers the update, while it is open.
    FWSoftwareUpdateAlert* updateAlert() const { return m_updateAlert; }

    // Reads an RSS feed: every <item> of the channel in order. The build version, the version shown and the
    // release-notes link are read by their local names ("version", "shortVersionString",
    // "releaseNotesLink") in whatever namespace the feed binds them to, as attributes of the enclosure or as
    // child elements of the item (the enclosure's attribute wins). Titles are cut to MaximumTitleLength;
    // items with a version longer than MaximumVersionLength are left out and counted in leftOut. None, with
    // the reason in error, when the text is not well-formed XML or not an RSS feed.
    static std::optional<QList<FWUpdateFeedItem>>
    feedItemsFromData(const QByteArray& data, QString* error = nullptr, int* leftOut = nullptr);
    // -1, 0 or +1: dotted numbers compared part by part as integers, missing parts counting as 0
    // ("1.10" > "1.9", "1.0" == "1.0.0"); text after the numbers is ignored.
    static int compareVersions(const QString& version, const QString& otherVersion);

    // FWDownloaderDelegate, for the feed download.
    void downloadStarted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadProgress(double progress, const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) override;

private:
    // Schedules the next automatic check one interval after the last check (or after since, when given).
    void scheduleNextCheck(const QDateTime& since = QDateTime());
    // Logs the reason (at the caller's operation and line) and reports that there is no update.
    void finishWithoutUpdate(const QString& reason, const char* operation, int line);
    void finishWithFeed(const QByteArray& data);
    void offerUpdate(const FWUpdateFeedItem& item);

    FWDelegateHandle<FWSoftwareUpdaterDelegate> m_delegate;
    double m_updateCheckInterval = DefaultUpdateCheckInterval;
    bool m_automaticallyChecksForUpdates = false;
    bool m_held = false;
    bool m_checkWaitingForRelease = false;
    std::optional<FWUpdateFeedItem> m_updateWaitingForRelease;
    std::shared_ptr<FWDownloader> m_checkDownloader;
    QDateTime m_nextScheduledCheckDate;
    // Only the wait of the latest schedule acts; the waits it replaced find another number and end.
    quint64 m_scheduleGeneration = 0;
    QPointer<FWSoftwareUpdateAlert> m_updateAlert;
};
