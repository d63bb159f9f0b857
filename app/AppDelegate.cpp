#include "app/AppDelegate.h"

#include "app/FWPreferencesWindow.h"
#include "app/Interface.h"
#include "app/VMLogWindow.h"
#include "base/FWPreferences.h"
#include "base/VMLogger.h"
#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMUtils.h"
#include "catalogue/VMVersionItem.h"
#include "engine/FWDownloader.h"
#include "items/FWSingleInstallItem.h"
#include "platform/DistributedNotifications.h"
#include "platform/Keyboard.h"
#include "platform/KeyedArchive.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PlistValue.h"
#include "platform/RtfReader.h"
#include "platform/Settings.h"
#include "tools/FWToolUninstallItem.h"
#include "widgets/Alert.h"
#include "widgets/ApplicationIcon.h"
#include "widgets/InertTextDocument.h"
#include "widgets/UiLoader.h"
#include "widgets/Windows.h"
#include "window/FWInstallManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QUrl>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

std::mutex exitHandlerLock;
std::function<void(int)>& exitHandler()
{
    static std::function<void(int)> handler;
    return handler;
}

// A window of the main interface becomes a top-level window of its own.
QWidget* detachWindow(QWidget* root, const char* name)
{
    QWidget* w = widgets::outlet<QWidget>(root, name);
    if (w) {
        w->setParent(nullptr, Qt::Window);
        w->hide();
    }
    return w;
}

} // namespace

AppDelegate::AppDelegate()
{
    fwInitInterface();
    VMLogWindow::attach();
    loadMainInterface();
}

AppDelegate::~AppDelegate()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    delete m_aboutWindow;
    delete m_licenseAgreementWindow;
    delete m_mainInterface;
}

void AppDelegate::loadMainInterface()
{
    FW_OPERATION("-[AppDelegate loadMainInterface]");
    QWidget* root = widgets::UiLoader::load(QStringLiteral("AppDelegate"));
    if (!root) {
        FW_LOG(QStringLiteral("Couldn't instantiate 'MainMenu.nib' nib"));
        return;
    }
    m_mainInterface = root;
    m_aboutWindow = detachWindow(root, "aboutWindow");
    if (auto* icon = widgets::outlet<QLabel>(m_aboutWindow, "aboutIcon"))
        icon->setPixmap(widgets::applicationIcon().pixmap(128));
    m_aboutVersionTextField = widgets::outlet<QLabel>(m_aboutWindow, "aboutVersionTextField");
    m_licenseAgreementWindow = detachWindow(root, "licenseAgreementWindow");
    m_licenseAgreementTextView =
        widgets::outlet<QTextBrowser>(m_licenseAgreementWindow, "licenseAgreementTextView");
    // The agreement comes from the network: its view loads nothing the text might name.
    widgets::InertTextDocument::installOn(m_licenseAgreementTextView);
    if (m_licenseAgreementWindow) {
        // A panel: only its two buttons end it.
        m_licenseAgreementWindow->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        m_licenseAgreementWindow->setWindowModality(Qt::ApplicationModal);
        // The window manager's close control does not answer the panel.
        m_licenseAgreementWindow->installEventFilter(this);
        if (auto* agree =
                widgets::outlet<QPushButton>(m_licenseAgreementWindow, "licenseAgreementAgreeButton"))
            connect(agree, &QPushButton::clicked, this, [this] { licenseAgreementAgreeAction(); });
        if (auto* decline =
                widgets::outlet<QPushButton>(m_licenseAgreementWindow, "licenseAgreementDontAgreeButton"))
            connect(decline, &QPushButton::clicked, this, [this] { licenseAgreementDontAgreeAction(); });
    }
    if (auto* show = widgets::outlet<QPushButton>(m_aboutWindow, "licenseAgreementButton"))
        connect(show, &QPushButton::clicked, this, [this, show] { downloadAndShowLicenseAgreement(show); });
    if (m_aboutWindow)
        m_aboutWindow->setWindowFlags(Qt::Dialog);
}

QString AppDelegate::launchAgentSettingsFilePath()
{
    return platform::Paths::userLibrary() +
           QStringLiteral("/LaunchAgents/com.tandrel.Fernwick-Manager.plist");
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Qt's quit closes every window before the event loop ends: the delegate sees it coming (eventFilter)
    // and has the last word once the loop has ended. The session manager's commitDataRequest is left
    // unanswered: nothing is saved at the end, Qt closes no window for it, and the session may still be
    // cancelled after it.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
        connect(application, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate,
                Qt::UniqueConnection);
    }

    // The manager, detached, shown: the first showing starts the catalogue refresh.
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    manager->setDelegate(this);
    manager->setAttachedToStatusItem(false);
    manager->show();

    // A stale login agent from an older version; any error is ignored.
    QFile::remove(launchAgentSettingsFilePath());

    // Commands from the plug-ins, once the first refresh has started.
    startListeningForCommands();

    // The log window follows the extended-logging preference.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, FWPreferences::UseExtendedLoggingKey, [this](const platform::Notification& note) {
            const QVariant* value = std::any_cast<QVariant>(&note.object);
            useExtendedLogging(value && platform::PlistValue::truthValue(*value));
        });
    if (FWPreferences::sharedPreferences()->usesExtendedLogging())
        VMLogger::sharedLogger()->show();

    // Self-update.
    configureSoftwareUpdate();

    // The about window's version.
    if (m_aboutVersionTextField)
        m_aboutVersionTextField->setText(aboutVersionText(platform::Settings::bundleVersion()));

    // Extended logging is on for this run only while Shift or Command is held at launch; the write posts
    // the preference's notification, which shows or hides the log window.
    const bool held = (platform::Keyboard::modifierFlags() &
                       (platform::Keyboard::Shift | platform::Keyboard::Command)) != 0;
    FWPreferences::sharedPreferences()->useExtendedLogging(held || m_extendedLoggingRequested);

    // The FxPlug 3 clean-up check, two seconds from now (later when the agreement panel is open then).
    platform::afterDelay(
        2.0, [this] { performWhenNoModalPanel([this] { checkAppleSiliconFxPlug3(); }); }, this);
}

void AppDelegate::applicationWillTerminate()
{
    if (qEnvironmentVariableIsSet("FERNWICK_MARK_TERMINATION")) {
        // Straight to the descriptor: the log mutes the C library's stderr stream.
        static const char mark[] = "fernwick: terminating\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, mark, sizeof mark - 1);
    }
}

// One arg() for all texts: a bundle version that holds "%1" stays as it is.
QString AppDelegate::aboutVersionText(const QString& bundleVersion)
{
    return QStringLiteral("Version: %1 [%2]").arg(bundleVersion, QString::number(AboutBuildNumber));
}

QString AppDelegate::versionLine(const QString& applicationName, const QString& bundleVersion)
{
    return QStringLiteral("%1 %2 [%3]")
        .arg(applicationName, bundleVersion, QString::number(AboutBuildNumber));
}

void AppDelegate::activateManagerWindow(const QString& activationToken)
{
    QWidget* window = FWInstallManager::sharedInstallManager()->window();
    if (!window)
        return;
    // Qt's Wayland plugin hands this variable to the compositor at the next activation and clears it; X11
    // window managers judge the request by the time of the user's last input instead.
    if (!activationToken.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    widgets::orderFront(window);
}

void AppDelegate::useExtendedLogging(bool on)
{
    if (on)
        VMLogger::sharedLogger()->show();
    else
        VMLogger::sharedLogger()->hide();
}

void AppDelegate::openAbout()
{
    widgets::orderFront(m_aboutWindow);
}

void AppDelegate::openPreferences()
{
    FWPreferencesWindow::sharedWindow()->show();
}

void AppDelegate::setExitHandler(std::function<void(int)> handler)
{
    std::lock_guard<std::mutex> lock(exitHandlerLock);
    exitHandler() = std::move(handler);
}

void AppDelegate::quitApplication()
{
    // The manager window closes as part of Qt's quit, which ends the run in order.
    if (m_quittingApplication)
        return;
    std::function<void(int)> handler;
    {
        std::lock_guard<std::mutex> lock(exitHandlerLock);
        handler = exitHandler();
    }
    if (handler) {
        handler(1);
        return;
    }
    // At once, with status 1: the orderly termination sequence does not run.
    std::_Exit(1);
}

// Licence agreement

namespace {

// How the panel's modal run ends when the application quits while it is open.
constexpr int kNoAnswer = 0;

// The agreement's text colour: white where the application looks dark, black where it looks light.
QColor licenseTextColor(const QWidget* view)
{
    const QPalette palette = view ? view->palette() : QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace

void AppDelegate::configDataLoaded(FWInstallManager* manager)
{
    if (!manager)
        return;
    const QString shown = manager->licenseAgreementURL();
    if (shown.isEmpty())
        return;
    // The address the user agreed to last; the same agreement is not asked again.
    const QVariant accepted =
        FWPreferences::sharedPreferences()->propertyForKey(FWPreferences::LicenseAgreementURLKey);
    if (accepted.metaType().id() == QMetaType::QString && accepted.toString() == shown)
        return;
    downloadAndShowLicenseAgreement(nullptr);
}

void AppDelegate::downloadAndShowLicenseAgreement(QObject* sender)
{
    const QString address = FWInstallManager::sharedInstallManager()->licenseAgreementURL();
    std::shared_ptr<FWDownloader> downloader = FWDownloader::downloaderWithURL(QUrl(address));
    if (!downloader) {
        if (sender)
            downloadFailed(nullptr);
        return;
    }
    downloader->setIdentifier(sender ? FWDownloadKind::LicenseRequest : FWDownloadKind::LicenseCheck);
    downloader->setDelegate(this);
    // An agreement is text; a larger body is no agreement the panel could show.
    downloader->setMaximumDataSize(MaximumLicenseAgreementSize);
    downloader->start();
}

void AppDelegate::downloadStarted(const std::shared_ptr<FWDownloader>&) {}

void AppDelegate::downloadProgress(double, const std::shared_ptr<FWDownloader>&) {}

void AppDelegate::downloadCompleted(const std::shared_ptr<FWDownloader>& downloader)
{
    FW_OPERATION("-[AppDelegate downloadCompleted:]");
    if (!downloader || (downloader->identifier() != FWDownloadKind::LicenseCheck &&
                        downloader->identifier() != FWDownloadKind::LicenseRequest))
        return;
    // A plain download completes with the server's error page as its content; that page is no agreement.
    const int status = downloader->statusCode();
    if (status < 200 || status > 299) {
        FW_LOG(QStringLiteral("The license agreement could not be downloaded: HTTP status %1 for %2")
                   .arg(QString::number(status), downloader->url().toString()));
        downloadFailed(downloader);
        return;
    }
    // A completed download always has its data (empty for an empty body).
    const QByteArray data = downloader->data().isNull() ? QByteArray("") : downloader->data();
    platform::afterDelay(
        1.0, [this, data] { showLicenseAgreement(data); }, this);
}

void AppDelegate::downloadFailed(const std::shared_ptr<FWDownloader>& downloader)
{
    if (downloader && downloader->identifier() != FWDownloadKind::LicenseRequest)
        return;
    const auto alert = std::make_unique<widgets::Alert>();
    alert->setMessageText(QStringLiteral("Download Failed"));
    alert->setInformativeText(
        QStringLiteral("Error downloading the license agreement, please wait a few minutes and try again"));
    alert->addButton(QStringLiteral("OK"));
    alert->runModal();
}

void AppDelegate::showLicenseAgreement(const std::optional<QByteArray>& data)
{
    FW_OPERATION("-[AppDelegate showLicenseAgreement:]");
    const QString address = FWInstallManager::sharedInstallManager()->licenseAgreementURL();
    if (!data) {
        FW_LOG(QStringLiteral("No rtfData"));
        return;
    }
    if (!m_licenseAgreementWindow || !m_licenseAgreementTextView)
        return;

    // The new agreement goes before what an earlier showing left in the view.
    QTextCursor cursor(m_licenseAgreementTextView->document());
    cursor.movePosition(QTextCursor::Start);
    const platform::RtfReader::Dropped dropped = platform::RtfReader::insert(*data, cursor);
    if (dropped.any())
        FW_LOG(QStringLiteral("The license agreement is shown in part: ") +
               dropped.leftOutBeyond(QStringLiteral("panel")));
    QTextCursor whole(m_licenseAgreementTextView->document());
    whole.select(QTextCursor::Document);
    QTextCharFormat colours;
    colours.setForeground(licenseTextColor(m_licenseAgreementTextView));
    colours.setBackground(Qt::transparent);
    whole.mergeCharFormat(colours);
    m_licenseAgreementTextView->moveCursor(QTextCursor::Start);

    m_licenseAgreementURLShown = address;
    // A second agreement while the panel is up joins the text of the one open panel, whose answer
    // covers both.
    if (m_licenseLoop)
        return;

    widgets::orderFront(m_licenseAgreementWindow);
    // The update check waits for the answer, like the start-up's clean-up check.
    softwareUpdater()->setHeld(true);
    QEventLoop loop;
    m_licenseLoop = &loop;
    const int response = loop.exec();
    m_licenseLoop = nullptr;
    m_licenseAgreementWindow->hide();
    softwareUpdater()->setHeld(false);

    if (response == ModalResponseStop) {
        FWPreferences::sharedPreferences()->setDefaultProperty(QVariant(m_licenseAgreementURLShown),
                                                               FWPreferences::LicenseAgreementURLKey);
    } else if (response == ModalResponseAbort) {
        quitApplication();
        return;
    } else {
        // The application quits without an answer: nothing is stored, and the agreement is asked again at
        // the next start.
        return;
    }
    const QList<std::function<void()>> waiting = std::exchange(m_afterModalPanel, {});
    for (const std::function<void()>& work : waiting)
        work();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_quittingApplication) {
        // The application object closes every window before it ends the event loop (a window that refuses
        // stops the quit). The quit goes on as usual from here, with the flag up while the windows close.
        m_quittingApplication = true;
        QCoreApplication::sendEvent(watched, event);
        m_quittingApplication = false;
        return true;
    }
    if (watched == m_licenseAgreementWindow && event->type() == QEvent::Close && m_licenseLoop) {
        // The window manager's close control does not answer the panel; a quit ends it without an answer
        // (a panel that stayed would stop the quit).
        if (!m_quittingApplication) {
            event->ignore();
            return true;
        }
        m_licenseLoop->exit(kNoAnswer);
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::licenseAgreementAgreeAction()
{
    if (m_licenseLoop)
        m_licenseLoop->exit(ModalResponseStop);
}

void AppDelegate::licenseAgreementDontAgreeAction()
{
    if (m_licenseLoop)
        m_licenseLoop->exit(ModalResponseAbort);
}

void AppDelegate::performWhenNoModalPanel(std::function<void()> work)
{
    if (m_licenseLoop)
        m_afterModalPanel.append(std::move(work));
    else
        work();
}

const QString AppDelegate::CommandChannelName = QStringLiteral("com.tandrel.fernwick_manager.message");

void AppDelegate::startListeningForCommands()
{
    FW_OPERATION("-[AppDelegate startListeningForCommands]");
    platform::DistributedNotificationCenter& center =
        platform::DistributedNotificationCenter::defaultCenter();
    center.setConnectionClosedHandler([] {
        FW_LOG(QStringLiteral(
            "The connection for plug-in commands closed; listening on a new one (commands sent "
            "meanwhile are lost)"));
    });
    QPointer<AppDelegate> self(this);
    const bool listening = center.addObserver(
        CommandChannelName,
        [self](const QVariant& object) {
            if (self)
                self->messageNotificationSelector(object);
        },
        CommandsPerSecond,
        [](platform::DistributedNotificationCenter::Drop drop) {
            if (drop == platform::DistributedNotificationCenter::Drop::TooFrequent)
                FW_LOG(QStringLiteral("Commands dropped: more than %1 arrived within a second")
                           .arg(CommandsPerSecond));
            else
                FW_LOG(QStringLiteral("Commands dropped: too many are waiting to be handled"));
        });
    if (!listening)
        FW_LOG(QStringLiteral("Couldn't listen for commands: no session bus"));
}

namespace {

// The command dictionary of a payload: strict Base64 text of a keyed archive of plain property-list
// objects whose root is a dictionary; none otherwise. A payload from any process of the user is read
// only when it is short enough, and the archive's decoder bounds what it builds.
// Its log lines name the operation it reads the payload for.
std::optional<QVariantMap> commandDictionary(const QVariant& object, const char* operation)
{
    FW_CALLER_OPERATION(operation);
    if (object.metaType().id() != QMetaType::QString)
        return std::nullopt;
    const QString text = object.toString();
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns characters beyond Latin-1 into '?', which the strict decoding refuses.
    if (!bytes)
        return std::nullopt;
    const platform::KeyedArchive::Result archive = platform::KeyedArchive::decode(*bytes);
    if (!archive.ok()) {
        FW_LOG(archive.error);
        return std::nullopt;
    }
    if (archive.value.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return archive.value.toMap();
}

} // namespace

void AppDelegate::messageNotificationSelector(const QVariant& object)
{
    FW_OPERATION("-[AppDelegate messageNotificationSelector:]");
    if (object.metaType().id() == QMetaType::QString) {
        const qint64 limit = platform::Settings::commandPayloadLimit();
        const qint64 length = object.toString().size();
        if (length > limit) {
            FW_LOG(QStringLiteral("Command dropped: its payload of %1 characters is longer than %2")
                       .arg(length)
                       .arg(limit));
            return;
        }
    }
    const std::optional<QVariantMap> command = commandDictionary(object, fwOperation);
    const qint64 code =
        command ? platform::PlistValue::numberIntegerValue(command->value(QStringLiteral("FWManagerCommand")))
                : 0;
    if (code == 0)
        FW_LOG(QStringLiteral("Unkown command"));
}

// The updater checks weekly and once 10 seconds from now; it lives as long as the delegate.
void AppDelegate::configureSoftwareUpdate()
{
    FWSoftwareUpdater* updater = softwareUpdater();
    updater->setDelegate(this);
    if (updater->updateCheckInterval() != FWSoftwareUpdater::DefaultUpdateCheckInterval)
        updater->setUpdateCheckInterval(FWSoftwareUpdater::DefaultUpdateCheckInterval);
    updater->setAutomaticallyChecksForUpdates(true);
    platform::afterDelay(
        10.0, [updater] { updater->checkForUpdatesInBackground(); }, updater);
}

FWSoftwareUpdater* AppDelegate::softwareUpdater()
{
    if (!m_softwareUpdater)
        m_softwareUpdater = new FWSoftwareUpdater(this);
    return m_softwareUpdater;
}

bool AppDelegate::softwareUpdaterMayCheckNow(FWSoftwareUpdater*)
{
    return true;
}

QString AppDelegate::feedAddressForSoftwareUpdater(FWSoftwareUpdater*)
{
    return platform::Settings::feedURL();
}

void AppDelegate::softwareUpdaterLoadedFeed(FWSoftwareUpdater*, const QList<FWUpdateFeedItem>&) {}

std::optional<FWUpdateFeedItem> AppDelegate::bestValidUpdate(const QList<FWUpdateFeedItem>& items,
                                                             FWSoftwareUpdater*)
{
    if (items.isEmpty())
        return std::nullopt;
    return items.first();
}

void AppDelegate::softwareUpdaterFoundValidUpdate(FWSoftwareUpdater*, const FWUpdateFeedItem&)
{
    FW_OPERATION("-[AppDelegate softwareUpdaterFoundValidUpdate:item:]");
    FW_LOG(QString());
}

void AppDelegate::softwareUpdaterFoundNoUpdate(FWSoftwareUpdater*)
{
    FW_OPERATION("-[AppDelegate softwareUpdaterFoundNoUpdate:]");
    FW_LOG(QString());
}

void AppDelegate::checkAppleSiliconFxPlug3()
{
    if (!VMUtils::isArm64())
        return;
    // Every tagged version of every product is asked, so that each detection runs (and logs) as usual.
    bool found = false;
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    const QList<std::shared_ptr<FWSingleInstallItem>> rows = manager->singleProductInstallItems();
    for (const std::shared_ptr<FWSingleInstallItem>& row : rows)
        for (const std::shared_ptr<VMVersionItem>& version :
             row->productItem()->versionItemsWithTag(QStringLiteral("FxPlug3")))
            if (version && !version->checkInstalledPluginVersion().isNull())
                found = true;
    if (!found)
        return;

    auto* alert = new widgets::Alert;
    alert->setMessageText(QStringLiteral("Uninstall Older Versions?"));
    alert->setInformativeText(QStringLiteral(
        "There are unneeded older and discontinued products installed, would you like to remove "
        "them? You can re-install them later if needed. See here for details."));
    alert->addButton(QStringLiteral("Uninstall"));
    alert->addButton(QStringLiteral("Cancel"));
    const int moreInfo = alert->addButton(QStringLiteral("More Info"));
    alert->setButtonAction(moreInfo, [] { FWInstallItem::showHelpOnUninstallingDiscontinuedVersions(); });
    QPointer<AppDelegate> self(this);
    manager->showAlert(alert, [self](int response) {
        if (response != widgets::Alert::FirstButtonReturn || !self)
            return;
        const std::shared_ptr<FWToolUninstallItem> tool = FWToolUninstallItem::tool();
        tool->setUninstallOption(FWToolUninstallItem::RemoveFxPlug3Versions);
        tool->setDelegate(self);
        tool->startUninstall();
    });
}

void AppDelegate::uninstallStateChanged(FWToolUninstallState state, FWToolUninstallItem* uninstaller)
{
    if (uninstaller &&
        (state == FWToolUninstallStateUninstallCompleted || state == FWToolUninstallStateUninstallFailed))
        uninstaller->setDelegate(nullptr);
}
