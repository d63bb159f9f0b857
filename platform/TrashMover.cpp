#include "platform/TrashMover.h"

#include "platform/Paths.h"
#include "platform/PrivilegedTrashMove.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

TrashMover::Result failure(qint64 code, const QString& reason, const QString& path)
{
    TrashMover::Result result;
    result.error = Error::make(
        QStringLiteral("TrashMover"), code,
        QStringLiteral("\"") + path + QStringLiteral("\" couldn't be moved to the Trash: ") + reason, reason);
    return result;
}

TrashMover::Result failure(qint64 code, int error, const QString& path)
{
    return failure(code, QString::fromLocal8Bit(std::strerror(error)), path);
}

TrashMover::Result failure(int error, const QString& path)
{
    return failure(TrashMover::codeForErrno(error), error, path);
}

// The Trash refused us (a folder that cannot be made, an info folder that is not writable): that is no
// matter of rights over the item, which administrator rights would mend, but a Trash to be repaired.
TrashMover::Result trashFailure(int error, const QString& path)
{
    return failure(TrashMover::UnknownWriteError, error, path);
}

// A rename refused for want of rights: when files/ is writable to us the refusal is the item's own (its
// folder, or a folder item that is not writable); otherwise the Trash's.
TrashMover::Result renameRefused(int error, const QString& path, const QByteArray& filesFolder)
{
    // With the rights we act with (AT_EACCESS), which is what the rename was refused with.
    if (::faccessat(AT_FDCWD, filesFolder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return trashFailure(error, path);
    return failure(TrashMover::NoPermission, error, path);
}

bool exists(const QByteArray& path)
{
    struct stat st
    {};
    return lstat(path.constData(), &st) == 0;
}

// The mount of the folder (links followed, as a rename by its path follows them), or of the nearest one
// above it that exists.
bool mountOfFolder(QString folder, PrivilegedTrashMove::Mount* mount)
{
    for (;;) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            const bool known = PrivilegedTrashMove::mountOf(fd, mount);
            ::close(fd);
            return known;
        }
        const QString above = QFileInfo(folder).absolutePath();
        if (errno != ENOENT || above == folder)
            return false;
        folder = above;
    }
}

// Whether the item in the folder goes into the home Trash: it lies on the same mount, or the mounts cannot
// be told (the move then says why it fails).
bool onMountOfHomeTrash(const QString& folder, const QString& homeTrash)
{
    PrivilegedTrashMove::Mount item;
    PrivilegedTrashMove::Mount trash;
    if (!mountOfFolder(folder, &item) || !mountOfFolder(homeTrash, &trash))
        return true;
    return PrivilegedTrashMove::sameMount(item, trash);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Renames without replacing an item that is already at the target.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: the name was reserved through its info file, so a target can only
    // be there when someone put it there on purpose; look first.
    if (exists(to))
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

} // namespace

qint64 TrashMover::codeForErrno(int error)
{
    switch (error) {
    case ENOENT:
        return NoSuchFile;
    case EACCES:
    case EPERM:
        return NoPermission;
    default:
        return UnknownWriteError;
    }
}

bool TrashMover::ensureTrashFolders(const QString& trashFolder)
{
    for (const QString& sub : {QStringLiteral("/files"), QStringLiteral("/info")}) {
        const QString folder = trashFolder + sub;
        if (QFileInfo(folder).isDir())
            continue;
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return true;
}

// One text for both roads into the Trash: this one and the one of PrivilegedTrashMove.
QByteArray TrashMover::encodedPath(const QString& path)
{
    return QByteArray::fromStdString(PrivilegedTrashMove::encodedPath(QFile::encodeName(path).toStdString()));
}

QByteArray TrashMover::trashInfo(const QString& path, const QDateTime& deletionDate)
{
    return QByteArray::fromStdString(PrivilegedTrashMove::trashInfo(
        QFile::encodeName(path).toStdString(),
        deletionDate.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString()));
}

TrashMover::Result TrashMover::moveToTrash(const QString& path, const QString& trashFolder)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray source = QFile::encodeName(absolute);
    if (path.isEmpty() || !exists(source))
        return failure(ENOENT, absolute);

    const QString base = QFileInfo(absolute).fileName();
    QString trash = trashFolder.isEmpty() ? Paths::trash() : trashFolder;
    QString recordedPath = absolute; // as the info file gives it
    const QString folder = QFileInfo(absolute).absolutePath();
    if (onMountOfHomeTrash(folder, trash)) {
        errno = 0;
        if (!ensureTrashFolders(trash))
            return trashFailure(errno != 0 ? errno : EIO, absolute);
    } else {
        // Another file system: the user's Trash of that volume, found from the folder's real path, takes
        // the item with its path from the volume's top.
        const QString real = QFileInfo(folder).canonicalFilePath();
        PrivilegedTrashMove::VolumeTrash volume;
        std::string reason;
        if (real.isEmpty())
            return failure(ENOENT, absolute);
        if (!PrivilegedTrashMove::volumeTrash(QFile::encodeName(real).toStdString(), ::geteuid(), ::getegid(),
                                              &volume, &reason))
            return failure(UnknownWriteError, QString::fromLocal8Bit(QByteArray::fromStdString(reason)),
                           absolute);
        trash = QFile::decodeName(QByteArray::fromStdString(volume.folder));
        const QString realPath = QDir(real).filePath(base);
        recordedPath = QFile::decodeName(QByteArray::fromStdString(
            PrivilegedTrashMove::pathFromTop(volume.topdir, QFile::encodeName(realPath).toStdString())));
    }

    const QByteArray info = trashInfo(recordedPath, QDateTime::currentDateTime());
    const QByteArray filesFolder = QFile::encodeName(trash + QStringLiteral("/files"));
    for (int attempt = 1; attempt <= PrivilegedTrashMove::maximumNameAttempts; ++attempt) {
        const QString name = attempt == 1 ? base : base + QLatin1Char('.') + QString::number(attempt);
        const QByteArray infoPath =
            QFile::encodeName(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        const QByteArray target = QFile::encodeName(trash + QStringLiteral("/files/") + name);
        const int fd =
            ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return trashFailure(errno, absolute);
        }
        const bool written = writeAll(fd, info);
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.constData());
            return trashFailure(writeError != 0 ? writeError : EIO, absolute);
        }
        const int error = renameNoReplace(source, target);
        if (error == 0) {
            Result result;
            result.moved = true;
            result.trashedPath = QFile::decodeName(target);
            return result;
        }
        ::unlink(infoPath.constData());
        if (error == EACCES || error == EPERM)
            return renameRefused(error, absolute, filesFolder);
        if (error == ENOENT && exists(source))
            return trashFailure(error, absolute); // files/ has gone
        if (error != EEXIST && error != ENOTEMPTY)
            return failure(error, absolute);
        // files/NAME is taken by an item without an info file: try the next name.
    }
    return failure(EEXIST, absolute);
}

} // namespace platform
