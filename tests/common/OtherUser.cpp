/*
 * Prepares file trees owned by another user and reports their state, for tests that run as root.
 * The tree functions share one pattern: lstat the entry, handle it, and descend only into a real
 * folder, so a symbolic link counts as an entry of its own and its target stays untouched.
 * Comparing describeEntry() results from before and after an action shows what it changed, and
 * runWithIdentityOf() performs an action under another user's file-system rights.
 */
#include "tests/common/OtherUser.h"

#include "platform/DirectoryListing.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fwtest {

namespace {

bool statEntry(const QString& path, struct stat* st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

QString typeOf(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("file");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("fifo");
    return QStringLiteral("other");
}

} // namespace

TraversableFolder::TraversableFolder()
{
    char pattern[] = "/tmp/fernwick-test-XXXXXX";
    // mkdtemp() writes the final name into the array and creates the folder with mode 0700, so the
    // chmod is what lets other users in.
    if (::mkdtemp(pattern) && ::chmod(pattern, 0755) == 0)
        m_path = QString::fromLocal8Bit(pattern);
    EXPECT_FALSE(m_path.isEmpty()) << "no folder in /tmp";
}

TraversableFolder::~TraversableFolder()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

void runWithIdentityOf(uid_t user, gid_t group, const std::function<void()>& fn)
{
    std::thread thread([&] {
        // Per thread: the rest of the test program keeps root's identity.
        ::setfsgid(group);
        ::setfsuid(user);
        // Both calls return the previous id and report no error, so asking for the same id again
        // reveals whether the first call took effect. fn must not run with root's rights instead.
        const bool taken = uid_t(::setfsuid(user)) == user && gid_t(::setfsgid(group)) == group;
        EXPECT_TRUE(taken) << "cannot take the identity of user " << user;
        if (taken)
            fn();
        ::setfsuid(0);
        ::setfsgid(0);
    });
    thread.join();
}

bool mayActForOtherUsers()
{
    return ::geteuid() == 0;
}

bool chownTree(const QString& path, uid_t user, gid_t group)
{
    struct stat st
    {};
    if (!statEntry(path, &st))
        return false;
    bool done = ::lchown(QFile::encodeName(path).constData(), user, group) == 0;
    if (S_ISDIR(st.st_mode)) {
        // The recursive call stands before the && so that one failure does not keep the remaining
        // entries from being changed.
        for (const QString& name : platform::DirectoryListing::sortedNames(path))
            done = chownTree(path + QLatin1Char('/') + name, user, group) && done;
    }
    return done;
}

QString describeEntry(const QString& path)
{
    struct stat st
    {};
    if (!statEntry(path, &st))
        return QStringLiteral("missing");
    // The mask drops the type bits: a file of mode 0644 holding "a b" gives "file 4242:4242 0644
    // [a%20b]".
    QString line = QStringLiteral("%1 %2:%3 %4")
                       .arg(typeOf(st))
                       .arg(st.st_uid)
                       .arg(st.st_gid)
                       .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (S_ISREG(st.st_mode))
        return line + QStringLiteral(" [") + QString::fromUtf8(readFile(path).toPercentEncoding()) +
               QLatin1Char(']');
    if (S_ISLNK(st.st_mode))
        return line + QStringLiteral(" -> ") + QFile::symLinkTarget(path);
    if (S_ISDIR(st.st_mode)) {
        QStringList entries;
        for (const QString& name : platform::DirectoryListing::sortedNames(path))
            entries.append(name + QStringLiteral(" (") + describeEntry(path + QLatin1Char('/') + name) +
                           QLatin1Char(')'));
        return line + QStringLiteral(" {") + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    return line;
}

QStringList entriesNotOwnedBy(const QString& root, uid_t user, gid_t group)
{
    QStringList found;
    struct stat st
    {};
    // Reported as an entry, so that a wrong path cannot pass for a tree without foreign entries.
    if (!statEntry(root, &st))
        return {root + QStringLiteral(" (missing)")};
    if (st.st_uid != user || st.st_gid != group)
        found.append(root);
    if (S_ISDIR(st.st_mode)) {
        for (const QString& name : platform::DirectoryListing::sortedNames(root))
            found.append(entriesNotOwnedBy(root + QLatin1Char('/') + name, user, group));
    }
    return found;
}

} // namespace fwtest
