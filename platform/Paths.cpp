/*
 * Builds per-user folder paths from the environment and Qt's standard locations. Only the
 * temporary folder is created and checked; the others are plain strings whose folders may not
 * exist yet. For the temporary folder the runtime location is tried first, and a failed check
 * there leads on to the second candidate.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString Paths::home()
{
    return QDir::homePath();
}

QString Paths::downloads()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return dir.isEmpty() ? home() + QStringLiteral("/Downloads") : dir;
}

QString Paths::trash()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = home() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Trash");
}

QString Paths::userLibrary()
{
    return home() + QStringLiteral("/Library");
}

namespace {

bool ensurePrivateDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st
    {};
    // lstat examines the entry itself, so a link to a folder fails the S_ISDIR test below.
    if (lstat(native.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // An existing folder with mode 0755 overlaps the mask in 0055, so it is narrowed to 0700
    // rather than refused.
    if ((st.st_mode & 0077) != 0 && chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

QString Paths::temporaryDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString dir = runtime + QStringLiteral("/fernwick");
        if (ensurePrivateDirectory(dir))
            return dir;
    }
    QString tmp = qEnvironmentVariable("TMPDIR");
    if (tmp.isEmpty())
        tmp = QStringLiteral("/tmp");
    const QString dir = tmp + QStringLiteral("/fernwick-%1").arg(geteuid());
    return ensurePrivateDirectory(dir) ? dir : QString();
}

} // namespace platform
