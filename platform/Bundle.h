#pragma once

#include "platform/FileStamp.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace platform {

// A folder opened as a bundle. Two layouts are understood: the application layout, where everything sits
// in "Contents" (Contents/Info.plist, Contents/MacOS/<executable>, Contents/PlugIns), and the flat layout
// of some plug-in bundles (Info.plist, the executable and PlugIns at the top). The Info.plist may be an
// XML or a binary property list. It is read on first use and kept; a Bundle is not safe to share
// between threads (copies are cheap and share what was read).
class Bundle
{
public:
    // Any existing folder opens (links followed), with or without an Info.plist; anything else does not.
    static std::optional<Bundle> open(const QString& path);
    // The same without looking at the disk first, for scans over many folders: whatever is not a folder
    // simply has no Info.plist and no plug-ins.
    static Bundle atPath(const QString& path);

    QString path() const;

    // The Info.plist that was found (Contents/Info.plist first, else Info.plist at the top), or an empty
    // string when there is none.
    QString infoPlistPath() const;
    // Its root dictionary; empty when there is no Info.plist or it is not a readable dictionary.
    QVariantMap infoDictionary() const;
    // The stamp of the Info.plist as it was when it was read; none when there is none.
    std::optional<FileStamp> infoPlistStamp() const;
    QVariant objectForInfoDictionaryKey(const QString& key) const;

    // The string values of the usual keys; a null string when the key is missing or not a string.
    QString bundleIdentifier() const;   // CFBundleIdentifier
    QString bundleVersion() const;      // CFBundleVersion
    QString shortVersionString() const; // CFBundleShortVersionString
    QString executableName() const;     // CFBundleExecutable

    // The file that runs the bundle: Contents/MacOS/<CFBundleExecutable> (top/<CFBundleExecutable> in the
    // flat layout). A null string when the key is missing or does not name a plain file name, so that
    // an Info.plist cannot point the launch at a program outside the bundle.
    QString executablePath() const;

    // Contents/PlugIns (PlugIns in the flat layout), whether or not it exists.
    QString builtInPlugInsPath() const;

    struct PlugInsListing
    {
        QString folder;    // the built-in plug-ins folder
        QStringList names; // its entries, as DirectoryListing::sortedNames lists them
    };
    // The built-in plug-ins folder with its entries. Tries Contents/PlugIns first and looks at the layout
    // only when that cannot be listed, so that the usual application costs one directory read.
    PlugInsListing builtInPlugIns() const;

private:
    struct Data;
    explicit Bundle(std::shared_ptr<Data> data);
    bool hasContents() const;
    QString contentsPath() const;
    QString stringForKey(const QString& key) const;

    std::shared_ptr<Data> d;
};

} // namespace platform
