#include "app/AppDelegate.h"

#include "app/FWPreferences.h"
#include "app/FWPreferencesWindow.h"
#include "app/Resources.h"
#include "app/VMLogWindow.h"
#include "app/VMLogger.h"
#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMUtils.h"
#include "catalogue/VMVersionItem.h"
#include "items/FWSingleInstallItem.h"
#include "platform/Keyboard.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PlistValue.h"
#include "platform/Settings.h"
#include "tools/FWToolUninstallItem.h"
#include "widgets/Alert.h"
#include "widgets/UiLoader.h"
#include "widgets/Windows.h"
#include "window/FWInstallManager.h"

#include <QFile>

#include <cstdlib>
#include <mutex>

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
    QWidget* w = platform::outlet<QWidget>(root, name);
    if (w) {
        w->setParent(nullptr, Qt::Window);
        w->hide();
    }
    return w;
}

} // namespace

AppDelegate::AppDelegate()
{
    fwInitResources();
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
    QWidget* root = platform::UiLoader::load(QStringLiteral("AppDelegate"));
    if (!root) {
        FW_LOG(QStringLiteral("Couldn't instantiate 'MainMenu.nib' nib"), "-[AppDelegate init]");
        return;
    }
    m_mainInterface = root;
    m_aboutWindow = detachWindow(root, "aboutWindow");
    m_aboutVersionTextField = platform::outlet<QLabel>(m_aboutWindow, "aboutVersionTextField");
    m_licenseAgreementWindow = detachWindow(root, "licenseAgreementWindow");
    m_licenseAgreementTextView =
        platform::outlet<QTextBrowser>(m_licenseAgreementWindow, "licenseAgreementTextView");
    if (m_aboutWindow)
        m_aboutWindow->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
}

QString AppDelegate::launchAgentSettingsFilePath()
{
    return platform::Paths::userLibrary() +
           QStringLiteral("/LaunchAgents/com.tandrel.Fernwick-Manager.plist");
}

void AppDelegate::applicationDidFinishLaunching()
{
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
        m_aboutVersionTextField->setText(QStringLiteral("Version: %1 [%2]")
                                             .arg(platform::Settings::bundleVersion())
                                             .arg(AboutBuildNumber));

    // Extended logging is on for this run only while Shift or Command is held at launch; the write posts
    // the preference's notification, which shows or hides the log window.
    const bool held = (platform::Keyboard::modifierFlags() &
                       (platform::Keyboard::Shift | platform::Keyboard::Command)) != 0;
    FWPreferences::sharedPreferences()->useExtendedLogging(held);

    // The FxPlug 3 clean-up check, two seconds from now.
    platform::afterDelay(
        2.0, [this] { checkAppleSiliconFxPlug3(); }, this);
}

void AppDelegate::applicationWillTerminate() {}

void AppDelegate::useExtendedLogging(bool on)
{
    if (on)
        VMLogger::sharedLogger()->show();
    else
        VMLogger::sharedLogger()->hide();
}

void AppDelegate::openAbout()
{
    platform::orderFront(m_aboutWindow);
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

// The licence-agreement check and the plug-ins' command channel come with the application shell's
// remaining pieces; until then a catalogue reading and a command change nothing here.
void AppDelegate::configDataLoaded(FWInstallManager*) {}

void AppDelegate::startListeningForCommands() {}

void AppDelegate::messageNotificationSelector(const QVariant&) {}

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
    FW_LOG(QString(), "-[AppDelegate softwareUpdaterFoundValidUpdate:item:]");
}

void AppDelegate::softwareUpdaterFoundNoUpdate(FWSoftwareUpdater*)
{
    FW_LOG(QString(), "-[AppDelegate softwareUpdaterFoundNoUpdate:]");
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

    auto* alert = new platform::Alert;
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
        if (response != platform::Alert::FirstButtonReturn || !self)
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
