/*
 * Drives one product's row in the install list, from the loading of its widgets to the download,
 * install and uninstall runs started from it. updateStatus and updateDescription redraw the
 * controls from the catalogue entry, the installed version and the stored run, so code that
 * changes one of these calls them afterwards. A click or menu entry builds an FWProductRun with
 * the row as its delegate; the run is stored in m_installRun or m_uninstallRun once it has
 * started, and productRunEnded routes its outcome back. A finished install or uninstall is
 * announced through the notification center, where this row and others of the same product pick it
 * up. Each change of a stored run has to be followed by updateHold.
 */
#include "items/FWSingleInstallItem.h"

#include "base/VMLogger.h"
#include "catalogue/InstalledVersionDetection.h"
#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMUtils.h"
#include "engine/FWDownloader.h"
#include "engine/FWInstaller.h"
#include "engine/FWProductStatus.h"
#include "engine/FWUninstaller.h"
#include "items/FWMoreInfoSingleInstallItem.h"
#include "platform/Authorization.h"
#include "platform/HttpError.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/TextLayoutBounds.h"
#include "platform/Workspace.h"
#include "widgets/Alert.h"
#include "widgets/AttributedString.h"
#include "widgets/FWInstallItemTitleField.h"
#include "widgets/InertTextDocument.h"
#include "widgets/PlainText.h"
#include "widgets/SystemColors.h"
#include "widgets/UiLoader.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QtMath>

#include <algorithm>

namespace {

// The row both posts and observes the two completion names, with the catalogue entry as the
// object. The reload name is only posted here, with the row itself as the object.
const QString kInstallCompleted = QStringLiteral("productInstallCompleted");
const QString kUninstallCompleted = QStringLiteral("productUninstallCompleted");
const QString kReloadUpdateItem = QStringLiteral("reloadFWUpdateItem");
// Property key under which installCompleted lays the new version on the catalogue entry for the
// length of one post. checkInstalledVersion reads it there, so both sides must use this key.
const QString kTemporaryVersion = QStringLiteral("temporaryVersionStr");
const QString kFxPlug3Tag = QStringLiteral("FxPlug3");
const QString kFinalCutIdentifier = QStringLiteral("com.apple.FinalCut");
const QString kMotionIdentifier = QStringLiteral("com.apple.motionapp");

const QString kDownloadInstallTitle = QStringLiteral("Download & Install");
const QString kCancelDownloadTitle = QStringLiteral("Cancel Download");
const QByteArray kImageNameProperty = QByteArrayLiteral("imageName");

// Limits for the measured height of the text alone. With the 36 of chrome added, the more-info
// view is between 76 and 316 high.
constexpr int kMinimumDescriptionHeight = 40;
constexpr int kMaximumDescriptionHeight = 280;
constexpr int kMoreInfoChrome = 36; // the more-info view's room around the text: margins and buttons

// Main thread only, like the rows.
std::function<QString(QString)>& saveFileNameProvider()
{
    // Built at first use and empty until a provider is set. downloadManually shows the real file
    // dialog as long as it is empty.
    static std::function<QString(QString)> provider;
    return provider;
}

QString stringOf(const QVariant& value)
{
    return VMCatalogueValue::stringValue(value);
}

bool isSet(const QVariant& value)
{
    // Null, missing and empty values count alike as unset. Callers that must tell null from empty
    // test the string themselves, as missingRequirements does.
    return !stringOf(value).isEmpty();
}

// The settings as a log line shows a dictionary.
QString describeSettings(const QVariantMap& settings)
{
    // QVariantMap iterates in key order, so the same settings give the same text. An empty map
    // gives the two braces on separate lines.
    QString text = QStringLiteral("{");
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
        text += QStringLiteral("\n    ") + it.key() + QStringLiteral(" = ") +
                VMCatalogueValue::describe(it.value()) + QLatin1Char(';');
    return text + QStringLiteral("\n}");
}

QColor white()
{
    return QColor::fromRgbF(1.0, 1.0, 1.0, 1.0);
}

// The plain file name a URL ends in, for proposing and naming download files.
QString lastPathComponent(const QString& url)
{
    // QUrl leaves the query out of the name: a path ending in "/files/Setup.pkg?x=1" gives
    // "Setup.pkg". A path that ends in a slash gives an empty name.
    return QUrl(url).fileName();
}

void showInformation(FWRowHost* manager, const QString& message, const QString& text,
                     widgets::Alert::Style style)
{
    // A row that no list has adopted has no manager, and its message is dropped without a word.
    if (manager)
        manager->showAlert(message, text, style);
}

} // namespace

std::shared_ptr<FWSingleInstallItem>
FWSingleInstallItem::installItemWithSingleProductItem(const std::shared_ptr<VMSingleProductItem>& productItem)
{
    // The one place that checks the entry for null; the constructor dereferences it at once. Rows
    // have to be owned by a shared_ptr, because the install and uninstall steps call
    // shared_from_this.
    FW_OPERATION("+[FWSingleInstallItem installItemWithSingleProductItem:]");
    if (!productItem) {
        FW_LOG_ERROR(QStringLiteral("productItem = nil"));
        return nullptr;
    }
    return std::make_shared<FWSingleInstallItem>(PrivateTag{}, productItem);
}

FWSingleInstallItem::FWSingleInstallItem(PrivateTag, const std::shared_ptr<VMSingleProductItem>& productItem)
    : m_productItem(productItem)
{
    // The child gets a raw pointer back to this row, which the destructor clears again.
    m_moreInfoItem = std::make_shared<FWMoreInfoSingleInstallItem>(this);
    m_installedVersion = m_productItem->checkInstalledPluginVersion();
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // The handlers capture a raw this, so they may stay registered only as long as the row lives;
    // the destructor removes them.
    center.addObserver(this, kInstallCompleted,
                       [this](const platform::Notification& note) { installCompletedNotif(note); });
    center.addObserver(this, kUninstallCompleted,
                       [this](const platform::Notification& note) { uninstallCompletedNotif(note); });
}

FWSingleInstallItem::~FWSingleInstallItem()
{
    // Deregistering comes first, so that no notification can reach a row that is partly torn down.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The child item is shared and may outlive the row in a list that still holds it. Both links
    // are cleared before the views go, so it then answers with no view and an empty title.
    if (m_moreInfoItem) {
        m_moreInfoItem->setInstallItem(nullptr);
        m_moreInfoItem->setView(nullptr);
    }
    // A list that showed the views may have deleted them already.
    delete m_headlineView.data();
    delete m_moreInfoView.data();
}

QString FWSingleInstallItem::checkOSXVersion()
{
    return VMUtils::checkOSXVersion();
}

QString FWSingleInstallItem::checkInstalledBundleVersion(const QString& bundleIdentifier)
{
    return VMUtils::checkInstalledBundleVersion(bundleIdentifier);
}

QDateTime FWSingleInstallItem::currentDate()
{
    return VMUtils::currentDate();
}

void FWSingleInstallItem::setSaveFileNameProviderForTesting(std::function<QString(QString)> provider)
{
    // An empty function brings the file dialog back.
    saveFileNameProvider() = std::move(provider);
}

QString FWSingleInstallItem::title() const
{
    return m_productItem->titleString();
}

QString FWSingleInstallItem::description() const
{
    // Describes the raw title value of the catalogue entry, not the product's description text.
    return VMCatalogueValue::describe(m_productItem->title());
}

bool FWSingleInstallItem::discontinued() const
{
    return m_productItem->productDiscontinued();
}

QString FWSingleInstallItem::latestVersionInstallerURL() const
{
    // The latest version's own URL wins; the product-wide URL is the fallback, also when there is
    // no latest version. The result is empty when neither is set, and the manual download is then
    // disabled in the menu.
    const std::shared_ptr<VMVersionItem> latest = m_productItem->latestVersionItem();
    if (latest && isSet(latest->versionDownloadURL()))
        return stringOf(latest->versionDownloadURL());
    return stringOf(m_productItem->productDownloadURL());
}

// Row protocol and view

QWidget* FWSingleInstallItem::view()
{
    if (!m_viewLoaded) {
        // Set before loading, so a call that comes back here during loadView does not load a
        // second time. A failed load is not tried again either: later calls return the empty view
        // pointer.
        m_viewLoaded = true;
        loadView();
    }
    return m_headlineView;
}

FWUINodeList FWSingleInstallItem::childItems()
{
    return {m_moreInfoItem};
}

void FWSingleInstallItem::loadView()
{
    FW_OPERATION("-[FWSingleInstallItem loadView]");
    // The layout file yields one root that holds both the headline and the more-info view. A
    // failed load is only logged, and the steps after it still run, which is why they test the
    // widgets they touch.
    QWidget* root = widgets::UiLoader::load(QStringLiteral("FWSingleInstallItem"));
    if (!root) {
        FW_LOG(QStringLiteral("Couldn't instantiate 'FWSingleInstallItem.nib' panel nib"));
        FW_LOG_EXTENDED(widgets::UiLoader::lastError());
    } else {
        m_headlineView = widgets::outlet<QWidget>(root, "headlineView");
        m_moreInfoView = widgets::outlet<QWidget>(root, "moreInfoView");
        m_iconImageView = widgets::outlet<QLabel>(root, "iconImageView");
        m_titleField = widgets::outlet<FWInstallItemTitleField>(root, "titleField");
        m_downloadProgressBar = widgets::outlet<QProgressBar>(root, "downloadProgressBar");
        m_statusButton = widgets::outlet<QToolButton>(root, "statusButton");
        m_statusTextField = widgets::outlet<QLabel>(root, "statusTextField");
        m_menuButton = widgets::outlet<QToolButton>(root, "menuButton");
        m_downloadButton = widgets::outlet<QToolButton>(root, "downloadButton");
        m_descriptionTextView = widgets::outlet<QTextBrowser>(root, "descriptionTextView");
        m_moreInfoButton = widgets::outlet<QPushButton>(root, "moreInfoButton");
        m_buyButton = widgets::outlet<QPushButton>(root, "buyButton");
        // The row keeps the two views; whatever else the file holds goes with its root.
        if (m_headlineView)
            m_headlineView->setParent(nullptr);
        if (m_moreInfoView) {
            m_moreInfoView->setParent(nullptr);
            // The list gives the view its width; the description is measured again at that width.
            m_moreInfoView->installEventFilter(this);
        }
        // Deletes the children still attached to the root. The two views must have been detached
        // by now, or they would be deleted with it.
        delete root;
    }

    if (m_downloadProgressBar) {
        m_downloadProgressBar->setValue(0);
        m_downloadProgressBar->hide();
    }
    connectControls();
    // Hands the child row its view. FWMoreInfoSingleInstallItem::view() relies on this when it
    // calls the product row's view() first.
    m_moreInfoItem->setView(m_moreInfoView);
    // The controls are connected and named before this point; the updates then replace the
    // download button's initial title and set the state of the more-info and buy buttons.
    updateStatus();
    updateDescription();
    showIcon();
}

void FWSingleInstallItem::connectControls()
{
    if (m_menuButton) {
        // The menu is a child of its button and is deleted with it.
        auto* menu = new QMenu(m_menuButton);
        m_menuButton->setMenu(menu);
        m_menuButton->setAccessibleName(
            controlName(QStringLiteral("Actions"), QStringLiteral("Actions for %1")));
        m_menuButton->setToolTip(QStringLiteral("Actions"));
        attachMenu(menu);
    }
    if (m_downloadButton) {
        // Naming the row as context object makes Qt drop the connection when the row is destroyed,
        // so the captured this cannot be called afterwards. The other button connections work the
        // same way.
        connect(m_downloadButton, &QToolButton::clicked, this, [this] { downloadButtonAction(); });
        m_downloadButton->setAccessibleName(downloadButtonName(kDownloadInstallTitle));
        m_downloadButton->setToolTip(kDownloadInstallTitle);
    }
    if (m_titleField)
        m_titleField->setDelegate(this);
    if (m_iconImageView)
        m_iconImageView->setAccessibleName(QStringLiteral("Product icon"));
    if (m_statusButton)
        m_statusButton->setAccessibleName(QStringLiteral("Status light"));
    if (m_downloadProgressBar)
        m_downloadProgressBar->setAccessibleName(QStringLiteral("Download progress"));
    if (m_descriptionTextView) {
        // The description and notes come from the catalogue: the view loads nothing they might name.
        widgets::InertTextDocument::installOn(m_descriptionTextView);
        m_descriptionTextView->setAccessibleName(QStringLiteral("Description"));
        m_descriptionTextView->setReadOnly(true);
        m_descriptionTextView->viewport()->setAutoFillBackground(false);
    }
    if (m_moreInfoButton) {
        connect(m_moreInfoButton, &QPushButton::clicked, this, [this] { showMoreInfo(); });
        m_moreInfoButton->setAccessibleName(
            controlName(QStringLiteral("More Info"), QStringLiteral("More Info about %1")));
    }
    if (m_buyButton) {
        connect(m_buyButton, &QPushButton::clicked, this, [this] { buy(); });
        m_buyButton->setAccessibleName(controlName(QStringLiteral("Buy"), QStringLiteral("Buy %1")));
    }
}

void FWSingleInstallItem::showIcon()
{
    loadIcon(stringOf(m_productItem->productIconURL()), m_iconImageView);
}

QString FWSingleInstallItem::imageNameOf(const QWidget* control)
{
    // Reads back the name that setImage stored, since an icon does not tell which named image it
    // was made from. The result is empty for a null control or one that never got an image.
    return control ? control->property(kImageNameProperty.constData()).toString() : QString();
}

void FWSingleInstallItem::setImage(QWidget* control, const QString& imageName)
{
    if (!control)
        return;
    // Only tool buttons get the icon. On another kind of widget just the name is recorded.
    if (auto* button = qobject_cast<QToolButton*>(control))
        button->setIcon(namedImage(imageName));
    control->setProperty(kImageNameProperty.constData(), imageName);
}

// Status

void FWSingleInstallItem::updateStatus()
{
    // The downloader is asked first, so a run that has both a downloader and an installer counts
    // as downloading. A manual download also sits in m_installRun and is therefore shown as
    // downloading. An uninstall run does not enter the decision.
    FWProductRunState run = FWProductRunState::Idle;
    if (installerDownloader())
        run = FWProductRunState::Downloading;
    else if (installer())
        run = FWProductRunState::Installing;
    // The status is derived afresh from the facts on each call and not moved on from the previous
    // one, so calling this again at any time is harmless to it.
    const FWInstallStatus status =
        FWProductStatus::decide(FWProductStatus::factsOf(*m_productItem, m_installedVersion, run));
    setInstallStatus(status);

    auto showStatusText = [this](const QString& text) {
        // The spoken status is given out before the label is tested, so it is set even if the
        // layout has no status label.
        showAccessibleStatus(text, m_headlineView);
        if (!m_statusTextField)
            return;
        m_statusTextField->setText(text);
        m_statusTextField->setAccessibleName(text);
        m_statusTextField->show();
    };
    auto showDownloadButton = [this](const QString& image, bool enabled, const QString& title) {
        if (!m_downloadButton)
            return;
        setImage(m_downloadButton, image);
        m_downloadButton->setEnabled(enabled);
        m_downloadButton->setToolTip(title);
        m_downloadButton->setAccessibleName(downloadButtonName(title));
        m_downloadButton->show();
    };
    auto showProgressBar = [this](bool visible) {
        if (!m_downloadProgressBar)
            return;
        // The value is reset whether the bar is shown or hidden, so a new download does not start
        // with the last one's progress.
        m_downloadProgressBar->setValue(0);
        m_downloadProgressBar->setVisible(visible);
    };

    switch (status) {
    case FWInstallStatusNotInstalled:
    case FWInstallStatusUpdateAvailable:
    case FWInstallStatusPartiallyInstalled:
        // A partly installed product shares the wording and light of an available update; only a
        // product that is not installed differs.
        showStatusText(status == FWInstallStatusNotInstalled ? QStringLiteral("Not yet installed")
                                                             : QStringLiteral("Update available"));
        setImage(m_statusButton, status == FWInstallStatusNotInstalled
                                     ? QStringLiteral("NSStatusNone")
                                     : QStringLiteral("NSStatusPartiallyAvailable"));
        showDownloadButton(QStringLiteral("NSTouchBarDownloadTemplate"), true, kDownloadInstallTitle);
        showProgressBar(false);
        break;
    case FWInstallStatusLatestInstalled:
        showStatusText(QStringLiteral("Latest version installed"));
        setImage(m_statusButton, QStringLiteral("NSStatusAvailable"));
        if (m_downloadButton)
            m_downloadButton->hide();
        showProgressBar(false);
        break;
    case FWInstallStatusDownloading:
        // The progress bar takes the place of the text label here. The status is still passed on
        // for accessibility, since the hidden label can no longer tell it.
        showAccessibleStatus(QStringLiteral("Downloading"), m_headlineView);
        if (m_statusTextField)
            m_statusTextField->hide();
        showDownloadButton(QStringLiteral("NSStopProgressFreestandingTemplate"), true, kCancelDownloadTitle);
        showProgressBar(true);
        break;
    case FWInstallStatusInstalling:
    case FWInstallStatusWaitingToInstall:
        showStatusText(QStringLiteral("Installing..."));
        // The stop button stays visible but disabled, because a running installer is not stopped.
        showDownloadButton(QStringLiteral("NSStopProgressFreestandingTemplate"), false, kCancelDownloadTitle);
        showProgressBar(false);
        break;
    // Leaves the controls as they were.
    case FWInstallStatusNotComputed:
        break;
    }
}

// Description and title

VMVersionItemList
FWSingleInstallItem::versionsToDescribe(const std::shared_ptr<VMVersionItem>& latest,
                                        const std::shared_ptr<VMVersionItem>& installed) const
{
    // Without a catalogue entry for the installed version, nothing can be compared, so only the
    // latest version is described.
    if (!installed)
        return {latest};
    // The same entry object means the row is up to date and there are no notes to show.
    if (installed == latest)
        return {};
    // Takes every version newer than the installed one, so skipped releases are covered too. With
    // 1.0 installed and 1.0, 1.1 and 1.2 listed, the notes of 1.1 and 1.2 are shown, in catalogue
    // order.
    VMVersionItemList newer;
    for (const std::shared_ptr<VMVersionItem>& version : m_productItem->versionItems())
        if (version && version->compare(*installed) == 1)
            newer.push_back(version);
    return newer;
}

QStringList FWSingleInstallItem::missingRequirements(const std::shared_ptr<VMVersionItem>& latest) const
{
    QStringList missing;
    const QString osX = stringOf(latest->osXVersion());
    // A result of 1 means that the required version is higher than the one present; an equal
    // version satisfies the requirement. A null value means that no requirement is given.
    if (!osX.isNull() && VMUtils::compareVersion(osX, checkOSXVersion()) == 1)
        missing.append(QStringLiteral("OS X ") + osX);
    const QVariantMap hosts = latest->hostVersions().toMap();
    const std::pair<QString, QString> hostApplications[] = {{QStringLiteral("FCP X"), kFinalCutIdentifier},
                                                            {QStringLiteral("Motion"), kMotionIdentifier}};
    for (const auto& [name, identifier] : hostApplications) {
        // Host applications that the catalogue does not name for this version give a null string
        // and are skipped.
        const QString required = stringOf(hosts.value(name));
        if (required.isNull())
            continue;
        // A host application that is not installed counts as version 0.
        QString installed = checkInstalledBundleVersion(identifier);
        if (installed.isNull())
            installed = QStringLiteral("0");
        // With "10.5" required for FCP X and the application absent, "10.5" is compared with "0"
        // and "FCP X 10.5" goes on the list.
        if (VMUtils::compareVersion(required, installed) == 1)
            missing.append(name + QLatin1Char(' ') + required);
    }
    return missing;
}

void FWSingleInstallItem::updateDescription()
{
    FW_OPERATION("-[FWSingleInstallItem updateDescription]");
    // Without a latest version this returns early, leaving the text, title, view height and button
    // states untouched.
    const std::shared_ptr<VMVersionItem> latest = m_productItem->latestVersionItem();
    if (!latest) {
        FW_LOG(QStringLiteral("No latest version found!"));
        return;
    }
    // Finds nothing when the installed version is not in the catalogue; versionsToDescribe then
    // falls back to the latest version alone.
    const std::shared_ptr<VMVersionItem> installed =
        m_productItem->versionItemForVersionString(m_installedVersion);
    const VMVersionItemList shown = versionsToDescribe(latest, installed);

    using widgets::AttributedString;
    const QFont body = AttributedString::font(QStringLiteral("Helvetica"), 14);
    const QFont notes = AttributedString::font(QStringLiteral("Helvetica"), 12);
    const QFont heading = AttributedString::font(QStringLiteral("Helvetica"), 12, true);

    AttributedString text;
    const QString productDescription = stringOf(m_productItem->productDescription());
    if (!productDescription.isEmpty())
        text.append(productDescription, body, white());

    const QStringList missing = missingRequirements(latest);
    if (!missing.isEmpty())
        text.append(QStringLiteral("\nThis update requires ") + missing.join(QStringLiteral(", ")) +
                        QStringLiteral(", please update"),
                    heading, widgets::SystemColors::systemOrange());

    // Takes a pointer to the getter so that features and bug fixes share one loop. Versions
    // without a note add no bullet, and a section without bullets gets no heading. Notes "A" and
    // "B" give the heading followed by two lines, since each bullet brings its own leading line
    // break.
    auto appendNotes = [&](const QString& title, QVariant (VMVersionItem::*field)() const) {
        QString list;
        for (const std::shared_ptr<VMVersionItem>& version : shown) {
            const QString note = stringOf(((*version).*field)());
            if (!note.isEmpty())
                list = list + QStringLiteral("\n\u2022 ") + note;
        }
        if (list.isEmpty())
            return;
        text.append(title, heading, white());
        text.append(list, notes, white());
    };
    appendNotes(QStringLiteral("\nFeatures:"), &VMVersionItem::featuresText);
    appendNotes(QStringLiteral("\nBug Fixes:"), &VMVersionItem::bugFixesText);

    if (m_descriptionTextView) {
        // Filled and bounded where no view lays the text out, so that what the bounds leave out costs no
        // layout.
        std::unique_ptr<widgets::InertTextDocument> document =
            widgets::InertTextDocument::detachedFor(m_descriptionTextView);
        QTextCursor cursor(document.get());
        text.insertInto(cursor);
        const platform::TextLayoutBounds::Dropped dropped = platform::TextLayoutBounds::apply(*document);
        if (dropped.any())
            FW_LOG(QStringLiteral("The description of '%1' is shown in part: %2")
                       .arg(widgets::shownText(title()), dropped.leftOutBeyond(QStringLiteral("view"))));
        widgets::InertTextDocument::show(m_descriptionTextView, std::move(document));
    }
    // Has to follow the new document, because the height is measured from the text now in the
    // view.
    resizeMoreInfoView();
    updateTitle(latest);

    if (m_moreInfoButton)
        m_moreInfoButton->setEnabled(isSet(m_productItem->productInfoURL()));
    if (m_buyButton)
        m_buyButton->setEnabled(isSet(m_productItem->productBuyURL()));
}

bool FWSingleInstallItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_moreInfoView && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // resizeMoreInfoView changes only the height, and that raises a resize event of its own.
        // Reacting to width alone keeps the two from calling each other without end.
        if (resize->oldSize().width() != resize->size().width())
            resizeMoreInfoView();
    }
    // The event is only observed; the base class decides whether it goes on to the view.
    return FWInstallItem::eventFilter(watched, event);
}

void FWSingleInstallItem::resizeMoreInfoView()
{
    if (!m_moreInfoView)
        return;
    QLayout* layout = m_moreInfoView->layout();
    // Used as it stands when there is no description view; the more-info view then becomes 76
    // high.
    qreal height = kMinimumDescriptionHeight;
    if (m_descriptionTextView) {
        // Lay the view out now, even while it is hidden, so that the text is measured at the width it
        // is shown at.
        if (layout) {
            // Invalidating first makes activate() compute the geometry again, so contentsRect()
            // below gives the width that belongs to the view's present size.
            layout->invalidate();
            layout->activate();
        }
        // Measured on a copy: the view lays its own document out at the width of its viewport, which for
        // a view not yet shown is still the width it had in the layout file.
        const std::unique_ptr<QTextDocument> probe =
            widgets::InertTextDocument::copyOf(*m_descriptionTextView->document());
        probe->setTextWidth(m_descriptionTextView->contentsRect().width());
        // Short text is padded up to 40 and long text capped at 280. A text of 123.4 stays 123.4,
        // is rounded up to 124 below, and the view becomes 124 + 36 = 160 high.
        height = qBound<qreal>(kMinimumDescriptionHeight, probe->size().height(), kMaximumDescriptionHeight);
    }
    m_moreInfoView->resize(m_moreInfoView->width(), qCeil(height) + kMoreInfoChrome);
    // The height has just changed, so the children are placed a second time.
    if (layout) {
        layout->invalidate();
        layout->activate();
    }
}

void FWSingleInstallItem::updateTitle(const std::shared_ptr<VMVersionItem>& latest)
{
    if (!m_titleField)
        return;
    using widgets::AttributedString;
    const QFont font = AttributedString::font(QStringLiteral("Helvetica"), 13, true);
    AttributedString title(this->title(), font, white());
    FWRowHost* manager = alertManager();
    // Without a manager, 14 days are assumed. The period is 64 bits wide, so the multiplication by
    // 86400 below is done in 64 bits as well.
    const qint64 period = manager ? manager->indicateAsNewProductPeriod() : 14;
    const QDateTime released = latest->releaseDate();
    // With 14 days, a version released 10 days ago still has 4 to go and is marked. The comparison
    // is strict, so the mark ends at the exact moment the period is over. A missing release date
    // never counts as new, and a new version of a discontinued product shows "New" only.
    if (released.isValid() && released.addSecs(period * 86400) > currentDate())
        title.append(QStringLiteral(" New"), font, widgets::SystemColors::systemRed());
    else if (discontinued())
        title.append(QStringLiteral("\nDiscontinued"), font, widgets::SystemColors::systemYellow());
    m_titleField->setAttributedStringValue(title);
}

// Install and uninstall elsewhere

bool FWSingleInstallItem::concernsThisProduct(const std::shared_ptr<VMSingleProductItem>& entry) const
{
    // The row's own entry always concerns it, even when it carries neither an ID nor an identifier.
    if (entry == m_productItem)
        return true;
    // The own ID must be set, or two entries without an ID would match each other.
    if (isSet(m_productItem->productID()) && m_productItem->productID() == entry->productID())
        return true;
    const QString identifier = stringOf(entry->productIdentifier());
    // The list holds the identifiers of this row's product, so an entry that uses one of them
    // matches even if its ID differs. An empty identifier matches nothing.
    return !identifier.isEmpty() && m_productItem->allProductIdentifiers().contains(identifier);
}

void FWSingleInstallItem::installCompletedNotif(const platform::Notification& note)
{
    // The pointer form of any_cast gives null instead of throwing when the object has another
    // type. The type has to match exactly, so posters must pass a shared_ptr to
    // VMSingleProductItem.
    const auto* entry = std::any_cast<std::shared_ptr<VMSingleProductItem>>(&note.object);
    if (!entry || !*entry || !concernsThisProduct(*entry))
        return;
    checkInstalledVersion(*entry);
}

void FWSingleInstallItem::checkInstalledVersion(const std::shared_ptr<VMSingleProductItem>& postedEntry)
{
    if (!postedEntry)
        return;
    // The version is read from the posted entry and not from this row's own, since the poster may
    // be another row of the same product. Without a version, neither the row nor the alert flag
    // changes.
    const QString version = stringOf(postedEntry->propertyForKey(kTemporaryVersion));
    if (version.isNull())
        return;
    m_installedVersion = version;
    updateStatus();
    updateDescription();
    // Only the row that ran the installer has the flag set during the post, so the user gets one
    // alert however many rows show the product.
    if (m_showUserAlert) {
        showInformation(
            alertManager(), QStringLiteral("Installation Completed"),
            QStringLiteral("%1 was installed successfully. Please check the help tab if you need help "
                           "finding the plugins, getting started or finding tutorials")
                .arg(title()),
            widgets::Alert::Style::Informational);
        m_showUserAlert = false;
    }
}

void FWSingleInstallItem::uninstallCompletedNotif(const platform::Notification& note)
{
    FW_OPERATION("-[FWSingleInstallItem uninstallCompletedNotif:]");
    const auto* entry = std::any_cast<std::shared_ptr<VMSingleProductItem>>(&note.object);
    if (!entry || !*entry || !concernsThisProduct(*entry))
        return;
    // Unlike the install notification, this one carries no version, so what is still installed is
    // detected anew.
    m_installedVersion = m_productItem->checkInstalledPluginVersion();
    FW_LOG_EXTENDED(QStringLiteral("Installed version of '") + title() + QStringLiteral("': ") +
                    VMCatalogueValue::describe(m_installedVersion));
    updateStatus();
    updateDescription();
}

// Download and install

void FWSingleInstallItem::downloadButtonAction()
{
    checkAndDownloadInstallVersion(m_productItem->latestVersionItem());
}

void FWSingleInstallItem::downloadVersion(const std::shared_ptr<VMVersionItem>& versionItem)
{
    if (versionItem)
        checkAndDownloadInstallVersion(versionItem);
}

void FWSingleInstallItem::checkAndDownloadInstallVersion(const std::shared_ptr<VMVersionItem>& versionItem)
{
    // While a download runs the same control cancels it; only a new download needs the user's consent.
    if (versionItem && !installerDownloader() && versionItem->containsTag(kFxPlug3Tag) &&
        VMUtils::isArm64()) {
        // There is nobody to ask without a manager, and the install is then not started.
        FWRowHost* manager = alertManager();
        if (!manager)
            return;
        auto* alert = new widgets::Alert;
        alert->setMessageText(QStringLiteral("Install incompatible Version?"));
        alert->setInformativeText(
            QStringLiteral(
                "This version of '%1' cannot be run natively on your hardware, see here for details.")
                .arg(title()));
        alert->addButton(QStringLiteral("Install"));
        alert->addButton(QStringLiteral("Cancel"));
        const int moreInfo = alert->addButton(QStringLiteral("More Info"));
        // The help action needs no living row, so it holds only a weak reference and does nothing
        // if the row has gone. The completion handler below holds a strong one on purpose.
        std::weak_ptr<FWInstallItem> weakSelf = weak_from_this();
        alert->setButtonAction(moreInfo, [weakSelf] {
            if (auto self = std::static_pointer_cast<FWSingleInstallItem>(weakSelf.lock()))
                self->showHelpOnUninstallingDiscontinuedVersions();
        });
        // The user's answer is carried out even when a refresh has let the row go meanwhile.
        std::shared_ptr<FWSingleInstallItem> self =
            std::static_pointer_cast<FWSingleInstallItem>(shared_from_this());
        manager->showAlert(alert, [self, versionItem](int response) {
            // Only "Install", the first button added, goes on. Adding another button before it
            // would change what the first response code means.
            if (response == widgets::Alert::FirstButtonReturn)
                self->downloadInstallVersion(versionItem);
        });
        return;
    }
    downloadInstallVersion(versionItem);
}

void FWSingleInstallItem::downloadInstallVersion(const std::shared_ptr<VMVersionItem>& versionItem)
{
    FW_OPERATION("-[FWSingleInstallItem downloadInstallVersion:]");
    if (!versionItem)
        return;
    const QVariantMap settings = m_productItem->installerSettingsForVersionItem(versionItem);
    // A stored run turns this call into a cancel, whichever version was passed. The run stays
    // stored until productRunEnded reports its end.
    if (m_installRun) {
        // The control that started the download stops it; an installer that runs is not stopped.
        m_installRun->cancel();
        return;
    }
    // Without a download URL in the settings there is nothing to run, and the row stays as it is.
    const QString url = stringOf(settings.value(FWInstaller::optionDownloadURL()));
    if (url.isEmpty())
        return;
    FWProductRunRequest request;
    request.action = FWProductRunRequest::Action::Install;
    request.productName = title();
    request.installerURL = QUrl(url);
    request.installerOptions = settings;
    // Travels with the run so that installRunEnded can tell which version was installed; it is
    // read back there as the same shared_ptr type.
    request.representedObject = versionItem;
    std::shared_ptr<FWProductRun> run = FWProductRun::make(std::move(request));
    // Must be set before start(), so that the row is already the delegate when the run begins to
    // report.
    run->setDelegate(this);
    const FWCodeDownloadStart start = run->start();
    if (!start.started()) {
        // A refused run was never stored, so status and hold need no reset. The null error makes
        // showPackageDownloadFailure fall back to its default code.
        showRefusedStart(start, [this](const QString& cause) {
            showPackageDownloadFailure(false, cause, platform::Error());
        });
        return;
    }
    m_installRun = run;
    FW_LOG_EXTENDED(QStringLiteral("Installer settings: ") + describeSettings(settings));
    m_installerSettings = settings;
    updateHold();
}

QString FWSingleInstallItem::uninstallFailedText(const QString& cause) const
{
    const QString text =
        QStringLiteral(
            "Uninstall of %1 failed, please see directions for manual uninstall in the help section")
            .arg(title());
    return cause.isEmpty() ? text : text + QStringLiteral("\n\n") + cause;
}

void FWSingleInstallItem::showPackageDownloadFailure(bool manual, const QString& cause,
                                                     const platform::Error& error)
{
    // A cancel is the user's own choice; every other failure is shown with its cause.
    FWRowHost* manager = alertManager();
    // A cancel arrives here with an empty cause, which is what keeps it silent.
    if (cause.isEmpty() || !manager)
        return;
    // A null error comes from a run that was refused before it started and has no code of its own.
    const qint64 code = error.isNull() ? platform::HttpError::UnsupportedURL : error.code;
    manager->showError(platform::Error::make(
        QStringLiteral("FWSingleInstallItem"), code,
        manual ? QStringLiteral("Download Failed") : QStringLiteral("Installation Failed"), cause));
}

void FWSingleInstallItem::showUninstallFailed(const QString& cause)
{
    showInformation(alertManager(), QStringLiteral("Uninstall Failed"), uninstallFailedText(cause),
                    widgets::Alert::Style::Warning);
}

std::shared_ptr<FWDownloader> FWSingleInstallItem::installerDownloader() const
{
    // Null both without a run and when the run has no downloader, so callers can use it as a test
    // for a download in progress.
    return m_installRun ? m_installRun->downloader() : nullptr;
}

std::shared_ptr<FWInstaller> FWSingleInstallItem::installer() const
{
    return m_installRun ? m_installRun->installer() : nullptr;
}

std::shared_ptr<FWUninstaller> FWSingleInstallItem::uninstaller() const
{
    return m_uninstallRun ? m_uninstallRun->uninstaller() : nullptr;
}

QStringList FWSingleInstallItem::downloadUninstallScriptPaths() const
{
    return m_uninstallRun ? m_uninstallRun->pendingScriptURLs() : QStringList();
}

void FWSingleInstallItem::downloadCompleted(const std::shared_ptr<FWDownloader>& downloader)
{
    // Only icon downloads are handled here. Installer packages report through the productRun
    // callbacks instead.
    if (!downloader || downloader->identifier() != FWDownloadKind::Icon)
        return;
    // Prefers the URL stored with the request and falls back to the one the downloader itself
    // names.
    const auto* url = std::any_cast<QString>(&downloader->representedObject());
    showDownloadedIcon(*downloader, url ? *url : downloader->url().toString(), m_iconImageView);
}

void FWSingleInstallItem::downloadFailed(const std::shared_ptr<FWDownloader>& downloader)
{
    if (downloader && downloader->identifier() == FWDownloadKind::Icon && m_iconImageView)
        m_iconImageView->clear();
}

void FWSingleInstallItem::productRunDownloadStarted(FWProductRun* run)
{
    // Reports from a run that is not the stored install run are ignored, here and in the callbacks
    // below.
    if (run && run == m_installRun.get())
        updateStatus();
}

void FWSingleInstallItem::productRunProgress(FWProductRun* run, double progress)
{
    if (!run || run != m_installRun.get() || !m_downloadProgressBar)
        return;
    // A server that gives no size reports -1: the bar stays where it is.
    if (progress >= 0)
        m_downloadProgressBar->setValue(qBound(0, int(progress), 100));
}

void FWSingleInstallItem::productRunInstallStarted(FWProductRun* run)
{
    if (run != m_installRun.get())
        return;
    // Clears the flag so that a notification arriving during this install does not raise the
    // completion alert; installCompleted sets it just before its own post.
    m_showUserAlert = false;
    updateStatus();
}

void FWSingleInstallItem::productRunEnded(FWProductRun* run, const FWProductRunEnd& end)
{
    // Compares against both stored runs, so the end of an abandoned uninstall that has been
    // replaced changes nothing.
    if (run && run == m_installRun.get())
        installRunEnded(end);
    else if (run && run == m_uninstallRun.get())
        uninstallRunEnded(end);
}

void FWSingleInstallItem::installRunEnded(const FWProductRunEnd& end)
{
    FW_OPERATION("-[FWSingleInstallItem installRunEnded:]");
    // Empties the member first, so that updateStatus in the branches below no longer sees a run.
    // The local pointer keeps the run alive, as its request and represented object are still read.
    const std::shared_ptr<FWProductRun> run = std::exchange(m_installRun, nullptr);
    // Chooses the title of a failure message: "Download Failed" for a manual download,
    // "Installation Failed" otherwise.
    const bool manual = run->request().action == FWProductRunRequest::Action::Download;
    using Outcome = FWProductRunEnd::Outcome;
    switch (end.outcome) {
    case Outcome::Installed: {
        const auto* version = std::any_cast<std::shared_ptr<VMVersionItem>>(&run->representedObject());
        installCompleted(version ? *version : nullptr);
        break;
    }
    case Outcome::InstallFailed: {
        const platform::Error& error = end.error;
        if (!error.isNull())
            FW_LOG_EXTENDED(QStringLiteral("Installer failed: ") + error.description());
        m_installerSettings.clear();
        updateStatus();
        // A cancelled password dialogue is the user's own choice, not a failure to report.
        if (!error.isNull() && error.code != platform::Authorization::Canceled)
            if (FWRowHost* manager = alertManager())
                manager->showError(error);
        break;
    }
    case Outcome::DownloadFailed:
    case Outcome::Cancelled:
        m_installerSettings.clear();
        updateStatus();
        // One call serves both outcomes, since a cancel brings no failure text and so shows
        // nothing.
        showPackageDownloadFailure(manual, end.failureText, end.error);
        break;
    default:
        // A manual download that arrived: the file is the user's now.
        if (manual)
            m_installerSettings.clear();
        updateStatus();
        break;
    }
    // Comes after the outcome has been handled, so the hold lasts through the posts and alerts
    // above.
    updateHold();
}

void FWSingleInstallItem::installCompleted(const std::shared_ptr<VMVersionItem>& versionItem)
{
    // Must be on the entry before the completion post below, because the observers take the new
    // version from it.
    if (versionItem)
        m_productItem->setProperty(versionItem->productVersion(), kTemporaryVersion);
    // Set before the post, in which this row's own observer shows the alert and clears the flag
    // again.
    m_showUserAlert = true;
    m_installerSettings.clear();

    // The identifier of the installed version goes before that of the product. With neither set,
    // both the extension's registration and the launch are left out.
    QString identifier = versionItem ? stringOf(versionItem->productIdentifier()) : QString();
    if (identifier.isEmpty())
        identifier = stringOf(m_productItem->productIdentifier());
    if (!identifier.isEmpty()) {
        const QString extension = VMUtils::xpcPathForBundleIdentifier(identifier);
        if (!extension.isEmpty())
            InstalledVersionDetection::registerPluginkitBundle(extension);
        VMUtils::launchWrapperApp({{FWInstaller::optionBundleIdentifier(), identifier}});
    }

    // Delivered at once: every row of this product takes the new version during the post.
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // Converted to the base type explicitly, because an any_cast by the receiver must name the
    // exact type that was stored.
    center.post(kReloadUpdateItem, std::shared_ptr<FWInstallItem>(shared_from_this()));
    center.post(kInstallCompleted, m_productItem);
    // Removed once the observers have run, so that a later notification with this entry cannot
    // bring the old value back.
    m_productItem->setProperty(QVariant(), kTemporaryVersion);
    // The row leaves the installing state even when the post carried no version.
    m_showUserAlert = false;
    updateStatus();
}

// Uninstall

void FWSingleInstallItem::downloadRunUninstaller(const QStringList& scriptURLs)
{
    FW_OPERATION("-[FWSingleInstallItem downloadRunUninstaller:]");
    if (scriptURLs.isEmpty())
        return;
    // Scripts that run already are not run a second time alongside.
    if (m_uninstallRun && m_uninstallRun->pendingScriptURLs().isEmpty())
        return;
    abandonUninstall();
    FWProductRunRequest request;
    request.action = FWProductRunRequest::Action::Uninstall;
    request.productName = title();
    for (const QString& url : scriptURLs)
        request.scriptURLs.append(QUrl(url));
    request.rightOperation = fwOperation;
    std::shared_ptr<FWProductRun> run = FWProductRun::make(std::move(request));
    run->setDelegate(this);
    const FWCodeDownloadStart start = run->start();
    if (!start.started()) {
        showRefusedStart(
            start, [this](const QString& cause) { showUninstallFailed(cause); }, true);
        // Needed even though nothing started: an earlier run may have been dropped above, and the
        // row may no longer be busy.
        updateHold();
        return;
    }
    m_uninstallRun = run;
    updateHold();
}

void FWSingleInstallItem::abandonUninstall()
{
    // Downloads of the scripts are given up; the run goes with its downloads.
    if (m_uninstallRun) {
        // The delegate is cleared before the pointer is released, so the abandoned run cannot
        // report its end to the row as a failure.
        m_uninstallRun->setDelegate(nullptr);
        m_uninstallRun.reset();
    }
}

void FWSingleInstallItem::uninstallRunEnded(const FWProductRunEnd& end)
{
    // Released before the outcome is handled, so an uninstall started from within the handling is
    // not taken for a second one alongside this run.
    m_uninstallRun.reset();
    using Outcome = FWProductRunEnd::Outcome;
    switch (end.outcome) {
    case Outcome::Uninstalled: {
        updateStatus();
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
        // These posts are what refreshes the installed version: this row observes the second one
        // too and detects the version again in uninstallCompletedNotif. The message to the user
        // follows once that is done.
        center.post(kReloadUpdateItem, std::shared_ptr<FWInstallItem>(shared_from_this()));
        center.post(kUninstallCompleted, m_productItem);
        showInformation(alertManager(), QStringLiteral("Uninstallation Completed"),
                        QStringLiteral("%1 was uninstalled successfully").arg(title()),
                        widgets::Alert::Style::Informational);
        break;
    }
    case Outcome::UninstallFailed:
        // Scripts that failed, or arrived with nothing to run.
        if (!end.error.isNull())
            updateStatus();
        showUninstallFailed(QString());
        break;
    case Outcome::DownloadFailed:
        // Without a failure text the end is silent, as with a cancelled install download.
        if (!end.failureText.isEmpty())
            showUninstallFailed(end.failureText);
        break;
    default:
        // A refused right, or a dialogue the user cancelled, ends the uninstall without a word.
        break;
    }
    updateHold();
}

// Manual download

void FWSingleInstallItem::downloadManually()
{
    FW_OPERATION("-[FWSingleInstallItem downloadManually:]");
    const QString url = latestVersionInstallerURL();
    if (url.isEmpty()) {
        FW_LOG(QStringLiteral("No Source URL"));
        return;
    }
    // One download at a time: the row shows and cancels only one.
    if (installerDownloader())
        return;
    const QString proposed = lastPathComponent(url);
    const std::function<QString(QString)> provider = saveFileNameProvider();
    const QString path =
        provider
            ? provider(proposed)
            : QFileDialog::getSaveFileName(alertManager() ? alertManager()->window() : nullptr, QString(),
                                           QDir(platform::Paths::downloads()).filePath(proposed));
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty())
        return;
    FWProductRunRequest request;
    request.action = FWProductRunRequest::Action::Download;
    request.productName = title();
    request.installerURL = QUrl(url);
    // Makes the run write to the path the user chose. No installer settings are given, as this
    // action only fetches the file.
    request.downloadFilePath = path;
    std::shared_ptr<FWProductRun> run = FWProductRun::make(std::move(request));
    run->setDelegate(this);
    const FWCodeDownloadStart start = run->start();
    if (!start.started()) {
        showRefusedStart(start, [this](const QString& cause) {
            showPackageDownloadFailure(true, cause, platform::Error());
        });
        return;
    }
    // Shares the member with the install run, which lets the download button cancel a manual
    // download and the progress bar show it.
    m_installRun = run;
    updateHold();
}

// Menu

QStringList FWSingleInstallItem::uninstallScriptURLs() const
{
    QStringList urls;
    // The product-wide script goes first, followed by those of the versions in catalogue order. A
    // URL named twice is listed twice.
    if (isSet(m_productItem->productUninstallScriptURL()))
        urls.append(stringOf(m_productItem->productUninstallScriptURL()));
    for (const std::shared_ptr<VMVersionItem>& version : m_productItem->versionItems())
        if (version && isSet(version->productUninstallScriptURL()))
            urls.append(stringOf(version->productUninstallScriptURL()));
    return urls;
}

std::shared_ptr<VMVersionItem> FWSingleInstallItem::fxPlug3VersionWithDownload() const
{
    const std::shared_ptr<VMVersionItem> latest = m_productItem->latestVersionItem();
    std::shared_ptr<VMVersionItem> found;
    // The loop runs to the end, so the last match in catalogue order wins. The latest version is
    // left out because the main install entry already offers it.
    for (const std::shared_ptr<VMVersionItem>& version : m_productItem->versionItems())
        if (version && version != latest && isSet(version->versionDownloadURL()) &&
            version->containsTag(kFxPlug3Tag))
            found = version;
    return found;
}

std::shared_ptr<VMVersionItem> FWSingleInstallItem::fxPlug3VersionWithUninstallScript() const
{
    const std::shared_ptr<VMVersionItem> latest = m_productItem->latestVersionItem();
    std::shared_ptr<VMVersionItem> found;
    // Chooses like fxPlug3VersionWithDownload, but by uninstall script, so the two may return
    // different versions.
    for (const std::shared_ptr<VMVersionItem>& version : m_productItem->versionItems())
        if (version && version != latest && isSet(version->productUninstallScriptURL()) &&
            version->containsTag(kFxPlug3Tag))
            found = version;
    return found;
}

void FWSingleInstallItem::populateContextMenu(QMenu* menu)
{
    if (!menu)
        return;
    const FWInstallStatus status = installStatus();
    // A partly installed product does not count as installed here, so its "Uninstall" entry stays
    // disabled.
    const bool installed =
        status == FWInstallStatusLatestInstalled || status == FWInstallStatusUpdateAvailable;
    auto add = [this, menu](const QString& title, bool enabled, const QVariant& data,
                            std::function<void()> action) {
        QAction* entry = menu->addAction(title);
        entry->setEnabled(enabled);
        entry->setData(data);
        // The entry's action is captured by value, so it works with the versions and scripts found
        // when the menu was filled, even if the catalogue entry changes later.
        connect(entry, &QAction::triggered, this, [action = std::move(action)] { action(); });
        return entry;
    };

    const std::shared_ptr<VMVersionItem> latest = m_productItem->latestVersionItem();
    // States other than the two tested here, such as an available update or a running download,
    // get "Install Latest Version".
    const QString installTitle = status == FWInstallStatusLatestInstalled ? QStringLiteral("Reinstall")
                                 : status == FWInstallStatusNotInstalled
                                     ? QStringLiteral("Install")
                                     : QStringLiteral("Install Latest Version");
    add(installTitle, true, latest ? QVariant(latest->productVersionString()) : QVariant(),
        [this, latest] { downloadVersion(latest); });
    // The entry appears only if such a version exists, and is enabled only while that version is
    // not detected as installed. The uninstall entry further down uses the opposite test.
    if (const std::shared_ptr<VMVersionItem> fxPlug3 = fxPlug3VersionWithDownload())
        add(QStringLiteral("Install FxPlug3 Version"), fxPlug3->checkInstalledPluginVersion().isNull(),
            fxPlug3->productVersionString(), [this, fxPlug3] { downloadVersion(fxPlug3); });
    menu->addSeparator();

    const QStringList scripts = installed ? uninstallScriptURLs() : QStringList();
    // Collected only for an installed product, so the entry's data is an empty list otherwise.
    add(QStringLiteral("Uninstall"), installed && !scripts.isEmpty(), scripts,
        [this, scripts] { downloadRunUninstaller(scripts); });
    if (const std::shared_ptr<VMVersionItem> fxPlug3 = fxPlug3VersionWithUninstallScript()) {
        const QStringList script{stringOf(fxPlug3->productUninstallScriptURL())};
        add(QStringLiteral("Uninstall FxPlug3 Version"), !fxPlug3->checkInstalledPluginVersion().isNull(),
            script, [this, script] { downloadRunUninstaller(script); });
    }
    menu->addSeparator();

    add(QStringLiteral("More Info..."), isSet(m_productItem->productInfoURL()), {},
        [this] { showMoreInfo(); });
    add(QStringLiteral("Documentation..."), isSet(m_productItem->productDocsURL()), {},
        [this] { showDocumentation(); });
    add(QStringLiteral("Buy..."), isSet(m_productItem->productBuyURL()), {}, [this] { buy(); });
    menu->addSeparator();

    add(QStringLiteral("Download Installer Manually..."), !latestVersionInstallerURL().isEmpty(), {},
        [this] { downloadManually(); });
}

// Web pages

void FWSingleInstallItem::openProductURL(const QVariant& value)
{
    const QString text = stringOf(value);
    if (text.isEmpty())
        return;
    // Strict parsing makes malformed text an invalid URL; the default tolerant mode would try to
    // repair it.
    const QUrl url(text, QUrl::StrictMode);
    platform::Workspace::openWebPage(url);
}

void FWSingleInstallItem::showMoreInfo()
{
    openProductURL(m_productItem->productInfoURL());
}

void FWSingleInstallItem::showDocumentation()
{
    openProductURL(m_productItem->productDocsURL());
}

void FWSingleInstallItem::buy()
{
    openProductURL(m_productItem->productBuyURL());
}

// Title field

void FWSingleInstallItem::doubleClicked()
{
    const FWInstallStatus status = installStatus();
    // The status is tested first because the same call cancels a running download. A double click
    // can therefore start an install but, unlike the button, does not stop one.
    if (status == FWInstallStatusNotInstalled || status == FWInstallStatusUpdateAvailable ||
        status == FWInstallStatusPartiallyInstalled)
        checkAndDownloadInstallVersion(m_productItem->latestVersionItem());
}

void FWSingleInstallItem::doubleClicked(QMouseEvent*, FWInstallItemTitleField*)
{
    doubleClicked();
}

void FWSingleInstallItem::singleClicked(QMouseEvent*, FWInstallItemTitleField*)
{
    if (FWRowHost* manager = installManager())
        manager->selectInstallItem(this);
}

// Lifetime

bool FWSingleInstallItem::isBusy() const
{
    // Counts both kinds of run, including a manual download, so the row is held until the last of
    // them has ended.
    return m_installRun || m_uninstallRun;
}

void FWSingleInstallItem::updateHold()
{
    // Passes the present state on instead of counting starts and ends, so a repeated call does no
    // harm. A path that stores or drops a run without calling this would leave the hold out of
    // step with it.
    holdWhileBusy(isBusy());
}
