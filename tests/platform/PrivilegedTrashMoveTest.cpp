// The move into a user's Trash that takes only the item that was found and reaches nothing through a
// link: names that never replace what the Trash holds, the refusals, the item on another file system, the
// hand-over of the moved tree to the user (as root, for another user), and the protocol fields.
#include "platform/PrivilegedTrashMove.h"
#include "platform/TrashMover.h"
#include "tests/common/OtherUser.h"
#include "tests/common/OtherVolume.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::PrivilegedTrashMove;
using Outcome = PrivilegedTrashMove::Outcome;

std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The request for the item as the search would have found it now.
PrivilegedTrashMove::Request requestFor(const std::string& path, const QString& trash)
{
    PrivilegedTrashMove::Request request;
    request.path = path;
    request.trashFolder = native(trash);
    struct stat st
    {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    request.device = st.st_dev;
    request.inode = st.st_ino;
    request.type = st.st_mode & S_IFMT;
    request.owner = st.st_uid;
    return request;
}

PrivilegedTrashMove::Request requestFor(const QString& path, const QString& trash)
{
    return requestFor(native(path), trash);
}

// A file's bytes by a path that need not be text.
std::string readBytes(const std::string& path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t n = 0; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, std::size_t(n));
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

PrivilegedTrashMove::Answer moveAsUs(const PrivilegedTrashMove::Request& request)
{
    return PrivilegedTrashMove::move(request, ::getuid(), ::getgid());
}

QString makeBundle(const QString& folder, const QString& name, const QByteArray& content = "bundle")
{
    const QString path = folder + QLatin1Char('/') + name;
    EXPECT_TRUE(fwtest::writeFile(path + QStringLiteral("/Contents/file"), content));
    return path;
}

// A home with a Trash (files/ and info/) and a Downloads folder, in the test's scratch space.
struct Home
{
    explicit Home(const QString& name = QStringLiteral("home"))
        : root(fwtest::scratchDir(name)), trash(root + QStringLiteral("/.local/share/Trash")),
          downloads(root + QStringLiteral("/Downloads"))
    {
        EXPECT_TRUE(QDir().mkpath(trash + QStringLiteral("/files")));
        EXPECT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
        EXPECT_TRUE(QDir().mkpath(downloads));
    }
    QString info(const QString& name) const
    {
        return trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
    }
    QString files(const QString& name) const { return trash + QStringLiteral("/files/") + name; }

    QString root;
    QString trash;
    QString downloads;
};

std::string percentDecoded(const std::string& text)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(QByteArray::fromStdString(text));
    return bytes.toStdString();
}

TEST(PrivilegedTrashMove, MovesAnAwkwardNameUnderTheNextFreeNameAndReplacesNothing)
{
    Home home;
    // Blanks, both quotes, a dollar sign, a backtick, a backslash, a star, a newline, a leading dash and
    // bytes that are not UTF-8.
    const std::string name = "-a 'b' \"c\" $HOME `x` \\ *\nline2 \xff\xfe.app";
    const std::string folder = native(home.downloads);
    const std::string item = folder + "/" + name;
    ASSERT_EQ(::mkdir(item.c_str(), 0755), 0);
    ASSERT_TRUE(fwtest::writeFile(home.downloads + QStringLiteral("/-a"), "decoy"));
    // The Trash holds an item of the name with its info file, and one of the next name without one.
    const std::string trash = native(home.trash);
    ASSERT_EQ(::mkdir((trash + "/files/" + name).c_str(), 0700), 0);
    const std::string earlierInfo = trash + "/info/" + name + ".trashinfo";
    const int earlier = ::open(earlierInfo.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(earlier, 0);
    ASSERT_EQ(::write(earlier, "x", 1), 1);
    ::close(earlier);
    ASSERT_EQ(::mkdir((trash + "/files/" + name + ".2").c_str(), 0700), 0);

    const PrivilegedTrashMove::Answer answer = moveAsUs(requestFor(item, home.trash));
    ASSERT_EQ(answer.outcome, Outcome::Moved) << answer.reason;
    EXPECT_EQ(answer.name, name + ".3");
    EXPECT_TRUE(answer.reason.empty());
    struct stat st
    {};
    EXPECT_NE(::lstat(item.c_str(), &st), 0) << "gone from its folder";
    EXPECT_EQ(::lstat((trash + "/files/" + name + ".3").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(::lstat((trash + "/info/" + name + ".2.trashinfo").c_str(), &st), 0)
        << "the info file of a taken name is taken back";
    EXPECT_EQ(readBytes(earlierInfo), "x") << "a leftover info file of the user's is left alone";
    EXPECT_EQ(fwtest::readFile(home.downloads + QStringLiteral("/-a")), "decoy");

    const QByteArray info = QByteArray::fromStdString(readBytes(trash + "/info/" + name + ".3.trashinfo"));
    const QList<QByteArray> lines = info.split('\n');
    ASSERT_EQ(lines.size(), 4) << info.constData();
    EXPECT_EQ(lines[0], "[Trash Info]");
    ASSERT_TRUE(lines[1].startsWith("Path="));
    EXPECT_FALSE(lines[1].contains(' ')) << "percent-encoded";
    EXPECT_EQ(percentDecoded(lines[1].mid(5).toStdString()), item);
    EXPECT_TRUE(lines[2].startsWith("DeletionDate="));
    EXPECT_EQ(lines[3], "");
    // Qt cannot name these entries to remove them with the test's folder.
    for (const std::string& entry : {trash + "/info/" + name + ".3.trashinfo", earlierInfo})
        ::unlink(entry.c_str());
    for (const std::string& entry :
         {trash + "/files/" + name, trash + "/files/" + name + ".2", trash + "/files/" + name + ".3"})
        ::rmdir(entry.c_str());
}

TEST(PrivilegedTrashMove, TheInfoTextIsTheTrashMoversOwn)
{
    // The percent-encoding of the URL standard, with slashes kept, is the oracle.
    const QString paths[] = {
        QStringLiteral("/home/u/Downloads/My 100% App.app"),
        QStringLiteral("/a/b-c_d.e~f/\u00e9\u4e2d/#?&=+;,@!$'()*[]{}"),
        QStringLiteral("/tab\there/new\nline/quote\"/back\\slash"),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(PrivilegedTrashMove::encodedPath(path.toStdString()),
                  QUrl::toPercentEncoding(path, QByteArrayLiteral("/")).toStdString());
        EXPECT_EQ(platform::TrashMover::encodedPath(path).toStdString(),
                  PrivilegedTrashMove::encodedPath(path.toStdString()));
    }
    const QDateTime when(QDate(2024, 2, 29), QTime(7, 5, 9));
    EXPECT_EQ(PrivilegedTrashMove::localDate(when.toSecsSinceEpoch()), "2024-02-29T07:05:09");
    EXPECT_EQ(platform::TrashMover::trashInfo(QStringLiteral("/x y"), when).toStdString(),
              "[Trash Info]\nPath=/x%20y\nDeletionDate=2024-02-29T07:05:09\n");
}

// One refused (or gone) item: what is changed after the item was found, what the move answers, and that
// the item stays where it was with no info file left for it.
TEST(PrivilegedTrashMove, AnythingButTheFoundItemInTheUsersOwnTrashIsRefused)
{
    struct Case
    {
        const char* what;
        // Changes the machine after the search; may change the request as well.
        std::function<void(Home&, const QString& item, PrivilegedTrashMove::Request&)> change;
        Outcome outcome;
        std::string reason;
    };
    const auto replaceBy = [](const QString& from, const QString& to) {
        ASSERT_TRUE(QDir().rename(from, from + QStringLiteral(".away")));
        ASSERT_TRUE(QFile::link(to, from));
    };
    const Case cases[] = {
        {"the item is gone", [](Home&, const QString& item, auto&) { QDir(item).removeRecursively(); },
         Outcome::Gone, ""},
        {"its folder is gone",
         [](Home& home, const QString&, auto&) {
             QDir(home.downloads + QStringLiteral("/Apps")).removeRecursively();
         },
         Outcome::Gone, ""},
        {"another folder of the name took its place",
         [](Home&, const QString& item, auto&) {
             ASSERT_TRUE(QDir().rename(item, item + QStringLiteral(".away")));
             makeBundle(QFileInfo(item).absolutePath(), QFileInfo(item).fileName(), "other");
         },
         Outcome::Refused, "it is no longer the item that the search found"},
        {"the search found another type",
         [](Home&, const QString&, PrivilegedTrashMove::Request& request) { request.type = S_IFREG; },
         Outcome::Refused, "it is no longer the item that the search found"},
        {"the search found another owner",
         [](Home&, const QString&, PrivilegedTrashMove::Request& request) { request.owner += 1; },
         Outcome::Refused, "it is no longer the item that the search found"},
        {"its folder became a link to a folder with an item of the name",
         [&](Home& home, const QString& item, auto&) {
             const QString elsewhere = fwtest::scratchDir(QStringLiteral("elsewhere"));
             makeBundle(elsewhere, QFileInfo(item).fileName(), "elsewhere");
             replaceBy(home.downloads + QStringLiteral("/Apps"), elsewhere);
         },
         Outcome::Refused, "its folder lies behind a symbolic link"},
        {"the Trash's files folder became a link",
         [&](Home& home, const QString&, auto&) {
             replaceBy(home.trash + QStringLiteral("/files"), fwtest::scratchDir(QStringLiteral("target")));
         },
         Outcome::Refused, "is a symbolic link or not a folder"},
        {"the Trash lies behind a link",
         [&](Home& home, const QString&, auto&) {
             replaceBy(home.root + QStringLiteral("/.local"), fwtest::scratchDir(QStringLiteral("target")));
         },
         Outcome::Refused, "lies behind a symbolic link"},
        {"the info entry is a link",
         [](Home& home, const QString& item, auto&) {
             const QString target = fwtest::scratchDir(QStringLiteral("target")) + QStringLiteral("/kept");
             ASSERT_TRUE(fwtest::writeFile(target, "kept"));
             ASSERT_TRUE(QFile::link(target, home.info(QFileInfo(item).fileName())));
         },
         Outcome::Refused,
         "the Trash's info entry \"Vorbex.app.trashinfo\" is not a regular file of the user's"},
        {"the info entry is a FIFO",
         [](Home& home, const QString& item, auto&) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(home.info(QFileInfo(item).fileName())).constData(), 0600),
                       0);
         },
         Outcome::Refused,
         "the Trash's info entry \"Vorbex.app.trashinfo\" is not a regular file of the user's"},
        {"the Trash lies inside the item",
         [](Home& home, const QString&, PrivilegedTrashMove::Request& request) {
             request = requestFor(home.root + QStringLiteral("/.local"), home.trash);
         },
         Outcome::Refused, "the Trash lies inside it"},
        {"a path with a dot-dot",
         [](Home& home, const QString&, PrivilegedTrashMove::Request& request) {
             request.path = native(home.downloads + QStringLiteral("/Apps/../Apps/Vorbex.app"));
         },
         Outcome::Refused, "not an absolute path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Home home(QStringLiteral("home ") + QString::fromLatin1(c.what));
        const QString item =
            makeBundle(home.downloads + QStringLiteral("/Apps"), QStringLiteral("Vorbex.app"));
        PrivilegedTrashMove::Request request = requestFor(item, home.trash);
        c.change(home, item, request);
        const QString before = fwtest::describeEntry(home.root);

        const PrivilegedTrashMove::Answer answer = moveAsUs(request);
        EXPECT_EQ(answer.outcome, c.outcome);
        EXPECT_NE(answer.reason.find(c.reason), std::string::npos) << answer.reason;
        EXPECT_EQ(fwtest::describeEntry(home.root), before) << "nothing moved, nothing written";
    }
}

TEST(PrivilegedTrashMove, ARenameThatWouldNeedACopyIsRefused)
{
    // Also a file system that cannot rename without replacing (EINVAL) would need a copy.
    EXPECT_EQ(PrivilegedTrashMove::renameFailure(EXDEV), "on another file system");
    EXPECT_EQ(PrivilegedTrashMove::renameFailure(EINVAL), "on another file system");
    EXPECT_EQ(PrivilegedTrashMove::renameFailure(EACCES),
              std::string("cannot be moved: ") + std::strerror(EACCES));
}

// An item on another file system than the home Trash goes into the user's Trash of its volume, which the
// move makes as the user when it is missing; as root for another user (the helper's way) when the tests
// run as root, else as ourselves.
TEST(PrivilegedTrashMove, AnItemOnAnotherFileSystemGoesIntoTheUsersTrashOfThatVolume)
{
    const bool root = fwtest::mayActForOtherUsers();
    const uid_t user = root ? fwtest::otherUser : ::getuid();
    const gid_t group = root ? fwtest::otherGroup : ::getgid();
    const QString uid = QString::number(user);
    const struct
    {
        const char* what;
        mode_t sharedTrash; // the mode of a ".Trash" at the volume's top, made by root; 0 for none
        QString trash;
    } cases[] = {
        {"no shared Trash", 0, QStringLiteral(".Trash-") + uid},
        {"a shared Trash with the sticky bit", 01777, QStringLiteral(".Trash/") + uid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fwtest::OtherVolume volume;
        FW_REQUIRE_OTHER_VOLUME(volume);
        if (c.sharedTrash != 0 && !volume.isOwn())
            continue; // the top of /dev/shm is the machine's
        Home home;
        if (c.sharedTrash != 0) {
            const QByteArray shared = QFile::encodeName(volume.topdir() + QStringLiteral("/.Trash"));
            ASSERT_EQ(::mkdir(shared.constData(), 0700), 0);
            ASSERT_EQ(::chmod(shared.constData(), c.sharedTrash), 0);
        }
        // Root's bundle in a folder of root's, when root moves it for the user.
        const QString item =
            makeBundle(volume.folder() + QStringLiteral("/Protected"), QStringLiteral("Vorbex.app"));
        if (root) {
            ASSERT_TRUE(fwtest::chownTree(home.root, user, group));
        }

        const PrivilegedTrashMove::Answer answer =
            PrivilegedTrashMove::move(requestFor(item, home.trash), user, group);
        ASSERT_EQ(answer.outcome, Outcome::Moved) << answer.reason;
        EXPECT_TRUE(answer.reason.empty()) << answer.reason;
        EXPECT_FALSE(QFileInfo::exists(item));
        const QString trash = volume.topdir() + QLatin1Char('/') + c.trash;
        const QString moved = trash + QStringLiteral("/files/") + QString::fromStdString(answer.name);
        EXPECT_EQ(fwtest::readFile(moved + QStringLiteral("/Contents/file")), "bundle");
        EXPECT_TRUE(fwtest::entriesNotOwnedBy(trash, user, group).isEmpty())
            << fwtest::entriesNotOwnedBy(trash, user, group).join(QLatin1Char(' ')).toStdString();
        struct stat st
        {};
        ASSERT_EQ(::lstat(QFile::encodeName(trash).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        const QString info = QString::fromUtf8(fwtest::readFile(trash + QStringLiteral("/info/") +
                                                                QString::fromStdString(answer.name) +
                                                                QStringLiteral(".trashinfo")));
        EXPECT_TRUE(info.startsWith(QStringLiteral("[Trash Info]\nPath=") +
                                    QString::fromStdString(PrivilegedTrashMove::encodedPath(
                                        native(item.mid(volume.topdir().size() + 1)))) +
                                    QStringLiteral("\nDeletionDate=")))
            << info.toStdString();
        EXPECT_TRUE(QDir(home.trash + QStringLiteral("/files")).isEmpty());
    }
}

// A volume Trash that is not the user's own real folder: root writes nothing through it, and the item stays.
TEST(PrivilegedTrashMove, AVolumeTrashThatIsNotTheUsersOwnFolderIsRefused)
{
    if (!fwtest::mayActForOtherUsers())
        GTEST_SKIP() << "needs root, to move for another user";
    const QString name = QStringLiteral(".Trash-") + QString::number(fwtest::otherUser);
    const struct
    {
        const char* what;
        std::function<void(const QString& trash, const QString& rootsFolder)> prepare;
        std::string reason;
    } cases[] = {
        {"a link of the user's to a folder of root's",
         [](const QString& trash, const QString& rootsFolder) {
             ASSERT_TRUE(QFile::link(rootsFolder, trash));
             ASSERT_EQ(::lchown(QFile::encodeName(trash).constData(), fwtest::otherUser, fwtest::otherGroup),
                       0);
         },
         "is a symbolic link or not a folder"},
        {"a folder of someone else's",
         [](const QString& trash, const QString&) {
             ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/files")));
             ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
         },
         "does not belong to the user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fwtest::OtherVolume volume;
        FW_REQUIRE_OTHER_VOLUME(volume);
        if (!volume.isOwn())
            GTEST_SKIP() << "needs a file system of the test's own, whose top it may change";
        Home home;
        ASSERT_TRUE(fwtest::chownTree(home.root, fwtest::otherUser, fwtest::otherGroup));
        const QString rootsFolder = volume.topdir() + QStringLiteral("/root's");
        ASSERT_TRUE(QDir().mkpath(rootsFolder + QStringLiteral("/files")));
        ASSERT_TRUE(QDir().mkpath(rootsFolder + QStringLiteral("/info")));
        const QString item =
            makeBundle(volume.folder() + QStringLiteral("/Protected"), QStringLiteral("Vorbex.app"));
        c.prepare(volume.topdir() + QLatin1Char('/') + name, rootsFolder);
        const QString before = fwtest::describeEntry(volume.topdir());

        const PrivilegedTrashMove::Answer answer =
            PrivilegedTrashMove::move(requestFor(item, home.trash), fwtest::otherUser, fwtest::otherGroup);
        EXPECT_EQ(answer.outcome, Outcome::Refused);
        EXPECT_NE(answer.reason.find(native(volume.topdir() + QLatin1Char('/') + name)), std::string::npos)
            << answer.reason;
        EXPECT_NE(answer.reason.find(c.reason), std::string::npos) << answer.reason;
        EXPECT_EQ(fwtest::describeEntry(volume.topdir()), before) << "nothing moved, nothing written";
        EXPECT_TRUE(QDir(home.trash + QStringLiteral("/files")).isEmpty()) << "never copied";
    }
}

// As root for another user, the way the privileged helper moves: what the move makes is the user's, and
// the whole moved tree is given to the user, but nothing outside it.
TEST(PrivilegedTrashMove, TheMovedTreeIsTheUsersAndNothingOutsideIt)
{
    if (!fwtest::mayActForOtherUsers())
        GTEST_SKIP() << "needs root, to move for another user";
    Home home;
    // The Trash has no files/ or info/ yet: they are made as the user.
    QDir(home.trash + QStringLiteral("/files")).removeRecursively();
    QDir(home.trash + QStringLiteral("/info")).removeRecursively();
    ASSERT_TRUE(fwtest::chownTree(home.root, fwtest::otherUser, fwtest::otherGroup));
    // Root's bundle in root's folder, with folders inside, a link to a file of root's outside and a hard
    // link of a file of root's outside, and a file that only root may read.
    const QString outside = fwtest::scratchDir(QStringLiteral("root's"));
    ASSERT_TRUE(fwtest::writeFile(outside + QStringLiteral("/linked"), "root's"));
    ASSERT_TRUE(fwtest::writeFile(outside + QStringLiteral("/hard"), "root's"));
    const QString protectedFolder = home.downloads + QStringLiteral("/Protected");
    const QString item = makeBundle(protectedFolder, QStringLiteral("Vorbex.app"));
    ASSERT_TRUE(fwtest::writeFile(item + QStringLiteral("/Contents/Resources/deep/er/file"), "x"));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/linked"), item + QStringLiteral("/Contents/link")));
    ASSERT_EQ(::link(QFile::encodeName(outside + QStringLiteral("/hard")).constData(),
                     QFile::encodeName(item + QStringLiteral("/Contents/hard")).constData()),
              0);
    ASSERT_TRUE(QFile::setPermissions(item + QStringLiteral("/Contents/file"), QFileDevice::ReadOwner));
    ASSERT_TRUE(fwtest::chownTree(protectedFolder, 0, 0));
    const QString outsideBefore = fwtest::describeEntry(outside);

    const PrivilegedTrashMove::Answer answer =
        PrivilegedTrashMove::move(requestFor(item, home.trash), fwtest::otherUser, fwtest::otherGroup);
    ASSERT_EQ(answer.outcome, Outcome::Moved) << answer.reason;
    EXPECT_EQ(answer.name, "Vorbex.app");
    EXPECT_TRUE(answer.reason.empty()) << answer.reason;

    const QString moved = home.files(QStringLiteral("Vorbex.app"));
    EXPECT_EQ(fwtest::entriesNotOwnedBy(moved, fwtest::otherUser, fwtest::otherGroup),
              QStringList{moved + QStringLiteral("/Contents/hard")})
        << "everything but the file that has a name outside the item";
    EXPECT_EQ(fwtest::entriesNotOwnedBy(home.trash, fwtest::otherUser, fwtest::otherGroup),
              QStringList{moved + QStringLiteral("/Contents/hard")});
    EXPECT_EQ(fwtest::describeEntry(outside), outsideBefore);
    struct stat info
    {};
    ASSERT_EQ(::lstat(QFile::encodeName(home.info(QStringLiteral("Vorbex.app"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    struct stat files
    {};
    ASSERT_EQ(::lstat(QFile::encodeName(home.trash + QStringLiteral("/files")).constData(), &files), 0);
    EXPECT_EQ(files.st_mode & 07777, 0700u);
    EXPECT_FALSE(QFileInfo::exists(item));
}

TEST(PrivilegedTrashMove, ATrashTheUserCannotWriteOrDoesNotOwnIsRefused)
{
    if (!fwtest::mayActForOtherUsers())
        GTEST_SKIP() << "needs root, to move for another user";
    const struct
    {
        const char* what;
        std::function<void(Home&)> change;
        std::string reason;
    } cases[] = {
        {"an info folder the user may not write",
         [](Home& home) {
             ASSERT_TRUE(QFile::setPermissions(home.trash + QStringLiteral("/info"),
                                               QFileDevice::ReadOwner | QFileDevice::ExeOwner));
         },
         std::string("cannot write into the Trash's info folder: ") + std::strerror(EACCES)},
        {"a files folder of someone else's",
         [](Home& home) {
             ASSERT_EQ(::chown(QFile::encodeName(home.trash + QStringLiteral("/files")).constData(), 0, 0),
                       0);
         },
         "does not belong to the user"},
        {"a missing files folder in a Trash the user may not write",
         [](Home& home) {
             QDir(home.trash + QStringLiteral("/files")).removeRecursively();
             ASSERT_TRUE(QFile::setPermissions(home.trash, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
         },
         "cannot be made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Home home(QStringLiteral("home ") + QString::fromLatin1(c.what));
        const QString item =
            makeBundle(home.downloads + QStringLiteral("/Protected"), QStringLiteral("Vorbex.app"));
        ASSERT_TRUE(fwtest::chownTree(home.root, fwtest::otherUser, fwtest::otherGroup));
        ASSERT_TRUE(fwtest::chownTree(home.downloads + QStringLiteral("/Protected"), 0, 0));
        c.change(home);
        const QString before = fwtest::describeEntry(home.root);
        const PrivilegedTrashMove::Answer answer =
            PrivilegedTrashMove::move(requestFor(item, home.trash), fwtest::otherUser, fwtest::otherGroup);
        EXPECT_EQ(answer.outcome, Outcome::Refused);
        EXPECT_NE(answer.reason.find(c.reason), std::string::npos) << answer.reason;
        EXPECT_EQ(fwtest::describeEntry(home.root), before);
    }
}

TEST(PrivilegedTrashMove, RequestsAndAnswersCrossTheProtocolWhole)
{
    PrivilegedTrashMove::Request request;
    request.path = "/home/u/Downloads/a\nb.app";
    request.device = 18446744073709551615ULL;
    request.inode = 12;
    request.type = S_IFDIR;
    request.owner = 1000;
    request.trashFolder = "/home/u/.local/share/Trash";
    const std::vector<std::string> fields = PrivilegedTrashMove::requestFields(request);
    PrivilegedTrashMove::Request parsed;
    std::string reason;
    ASSERT_TRUE(PrivilegedTrashMove::parseRequest(fields, &parsed, &reason)) << reason;
    EXPECT_EQ(PrivilegedTrashMove::requestFields(parsed), fields);

    const auto with = [&](std::size_t index, const std::string& value) {
        std::vector<std::string> changed = fields;
        changed[index] = value;
        return changed;
    };
    const std::vector<std::string> malformed[] = {
        {},
        {"trash"},
        std::vector<std::string>(fields.begin(), fields.end() - 1),
        with(0, "script"),
        with(1, "relative/path"),
        with(1, "/a//b"),
        with(1, "/a/./b"),
        with(1, "/"),
        with(2, "-1"),
        with(2, "18446744073709551616"),
        with(3, "12x"),
        with(4, "999999"),
        with(5, "4294967295"),
        with(6, "/trash/.."),
    };
    for (const auto& bad : malformed) {
        SCOPED_TRACE(bad.size() > 1 ? bad[1] : std::string("short"));
        EXPECT_FALSE(PrivilegedTrashMove::parseRequest(bad, &parsed, &reason));
        EXPECT_FALSE(reason.empty());
    }

    const PrivilegedTrashMove::Answer answers[] = {
        {Outcome::Moved, "Vorbex.app.2", ""},
        {Outcome::Moved, "Vorbex.app", "some of it could not be given"},
        {Outcome::Gone, "", ""},
        {Outcome::Refused, "", "on another file system"},
    };
    for (const auto& answer : answers) {
        PrivilegedTrashMove::Answer back;
        ASSERT_TRUE(PrivilegedTrashMove::parseAnswer(PrivilegedTrashMove::answerFields(answer), &back));
        EXPECT_EQ(back.outcome, answer.outcome);
        EXPECT_EQ(back.name, answer.name);
        EXPECT_EQ(back.reason, answer.reason);
    }
    PrivilegedTrashMove::Answer back;
    EXPECT_FALSE(PrivilegedTrashMove::parseAnswer({"done", "0", ""}, &back));
    EXPECT_FALSE(PrivilegedTrashMove::parseAnswer({"moved", ""}, &back));
}

} // namespace
