/*
 * Answers questions about a bundle folder from state filled on demand. Key lookups lead to
 * infoDictionary and the layout-dependent paths to hasContents; both look at the disk once and
 * keep the result. Copies of a Bundle point to the same Data, so what one has read the others see,
 * and later changes to the Info.plist go unnoticed.
 */
#include "platform/Bundle.h"

#include "platform/DirectoryListing.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

// Const methods fill this in: constness covers the pointer in Bundle, not what it points to.
struct Bundle::Data
{
    QString path;
    std::optional<bool> hasContents; // looked up when first needed
    bool infoRead = false;
    QString infoPlistPath;
    std::optional<FileStamp> infoStamp;
    QVariantMap info;
};

Bundle::Bundle(std::shared_ptr<Data> data) : d(std::move(data)) {}

std::optional<Bundle> Bundle::open(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return std::nullopt;
    return atPath(path);
}

Bundle Bundle::atPath(const QString& path)
{
    auto data = std::make_shared<Data>();
    // Drops a trailing slash, so "/A.app/" becomes "/A.app" and the suffixes added elsewhere join
    // with a single one.
    data->path = QDir::cleanPath(path);
    return Bundle(std::move(data));
}

QString Bundle::path() const
{
    return d->path;
}

bool Bundle::hasContents() const
{
    if (!d->hasContents)
        d->hasContents = QFileInfo(d->path + QStringLiteral("/Contents")).isDir();
    return *d->hasContents;
}

QString Bundle::contentsPath() const
{
    return hasContents() ? d->path + QStringLiteral("/Contents") : d->path;
}

QString Bundle::infoPlistPath() const
{
    // Called for its side effect: reading the dictionary is what sets infoPlistPath.
    infoDictionary();
    return d->infoPlistPath;
}

QVariantMap Bundle::infoDictionary() const
{
    if (d->infoRead)
        return d->info;
    // Set before the search, so a bundle without an Info.plist is not searched again.
    d->infoRead = true;
    for (const QString& candidate :
         {d->path + QStringLiteral("/Contents/Info.plist"), d->path + QStringLiteral("/Info.plist")}) {
        QByteArray bytes;
        // Scans read many small Info.plist files: one open serves the bytes and the stamp.
        const RegularFile::Reading reading = RegularFile::read(candidate, &bytes);
        // Only a failed read moves on to the next candidate. A file that was read ends the search
        // even if it holds no dictionary; path and stamp are then set while info stays empty.
        if (reading.outcome != RegularFile::Outcome::Read)
            continue;
        d->infoPlistPath = candidate;
        d->infoStamp = reading.stamp;
        const QVariant root = PropertyList::parse(bytes);
        if (root.typeId() == QMetaType::QVariantMap)
            d->info = root.toMap();
        break;
    }
    return d->info;
}

std::optional<FileStamp> Bundle::infoPlistStamp() const
{
    infoDictionary();
    return d->infoStamp;
}

QVariant Bundle::objectForInfoDictionaryKey(const QString& key) const
{
    return infoDictionary().value(key);
}

QString Bundle::stringForKey(const QString& key) const
{
    const QVariant value = objectForInfoDictionaryKey(key);
    // Nothing is converted: a number stored under the key gives a null string, not its digits.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString Bundle::bundleIdentifier() const
{
    return stringForKey(QStringLiteral("CFBundleIdentifier"));
}

QString Bundle::bundleVersion() const
{
    return stringForKey(QStringLiteral("CFBundleVersion"));
}

QString Bundle::shortVersionString() const
{
    return stringForKey(QStringLiteral("CFBundleShortVersionString"));
}

QString Bundle::executableName() const
{
    return stringForKey(QStringLiteral("CFBundleExecutable"));
}

QString Bundle::executablePath() const
{
    const QString name = executableName();
    // The name must be a single path component: "Tool" passes, "../Tool" is refused for its slash.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return QString();
    return hasContents() ? contentsPath() + QStringLiteral("/MacOS/") + name
                         : d->path + QStringLiteral("/") + name;
}

QString Bundle::builtInPlugInsPath() const
{
    return contentsPath() + QStringLiteral("/PlugIns");
}

Bundle::PlugInsListing Bundle::builtInPlugIns() const
{
    PlugInsListing listing;
    listing.folder = d->path + QStringLiteral("/Contents/PlugIns");
    if (DirectoryListing::list(listing.folder, &listing.names)) {
        // A successful listing proves that Contents is a folder, which spares hasContents its own
        // look at the disk.
        d->hasContents = true;
        return listing;
    }
    listing.folder = builtInPlugInsPath();
    // When Contents exists, this is the path that has just failed, so only the flat layout is
    // worth a second try.
    if (!hasContents())
        DirectoryListing::list(listing.folder, &listing.names);
    return listing;
}

} // namespace platform
