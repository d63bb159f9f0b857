#pragma once

#include "platform/Error.h"

#include <QDateTime>
#include <QString>

namespace platform {

// Moves files and folders into the user's freedesktop Trash ($XDG_DATA_HOME/Trash, Paths::trash()) and
// says why a move failed, in the file manager's error codes that the callers act on. The item's
// "info/NAME.trashinfo" is created exclusively first, which reserves NAME against every other writer, and
// the item is then renamed to "files/NAME" without replacing anything that is already there.
//
// An item on another mounted file system than the home Trash goes into the user's Trash of its volume
// (PrivilegedTrashMove::VolumeTrash: "TOP/.Trash/UID" or "TOP/.Trash-UID", made when missing), and its
// info file gives its path from the volume's top. Nothing is ever copied from one file system to another.
class TrashMover
{
public:
    // The item is not there (ENOENT).
    static constexpr qint64 NoSuchFile = -43;
    // The item may not be moved by us (EACCES, EPERM from its own folder, or from a folder item that is
    // not writable): only this one is worth asking for administrator rights.
    static constexpr qint64 NoPermission = 513;
    // Any other reason, the Trash refusing us included (a folder that cannot be made, an info or files
    // folder that is not writable, a volume without a Trash of the user's).
    static constexpr qint64 UnknownWriteError = 512;

    struct Result
    {
        bool moved = false;
        QString trashedPath; // files/NAME when moved
        Error error; // domain "TrashMover", one of the codes above; the system's text as failure reason
    };

    // Moves the item at path (a relative path is taken from the working folder) into the home Trash folder
    // (empty: Paths::trash()), or, for an item on another file system, into its volume's Trash.
    static Result moveToTrash(const QString& path, const QString& trashFolder = QString());

    // The code of an errno value.
    static qint64 codeForErrno(int error);

    // Makes the Trash's "files" and "info" folders (mode 0700) when they are missing.
    static bool ensureTrashFolders(const QString& trashFolder);

    // The ".trashinfo" text of an item: its path (absolute, or from the top of its volume) percent-encoded
    // (slashes kept), and the local time of deletion.
    static QByteArray trashInfo(const QString& path, const QDateTime& deletionDate);
    static QByteArray encodedPath(const QString& path);
};

} // namespace platform
