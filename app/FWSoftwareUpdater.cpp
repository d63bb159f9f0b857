/*
 * Downloads an RSS update feed at intervals, lets the delegate choose an item and offers it when
 * it is newer than the running version. A timer or a direct call enters
 * checkForUpdatesInBackground(); the downloader reports to downloadCompleted() or
 * downloadFailed(), finishWithFeed() parses and compares, and offerUpdate() shows the dialogue.
 * m_checkDownloader marks a check under way, m_scheduleGeneration makes older timers void, and
 * while m_held is set a check or an offer is parked until release. The delegate may change or
 * vanish during its own callbacks, so it is fetched again between them.
 */
#include "app/FWSoftwareUpdater.h"

#include "app/FWSoftwareUpdateAlert.h"
#include "base/VMLogger.h"
#include "engine/FWDownloader.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "widgets/PlainText.h"

#include <QVersionNumber>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

const QString FWSoftwareUpdater::LastCheckTimeKey = QStringLiteral("FWLastUpdateCheckTime");

namespace {

// The longest single wait for a scheduled check. A longer wait is made of several, each of which looks at
// the clock again: a timer's count stands still while the machine sleeps, and one timer cannot wait a
// long interval in milliseconds.
constexpr double MaximumWait = 86400.0;
// The longest interval between automatic checks: ten years.
constexpr double MaximumInterval = 3650.0 * 86400.0;

// RSS's own elements have no namespace; an extension's element with the same local name, such as
// x:title, must not pass for them.
bool isPlainElement(const QXmlStreamReader& xml, QLatin1String name)
{
    return xml.name() == name && xml.namespaceUri().isEmpty();
}

// A version of exactly the maximum length still passes. Longer ones get their item left out
// instead of being cut, since a cut version would compare as a different one.
bool tooLongAVersion(const QString& version)
{
    return version.size() > FWSoftwareUpdater::MaximumVersionLength;
}

// The text of the current element, child elements included; the reader ends on its end tag.
QString elementText(QXmlStreamReader& xml)
{
    // Without IncludeChildElements the reader would raise an error at the first child element,
    // such as unescaped markup in a description, and the whole feed would be refused.
    return xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
}

void readEnclosure(QXmlStreamReader& xml, FWUpdateFeedItem& item, QString& shortVersion)
{
    for (const QXmlStreamAttribute& attribute : xml.attributes()) {
        const QStringView name = attribute.name();
        const QString value = attribute.value().toString().trimmed();
        // The address is taken only from an attribute without a namespace, while the two versions
        // match by local name under any prefix. Empty versions are passed over, so that the child
        // elements can still supply them.
        if (name == QLatin1String("url") && attribute.namespaceUri().isEmpty())
            item.fileURL = QUrl(value);
        else if (name == QLatin1String("version") && !value.isEmpty())
            item.versionString = value;
        else if (name == QLatin1String("shortVersionString") && !value.isEmpty())
            shortVersion = value;
    }
    // Moves to the enclosure's end tag, where the loop in readItem() expects the reader to be.
    xml.skipCurrentElement();
}

// Starts on the item's start tag and ends on its end tag. Each branch has to consume its element
// completely, otherwise the next readNextStartElement() would descend into that element's children
// and take them for the item's own.
FWUpdateFeedItem readItem(QXmlStreamReader& xml)
{
    FWUpdateFeedItem item;
    QString shortVersion;
    // Child elements only fill what the first enclosure's attributes left open.
    QString childVersion;
    QString childShortVersion;
    bool sawEnclosure = false;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (isPlainElement(xml, QLatin1String("title"))) {
            item.title = widgets::cutText(elementText(xml), FWSoftwareUpdater::MaximumTitleLength);
        } else if (isPlainElement(xml, QLatin1String("description"))) {
            // Kept in full here; offerUpdate() cuts it when it is shown.
            item.itemDescription = elementText(xml);
        } else if (isPlainElement(xml, QLatin1String("enclosure"))) {
            // Only the first enclosure counts; a later one changes neither the address nor the
            // versions.
            if (sawEnclosure) {
                xml.skipCurrentElement();
            } else {
                sawEnclosure = true;
                readEnclosure(xml, item, shortVersion);
            }
        } else if (name == QLatin1String("version")) {
            childVersion = elementText(xml);
        } else if (name == QLatin1String("shortVersionString")) {
            childShortVersion = elementText(xml);
        } else if (name == QLatin1String("releaseNotesLink")) {
            item.releaseNotesURL = QUrl(elementText(xml));
        } else {
            xml.skipCurrentElement();
        }
    }
    // Done after the loop, so the attributes win whether the child elements stand before or after
    // the enclosure.
    if (item.versionString.isEmpty())
        item.versionString = childVersion;
    if (shortVersion.isEmpty())
        shortVersion = childShortVersion;
    // With version 200 and short version 2.0, 200 is compared and 2.0 is displayed; without a
    // short version 200 serves for both.
    item.displayVersionString = shortVersion.isEmpty() ? item.versionString : shortVersion;
    return item;
}

} // namespace

FWSoftwareUpdater::FWSoftwareUpdater(QObject* parent) : QObject(parent) {}

FWSoftwareUpdater::~FWSoftwareUpdater()
{
    // Its report would find this updater gone and be dropped; the transfer itself need not go on.
    if (m_checkDownloader)
        m_checkDownloader->cancel();
}

void FWSoftwareUpdater::setUpdateCheckInterval(double seconds)
{
    // Tested before the clamp, which would let NaN through because its comparisons are all false.
    if (!std::isfinite(seconds))
        return;
    // An interval of 0 becomes one second, and twenty years become ten.
    seconds = std::clamp(seconds, 1.0, MaximumInterval);
    // An unchanged interval leaves the running wait alone.
    if (seconds == m_updateCheckInterval)
        return;
    m_updateCheckInterval = seconds;
    scheduleNextCheck();
}

void FWSoftwareUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    m_automaticallyChecksForUpdates = on;
    // Needed for switching off too: the call raises the generation, which makes the pending timer
    // void, and then returns without starting another.
    scheduleNextCheck();
}

QDateTime FWSoftwareUpdater::lastUpdateCheckDate() const
{
    const QVariant stored = platform::UserDefaults::standard().object(LastCheckTimeKey);
    // A stored value of another type counts as no check at all instead of being converted.
    if (stored.metaType().id() != QMetaType::QDateTime)
        return QDateTime();
    return stored.toDateTime();
}

// Works out when the next check is due and waits for it in steps of at most a day. With an
// interval of 7 days and a check stored 2 days ago, 5 days remain: four waits of 86400 seconds
// pass, each followed by a new calculation, and the fifth is the last wait, which runs the check.
void FWSoftwareUpdater::scheduleNextCheck(const QDateTime& since)
{
    // Timers already started are not cancelled; their callbacks carry an older number and return
    // without effect, so only the newest schedule counts.
    const quint64 generation = ++m_scheduleGeneration;
    m_nextScheduledCheckDate = QDateTime();
    if (!m_automaticallyChecksForUpdates)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime last = since.isValid() ? since : lastUpdateCheckDate();
    // Without a stored check the interval counts from now; a stored time in the future (the clock was set
    // back) counts as now, so that the wait never grows beyond one interval.
    if (!last.isValid() || last > now)
        last = now;
    m_nextScheduledCheckDate = last.addMSecs(qint64(std::llround(m_updateCheckInterval * 1000.0)));
    // A due time already past, for instance because the program was not running, gives a negative
    // distance and is raised to a wait of 0.
    const double remaining = std::max(0.0, double(now.msecsTo(m_nextScheduledCheckDate)) / 1000.0);
    const bool lastWait = remaining <= MaximumWait;
    platform::afterDelay(
        lastWait ? remaining : MaximumWait,
        [this, generation, lastWait] {
            if (generation != m_scheduleGeneration)
                return;
            if (!lastWait) {
                scheduleNextCheck();
                return;
            }
            // The next one counts from now also when this check is refused or has to wait for a release;
            // a check that is made counts from its own start.
            scheduleNextCheck(QDateTime::currentDateTimeUtc());
            checkForUpdatesInBackground();
        },
        this);
}

// Parks checks and offers while held. Several checks asked for meanwhile become one on release,
// and of several offers only the latest is kept.
void FWSoftwareUpdater::setHeld(bool held)
{
    if (m_held == held)
        return;
    m_held = held;
    if (held)
        return;
    if (m_updateWaitingForRelease) {
        // Copied out and cleared before the call, so that an offer parked anew while this one is
        // made is not wiped afterwards.
        const FWUpdateFeedItem item = *m_updateWaitingForRelease;
        m_updateWaitingForRelease.reset();
        offerUpdate(item);
    }
    if (m_checkWaitingForRelease) {
        // Cleared first, because the check sets the flag again if the updater is held once more by
        // then.
        m_checkWaitingForRelease = false;
        checkForUpdatesInBackground();
    }
}

// A check that is held, finds another one running or is refused by the delegate returns before the
// stored time is touched. From there on each failure goes through finishWithoutUpdate(), so the
// delegate hears of it.
void FWSoftwareUpdater::checkForUpdatesInBackground()
{
    FW_OPERATION("-[FWSoftwareUpdater checkForUpdatesInBackground]");
    if (m_held) {
        m_checkWaitingForRelease = true;
        return;
    }
    if (m_checkDownloader)
        return;
    FWSoftwareUpdaterDelegate* d = delegate();
    if (d && !d->softwareUpdaterMayCheckNow(this))
        return;

    // The interval counts from the start of this check, whatever comes of it.
    platform::UserDefaults::standard().setObject(LastCheckTimeKey, QDateTime::currentDateTimeUtc());
    // Has to follow the write above: called without a time, it counts from the stored date.
    scheduleNextCheck();

    // Without a delegate the address is empty, and the check ends as one without a feed.
    d = delegate();
    const QString address = d ? d->feedAddressForSoftwareUpdater(this) : QString();
    if (address.isEmpty()) {
        finishWithoutUpdate(QStringLiteral("There is no update feed address"), fwOperation, __LINE__);
        return;
    }
    std::shared_ptr<FWDownloader> downloader = FWDownloader::downloaderWithURL(QUrl(address));
    if (!downloader) {
        finishWithoutUpdate(QStringLiteral("The update feed could not be downloaded from: ") + address,
                            fwOperation, __LINE__);
        return;
    }
    downloader->setDelegate(this);
    downloader->setMaximumDataSize(MaximumFeedSize);
    // Stored before start(), because the report methods drop a downloader that is not this one,
    // even if it reports during start().
    m_checkDownloader = downloader;
    if (!downloader->start()) {
        // Left in place, it would look like a check under way and block later ones.
        m_checkDownloader.reset();
        finishWithoutUpdate(QStringLiteral("The update feed download did not start: ") + address, fwOperation,
                            __LINE__);
    }
}

// Start and progress change nothing here; only the two final reports end a check.
void FWSoftwareUpdater::downloadStarted(const std::shared_ptr<FWDownloader>&) {}

void FWSoftwareUpdater::downloadProgress(double, const std::shared_ptr<FWDownloader>&) {}

void FWSoftwareUpdater::downloadCompleted(const std::shared_ptr<FWDownloader>& downloader)
{
    FW_OPERATION("-[FWSoftwareUpdater downloadCompleted:]");
    // Reports from any downloader other than the current one are ignored.
    if (!downloader || downloader != m_checkDownloader)
        return;
    // Cleared before the result is handled, so that the delegate can ask for a new check from
    // within its callbacks.
    m_checkDownloader.reset();
    // A plain download completes with an error page as its content; that page is no feed.
    const int status = downloader->statusCode();
    if (status < 200 || status > 299) {
        finishWithoutUpdate(QStringLiteral("The update feed could not be downloaded: HTTP status ") +
                                QString::number(status),
                            fwOperation, __LINE__);
        return;
    }
    finishWithFeed(downloader->data());
}

void FWSoftwareUpdater::downloadFailed(const std::shared_ptr<FWDownloader>& downloader)
{
    FW_OPERATION("-[FWSoftwareUpdater downloadFailed:]");
    if (!downloader || downloader != m_checkDownloader)
        return;
    m_checkDownloader.reset();
    finishWithoutUpdate(QStringLiteral("The update feed could not be downloaded: ") +
                            downloader->error().description(),
                        fwOperation, __LINE__);
}

// The operation and line are the caller's, so the log points to the place where the check failed
// and not to this method.
void FWSoftwareUpdater::finishWithoutUpdate(const QString& reason, const char* operation, int line)
{
    VMLogger::logMessage(VMLogger::convention(reason, operation, line));
    if (FWSoftwareUpdaterDelegate* d = delegate())
        d->softwareUpdaterFoundNoUpdate(this);
}

void FWSoftwareUpdater::finishWithFeed(const QByteArray& data)
{
    FW_OPERATION("-[FWSoftwareUpdater finishWithFeed:]");
    QString error;
    int leftOut = 0;
    // No value means an unreadable feed, while an empty list means a well-formed feed without
    // usable items; the two are reported differently.
    const std::optional<QList<FWUpdateFeedItem>> items = feedItemsFromData(data, &error, &leftOut);
    if (!items) {
        finishWithoutUpdate(QStringLiteral("The update feed could not be read: ") + error, fwOperation,
                            __LINE__);
        return;
    }
    const QString leftOutText = QStringLiteral("%1 items of the update feed were left out: their version is "
                                               "longer than %2 characters")
                                    .arg(leftOut)
                                    .arg(MaximumVersionLength);
    if (items->isEmpty()) {
        finishWithoutUpdate(QStringLiteral("The update feed has no items") +
                                (leftOut > 0 ? QStringLiteral("; ") + leftOutText : QString()),
                            fwOperation, __LINE__);
        return;
    }
    if (leftOut > 0)
        FW_LOG(leftOutText);
    // The owner may go while it is told; what it would be told after that is dropped.
    QPointer<FWSoftwareUpdater> self(this);
    FWSoftwareUpdaterDelegate* d = delegate();
    if (!d)
        return;
    d->softwareUpdaterLoadedFeed(this, *items);
    if (!self || !(d = delegate()))
        return;
    // The list and the chosen item are held in locals, so only members are out of reach if the
    // delegate destroys this object during the call.
    const std::optional<FWUpdateFeedItem> best = d->bestValidUpdate(*items, this);
    if (!self)
        return;
    if (!best) {
        finishWithoutUpdate(QStringLiteral("No item of the update feed was chosen"), fwOperation, __LINE__);
        return;
    }
    // An empty version would parse to an empty number and pass quietly for an older one; this
    // gives it a log entry of its own.
    if (best->versionString.isEmpty()) {
        finishWithoutUpdate(QStringLiteral("The update has no version: ") + best->title, fwOperation,
                            __LINE__);
        return;
    }
    // The compared version is versionString, not the displayed one. An equal version, such as
    // 2.0.0 against a running 2.0, gives 0 and is not offered. Being up to date is no failure, so
    // no reason is logged here.
    if (compareVersions(best->versionString, platform::Settings::bundleVersion()) <= 0) {
        if ((d = delegate()))
            d->softwareUpdaterFoundNoUpdate(this);
        return;
    }
    if ((d = delegate()))
        d->softwareUpdaterFoundValidUpdate(this, *best);
    // The delegate hears of the update before the dialogue appears, and the offer is made even
    // when there is no delegate left.
    if (self)
        offerUpdate(*best);
}

void FWSoftwareUpdater::offerUpdate(const FWUpdateFeedItem& feedItem)
{
    FW_OPERATION("-[FWSoftwareUpdater offerUpdate:]");
    if (m_held) {
        m_updateWaitingForRelease = feedItem;
        return;
    }
    // The dialogue lays out what it is given whole.
    FWUpdateFeedItem item = feedItem;
    // Works on a copy, so the item given to the delegate keeps its full notes. Notes of exactly
    // the maximum length are not cut.
    if (item.itemDescription.size() > MaximumReleaseNotesLength) {
        FW_LOG(QStringLiteral("The release notes of version %1 are cut to their first %2 of %3 characters")
                   .arg(item.displayVersionString)
                   .arg(MaximumReleaseNotesLength)
                   .arg(item.itemDescription.size()));
        item.itemDescription = widgets::cutText(item.itemDescription, MaximumReleaseNotesLength);
    }
    // An open dialogue is refilled instead of a second one being opened, and show() below brings
    // it to the front again.
    if (m_updateAlert) {
        m_updateAlert->setItem(item);
    } else {
        FWSoftwareUpdateAlert* alert = new FWSoftwareUpdateAlert(item, this);
        connect(alert, &FWSoftwareUpdateAlert::closed, this, [this, alert] {
            // Compared before clearing, so that a late signal from an earlier dialogue does not
            // drop a newer one.
            if (m_updateAlert == alert)
                m_updateAlert = nullptr;
            // Later: the closing button's own signal is still being delivered.
            alert->deleteLater();
        });
        m_updateAlert = alert;
    }
    m_updateAlert->show();
}

// Returns the items in feed order, or no value with the reason in error. Both output pointers may
// be null. Items with an overlong version are only counted in leftOut and do not make the feed
// fail.
std::optional<QList<FWUpdateFeedItem>> FWSoftwareUpdater::feedItemsFromData(const QByteArray& data,
                                                                            QString* error, int* leftOut)
{
    auto fail = [error](const QString& reason) -> std::optional<QList<FWUpdateFeedItem>> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    QXmlStreamReader xml(data);
    // A document type could declare entities that make the text far longer than the feed that was
    // downloaded; RSS needs none, so a feed that has one is refused before anything is expanded.
    while (!xml.atEnd() && !xml.isStartElement()) {
        // Stops at the root's start tag; a document type can only stand before it, so looking at
        // each token up to there is enough.
        xml.readNext();
        if (xml.tokenType() == QXmlStreamReader::DTD)
            return fail(QStringLiteral("the feed declares a document type"));
    }
    // The reader is also at its end after an error, so this has to be asked before the feed is
    // called empty.
    if (xml.hasError())
        return fail(xml.errorString() + QStringLiteral(" at line ") + QString::number(xml.lineNumber()));
    if (!xml.isStartElement())
        return fail(QStringLiteral("the feed is empty"));
    if (!isPlainElement(xml, QLatin1String("rss")))
        return fail(QStringLiteral("the feed is not an RSS feed"));

    QList<FWUpdateFeedItem> items;
    int refused = 0;
    // Walks rss, channel and item only; other elements are skipped whole, so an item nested
    // elsewhere is not found. A feed may have several channels, whose items join one list.
    while (xml.readNextStartElement()) {
        if (!isPlainElement(xml, QLatin1String("channel"))) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (!isPlainElement(xml, QLatin1String("item"))) {
                xml.skipCurrentElement();
                continue;
            }
            FWUpdateFeedItem item = readItem(xml);
            if (tooLongAVersion(item.versionString) || tooLongAVersion(item.displayVersionString))
                ++refused;
            else
                items.append(std::move(item));
        }
    }
    if (leftOut)
        *leftOut = refused;
    // Whatever follows the root must still be well-formed.
    while (!xml.atEnd())
        xml.readNext();
    // The loops above also stop at an XML error, so a feed broken inside an item is caught here as
    // well. It is refused as a whole, and the items read before the break are dropped.
    if (xml.hasError())
        return fail(xml.errorString() + QStringLiteral(" at line ") + QString::number(xml.lineNumber()));
    return items;
}

// Compares part by part as numbers, so 1.10 is newer than 1.9. Parsing stops at the first part
// that is not numeric: 2.1b3 counts as 2.1.
int FWSoftwareUpdater::compareVersions(const QString& version, const QString& otherVersion)
{
    // Trailing zero parts carry no weight: "1.0" and "1.0.0" are the same version.
    const QVersionNumber a = QVersionNumber::fromString(version.trimmed()).normalized();
    const QVersionNumber b = QVersionNumber::fromString(otherVersion.trimmed()).normalized();
    const int order = QVersionNumber::compare(a, b);
    // compare() promises only the sign of its result, which is reduced here to -1, 0 or 1.
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
