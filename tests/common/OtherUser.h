#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>

// For the tests of moves made for another user while the tests run as root: a user id without an account
// that owns the fixture's home, Trash and the attacker's links, and what a test looks at to tell whether
// anything of root's changed.
namespace fwtest {

constexpr uid_t otherUser = 4242;
constexpr gid_t otherGroup = 4242;

// Whether this process may act for another user (chown, take a file-system identity): it runs as root.
bool mayActForOtherUsers();

// A fresh folder that every user may enter (mode 0755, under /tmp), for a test that acts as another user
// by path: the test's own folders are root's alone. Removed with everything in it when it goes.
class TraversableFolder
{
public:
    TraversableFolder();
    ~TraversableFolder();
    TraversableFolder(const TraversableFolder&) = delete;
    TraversableFolder& operator=(const TraversableFolder&) = delete;
    QString path() const { return m_path; }

private:
    QString m_path;
};

// Runs fn on a thread of its own that has the user's file-system identity (setfsuid, setfsgid): what it
// does on the disk, it does with that user's rights only. Root only.
void runWithIdentityOf(uid_t user, gid_t group, const std::function<void()>& fn);

// Gives the entry and, for a folder, everything below it to the user; links themselves, never what they
// point at.
bool chownTree(const QString& path, uid_t user, gid_t group);

// What an entry is, as one line to compare before and after: its type, owner, group and mode, and its
// content (a file's bytes, a folder's names with what each of them is, a link's target); "missing" when
// there is none. FIFOs are described without being opened.
QString describeEntry(const QString& path);

// The entries of the tree (the root included) that do not belong to the user and group, as paths.
QStringList entriesNotOwnedBy(const QString& root, uid_t user, gid_t group);

} // namespace fwtest
