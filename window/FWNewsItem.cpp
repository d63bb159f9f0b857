/*
 * Turns one catalogue news item into a list row with a headline view and, as its single child, a
 * picture row. The views are built on the first call of view(), whereas the picture is requested
 * when the list asks whether the row should expand. Either may be ready first, so m_newsImage
 * keeps the picture: loadView shows one that is already there, and downloadCompleted updates a
 * view that already exists. Releasing the mouse on the picture opens the news page.
 */
#include "window/FWNewsItem.h"

#include "base/VMLogger.h"
#include "catalogue/VMCatalogueValue.h"
#include "engine/FWDownloader.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "widgets/PictureDecoder.h"
#include "widgets/PlainText.h"
#include "widgets/UiLoader.h"
#include "window/FWInstallManager.h"
#include "window/FWMoreInfoNewsItem.h"

#include <QImage>
#include <QLayout>
#include <QUrl>

#include <cmath>
#include <optional>

namespace {

// A number, or a string holding one; anything else is no height.
std::optional<int> heightOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString: {
        bool ok = false;
        const double points = value.toDouble(&ok);
        // The text "inf" or "nan" converts successfully, so ok alone does not prove a usable
        // number.
        if (!ok || !std::isfinite(points))
            return std::nullopt;
        // Clamped while still a double, because converting one beyond int's range is undefined.
        // "120.7" gives 120, -5 gives 0 and 1e9 gives 100000.
        return int(qBound(0.0, points, 100000.0));
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::shared_ptr<FWNewsItem> FWNewsItem::newsItemWithVMNewsItem(const std::shared_ptr<VMNewsItem>& newsItem)
{
    FW_OPERATION("+[FWNewsItem newsItemWithVMNewsItem:]");
    // The constructor dereferences the item, so a null one has to be turned away here.
    if (!newsItem) {
        FW_LOG(QStringLiteral("newsItem = nil"));
        return nullptr;
    }
    // The row must be held by a shared_ptr, since doubleClicked calls shared_from_this.
    return std::make_shared<FWNewsItem>(PrivateTag{}, newsItem);
}

FWNewsItem::FWNewsItem(PrivateTag, const std::shared_ptr<VMNewsItem>& newsItem)
    : m_newsItem(newsItem), m_newsImageURL(VMCatalogueValue::stringValue(newsItem->newsImageURL())),
      m_moreInfoItem(std::make_shared<FWMoreInfoNewsItem>(this))
{}

FWNewsItem::~FWNewsItem()
{
    // childItems hands out shared ownership of the detail row, which can therefore outlive this
    // object; its raw back-link must not dangle.
    m_moreInfoItem->setNewsItem(nullptr);
    m_moreInfoItem->setView(nullptr);
    // A list that showed the views may have deleted them already.
    delete m_headlineView.data();
    delete m_moreInfoView.data();
}

FWRowHost* FWNewsItem::installManager() const
{
    return m_installManager.get();
}

void FWNewsItem::setInstallManager(FWRowHost* installManager)
{
    m_installManager.set(installManager);
}

QWidget* FWNewsItem::view()
{
    if (!m_viewLoaded) {
        // Set before loading, so a failed load is not tried again: later calls just return the
        // null headline view.
        m_viewLoaded = true;
        loadView();
    }
    return m_headlineView;
}

FWUINodeList FWNewsItem::childItems()
{
    // The detail row exists from construction on, but has no view until view() has been called
    // once.
    return {m_moreInfoItem};
}

void FWNewsItem::loadView()
{
    FW_OPERATION("-[FWNewsItem loadView]");
    const QString headline = VMCatalogueValue::stringValue(m_newsItem->headlineText());
    const QVariant imageHeight = m_newsItem->propertyForKey(QStringLiteral("imageHeight"));

    QWidget* root = widgets::UiLoader::load(QStringLiteral("FWNewsItem"));
    if (!root) {
        FW_LOG(QStringLiteral("Couldn't instantiate 'FWNewsItem.nib' panel nib"));
        FW_LOG_EXTENDED(widgets::UiLoader::lastError());
    } else {
        m_headlineView = widgets::outlet<FWNewsItemHeaderView>(root, "headlineView");
        m_headlineTextField = widgets::outlet<QLabel>(root, "headlineTextField");
        m_moreInfoView = widgets::outlet<QWidget>(root, "moreInfoView");
        m_newsInfoView = widgets::outlet<FWNewsInfoView>(root, "newsInfoView");
        // The row keeps the two views; whatever else the file holds goes with its root.
        if (m_headlineView)
            m_headlineView->setParent(nullptr);
        if (m_moreInfoView)
            m_moreInfoView->setParent(nullptr);
        // Deleting the root also deletes its remaining children, so both views had to be detached
        // first. Without a parent they are now the destructor's to delete, unless a list has done
        // so.
        delete root;
    }

    if (m_headlineView)
        m_headlineView->setDelegate(this);
    m_moreInfoItem->setView(m_moreInfoView);

    if (m_moreInfoView) {
        if (const std::optional<int> height = heightOf(imageHeight)) {
            // The list takes the view's height as the row's; a height fixed in the file must not hold it.
            m_moreInfoView->setMinimumHeight(*height);
            // Equal minimum and maximum pin the height: an imageHeight of "150" sets both to 150.
            // With no usable value the view keeps the height from its file.
            m_moreInfoView->setMaximumHeight(*height);
            m_moreInfoView->resize(m_moreInfoView->width(), *height);
        }
    }

    if (m_headlineTextField) {
        widgets::setPlainText(m_headlineTextField, headline.isNull() ? QStringLiteral("") : headline);
        // Read back from the label, so the spoken name matches the text it holds.
        m_headlineTextField->setAccessibleName(m_headlineTextField->text());
    }
    if (m_newsInfoView) {
        m_newsInfoView->setDelegate(this);
        // The picture may have arrived before this view was made.
        if (!m_newsImage.isNull())
            m_newsInfoView->setImage(m_newsImage);
        m_newsInfoView->setAccessibleName(QStringLiteral("News picture"));
        m_newsInfoView->setAccessibleDescription(QStringLiteral("Opens the news page"));
    }
}

QString FWNewsItem::accessibleTitle()
{
    // Taken from the catalogue item rather than the label, so it works before the views are
    // loaded.
    return widgets::shownText(VMCatalogueValue::stringValue(m_newsItem->headlineText()));
}

// The answer is yes even without a picture; asking is also what starts the download. Once a
// picture is stored, no further request is made.
bool FWNewsItem::shouldExpand()
{
    const bool hasPicture = !m_newsImage.isNull();
    if (!hasPicture && !m_newsImageURL.isEmpty()) {
        // Every expansion before the picture has arrived asks again; a failed download leaves the
        // picture empty until the next one.
        if (std::shared_ptr<FWDownloader> downloader =
                FWDownloader::downloaderWithURL(QUrl(m_newsImageURL))) {
            downloader->setIdentifier(FWDownloadKind::NewsPicture);
            downloader->setDelegate(this);
            downloader->start();
        }
    }
    return true;
}

void FWNewsItem::moreInfoButtonAction()
{
    const QString text = VMCatalogueValue::stringValue(m_newsItem->moreInfoURL());
    if (text.isEmpty())
        return;
    // Strict parsing turns a malformed address into an invalid QUrl instead of repairing it.
    platform::Workspace::openWebPage(QUrl(text, QUrl::StrictMode));
}

void FWNewsItem::doubleClicked(QMouseEvent*)
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("expandFWNewsItem"),
                                                       shared_from_this());
}

// Presses and drags do nothing; the page opens on release.
void FWNewsItem::mouseDown(QMouseEvent*, FWNewsInfoView*) {}

void FWNewsItem::mouseDragged(QMouseEvent*, FWNewsInfoView*) {}

void FWNewsItem::mouseUp(QMouseEvent*, FWNewsInfoView*)
{
    moreInfoButtonAction();
}

void FWNewsItem::downloadCompleted(const std::shared_ptr<FWDownloader>& downloader)
{
    FW_OPERATION("-[FWNewsItem downloadCompleted:]");
    // Leaving here keeps m_newsImage as it was, so if it is still null the next expansion requests
    // the picture again.
    if (!downloader || downloader->identifier() != FWDownloadKind::NewsPicture ||
        downloader->data().isEmpty())
        return;
    // The picture view takes its size from the detail view's layout, which a view not yet shown has not
    // applied; an SVG picture is drawn at that size.
    if (m_moreInfoView && m_moreInfoView->layout())
        m_moreInfoView->layout()->activate();
    const widgets::PictureDecoder::Result decoded =
        widgets::PictureDecoder::decodeFor(downloader->data(), m_newsInfoView);
    if (decoded.picture.isNull()) {
        if (!decoded.refusal.isEmpty())
            FW_LOG(QStringLiteral("Picture %1 not shown: %2").arg(m_newsImageURL, decoded.refusal));
        return;
    }
    // Stored even when there is no picture view yet; loadView hands it over later.
    m_newsImage = decoded.picture;
    if (m_newsInfoView)
        m_newsInfoView->setImage(m_newsImage);
}
