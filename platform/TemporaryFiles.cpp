/*
 * Guards the temporary folder with flock on the folder's own descriptor and clears leftovers from
 * it. markInUse waits for a shared lock; sweepLeftovers tries for an exclusive one without
 * waiting, deletes only if it gets it, then asks for a shared lock on the same descriptor. InUse
 * owns that descriptor, and the lock lasts until its last copy is closed.
 */
#include "platform/TemporaryFiles.h"

#include "platform/Paths.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The temporary folder, opened to be locked; -1 without one.
int openFolder()
{
    const QString folder = Paths::temporaryDirectory();
    if (folder.isEmpty())
        return -1;
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A signal can interrupt a waiting flock, so the request is repeated until it succeeds or fails
// for another reason.
int lockFolder(int fd, int operation)
{
    int result;
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return result;
}

// Removes the regular files of ours at the top of the folder; the number removed.
int removeOwnFiles(int folder)
{
    // closedir also closes the descriptor behind the listing, so it gets a duplicate and the
    // caller's locked one stays open.
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(entries)) {
        struct stat st
        {};
        // A link is examined as itself, so it fails the regular-file test below and stays.
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(folder, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(entries);
    return removed;
}

} // namespace

TemporaryFiles::InUse::~InUse()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

TemporaryFiles::InUse& TemporaryFiles::InUse::operator=(InUse&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = other.m_descriptor;
        other.m_descriptor = -1;
    }
    return *this;
}

TemporaryFiles::InUse TemporaryFiles::markInUse()
{
    const int fd = openFolder();
    if (fd < 0)
        return InUse();
    if (lockFolder(fd, LOCK_SH) != 0) {
        ::close(fd);
        return InUse();
    }
    return InUse(fd);
}

TemporaryFiles::Sweep TemporaryFiles::sweepLeftovers()
{
    Sweep sweep;
    const int fd = openFolder();
    if (fd < 0)
        return sweep;
    // Owns the descriptor from here on: a return before the move into the result closes it.
    InUse held(fd);
    if (lockFolder(fd, LOCK_EX | LOCK_NB) == 0) {
        sweep.removed = removeOwnFiles(fd);
        if (sweep.removed > 0)
            SystemLog::write(
                QStringLiteral("Temporary files: removed %1 left by an earlier run").arg(sweep.removed));
    } else {
        sweep.skipped = true;
        SystemLog::write(QStringLiteral("Temporary files: in use by another run, left as they are"));
    }
    // From the sweep's lock to the shared one of a running manager.
    if (lockFolder(fd, LOCK_SH) != 0)
        return sweep;
    sweep.inUse = std::move(held);
    return sweep;
}

} // namespace platform
