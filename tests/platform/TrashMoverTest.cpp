// The move into the freedesktop Trash: the info file written with the item, names that never replace
// what the Trash holds, and the file manager's codes for the reasons a move fails.
#include "platform/TrashMover.h"
#include "platform/Paths.h"

#include "tests/common/OtherUser.h"
#include "tests/common/OtherVolume.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using platform::TrashMover;

namespace {

// Makes an item the way an application bundle looks: a folder holding Contents/file. With folder
// "/x/Downloads" and name "Tool.app" it returns "/x/Downloads/Tool.app", the path that the tests
// move. A failed write is recorded with EXPECT, since ASSERT cannot be used in a function that
// returns a value.
QString makeItem(const QString& folder, const QString& name, const QByteArray& content)
{
    const QString path = folder + QLatin1Char('/') + name;
    EXPECT_TRUE(fwtest::writeFile(path + QStringLiteral("/Contents/file"), content));
    return path;
}

// Crosses from files/ to its sibling info/: "T/files/Tool.app.3" gives
// "T/files/../info/Tool.app.3.trashinfo". The ".." stays in the text, so the result serves for
// opening and for existence checks, not for comparing with another path. It is built from the name
// in the Trash, which can differ from the item's original name.
QString infoPath(const QString& trashedPath)
{
    const QFileInfo trashed(trashedPath);
    return trashed.dir().absolutePath() + QStringLiteral("/../info/") + trashed.fileName() +
           QStringLiteral(".trashinfo");
}

// The Path= value of a well-formed info file, as written (still percent-encoded); empty otherwise.
QString pathInInfo(const QString& infoFile)
{
    // The dot does not match a newline, so Path must be a single line directly followed by
    // DeletionDate; another key between them fails the match. captured(1) of a failed match is a
    // null string, which callers see as empty.
    const QRegularExpression form(QStringLiteral(
        "^\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$"));
    return form.match(QString::fromUtf8(fwtest::readFile(infoFile))).captured(1);
}

// The permission bits as four octal digits and the owner in decimal, for example "0700 1000". One
// string lets a test check both in a single comparison and shows both when it fails.
QString modeAndOwner(const QString& path)
{
    // Zeroed before the call. lstat describes a symbolic link itself, so a link put in place of a
    // folder is not taken for the folder it points to.
    struct stat st
    {};
    // This word cannot equal any "mode owner" text, so a missing folder fails the comparison
    // rather than passing with zeros.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    // The mask drops the file type and keeps the set-id and sticky bits with the nine permission
    // bits. The arguments 4, 8 and '0' mean width, base and fill, so 0700 keeps its leading zero.
    return QStringLiteral("%1 %2").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')).arg(st.st_uid);
}

// What modeAndOwner() gives for a folder open to its owner alone. The effective user counts here,
// because that is the identity the system gives to a folder made by this process.
QString privateFolderOfOurs()
{
    return QStringLiteral("0700 %1").arg(::geteuid());
}

} // namespace

TEST(TrashMover, MovesTheItemIntoTheTrashWithItsInfoFile)
{
    const QString folder = fwtest::scratchDir(QStringLiteral("Downloads"));
    // A space and a percent sign in the name show whether the path is encoded for the info file
    // and whether decoding it gives back exactly the same text.
    const QString item = makeItem(folder, QStringLiteral("My 100% App.app"), "bundle");
    // With no second argument the item goes to the home Trash, which the expected path below
    // spells out through Paths::trash().
    const TrashMover::Result result = TrashMover::moveToTrash(item);

    ASSERT_TRUE(result.moved) << result.error.description().toStdString();
    EXPECT_EQ(result.trashedPath, platform::Paths::trash() + QStringLiteral("/files/My 100% App.app"));
    EXPECT_FALSE(QFileInfo::exists(item));
    EXPECT_EQ(fwtest::readFile(result.trashedPath + QStringLiteral("/Contents/file")), "bundle");

    const QString info = QString::fromUtf8(fwtest::readFile(infoPath(result.trashedPath)));
    const QRegularExpression form(QStringLiteral(
        "^\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$"));
    const QRegularExpressionMatch match = form.match(info);
    // Stops here when the form is wrong, as the two checks that follow read the captured path.
    ASSERT_TRUE(match.hasMatch()) << info.toStdString();
    EXPECT_FALSE(match.captured(1).contains(QLatin1Char(' '))) << "percent-encoded";
    EXPECT_EQ(QUrl::fromPercentEncoding(match.captured(1).toUtf8()), item);
}

TEST(TrashMover, ItemsOfOneNameGetNamesOfTheirOwnAndNothingInTheTrashIsReplaced)
{
    const QString trash = platform::Paths::trash();
    // A stray item in files/ without an info file takes the second name already.
    ASSERT_TRUE(fwtest::writeFile(trash + QStringLiteral("/files/Tool.app.2/Contents/file"), "stray"));

    QStringList trashed;
    for (const QString& folder : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        // The source folders differ so that three items can share the name "Tool.app". The
        // folder's name is also the file's content, which later tells which of the three items
        // lies under a name in the Trash.
        const QString item =
            makeItem(fwtest::scratchDir(folder), QStringLiteral("Tool.app"), folder.toUtf8());
        const TrashMover::Result result = TrashMover::moveToTrash(item);
        ASSERT_TRUE(result.moved) << result.error.description().toStdString();
        trashed.append(QFileInfo(result.trashedPath).fileName());
        EXPECT_EQ(fwtest::readFile(result.trashedPath + QStringLiteral("/Contents/file")), folder.toUtf8());
        EXPECT_TRUE(QFileInfo::exists(infoPath(result.trashedPath)));
    }
    // The first item keeps its plain name. The second finds "Tool.app" taken, then ".2" taken by
    // the stray item, and gets ".3". The third passes over all of these and gets ".4".
    EXPECT_EQ(trashed, (QStringList{QStringLiteral("Tool.app"), QStringLiteral("Tool.app.3"),
                                    QStringLiteral("Tool.app.4")}));
    EXPECT_EQ(fwtest::readFile(trash + QStringLiteral("/files/Tool.app.2/Contents/file")), "stray");
    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/info/Tool.app.2.trashinfo")))
        << "an info file reserved for a taken name is taken back";
}

TEST(TrashMover, EveryReasonOfAFailureHasItsCode)
{
    const struct
    {
        // The value of errno goes in, and the file manager's code comes out. Several errors share
        // one code, so the way back from a code to its errno is lost.
        int error;
        qint64 code;
    } table[] = {
        {ENOENT, TrashMover::NoSuchFile},       {EACCES, TrashMover::NoPermission},
        {EPERM, TrashMover::NoPermission},      {EXDEV, TrashMover::UnknownWriteError},
        {EROFS, TrashMover::UnknownWriteError}, {ENOSPC, TrashMover::UnknownWriteError},
        {EIDRM, TrashMover::UnknownWriteError}, // 43: its number must not read as "no such file"
    };
    for (const auto& row : table)
        EXPECT_EQ(TrashMover::codeForErrno(row.error), row.code) << row.error;
    // The table above compares with the names of the codes and would still pass if their values
    // changed. These two lines hold the numbers themselves.
    EXPECT_EQ(TrashMover::NoSuchFile, -43);
    EXPECT_EQ(TrashMover::NoPermission, 513);
}

TEST(TrashMover, AFailedMoveLeavesTheItemAndNoInfoFileAndSaysWhy)
{
    const QString folder = fwtest::scratchDir(QStringLiteral("Downloads"));

    // An item that is not there.
    const TrashMover::Result missing = TrashMover::moveToTrash(folder + QStringLiteral("/Gone.app"));
    EXPECT_FALSE(missing.moved);
    EXPECT_EQ(missing.error.code, TrashMover::NoSuchFile);
    // isEmpty() is also true for a folder that does not exist, so this holds whether or not the
    // failed move made the Trash folders.
    EXPECT_TRUE(QDir(platform::Paths::trash() + QStringLiteral("/info")).isEmpty());

    // A Trash whose files folder is a plain file: the rename cannot happen.
    const QString brokenTrash = fwtest::scratchDir(QStringLiteral("BrokenTrash"));
    // The info folder is a real one and can be written, so finding it empty at the end shows that
    // no info file was left for an item that did not move.
    ASSERT_TRUE(QDir().mkpath(brokenTrash + QStringLiteral("/info")));
    ASSERT_TRUE(fwtest::writeFile(brokenTrash + QStringLiteral("/files"), "not a folder"));
    const QString item = makeItem(folder, QStringLiteral("Kept.app"), "kept");
    const TrashMover::Result broken = TrashMover::moveToTrash(item, brokenTrash);
    EXPECT_FALSE(broken.moved);
    EXPECT_EQ(broken.error.code, TrashMover::UnknownWriteError);
    EXPECT_FALSE(broken.error.localizedDescription.isEmpty());
    // Reading the content back, and not merely asking whether the path exists, shows that the item
    // is whole at its old place.
    EXPECT_EQ(fwtest::readFile(item + QStringLiteral("/Contents/file")), "kept");
    EXPECT_TRUE(QDir(brokenTrash + QStringLiteral("/info")).isEmpty());

    // An item in a folder we may not write; root may write everywhere, so only other users see this.
    if (geteuid() != 0) {
        const QString locked = fwtest::scratchDir(QStringLiteral("Locked"));
        const QString lockedItem = makeItem(locked, QStringLiteral("Locked.app"), "locked");
        // Taking an entry out of a folder needs write permission on that folder, so the rename is
        // refused although the item inside is writable.
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const TrashMover::Result denied = TrashMover::moveToTrash(lockedItem);
        // Given back before the checks, with no ASSERT in between that could leave early, so that
        // the scratch folder can be removed later.
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(denied.error.code, TrashMover::NoPermission);
        EXPECT_TRUE(QFileInfo::exists(lockedItem));
        EXPECT_TRUE(QDir(platform::Paths::trash() + QStringLiteral("/info")).isEmpty());
    }
}

// Only a refusal of the item's own (its folder, or a folder item, that we may not write) is worth
// administrator rights; a Trash that refuses us is not mended by them and must be shown as it is.
TEST(TrashMover, OnlyTheItemRefusingUsAsksForAdministratorRights)
{
    // Reading and entering stay possible, but entries can be neither added nor removed. A rename
    // needs write permission on the folder the item leaves and on the one it enters. A folder that
    // moves to another parent must be writable itself too, because its ".." entry changes.
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
    const struct
    {
        const char* what;
        // Takes the permission away at one place, given the finished item and the finished Trash,
        // so that each row has a single cause of failure.
        std::function<void(const QString& item, const QString& trash)> change;
        qint64 code;
    } cases[] = {
        {"the item's folder may not be written",
         [&](const QString& item, const QString&) {
             QFile::setPermissions(QFileInfo(item).absolutePath(), readOnly);
         },
         TrashMover::NoPermission},
        {"the item is a folder that may not be written",
         [&](const QString& item, const QString&) { QFile::setPermissions(item, readOnly); },
         TrashMover::NoPermission},
        {"the info folder may not be written",
         [&](const QString&, const QString& trash) {
             // The info file cannot be created here, while both the item and the files folder
             // would allow the move.
             QFile::setPermissions(trash + QStringLiteral("/info"), readOnly);
         },
         TrashMover::UnknownWriteError},
        {"the files folder may not be written",
         [&](const QString&, const QString& trash) {
             // The info folder still accepts a file in this row, so the check that it ends up
             // empty covers an info file whose item could not follow it.
             QFile::setPermissions(trash + QStringLiteral("/files"), readOnly);
         },
         TrashMover::UnknownWriteError},
        {"the Trash is missing and cannot be made",
         [&](const QString&, const QString& trash) {
             // The order matters: once the parent is read-only, the Trash could no longer be
             // removed from it. The parent is the "data" folder, which does not hold the item, so
             // the item's own side stays writable.
             QDir(trash).removeRecursively();
             QFile::setPermissions(QFileInfo(trash).absolutePath(), readOnly);
         },
         TrashMover::UnknownWriteError},
    };
    // As root, the move runs with another user's identity in a folder that user may enter; as anyone
    // else, with our own.
    const bool root = fwtest::mayActForOtherUsers();
    // Each row gets a folder, a Trash and an item of its own, so permissions changed for one row
    // do not reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fwtest::TraversableFolder folder;
        const QString trash = folder.path() + QStringLiteral("/data/Trash");
        ASSERT_TRUE(TrashMover::ensureTrashFolders(trash));
        const QString item =
            makeItem(folder.path() + QStringLiteral("/Downloads"), QStringLiteral("Tool.app"), "x");
        // Permission bits do not stop root, hence the other identity. The tree must belong to that
        // user first, because the bits changed below are the owner's.
        if (root) {
            ASSERT_TRUE(fwtest::chownTree(folder.path(), fwtest::otherUser, fwtest::otherGroup));
        }
        // Comes last: with a folder already read-only, the Trash or the item could not be set up
        // by an ordinary user.
        c.change(item, trash);

        // Declared outside the lambda, which fills it by reference, so both ways of running the
        // move leave their result in the same place.
        TrashMover::Result result;
        const auto move = [&] { result = TrashMover::moveToTrash(item, trash); };
        if (root)
            fwtest::runWithIdentityOf(fwtest::otherUser, fwtest::otherGroup, move);
        else
            move();
        EXPECT_FALSE(result.moved);
        EXPECT_EQ(result.error.code, c.code) << result.error.description().toStdString();
        // The system's reason is EACCES in all five rows, yet the expected code differs. The code
        // therefore depends on which side refused, and errno alone does not decide it.
        EXPECT_EQ(result.error.localizedFailureReason, QString::fromLocal8Bit(std::strerror(EACCES)));
        EXPECT_EQ(fwtest::readFile(item + QStringLiteral("/Contents/file")), "x");
        EXPECT_TRUE(QDir(trash + QStringLiteral("/info")).isEmpty());
        // Writable again, so that the folder can be removed.
        for (const QString& path : {QFileInfo(item).absolutePath(), item, trash + QStringLiteral("/info"),
                                    trash + QStringLiteral("/files"), QFileInfo(trash).absolutePath()})
            QFile::setPermissions(path, readOnly | QFileDevice::WriteOwner);
    }
}

TEST(TrashMover, AnItemOnAnotherFileSystemGoesIntoThatVolumesTrashWithAPathFromItsTop)
{
    fwtest::OtherVolume volume;
    FW_REQUIRE_OTHER_VOLUME(volume);
    // The name again has a space and a percent sign, and the folder above it has a space, so the
    // encoding is checked in more than the last part of the path.
    const QString item = makeItem(volume.folder() + QStringLiteral("/Old copies"),
                                  QStringLiteral("My 100% App.app"), "bundle");
    const TrashMover::Result result = TrashMover::moveToTrash(item);

    ASSERT_TRUE(result.moved) << result.error.description().toStdString();
    EXPECT_EQ(QFileInfo(result.trashedPath).absolutePath(), volume.userTrash() + QStringLiteral("/files"));
    // Only the beginning is compared, as the volume need not be the test's own and its Trash may
    // already hold this name; a number then follows.
    EXPECT_TRUE(QFileInfo(result.trashedPath).fileName().startsWith(QStringLiteral("My 100% App.app")));
    EXPECT_FALSE(QFileInfo::exists(item));
    EXPECT_EQ(fwtest::readFile(result.trashedPath + QStringLiteral("/Contents/file")), "bundle");
    const QString path = pathInInfo(infoPath(result.trashedPath));
    ASSERT_FALSE(path.isEmpty()) << fwtest::readFile(infoPath(result.trashedPath)).toStdString();
    EXPECT_FALSE(path.startsWith(QLatin1Char('/'))) << "relative to the volume's top";
    EXPECT_FALSE(path.contains(QLatin1Char(' '))) << "percent-encoded";
    // The expected path is the item's without the top and the slash after it. With top "/vol",
    // four characters long, mid(5) turns "/vol/Downloads/Tool.app" into "Downloads/Tool.app".
    EXPECT_EQ(QUrl::fromPercentEncoding(path.toUtf8()), item.mid(volume.topdir().size() + 1));
    EXPECT_EQ(modeAndOwner(volume.userTrash()), privateFolderOfOurs());
    EXPECT_FALSE(QFileInfo::exists(platform::Paths::trash())) << "the home Trash is not involved";
}

// Which Trash of the volume takes the item: the shared ".Trash" only when it is a real folder with the
// sticky bit (and what the user has in it is the user's), else the user's own ".Trash-UID".
TEST(TrashMover, TheSharedTrashOfAVolumeIsUsedOnlyWhenItIsARealStickyFolder)
{
    const QString uid = QString::number(::geteuid());
    // mkdir's mode is cut down by the umask, for example 0777 to 0755 with umask 022, so chmod
    // sets the exact bits afterwards. An ASSERT in here leaves the lambda and not the test.
    const auto makeFolder = [](const QString& path, mode_t mode) {
        ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    const struct
    {
        const char* what;
        std::function<void(const QString& topdir)> prepare;
        // For user 1000 this is ".Trash/1000" inside the shared folder or ".Trash-1000" beside it.
        QString trash; // relative to the top
        // Giving a folder to another user takes root. The default lets the rows that need no such
        // thing leave this out.
        bool needsRoot = false;
    } cases[] = {
        {"a shared Trash with the sticky bit",
         [&](const QString& topdir) { makeFolder(topdir + QStringLiteral("/.Trash"), 01777); },
         QStringLiteral(".Trash/") + uid},
        {"a shared Trash without the sticky bit",
         [&](const QString& topdir) { makeFolder(topdir + QStringLiteral("/.Trash"), 0777); },
         QStringLiteral(".Trash-") + uid},
        {"a link to a folder with the sticky bit",
         [&](const QString& topdir) {
             // The link's target would pass as a shared Trash by its mode. Expecting ".Trash-UID"
             // shows that the entry ".Trash" itself is examined, not what it leads to.
             makeFolder(topdir + QStringLiteral("/sticky"), 01777);
             ASSERT_TRUE(QFile::link(topdir + QStringLiteral("/sticky"), topdir + QStringLiteral("/.Trash")));
         },
         QStringLiteral(".Trash-") + uid},
        {"a shared Trash whose folder for the user is someone else's",
         [&](const QString& topdir) {
             // The shared folder is in order here and only the user's part of it is not, so this
             // row tests the check of the inner folder and the fallback after it.
             makeFolder(topdir + QStringLiteral("/.Trash"), 01777);
             makeFolder(topdir + QStringLiteral("/.Trash/") + uid, 0700);
             ASSERT_EQ(::chown(QFile::encodeName(topdir + QStringLiteral("/.Trash/") + uid).constData(),
                               fwtest::otherUser, fwtest::otherGroup),
                       0);
         },
         QStringLiteral(".Trash-") + uid, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves out this row and goes on with the rest, while the skip further down ends the
        // whole test.
        if (c.needsRoot && !fwtest::mayActForOtherUsers())
            continue;
        fwtest::OtherVolume volume;
        FW_REQUIRE_OTHER_VOLUME(volume);
        if (!volume.isOwn())
            GTEST_SKIP() << "needs a file system of the test's own, whose top it may change";
        c.prepare(volume.topdir());
        // Described before the move and compared afterwards. Only the row with the link makes this
        // folder; in the other rows both descriptions are of the same absent entry.
        const QString sticky = fwtest::describeEntry(volume.topdir() + QStringLiteral("/sticky"));
        const QString item = makeItem(volume.folder(), QStringLiteral("Tool.app"), "x");

        const TrashMover::Result result = TrashMover::moveToTrash(item);
        ASSERT_TRUE(result.moved) << result.error.description().toStdString();
        const QString trash = volume.topdir() + QLatin1Char('/') + c.trash;
        EXPECT_EQ(result.trashedPath, trash + QStringLiteral("/files/Tool.app"));
        // The path counts from the top of the volume for both kinds of Trash, so the same text is
        // expected whether the info file lies in ".Trash/UID" or in ".Trash-UID".
        EXPECT_EQ(QUrl::fromPercentEncoding(
                      pathInInfo(trash + QStringLiteral("/info/Tool.app.trashinfo")).toUtf8()),
                  QStringLiteral("Downloads/Tool.app"));
        // The user's folder must be private even where the shared one above it is open to
        // everybody.
        EXPECT_EQ(modeAndOwner(trash), privateFolderOfOurs());
        EXPECT_EQ(fwtest::describeEntry(volume.topdir() + QStringLiteral("/sticky")), sticky)
            << "nothing is made through the link";
    }
}

// A volume where no Trash of the user's can be had: the item stays, and the reason names the Trash folder.
// No administrator rights mend that, so the code is not the one that asks for them.
TEST(TrashMover, AnItemOnAVolumeWithoutATrashOfTheUsersStaysAndTheReasonSaysWhy)
{
    // Takes the volume as an argument, because the table is built before any volume exists; the
    // path is known only inside the loop.
    const auto trashOf = [](const fwtest::OtherVolume& volume) {
        return QStringLiteral("the Trash folder \"") + volume.userTrash() + QStringLiteral("\"");
    };
    const struct
    {
        const char* what;
        std::function<void(fwtest::OtherVolume&)> prepare;
        std::function<QString(const fwtest::OtherVolume&)> reason;
        bool needsRoot;
    } cases[] = {
        {"the user's Trash of the volume is someone else's",
         [](fwtest::OtherVolume& volume) {
             // Both subfolders are present before the owner changes, so the owner is the one thing
             // that keeps this Trash from being used.
             ASSERT_TRUE(QDir().mkpath(volume.userTrash() + QStringLiteral("/files")));
             ASSERT_TRUE(QDir().mkpath(volume.userTrash() + QStringLiteral("/info")));
             ASSERT_TRUE(fwtest::chownTree(volume.userTrash(), fwtest::otherUser, fwtest::otherGroup));
         },
         [&](const fwtest::OtherVolume& volume) {
             return trashOf(volume) + QStringLiteral(" does not belong to the user");
         },
         true},
        {"the user's Trash of the volume is a link to a folder of the user's",
         [](fwtest::OtherVolume& volume) {
             // The target is a complete Trash that belongs to the user, so the link is the only
             // ground for refusing it.
             const QString target = volume.topdir() + QStringLiteral("/elsewhere");
             ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/files")));
             ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/info")));
             ASSERT_TRUE(QFile::link(target, volume.userTrash()));
         },
         [&](const fwtest::OtherVolume& volume) {
             return trashOf(volume) + QStringLiteral(" is a symbolic link or not a folder");
         },
         false},
        {"the volume is read-only", [](fwtest::OtherVolume& volume) { ASSERT_TRUE(volume.makeReadOnly()); },
         [&](const fwtest::OtherVolume& volume) {
             // This is the one reason of the three that ends with the system's own text, here the
             // one for EROFS.
             return trashOf(volume) + QStringLiteral(" cannot be made: ") +
                    QString::fromLocal8Bit(std::strerror(EROFS));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !fwtest::mayActForOtherUsers())
            continue;
        fwtest::OtherVolume volume;
        FW_REQUIRE_OTHER_VOLUME(volume);
        if (!volume.isOwn())
            GTEST_SKIP() << "needs a file system of the test's own, whose top it may change";
        // Made before prepare(), since nothing can be created once the volume is read-only.
        const QString item = makeItem(volume.folder(), QStringLiteral("Tool.app"), "x");
        c.prepare(volume);
        // Taken after prepare(), so that the changes made by the row itself do not count as
        // changes made by the move.
        const QString before = fwtest::describeEntry(volume.topdir());

        const TrashMover::Result result = TrashMover::moveToTrash(item);
        EXPECT_FALSE(result.moved);
        EXPECT_EQ(result.error.code, TrashMover::UnknownWriteError);
        // The whole text is compared, so the reason must name the right folder as well as the
        // right cause. The code is the same in the three rows and would not tell them apart.
        EXPECT_EQ(result.error.localizedFailureReason, c.reason(volume));
        EXPECT_EQ(fwtest::describeEntry(volume.topdir()), before) << "nothing moved, nothing made";
        EXPECT_FALSE(QFileInfo::exists(platform::Paths::trash() + QStringLiteral("/files/Tool.app")))
            << "never copied into the home Trash";
    }
}
