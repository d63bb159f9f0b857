#pragma once

#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {

// Administrator rights: create an authorization, obtain the administrator right (which may show the
// system's password dialogue), run a tool with that right and read its standard output, free it.
//
// The backend is chosen when the authorization is created, from Settings::authorization():
//   root        the process already runs as root: the right is granted at once, tools run directly;
//   polkit      obtaining the right starts our privileged helper through pkexec (one password dialogue);
//               every execution and every move into the Trash is sent to that helper, which runs only
//               the package installer and the shell it was built with; freeing ends the helper;
//   user        no elevation at all: tools run as the current user (sandboxes and the demo);
//   test-grant  counts every time the right is asked for and runs tools as the current user;
//   test-cancel / test-deny  answer Canceled / Denied when the right is asked for.
// The default is root when the effective user is root, polkit otherwise.
//
// One authorization serves one run at a time: every call takes the authorization's own lock, so a second
// thread waits until the first run has finished. Runs on different authorizations proceed in parallel.
// All calls block and belong on a background thread (obtaining the right may wait for the user).
class Authorization
{
public:
    // Authorization Services status codes, which the engine's errors carry and the rows compare with.
    enum Status : int {
        Success = 0,
        Denied = -60005,
        Canceled = -60006,
        InteractionNotAllowed = -60007,
        InternalError = -60008,
        ToolExecuteFailure = -60031,
    };

    enum Flags : quint32 {
        FlagInteractionAllowed = 1,
        FlagExtendRights = 2,
        FlagPreAuthorize = 16,
    };

    enum class Backend { Root, Polkit, User, TestGrant, TestCancel, TestDeny };

    struct Execution
    {
        int status = ToolExecuteFailure; // Success when the tool ran
        QByteArray output;               // the tool's standard output
        int exitStatus = -1;             // the tool's exit status; -1 when it did not exit normally
    };

    // An item to move into the user's Trash with the right: its path and what lstat said of it when it was
    // found, so that the move takes that item or none.
    struct TrashItem
    {
        QString path; // absolute
        quint64 device = 0;
        quint64 inode = 0;
        quint32 type = 0; // st_mode & S_IFMT
        quint32 owner = 0;
    };

    struct TrashMove
    {
        enum class Outcome { Moved, Gone, Refused };
        int status = ToolExecuteFailure; // Success when the move was tried; the outcome says how it went
        Outcome outcome = Outcome::Refused;
        QString trashedName; // Moved: the item's name in the Trash's files folder
        QString reason;      // Refused: why; Moved: what of it is still not the user's, if anything
    };

    // The right that the application asks for.
    static QString adminRight() { return QStringLiteral("system.privilege.admin"); }

    // Creates an authorization without rights. Answers Success and sets *out, or a failure status (an
    // unknown backend name gives InternalError and a system log line).
    static int create(std::shared_ptr<Authorization>* out);

    ~Authorization();
    Authorization(const Authorization&) = delete;
    Authorization& operator=(const Authorization&) = delete;

    Backend backend() const { return m_backend; }

    // Obtains the right. Once granted, asking again answers Success without a dialogue. Without
    // FlagInteractionAllowed a right that would need the dialogue answers InteractionNotAllowed.
    int copyRights(const QString& right, quint32 flags);

    // Runs the tool with the right, asking for it first when it has not been granted yet. Under polkit the
    // helper runs only "<installer> -pkg PATH -target /" and "<shell> PATH" with its built-in tool paths;
    // anything else is refused with ToolExecuteFailure and a system log line.
    Execution executeWithPrivileges(const QString& tool, const QStringList& arguments);

    // Moves the item into the Trash folder (which must be the user's) with the right, asking for it first
    // when it has not been granted yet, and gives it to the user (see PrivilegedTrashMove). Under polkit the
    // helper moves it as root for the user that pkexec names; the other backends move it in process.
    TrashMove moveToTrash(const TrashItem& item, const QString& trashFolder);

    // Gives the right up (ends the polkit helper). The authorization may be used again afterwards, which
    // asks for the right anew. The destructor frees as well.
    void free();

    // How often this authorization asked for the right (test-grant and polkit).
    int rightRequests() const { return m_rightRequests.load(); }
    // How often any test-grant authorization asked for the right in this process.
    static int testGrantRightRequests();

    static Backend defaultBackend();
    // The backend that a name of Settings::authorization() selects; false for an unknown name.
    static bool backendForName(const QString& name, Backend* backend);

    // Tests drive the polkit backend without a polkit daemon: the launcher stands in for pkexec (it is
    // started with the helper's path as its one argument) and helper for the installed helper. Empty
    // strings restore the built-in paths.
    static void setPolkitProgramsForTesting(const QString& launcher, const QString& helper);

private:
    explicit Authorization(Backend backend);

    int obtainLocked(quint32 flags);
    int startHelperLocked();
    void stopHelperLocked();
    Execution executeDirectly(const QString& tool, const QStringList& arguments);
    Execution executeThroughHelperLocked(const QString& tool, const QStringList& arguments);
    TrashMove moveThroughHelperLocked(const std::vector<std::string>& request);
    void helperGoneLocked();

    const Backend m_backend;
    std::mutex m_lock; // guards everything below: one run at a time on this authorization
    bool m_granted = false;
    std::atomic<int> m_rightRequests{0};
    // The polkit helper: its process and our end of the socket it reads and writes, and the tool paths it
    // announced when it became ready.
    ChildProcess m_helper;
    int m_helperSocket = -1;
    QString m_helperInstallerTool;
    QString m_helperShell;
};

} // namespace platform

Q_DECLARE_METATYPE(std::shared_ptr<platform::Authorization>)
