#include "platform/DirectoryListing.h"

#include <QFile>

#include <algorithm>
#include <dirent.h>

namespace platform {

QStringList DirectoryListing::sortedNames(const QString& folder)
{
    QStringList names;
    if (folder.isEmpty())
        return names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace platform
