/*
 * Opens a path, judges the open descriptor with fstat, takes a stamp and then reads to the end
 * into the caller's buffer; each early return closes the descriptor if one was opened.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

RegularFile::Reading RegularFile::read(const QString& path, QByteArray* bytes)
{
    Reading reading;
    bytes->clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reading.outcome = errno == ENOENT ? Outcome::Missing : Outcome::Failed;
        reading.error = errno;
        return reading;
    }
    struct stat st
    {};
    if (::fstat(fd, &st) != 0) {
        reading.error = errno;
        ::close(fd);
        return reading;
    }
    if (!S_ISREG(st.st_mode)) {
        reading.outcome = Outcome::NotRegular;
        reading.folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return reading;
    }
    // Taken before the first byte is read, and reset when reading fails.
    reading.stamp = FileStamp::of(fd);
    // One allocation of the size fstat gave; more only when the file grew while it was read.
    bytes->resize(qsizetype(st.st_size));
    qsizetype filled = 0;
    for (;;) {
        // A full buffer must grow first, since a request for zero bytes would return 0 and pass
        // for the end: after 100 of 100 bytes, 4096 more are asked for, and the 0 then returned is
        // the real end.
        if (filled == bytes->size())
            bytes->resize(filled + 4096);
        const ssize_t n = ::read(fd, bytes->data() + filled, size_t(bytes->size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reading.error = errno;
            ::close(fd);
            bytes->clear();
            reading.stamp.reset();
            return reading;
        }
        if (n == 0)
            break;
        filled += n;
    }
    ::close(fd);
    bytes->resize(filled);
    reading.outcome = Outcome::Read;
    return reading;
}

} // namespace platform
