// Loading the catalogue: where it comes from, when it is refreshed, and how each section is applied.
#include "window/FWInstallManager.h"

#include "base/FWPreferences.h"
#include "base/VMLogger.h"
#include "catalogue/FWCatalogueReading.h"
#include "catalogue/VMHelpItemsCollection.h"
#include "catalogue/VMNewsCollection.h"
#include "catalogue/VMNewsItem.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMUtils.h"
#include "engine/FWDownloader.h"
#include "platform/HttpError.h"
#include "platform/Keyboard.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "widgets/Alert.h"
#include "widgets/SegmentedControl.h"
#include "window/FWHelpItem.h"
#include "window/FWInstallManagerDelegate.h"
#include "window/FWNewsItem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <exception>

namespace {

constexpr qint64 kRefreshIntervalSeconds = 86400;

QString utcDateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString catalogueUnreadable()
{
    return QStringLiteral("The catalogue could not be read.");
}

// An address as the sheets and the log show it: without a password.
QString shownAddress(const QUrl& url)
{
    return url.toString(QUrl::RemovePassword);
}

// What to check when the catalogue's server could not be reached, before the transport's own detail.
QString transportAdvice(const QString& address)
{
    return QStringLiteral(
               "Check the network connection, or whether %1 is the right address of the catalogue; "
               "the setting FERNWICK_CATALOGUE_URL changes it.")
        .arg(address);
}

// The sheet's text for bytes that are no catalogue, by where they came from.
QString notACatalogue(const FWCatalogueOrigin& origin)
{
    switch (origin.kind) {
    case FWCatalogueOrigin::Kind::Server:
        return QStringLiteral("What %1 sent is not a catalogue.").arg(origin.where);
    case FWCatalogueOrigin::Kind::LocalFile:
        return QStringLiteral("The file %1 is not a catalogue.").arg(origin.where);
    case FWCatalogueOrigin::Kind::Data:
        break;
    }
    return QString();
}

// The busy overlay's indicator: an arc that turns once a second on a faint ring, growing and shrinking as
// it goes, redrawn while the indicator is on screen. Its position comes from the clock, so that it moves
// at the same pace however often it is painted.
class BusyIndicator : public QWidget
{
public:
    explicit BusyIndicator(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("progressIndicator"));
        setAccessibleName(QStringLiteral("Loading"));
        setAttribute(Qt::WA_TranslucentBackground);
        m_frames.setInterval(16);
        QObject::connect(&m_frames, &QTimer::timeout, this, [this] { update(); });
        m_clock.start();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        m_frames.start();
    }
    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        m_frames.stop();
    }
    void paintEvent(QPaintEvent*) override
    {
        constexpr qreal kTurnMs = 1000.0;
        constexpr qreal kBreathMs = 1700.0;
        constexpr qreal kPi = 3.14159265358979323846;
        const qreal elapsed = qreal(m_clock.elapsed());
        const qreal start = 360.0 * std::fmod(elapsed, kTurnMs) / kTurnMs;
        const qreal span = 150.0 + 100.0 * std::sin(2.0 * kPi * std::fmod(elapsed, kBreathMs) / kBreathMs);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal pen = 3.0;
        const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
        painter.setPen(QPen(QColor(255, 255, 255, 60), pen));
        painter.drawEllipse(ring);
        painter.setPen(QPen(QColor(255, 255, 255), pen, Qt::SolidLine, Qt::RoundCap));
        // Angles in sixteenths of a degree; negative turns clockwise.
        painter.drawArc(ring, int(-start * 16.0), int(span * 16.0));
    }

private:
    QTimer m_frames;
    QElapsedTimer m_clock;
};

} // namespace

QString FWInstallManager::localVersionsFilePath()
{
    return QDir(platform::Paths::home()).filePath(QStringLiteral("Product Versions.plist"));
}

std::optional<QByteArray> FWInstallManager::getLocalUpdatesConfigData()
{
    QFile file(localVersionsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void FWInstallManager::update()
{
    if (std::optional<QByteArray> local = getLocalUpdatesConfigData()) {
        readConfigData(local, {FWCatalogueOrigin::Kind::LocalFile, localVersionsFilePath()});
        if (m_usingLocalConfig)
            m_usingLocalConfig->show();
        return;
    }
    if (m_usingLocalConfig)
        m_usingLocalConfig->hide();
    // Busy from the first moment: the download of a slow server may take up to the idle timeout.
    refreshBegan();
    const QUrl address(platform::Settings::catalogueURL());
    std::shared_ptr<FWDownloader> downloader = FWDownloader::downloaderWithURL(address);
    if (downloader) {
        downloader->setIdentifier(FWDownloadKind::Catalogue);
        downloader->setDelegate(this);
        if (downloader->start())
            return;
    }
    // An address the downloader cannot use. Told in a later turn, when the window that is being shown
    // exists and can carry the sheet.
    const QString text = QStringLiteral("%1 is not an address the catalogue can be downloaded from; the "
                                        "setting FERNWICK_CATALOGUE_URL changes it.")
                             .arg(shownAddress(address));
    platform::performOnMainThread([this, text] { refreshFailed(catalogueUnreadable(), text); });
}

void FWInstallManager::willShow()
{
    const bool optionHeld = (platform::Keyboard::modifierFlags() & platform::Keyboard::Option) != 0;
    const bool due = !m_lastUpdateDate.isValid() ||
                     m_lastUpdateDate.secsTo(QDateTime::currentDateTimeUtc()) > kRefreshIntervalSeconds;
    if (!due && !optionHeld)
        return;
    clearImageCache();
    update();
}

void FWInstallManager::updateWithConfigData(const std::optional<QByteArray>& data)
{
    readConfigData(data, {});
}

void FWInstallManager::readConfigData(const std::optional<QByteArray>& data, const FWCatalogueOrigin& origin)
{
    FW_OPERATION("-[FWInstallManager readConfigData::]");
    if (!data) {
        FW_LOG(QStringLiteral("configData = nil"));
        return;
    }
    refreshBegan();
    startCatalogueReading(*data, origin);
}

void FWInstallManager::startCatalogueReading(const QByteArray& data, const FWCatalogueOrigin& origin)
{
    // Reading a large catalogue takes a few hundred milliseconds: it runs on a worker thread, so that the
    // window stays responsive, and the sections are applied on this thread when it ends.
    if (!m_catalogueReadings)
        m_catalogueReadings = std::make_shared<FWCatalogueReadingQueue>(
            [this](FWCatalogueContents&& contents) { applyCatalogue(std::move(contents)); });
    m_catalogueReadings->start(data, origin);
}

int FWInstallManager::catalogueReadingsPending() const
{
    return m_catalogueReadings ? m_catalogueReadings->pendingCount() : 0;
}

void FWInstallManager::applyCatalogue(FWCatalogueContents&& contents)
{
    FW_OPERATION("-[FWInstallManager applyCatalogue:]");
    if (!contents.isDictionary)
        FW_LOG(contents.error);
    else if (!contents.hasSections)
        FW_LOG(QStringLiteral("The catalogue has no \"Products\", \"News\", \"Announcements\" or \"Help "
                              "Items\" dictionary"));
    else
        FW_LOG_EXTENDED(QStringLiteral("Loading Version: %1").arg(contents.versionNumber));
    if (!contents.exception.isNull())
        FW_LOG(contents.exception);
    if (!contents.isCatalogue()) {
        // Nothing of it is applied: the rows of the last catalogue stay, and the next showing refreshes
        // again.
        if (FWInstallManagerDelegate* d = delegate())
            d->configDataLoaded(this);
        refreshFailed(catalogueUnreadable(), notACatalogue(contents.origin));
        m_catalogueReadings->applicationDone();
        return;
    }
    if (contents.licenseAgreementURL)
        m_licenseAgreementURL = *contents.licenseAgreementURL;

    // What follows the products section: the delayed sections and the end of the overlay, one second
    // after the products are in place, then the delegate.
    auto afterProducts = [this, news = std::move(contents.news), help = std::move(contents.help)] {
        if (news)
            platform::afterDelay(
                1.0, [this, news] { setNewsCollection(news); }, this);
        if (help)
            platform::afterDelay(
                1.0, [this, help] { setHelpItemsCollection(help); }, this);
        platform::afterDelay(
            1.0, [this] { endUpdate(); }, this);
        if (FWInstallManagerDelegate* d = delegate())
            d->configDataLoaded(this);
        m_catalogueReadings->applicationDone();
    };
    if (contents.products)
        setProductsCollectionInSlices(contents.products, std::move(afterProducts));
    else
        afterProducts();
}

// Busy overlay

QWidget* FWInstallManager::progressView()
{
    auto* overlay = new QWidget(m_containerView);
    overlay->setObjectName(QStringLiteral("progressView"));
    if (m_containerView)
        overlay->setGeometry(m_containerView->rect());
    overlay->setAttribute(Qt::WA_StyledBackground);
    overlay->setStyleSheet(QStringLiteral("#progressView { background-color: rgba(82, 82, 82, 51); }"));
    return overlay;
}

void FWInstallManager::beginUpdate()
{
    if (m_progressView || !m_containerView)
        return;
    QWidget* overlay = progressView();
    auto* indicator = new BusyIndicator(overlay);
    indicator->setGeometry(overlay->width() / 2 - 16, overlay->height() / 2 - 16, 32, 32);
    m_progressView = overlay;
    overlay->raise();
    overlay->show();
}

void FWInstallManager::endUpdate()
{
    refreshEnded(true);
}

void FWInstallManager::refreshBegan()
{
    ++m_refreshesUnderWay;
    beginUpdate();
}

void FWInstallManager::refreshEnded(bool catalogueRead)
{
    if (m_refreshesUnderWay > 0)
        --m_refreshesUnderWay;
    if (m_refreshesUnderWay == 0 && m_progressView)
        delete m_progressView.data();
    if (catalogueRead)
        m_lastUpdateDate = QDateTime::currentDateTimeUtc();
}

void FWInstallManager::refreshFailed(const QString& message, const QString& text)
{
    refreshEnded(false);
    showCatalogueError(message, text);
}

widgets::Alert* FWInstallManager::catalogueErrorSheet() const
{
    return m_catalogueErrorSheet && m_catalogueErrorSheet->isVisible() ? m_catalogueErrorSheet.data()
                                                                       : nullptr;
}

// One sheet for the catalogue at a time: a refresh that fails while the sheet of another is still open
// tells its own failure in that sheet.
void FWInstallManager::showCatalogueError(const QString& message, const QString& text)
{
    if (widgets::Alert* open = catalogueErrorSheet()) {
        open->setMessageText(message);
        open->setInformativeText(text);
        return;
    }
    auto* alert = new widgets::Alert;
    alert->setAlertStyle(widgets::Alert::Style::Critical);
    alert->setMessageText(message);
    alert->setInformativeText(text);
    alert->addButton(QStringLiteral("OK"));
    alert->addButton(QStringLiteral("Try Again"));
    m_catalogueErrorSheet = alert;
    showAlert(alert, [this](int response) {
        if (response == widgets::Alert::SecondButtonReturn)
            update();
    });
}

// Sections

void FWInstallManager::setNewsCollection(const std::shared_ptr<VMNewsCollection>& collection)
{
    FW_OPERATION("-[FWInstallManager setNewsCollection:]");
    const QDateTime now = VMUtils::currentDate();
    m_newsCollection = collection;
    try {
        QList<std::shared_ptr<FWNewsItem>> rows;
        if (collection) {
            for (const std::shared_ptr<VMNewsItem>& entry : collection->newsItems()) {
                if (!entry)
                    continue;
                if (entry->isShownAt(now)) {
                    if (std::shared_ptr<FWNewsItem> row = FWNewsItem::newsItemWithVMNewsItem(entry))
                        rows.append(row);
                } else {
                    FW_LOG_EXTENDED(QStringLiteral("News item expired: %1, %2, %3")
                                        .arg(entry->title().toString(), utcDateText(entry->releaseDate()),
                                             QString::number(entry->showDays())));
                }
            }
        }
        setNewsItems(rows);
    } catch (const std::exception& exception) {
        FW_LOG(QString::fromLocal8Bit(exception.what()));
    }
    if (m_mainSegmentedControl)
        m_mainSegmentedControl->setLabel(QStringLiteral("News"), 1);
    updateNewsBadge();
}

void FWInstallManager::setNewsItems(const QList<std::shared_ptr<FWNewsItem>>& newsItems)
{
    for (const std::shared_ptr<FWNewsItem>& row : std::as_const(m_newsItems))
        row->setInstallManager(nullptr);
    m_newsItems.clear();
    for (const std::shared_ptr<FWNewsItem>& row : newsItems) {
        if (!row)
            continue;
        m_newsItems.append(row);
        row->setInstallManager(this);
    }
    if (!m_newsItemsTable)
        return;
    m_newsItemsTable->reloadData();
    if (!m_newsItems.isEmpty())
        m_newsItemsTable->expandItem(m_newsItems.first().get());
}

void FWInstallManager::setHelpItemsCollection(const std::shared_ptr<VMHelpItemsCollection>& collection)
{
    m_helpItems.clear();
    if (collection)
        for (const std::shared_ptr<VMHelpItem>& entry : collection->helpItems())
            if (std::shared_ptr<FWHelpItem> row = FWHelpItem::helpItemWithVMHelpItem(entry))
                m_helpItems.append(row);
    if (m_helpItemsTable)
        m_helpItemsTable->reloadData();
}

// Catalogue download

void FWInstallManager::downloadStarted(const std::shared_ptr<FWDownloader>&) {}

void FWInstallManager::downloadProgress(double, const std::shared_ptr<FWDownloader>&) {}

void FWInstallManager::downloadCompleted(const std::shared_ptr<FWDownloader>& downloader)
{
    FW_OPERATION("-[FWInstallManager downloadCompleted:]");
    if (!downloader || downloader->identifier() != FWDownloadKind::Catalogue)
        return;
    const QString address = shownAddress(downloader->url());
    // An error page is no catalogue, whatever its body holds.
    const int status = downloader->statusCode();
    if (status != 0 && (status < 200 || status > 299)) {
        const QString text =
            QStringLiteral("The server answered %1 %2 for %3.")
                .arg(QString::number(status), platform::HttpError::reasonPhrase(status), address);
        FW_LOG(text);
        refreshFailed(catalogueUnreadable(), text);
        return;
    }
    // A completed download always has its data, empty when the body was (then reading it fails).
    const QByteArray& data = downloader->data();
    startCatalogueReading(data.isNull() ? QByteArray("") : data, {FWCatalogueOrigin::Kind::Server, address});
}

void FWInstallManager::downloadFailed(const std::shared_ptr<FWDownloader>& downloader)
{
    if (!downloader || downloader->identifier() != FWDownloadKind::Catalogue)
        return;
    // The transport's error as its message, and what to check before the transport's own detail.
    const platform::Error& error = downloader->error();
    QString text = transportAdvice(shownAddress(downloader->url()));
    if (!error.localizedFailureReason.isEmpty())
        text += QLatin1Char('\n') + error.localizedFailureReason;
    refreshFailed(error.isNull() ? catalogueUnreadable() : error.description(), text);
}
