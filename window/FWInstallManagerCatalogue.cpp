// Loading the catalogue: where it comes from, when it is refreshed, and how each section is applied.
#include "window/FWInstallManager.h"

#include "app/FWPreferences.h"
#include "app/VMLogger.h"
#include "catalogue/VMHelpItemsCollection.h"
#include "catalogue/VMNewsCollection.h"
#include "catalogue/VMNewsItem.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMUtils.h"
#include "engine/FWDownloader.h"
#include "platform/Keyboard.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "widgets/SegmentedControl.h"
#include "window/FWCatalogueReading.h"
#include "window/FWHelpItem.h"
#include "window/FWInstallManagerDelegate.h"
#include "window/FWNewsItem.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>

#include <exception>

namespace {

constexpr qint64 kCatalogueDownloadIdentifier = 1;
constexpr qint64 kRefreshIntervalSeconds = 86400;

QString utcDateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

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
        updateWithConfigData(local);
        if (m_usingLocalConfig)
            m_usingLocalConfig->show();
        return;
    }
    if (m_usingLocalConfig)
        m_usingLocalConfig->hide();
    std::shared_ptr<FWDownloader> downloader =
        FWDownloader::downloaderWithURL(QUrl(platform::Settings::catalogueURL()));
    if (!downloader)
        return;
    downloader->setIdentifier(kCatalogueDownloadIdentifier);
    downloader->setDelegate(this);
    downloader->start();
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
    if (!data) {
        FW_LOG(QStringLiteral("configData = nil"), "-[FWInstallManager updateWithConfigData:]");
        return;
    }
    beginUpdate();
    // Reading a large catalogue takes a few hundred milliseconds: it runs on a worker thread, so that the
    // window stays responsive, and the sections are applied on this thread when it ends.
    if (!m_catalogueReadings)
        m_catalogueReadings = std::make_shared<FWCatalogueReadingQueue>(
            [this](FWCatalogueContents&& contents) { applyCatalogue(std::move(contents)); });
    m_catalogueReadings->start(*data);
}

int FWInstallManager::catalogueReadingsPending() const
{
    return m_catalogueReadings ? m_catalogueReadings->pendingCount() : 0;
}

void FWInstallManager::applyCatalogue(FWCatalogueContents&& contents)
{
    if (!contents.isDictionary)
        FW_LOG(contents.error, "-[FWInstallManager updateWithConfigData:]");
    else
        FW_LOG_EXTENDED(QStringLiteral("Loading Version: %1").arg(contents.versionNumber),
                        "-[FWInstallManager updateWithConfigData:]");
    if (!contents.exception.isNull())
        FW_LOG(contents.exception, "-[FWInstallManager updateWithConfigData:]");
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
    // An indeterminate bar is the spinner here: it animates on its own.
    auto* spinner = new QProgressBar(overlay);
    spinner->setObjectName(QStringLiteral("progressIndicator"));
    spinner->setAccessibleName(QStringLiteral("Loading"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setGeometry(overlay->width() / 2 - 16, overlay->height() / 2 - 16, 32, 32);
    m_progressView = overlay;
    overlay->raise();
    overlay->show();
}

void FWInstallManager::endUpdate()
{
    if (m_progressView)
        delete m_progressView.data();
    m_lastUpdateDate = QDateTime::currentDateTimeUtc();
}

// Sections

void FWInstallManager::setNewsCollection(const std::shared_ptr<VMNewsCollection>& collection)
{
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
                                             QString::number(entry->showDays())),
                                    "-[FWInstallManager setNewsCollection:]");
                }
            }
        }
        setNewsItems(rows);
    } catch (const std::exception& exception) {
        FW_LOG(QString::fromLocal8Bit(exception.what()), "-[FWInstallManager setNewsCollection:]");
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
    if (!downloader || downloader->identifier() != kCatalogueDownloadIdentifier)
        return;
    // A completed download always has its data, empty when the body was (then reading it fails and logs).
    const QByteArray& data = downloader->data();
    updateWithConfigData(data.isNull() ? QByteArray("") : data);
}

void FWInstallManager::downloadFailed(const std::shared_ptr<FWDownloader>& downloader)
{
    if (!downloader || downloader->identifier() != kCatalogueDownloadIdentifier)
        return;
    showError(downloader->error());
}
