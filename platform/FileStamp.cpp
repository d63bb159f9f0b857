/*
 * Copies identity, size and times from stat() or fstat() through one helper, so that stamps of the
 * same unchanged file compare equal whether taken by path or by descriptor.
 */
#include "platform/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace platform {

namespace {

FileStamp stampOf(const struct stat& st)
{
    FileStamp stamp;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    // Widened to 64 bits before the multiplication: 3 s and 5 ns give 3000000005, too much for a
    // 32-bit int.
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

} // namespace

std::optional<FileStamp> FileStamp::of(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

std::optional<FileStamp> FileStamp::of(int fileDescriptor)
{
    struct stat st;
    if (fileDescriptor < 0 || ::fstat(fileDescriptor, &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

} // namespace platform
