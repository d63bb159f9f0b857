#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The names in a folder, straight from the directory stream: no "." and "..", hidden names included,
// nothing looked up per entry, sorted by code point so that every listing of the same folder comes in
// the same order. An unreadable or missing folder lists nothing.
class DirectoryListing
{
public:
    static QStringList sortedNames(const QString& folder);
    // The same into names (replacing what it held); answers whether the folder could be read at all.
    static bool list(const QString& folder, QStringList* names);
};

} // namespace platform
