/*
 * Walks folders on disk for application bundles and opens each candidate to compare its
 * identifier. One walk serves every lookup: a callback receives the matches and says whether to go
 * on, so the single lookup stops at the first match and the list lookups run to the end. Folder
 * lists are made absolute and rid of repeats before the walk, and their order decides which copy
 * comes first.
 */
#include "platform/ApplicationRegistry.h"

#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

namespace platform {

namespace {

// The comparison is case-sensitive: "Foo.APP" counts as a plain folder and is searched inside
// instead.
bool isApplicationName(const QString& name)
{
    return name.endsWith(QLatin1String(".app"));
}

// Hidden folders are included. A folder that does not exist gives an empty list, so callers need
// not check first.
QStringList sortedEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

// Visits the applications whose identifier matches until visit answers false.
void forEachApplication(const QString& bundleIdentifier, const QStringList& folders,
                        const std::function<bool(const QString&)>& visit)
{
    // An empty identifier would otherwise match a bundle that reports an empty one.
    if (bundleIdentifier.isEmpty())
        return;
    auto matches = [&](const QString& path) {
        const std::optional<Bundle> bundle = Bundle::open(path);
        return bundle && bundle->bundleIdentifier() == bundleIdentifier;
    };
    for (const QString& root : folders) {
        const QStringList entries = sortedEntries(root);
        // Plain folders wait until the root's own applications have been visited: with
        // "Acme/Tool.app" and "Zed.app" in one root, "Zed.app" comes first.
        QStringList plainFolders;
        for (const QString& name : entries) {
            const QString path = root + QLatin1Char('/') + name;
            if (!isApplicationName(name)) {
                plainFolders.append(path);
                continue;
            }
            if (matches(path) && !visit(path))
                return;
        }
        for (const QString& folder : plainFolders) {
            for (const QString& name : sortedEntries(folder)) {
                const QString path = folder + QLatin1Char('/') + name;
                // The name is tested first, so other folders are never opened as bundles; a false
                // from visit ends the whole walk, not just this folder.
                if (isApplicationName(name) && matches(path) && !visit(path))
                    return;
            }
        }
    }
}

// The folders as absolute clean paths, each once, empty ones left out.
QStringList distinctFolders(const QStringList& candidates)
{
    QStringList folders;
    for (const QString& candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        // "/Apps/" and "/Apps/x/.." both become "/Apps" and count once. Symbolic links are not
        // resolved, so a link and its target stay two folders.
        const QString folder = QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

} // namespace

QStringList ApplicationRegistry::applicationFolders()
{
    QStringList candidates{Settings::applicationsDir()};
    candidates.append(Settings::applicationPath());
    return distinctFolders(candidates);
}

QStringList ApplicationRegistry::strayCopyFolders()
{
    QStringList candidates = applicationFolders();
    candidates.append(Settings::expendableSearchPath());
    candidates.append(Paths::trash());
    candidates.append(Settings::volumeRoots());
    // Filtering again drops added folders that the application folders already name; the first
    // mention keeps its place.
    return distinctFolders(candidates);
}

QString ApplicationRegistry::pathForApplication(const QString& bundleIdentifier)
{
    QString found;
    forEachApplication(bundleIdentifier, applicationFolders(), [&](const QString& path) {
        found = path;
        return false;
    });
    return found;
}

QStringList ApplicationRegistry::pathsForApplications(const QString& bundleIdentifier)
{
    QStringList found;
    forEachApplication(bundleIdentifier, applicationFolders(), [&](const QString& path) {
        found.append(path);
        return true;
    });
    return found;
}

QStringList ApplicationRegistry::pathsForApplications(const QString& bundleIdentifier,
                                                      const QStringList& folders)
{
    QStringList found;
    forEachApplication(bundleIdentifier, distinctFolders(folders), [&](const QString& path) {
        found.append(path);
        return true;
    });
    return found;
}

} // namespace platform
