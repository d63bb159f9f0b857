#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Finds application bundles (folders named "*.app") by their CFBundleIdentifier. The folders searched
// are the applications folder (Settings::applicationsDir) and then the folders of
// Settings::applicationPath, each one with the applications directly inside it and those one level of
// plain folders (folders that are not "*.app" themselves) below it, as vendors group their applications
// in a folder of their own. Identifiers are compared exactly. Nothing is cached: every call looks at the
// disk as it is now.
class ApplicationRegistry
{
public:
    // The folders searched, in search order, each named once.
    static QStringList applicationFolders();

    // The absolute path of the first application with the identifier in search order (folders in the
    // order above; inside one, its own applications before those of its sub-folders; names in sorted
    // order), or a null string when there is none.
    static QString pathForApplication(const QString& bundleIdentifier);

    // Every application registered under the identifier, in search order.
    static QStringList pathsForApplications(const QString& bundleIdentifier);
    // The same over other folders, searched the same way and in the order given.
    static QStringList pathsForApplications(const QString& bundleIdentifier, const QStringList& folders);

    // Where copies of applications may lie besides their regular place: the application folders, the
    // folders of Settings::expendableSearchPath, the Trash and the volume roots (Settings::volumeRoots),
    // in that order, each named once.
    static QStringList strayCopyFolders();
};

} // namespace platform
