/*
 * Implements what the rows of the installs list share: a cached install status, accessible names
 * and status text, the pull-down menu, icon loading and the row's hold on itself during a run. A
 * status is computed on first demand through the virtual updateStatus, and a changed value travels
 * through setInstallStatus to the current host. Icons come from the shared cache or from a
 * download that reports back to the row as its delegate. Menu clean-up and the release of the hold
 * are both posted to the main thread, so neither happens inside the event that caused it.
 */
#include "items/FWInstallItem.h"

#include "base/FWPreferences.h"
#include "base/VMLogger.h"
#include "engine/FWDownloader.h"
#include "platform/MainThread.h"
#include "platform/PlistValue.h"
#include "platform/Settings.h"
#include "platform/Workspace.h"
#include "widgets/AccessibleEvents.h"
#include "widgets/IconCache.h"
#include "widgets/PictureDecoder.h"
#include "widgets/PlainText.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QUrl>

namespace {

// The preference is read once, when this is first called. The returned reference lets the setter
// overwrite that same value, which changes it for the running process but does not write it back
// to the preferences.
bool& showDiscontinuedProductsFlag()
{
    static bool show = platform::PlistValue::truthValue(
        FWPreferences::sharedPreferences()->propertyForKey(FWPreferences::ShowDiscontinuedProductsKey));
    return show;
}

} // namespace

bool FWInstallItem::showsDiscontinuedProducts()
{
    return showDiscontinuedProductsFlag();
}

void FWInstallItem::setShowsDiscontinuedProducts(bool show)
{
    showDiscontinuedProductsFlag() = show;
}

FWInstallItem::FWInstallItem() = default;

FWInstallItem::~FWInstallItem() = default;

FWInstallStatus FWInstallItem::installStatus()
{
    // updateStatus has to store its result through setInstallStatus; with the empty base version
    // the answer stays FWInstallStatusNotComputed and the next call tries again.
    if (m_installStatus == FWInstallStatusNotComputed)
        updateStatus();
    return m_installStatus;
}

void FWInstallItem::setInstallStatus(FWInstallStatus status)
{
    if (status == m_installStatus)
        return;
    // Stored before the report, so a host that asks for the status while handling it gets the new
    // value, and setting the same value again from there stops at the check above.
    m_installStatus = status;
    if (FWRowHost* host = installManager())
        host->updateStatusChanged(m_installStatus, this);
}

void FWInstallItem::showHelpOnUninstallingDiscontinuedVersions()
{
    QString site = platform::Settings::webSite();
    if (site.isEmpty())
        return;
    if (!site.endsWith(QLatin1Char('/')))
        site += QLatin1Char('/');
    const QUrl page(site +
                    QStringLiteral("pages/what-are-the-fxplug3-versions-of-products-do-i-still-need-them"));
    platform::Workspace::openWebPage(page);
}

QString FWInstallItem::accessibleTitle()
{
    // Titles come from the catalogue: read out within the bound of outside text, as the title field shows
    // them.
    return widgets::shownText(title());
}

void FWInstallItem::showAccessibleStatus(const QString& status, QWidget* rowView)
{
    if (status == m_accessibleStatus)
        return;
    // Stored before the event is posted, because a listener may answer it by reading
    // accessibleStatus at once.
    m_accessibleStatus = status;
    widgets::AccessibleEvents::post(rowView, QAccessible::DescriptionChanged);
}

QString FWInstallItem::controlName(const QString& bare, const QString& form)
{
    const QString shown = accessibleTitle();
    return shown.isEmpty() ? bare : form.arg(shown);
}

QString FWInstallItem::downloadButtonName(const QString& toolTip)
{
    if (toolTip == QLatin1String("Cancel Download"))
        return controlName(toolTip, QStringLiteral("Cancel Download of %1"));
    return controlName(toolTip, toolTip + QStringLiteral(" %1"));
}

void FWInstallItem::setInstallManager(FWRowHost* installManager)
{
    m_installManager.set(installManager);
    // Passing null clears the current host but keeps the remembered one, which alertManager falls
    // back on.
    if (installManager)
        m_lastInstallManager.set(installManager);
}

FWRowHost* FWInstallItem::alertManager() const
{
    if (FWRowHost* host = installManager())
        return host;
    return m_lastInstallManager.get();
}

void FWInstallItem::populateContextMenu(QMenu*) {}

void FWInstallItem::menuWillOpen(QMenu* menu)
{
    if (!menu)
        return;
    menu->clear();
    // A pull-down button elsewhere shows its first entry as its own face. Qt's menu buttons draw their own
    // face, so the entry stays in the menu hidden, for every kind of row, rather than as a blank entry.
    menu->addAction(QString(QLatin1String("")))->setVisible(false);
    populateContextMenu(menu);
}

void FWInstallItem::menuDidClose(QMenu* menu)
{
    if (!menu)
        return;
    // Qt hides a menu before it triggers the chosen entry, so the entries go only after that has run.
    QPointer<QMenu> guard(menu);
    // By the time this runs the menu may have been destroyed, or opened again and refilled; the
    // guard covers the first and the visibility check keeps the new entries in the second.
    platform::performOnMainThread([guard] {
        if (guard && !guard->isVisible())
            guard->clear();
    });
}

void FWInstallItem::attachMenu(QMenu* menu)
{
    if (!menu)
        return;
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuWillOpen(menu); });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuDidClose(menu); });
}

QIcon FWInstallItem::namedImage(const QString& name)
{
    return QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
}

void FWInstallItem::holdWhileBusy(bool busy)
{
    if (busy) {
        // Repeated busy calls keep the one hold. The row must already be owned by a shared_ptr: in
        // a constructor the lock yields null and nothing is held.
        if (!m_selfHold)
            m_selfHold = weak_from_this().lock();
        return;
    }
    // The move empties m_selfHold at once, so isHeldForRun turns false here while the posted
    // closure carries the reference a little longer. A run started in between takes a fresh hold.
    if (m_selfHold)
        platform::performOnMainThread([hold = std::move(m_selfHold)] {});
}

std::shared_ptr<FWDownloader> FWInstallItem::loadIcon(const QString& url, QLabel* iconView)
{
    if (url.isEmpty())
        return nullptr;
    const QImage cached = widgets::IconCache::cachedIcon(url);
    if (!cached.isNull()) {
        if (iconView)
            iconView->setPixmap(widgets::PictureDecoder::pixmapOf(cached));
        // Null here means that the icon is already shown, so callers can't take null as a failure.
        return nullptr;
    }
    std::shared_ptr<FWDownloader> downloader = FWDownloader::downloaderWithURL(QUrl(url));
    if (!downloader)
        return nullptr;
    downloader->setIdentifier(FWDownloadKind::Icon);
    downloader->setDelegate(this);
    downloader->setRepresentedObject(url);
    return downloader->start() ? downloader : nullptr;
}

bool FWInstallItem::showDownloadedIcon(const FWDownloader& downloader, const QString& url, QLabel* iconView)
{
    FW_OPERATION("+[FWInstallItem showDownloadedIcon:forURL:inView:]");
    const widgets::PictureDecoder::Result decoded =
        widgets::PictureDecoder::decodeFor(downloader.data(), iconView);
    if (decoded.picture.isNull()) {
        if (!decoded.refusal.isEmpty())
            FW_LOG(QStringLiteral("Picture %1 not shown: %2").arg(url, decoded.refusal));
        return false;
    }
    if (iconView)
        iconView->setPixmap(widgets::PictureDecoder::pixmapOf(decoded.picture));
    // Cached even without a view, so the next loadIcon for this address needs no download.
    widgets::IconCache::setCachedIcon(decoded.picture, url);
    return true;
}

bool FWInstallItem::showRefusedStart(const FWCodeDownloadStart& start,
                                     const std::function<void(const QString& cause)>& show,
                                     bool evenWithoutCause)
{
    // With an empty cause, a refused start returns false by default, but calls show with the empty
    // text and returns true when evenWithoutCause is set.
    if (start.started() || (start.failureText.isEmpty() && !evenWithoutCause))
        return false;
    show(start.failureText);
    return true;
}
