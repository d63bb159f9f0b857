#pragma once

#include <QString>

#include <optional>

namespace platform {

// What a file or folder looks like on disk at one moment: enough to tell cheaply, without reading it,
// that it has been replaced, rewritten or (for a folder) had entries added, removed or renamed.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const FileStamp& other) const = default;

    // The stamp of the path (links followed), or none when nothing can be seen there.
    static std::optional<FileStamp> of(const QString& path);
    // The stamp of an open file descriptor.
    static std::optional<FileStamp> of(int fileDescriptor);
};

} // namespace platform
