#include "catalogue/InstalledVersionDetection.h"

#include "base/FWPreferences.h"
#include "base/VMLogger.h"
#include "catalogue/VMInstallerOptions.h"
#include "platform/ApplicationLauncher.h"
#include "platform/ApplicationRegistry.h"
#include "platform/Bundle.h"
#include "platform/DirectoryListing.h"
#include "platform/FileStamp.h"
#include "platform/MainThread.h"
#include "platform/Process.h"
#include "platform/Settings.h"

#include <QFileInfo>
#include <QHash>
#include <QVector>

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace {

const QString kOwnVersionKey = QStringLiteral("XPC_");
const QString kProductVersionsKey = QStringLiteral("Product Versions");
const QString kBundleVersionKey = QStringLiteral("CFBundleVersion");

// A nil object in a log line reads as the platform writes it.
QString described(const QString& text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}

QString textValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        return QString();
    }
}

// The bundle's own version: the text before the build note, as in "1.4.2 (311)".
QString cutBuildNote(const QString& version)
{
    const qsizetype note = version.indexOf(QLatin1String(" ("));
    return note < 0 ? version : version.left(note);
}

QStringList sortedEntries(const QString& folder)
{
    return platform::DirectoryListing::sortedNames(folder);
}

// Walks the plug-in bundles of the applications in a folder, in listing order, until visit answers false.
// Entries are taken as bundles without a look at each first: one that is no folder has no plug-ins and
// no Info.plist, so it drops out on its own, and a vendor folder of a thousand applications costs little
// more than reading their plug-ins' Info.plist files.
void forEachPluginBundle(const QString& folder,
                         const std::function<bool(const QString&, const platform::Bundle&)>& visit)
{
    for (const QString& name : sortedEntries(folder)) {
        const platform::Bundle::PlugInsListing plugIns =
            platform::Bundle::atPath(folder + QLatin1Char('/') + name).builtInPlugIns();
        for (const QString& entry : plugIns.names) {
            if (!entry.endsWith(QLatin1String(".pluginkit"))) // the path extension is exactly "pluginkit"
                continue;
            const QString path = plugIns.folder + QLatin1Char('/') + entry;
            if (!visit(path, platform::Bundle::atPath(path)))
                return;
        }
    }
}

QVariantMap productVersionsOf(const QVariant& bundleVersion, const QVariant& productVersions)
{
    QVariantMap versions;
    const QString own = textValue(bundleVersion);
    if (!own.isNull())
        versions.insert(kOwnVersionKey, cutBuildNote(own));
    if (productVersions.typeId() == QMetaType::QVariantMap) {
        const QVariantMap entries = productVersions.toMap();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            versions.insert(it.key(), it.value());
    }
    return versions;
}

// What one pass over the vendor folder found: the first plug-in bundle of every identifier with the
// two values detection reads. Lookups after the pass are checked against two stamps (the folder's and
// the matched Info.plist's), so that an application added, removed or rewritten since is seen without
// reading every bundle again.
struct PluginRecord
{
    QString infoPlistPath;
    std::optional<platform::FileStamp> infoStamp;
    QVariant bundleVersion;
    QVariant productVersions;
};

struct VendorIndex
{
    QString folder;
    std::optional<platform::FileStamp> folderStamp;
    QHash<QString, PluginRecord> byIdentifier;
};

std::shared_ptr<const VendorIndex> buildVendorIndex(const QString& folder)
{
    auto index = std::make_shared<VendorIndex>();
    index->folder = folder;
    // Stamped before the listing: a change during the pass makes the stamp differ at the next lookup.
    index->folderStamp = platform::FileStamp::of(folder);
    forEachPluginBundle(folder, [&](const QString&, const platform::Bundle& plugin) {
        const QString identifier = plugin.bundleIdentifier();
        if (identifier.isEmpty() || index->byIdentifier.contains(identifier))
            return true;
        PluginRecord record;
        record.infoPlistPath = plugin.infoPlistPath();
        record.infoStamp = plugin.infoPlistStamp();
        const QVariantMap info = plugin.infoDictionary();
        record.bundleVersion = info.value(kBundleVersionKey);
        record.productVersions = info.value(kProductVersionsKey);
        index->byIdentifier.insert(identifier, std::move(record));
        return true;
    });
    return index;
}

struct DetectionState
{
    std::mutex bundleIdentifierCacheLock; // guards cache and generation
    QHash<QString, QVariantMap> cache;
    quint64 generation = 0; // counts the clears, so that a search begun before a clear is not cached

    std::mutex vendorIndexLock; // guards index; held while it is built, never with the cache lock
    std::shared_ptr<const VendorIndex> index;
};

DetectionState& state()
{
    // Destroyed with the other statics, which happens only after the background pool has drained (the
    // application ends with _Exit, as does a test program whose pool could not drain).
    static DetectionState s;
    return s;
}

// The disk search of a cache miss, served from the vendor index.
QVariantMap searchVendorFolder(const QString& bundleIdentifier)
{
    DetectionState& s = state();
    const QString folder = InstalledVersionDetection::vendorFolder();
    std::lock_guard<std::mutex> lock(s.vendorIndexLock);
    if (!s.index || s.index->folder != folder || s.index->folderStamp != platform::FileStamp::of(folder))
        s.index = buildVendorIndex(folder);
    auto found = s.index->byIdentifier.constFind(bundleIdentifier);
    if (found != s.index->byIdentifier.constEnd() &&
        found->infoStamp != platform::FileStamp::of(found->infoPlistPath)) {
        s.index = buildVendorIndex(folder);
        found = s.index->byIdentifier.constFind(bundleIdentifier);
    }
    if (found == s.index->byIdentifier.constEnd())
        return QVariantMap();
    return productVersionsOf(found->bundleVersion, found->productVersions);
}

// The tool's output as the platform's non-lossy ASCII decoding reads it: 7-bit text in which "\uXXXX"
// stands for any other character and "\\" for a backslash; anything else decodes to nothing.
QString decodeNonLossyASCII(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes.at(i));
        if (c >= 0x80)
            return QString();
        if (c == '\\' && i + 1 < bytes.size()) {
            const char next = bytes.at(i + 1);
            if (next == '\\') {
                text.append(QLatin1Char('\\'));
                ++i;
                continue;
            }
            if (next == 'u' && i + 5 < bytes.size()) {
                bool ok = false;
                const ushort code = QByteArray(bytes.constData() + i + 2, 4).toUShort(&ok, 16);
                if (ok) {
                    text.append(QChar(code));
                    i += 5;
                    continue;
                }
            }
        }
        text.append(QLatin1Char(char(c)));
    }
    return text;
}

} // namespace

QString InstalledVersionDetection::vendorFolder()
{
    return platform::Settings::applicationsDir() + QStringLiteral("/Fernwick");
}

void InstalledVersionDetection::clearBundleIdentifierCache()
{
    DetectionState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.bundleIdentifierCacheLock);
        s.cache.clear();
        ++s.generation;
    }
    std::lock_guard<std::mutex> lock(s.vendorIndexLock);
    s.index.reset();
}

std::optional<QVariantMap>
InstalledVersionDetection::checkProductVersionsInBundle(const QString& bundleIdentifier)
{
    FW_FORWARDED_OPERATION("+[FWInstallManager checkProductVersionsInBundle:]");
    if (bundleIdentifier.isEmpty())
        return std::nullopt;
    DetectionState& s = state();
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> lock(s.bundleIdentifierCacheLock);
        const auto hit = s.cache.constFind(bundleIdentifier);
        if (hit != s.cache.constEnd())
            return QVariantMap(*hit);
        generation = s.generation;
    }
    QVariantMap versions;
    try {
        versions = searchVendorFolder(bundleIdentifier);
    } catch (const std::exception& e) {
        FW_LOG(QString::fromUtf8(e.what()));
    }
    {
        std::lock_guard<std::mutex> lock(s.bundleIdentifierCacheLock);
        // A clear that came while we searched means the disk may have changed under the search: hand the
        // answer to this caller only, and let the next lookup read the disk again.
        if (generation == s.generation)
            s.cache.insert(bundleIdentifier, versions);
    }
    return versions;
}

QString InstalledVersionDetection::filePathToBundle(const QString& bundleIdentifier)
{
    return findXPCBundle(bundleIdentifier, vendorFolder());
}

QString InstalledVersionDetection::findXPCBundle(const QString& bundleIdentifier, const QString& folder)
{
    FW_FORWARDED_OPERATION("+[FWInstallManager findXPCBundle:inFolder:]");
    if (bundleIdentifier.isNull() || folder.isNull())
        return QString();
    QString found;
    try {
        forEachPluginBundle(folder, [&](const QString& path, const platform::Bundle& plugin) {
            const QString identifier = plugin.bundleIdentifier();
            // A bundle without an identifier matches nothing (Qt counts a null string equal to "").
            if (identifier.isNull() || identifier != bundleIdentifier)
                return true;
            found = path;
            return false;
        });
    } catch (const std::exception& e) {
        FW_LOG_ERROR(QString::fromUtf8(e.what()));
        return QString();
    }
    return found;
}

bool InstalledVersionDetection::registerPluginkitBundle(const QString& path)
{
    FW_FORWARDED_OPERATION("+[FWInstallManager registerPluginkitBundle:]");
    if (path.isEmpty())
        return false;
    bool started = false;
    try {
        const QString tool = platform::Settings::pluginkitTool();
        const platform::ProcessResult result = platform::Process::run(tool, {QStringLiteral("-a"), path});
        started = result.started;
        if (!started) {
            // Nothing was registered: written whatever the logging setting, as a caught failure is.
            FW_LOG(QStringLiteral("Couldn't launch %1: %2")
                       .arg(tool, QString::fromLocal8Bit(std::strerror(result.startError))));
        } else {
            FW_LOG_EXTENDED(QStringLiteral("Register with Pluginkit: %1 result: %2")
                                .arg(path, described(decodeNonLossyASCII(result.standardOutput))));
        }
    } catch (const std::exception& e) {
        FW_LOG(QString::fromUtf8(e.what()));
    }
    return started;
}

QString InstalledVersionDetection::checkInstalledBundleVersion(const QString& applicationIdentifier)
{
    const QString path = platform::ApplicationRegistry::pathForApplication(applicationIdentifier);
    if (path.isEmpty())
        return QString();
    const std::optional<platform::Bundle> bundle = platform::Bundle::open(path);
    return bundle ? bundle->shortVersionString() : QString();
}

bool InstalledVersionDetection::checkInstallDirectory(const QString& path)
{
    return !path.isNull() && QFileInfo::exists(path);
}

QString InstalledVersionDetection::wrapperApplicationIdentifier(const QString& pluginIdentifier)
{
    if (pluginIdentifier == QLatin1String("com.tandrel.FxPlug.Pellora.pluginkit"))
        return QStringLiteral("com.tandrel.FxPlug.Pellora.app");
    QString identifier = pluginIdentifier;
    return identifier.remove(QStringLiteral("XPC"));
}

QString InstalledVersionDetection::pathToWrapperApp(const QString& pluginIdentifier)
{
    if (pluginIdentifier.isNull())
        return QString();
    return platform::ApplicationRegistry::pathForApplication(wrapperApplicationIdentifier(pluginIdentifier));
}

QString InstalledVersionDetection::xpcPathForBundleIdentifier(const QString& pluginIdentifier)
{
    const QString application = pathToWrapperApp(pluginIdentifier);
    if (application.isEmpty())
        return QString();
    const QString plugIns = application + QStringLiteral("/Contents/PlugIns");
    for (const QString& entry : sortedEntries(plugIns))
        if (entry.contains(QLatin1String("pluginkit")))
            return plugIns + QLatin1Char('/') + entry;
    return QString();
}

double InstalledVersionDetection::wrapperAppRunSeconds()
{
    return 5.0;
}

void InstalledVersionDetection::launchWrapperApp(const QVariantMap& options)
{
    FW_FORWARDED_OPERATION("+[VMUtils launchWrapperApp:]");
    const QString identifier = textValue(options.value(VMInstallerOptions::bundleIdentifier()));
    const QString path = pathToWrapperApp(identifier);
    if (path.isEmpty()) {
        if (FWPreferences::usesExtendedLoggingNow())
            FW_LOG_ERROR(QStringLiteral("Wrapper app not found: '%1'").arg(described(identifier)));
        return;
    }
    platform::ApplicationLauncher::openApplication(
        path, {QStringLiteral("DontShowLaunchWindow"), QStringLiteral("DontShowWindow")},
        [identifier](std::shared_ptr<platform::LaunchedApplication> application, platform::Error error) {
            if (!application) {
                if (FWPreferences::usesExtendedLoggingNow())
                    FW_LOG_ERROR(QStringLiteral("Failed to launch application: %1, %2")
                                     .arg(described(identifier), error.description()));
                return;
            }
            FW_LOG_EXTENDED(
                QStringLiteral("Launched application: '%1' successfully").arg(described(identifier)));
            // The wrapper has done its part once it has started; left running it would stay on hidden for
            // the whole session, with nothing to show and nobody to quit it.
            platform::afterDelay(wrapperAppRunSeconds(), [application] { application->terminate(); });
        });
}

QString InstalledVersionDetection::versionForProduct(const std::optional<QVariantMap>& versions,
                                                     const QString& productID)
{
    if (!versions)
        return QString();
    QString version;
    if (!productID.isNull())
        version = textValue(versions->value(productID));
    if (version.isNull())
        version = textValue(versions->value(kOwnVersionKey));
    return version;
}

QString InstalledVersionDetection::installedVersion(const QString& bundleIdentifier,
                                                    const QString& checkDirectory, const QString& productID,
                                                    const char* operation)
{
    FW_CALLER_OPERATION(operation);
    const bool extended = FWPreferences::usesExtendedLoggingNow();
    if (!checkDirectory.isNull()) {
        const bool found = checkInstallDirectory(checkDirectory);
        if (extended)
            FW_LOG((found ? QStringLiteral("Install Directory found: %1, %2")
                          : QStringLiteral("Install Directory NOT found: %1, %2"))
                       .arg(described(bundleIdentifier), checkDirectory));
        if (!found)
            return QString();
    }
    const QString version = versionForProduct(checkProductVersionsInBundle(bundleIdentifier), productID);
    if (extended) {
        if (version.isNull())
            FW_LOG_WARNING(
                QStringLiteral("No Installed Version found: '%1'").arg(described(bundleIdentifier)));
        else
            FW_LOG(
                QStringLiteral("Installed Version found: %1, %2").arg(described(bundleIdentifier), version));
    }
    return version;
}
