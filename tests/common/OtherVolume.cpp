/*
 * Provides a file system on another device than the test's home, and takes back what was used of
 * it. The constructor tries a tmpfs first and falls back to a folder in shared memory; m_mounted
 * records which one it got and decides how the destructor cleans up. When neither works, m_topdir
 * stays empty and m_reason says why.
 */
#include "tests/common/OtherVolume.h"

#include "platform/DirectoryListing.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fwtest {

namespace {

const char sharedFolder[] = "/dev/shm";

// Follows links, and returns 0 when the path cannot be examined.
dev_t deviceOf(const QString& path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

// lstat() makes a dangling link count as existing.
bool exists(const QString& path)
{
    struct stat st
    {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

OtherVolume::OtherVolume()
{
    // A mount point of its own for every volume of a test.
    static int volumes = 0;
    const QString mountPoint = scratchDir(QStringLiteral("volume-%1").arg(++volumes));
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=16m") == 0) {
        m_mounted = true;
        m_topdir = mountPoint;
        m_folder = m_topdir + QStringLiteral("/Downloads");
        QDir().mkpath(m_folder);
        return;
    }
    // Saved at once, since the system calls below may overwrite errno.
    const QString refused = QString::fromLocal8Bit(std::strerror(errno));
    const QString shared = QString::fromLatin1(sharedFolder);
    // An equal device number would mean that moves from home stay on one volume.
    const dev_t sharedDevice = deviceOf(shared);
    if (sharedDevice == 0 || sharedDevice == deviceOf(homeDir()) ||
        ::access(sharedFolder, W_OK | X_OK) != 0) {
        m_reason = QStringLiteral("mounting a tmpfs was refused (%1) and %2 is no writable file system "
                                  "apart from the test's home")
                       .arg(refused, shared);
        return;
    }
    if (exists(shared + QStringLiteral("/.Trash"))) {
        m_reason = QStringLiteral("mounting a tmpfs was refused (%1) and %2 has a shared Trash of the "
                                  "machine's, which the test must not use")
                       .arg(refused, shared);
        return;
    }
    QByteArray pattern = QByteArray(sharedFolder) + "/fernwick-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        m_reason = QStringLiteral("no folder can be made in %1").arg(shared);
        return;
    }
    m_topdir = shared;
    m_folder = QFile::decodeName(pattern);
    // Noted before the test can trash anything, so that cleanup removes only a Trash that was not
    // there before.
    m_sharedTrashExisted = exists(userTrash());
}

OtherVolume::~OtherVolume()
{
    if (m_mounted) {
        const QByteArray mountPoint = QFile::encodeName(m_topdir);
        // A mount that is still busy is detached now and released once its last use ends.
        if (::umount2(mountPoint.constData(), 0) != 0)
            ::umount2(mountPoint.constData(), MNT_DETACH);
        return;
    }
    if (m_folder.isEmpty())
        return;
    QDir(m_folder).removeRecursively();
    cleanSharedTrash();
}

QString OtherVolume::userTrash() const
{
    return m_topdir + QStringLiteral("/.Trash-") + QString::number(::geteuid());
}

bool OtherVolume::makeReadOnly()
{
    // A remount replaces the mount's flags, so nosuid and nodev are repeated to keep them.
    return m_mounted && ::mount(nullptr, QFile::encodeName(m_topdir).constData(), nullptr,
                                MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

// Takes out of the machine's Trash in /dev/shm only what came from the test's folder, and the Trash
// itself when the test made it and nothing else is in it.
void OtherVolume::cleanSharedTrash()
{
    const QString trash = userTrash();
    // The path is relative to the top folder, as in "Path=fernwick-test-AbC123/". The closing
    // slash keeps out a folder whose name merely begins the same way.
    const QByteArray ours =
        "Path=" + QFile::encodeName(QFileInfo(m_folder).fileName()).toPercentEncoding("/") + "/";
    const QString info = trash + QStringLiteral("/info");
    for (const QString& name : platform::DirectoryListing::sortedNames(info)) {
        if (!name.endsWith(QStringLiteral(".trashinfo")))
            continue;
        const QString infoFile = info + QLatin1Char('/') + name;
        if (!readFile(infoFile).contains("\n" + ours))
            continue;
        // ".trashinfo" has 10 characters, so "a.txt.trashinfo" leads to "files/a.txt".
        const QString trashed = trash + QStringLiteral("/files/") + name.chopped(10);
        // isDir() follows links, so a link to a folder is told apart here and removed as a link.
        if (QFileInfo(trashed).isDir() && !QFileInfo(trashed).isSymLink())
            QDir(trashed).removeRecursively();
        else
            QFile::remove(trashed);
        QFile::remove(infoFile);
    }
    if (m_sharedTrashExisted)
        return;
    // The subfolders go first and the empty string stands for the Trash itself. rmdir() refuses a
    // folder that still holds something, which preserves other items.
    for (const QString& sub : {QStringLiteral("/files"), QStringLiteral("/info"), QString()})
        ::rmdir(QFile::encodeName(trash + sub).constData());
}

} // namespace fwtest
