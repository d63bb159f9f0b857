/*
 * Reads a folder's names in one pass and sorts them; sortedNames() drops the success flag, so its
 * callers cannot tell an empty folder from an unreadable one.
 */
#include "platform/DirectoryListing.h"

#include <QFile>

#include <algorithm>
#include <dirent.h>

namespace platform {

QStringList DirectoryListing::sortedNames(const QString& folder)
{
    QStringList names;
    list(folder, &names);
    return names;
}

bool DirectoryListing::list(const QString& folder, QStringList* names)
{
    // Cleared ahead of the checks, so that a failure leaves no old names.
    names->clear();
    if (folder.isEmpty())
        return false;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names->append(QFile::decodeName(name));
    }
    ::closedir(dir);
    std::sort(names->begin(), names->end());
    return true;
}

} // namespace platform
