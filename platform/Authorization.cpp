/*
 * Obtains the administrator right and uses it to run tools and to move items to the Trash, by way
 * of a backend fixed at creation. A right once obtained is remembered in the object until it is
 * freed or the helper is lost. With the Polkit backend a separate helper process does the
 * privileged work and answers requests over a socket, one at a time; the other backends work in
 * this process. The calls that need the right hold m_lock to their end, dialogue and reply
 * included, so calls on one object queue up, and methods whose names end in Locked expect that
 * lock to be held.
 */
#include "platform/Authorization.h"

#include "platform/PrivilegedHelperProtocol.h"
#include "platform/PrivilegedTrashMove.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/SystemLog.h"

#include "AuthorizationConfig.h"

#include <QFile>
#include <QFileInfo>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Shared by all Authorization objects, each of which has only its own lock, so the counter has to
// be atomic.
std::atomic<int> testGrantRequests{0};

// Guards the two paths below. Both are written and read under one lock, so a launcher is never
// paired with the helper of another setting.
std::mutex polkitProgramsLock;
QString testLauncher;
QString testHelper;

// Each path falls back to the configured one on its own, so a test may replace just the launcher
// or just the helper.
void polkitPrograms(QString* launcher, QString* helper)
{
    std::lock_guard<std::mutex> lock(polkitProgramsLock);
    *launcher = testLauncher.isEmpty() ? QStringLiteral(FW_CFG_PKEXEC) : testLauncher;
    *helper = testHelper.isEmpty() ? QStringLiteral(FW_CFG_AUTHORIZATION_HELPER) : testHelper;
}

std::string toNative(const QString& s)
{
    return s.toStdString();
}

Authorization::TrashMove trashMoveOf(const PrivilegedTrashMove::Answer& answer)
{
    Authorization::TrashMove result;
    // Success says that the right was there and an answer came, not that the item moved: a refused
    // move has status Success and outcome Refused.
    result.status = Authorization::Success;
    switch (answer.outcome) {
    case PrivilegedTrashMove::Outcome::Moved:
        result.outcome = Authorization::TrashMove::Outcome::Moved;
        break;
    case PrivilegedTrashMove::Outcome::Gone:
        result.outcome = Authorization::TrashMove::Outcome::Gone;
        break;
    case PrivilegedTrashMove::Outcome::Refused:
        result.outcome = Authorization::TrashMove::Outcome::Refused;
        break;
    }
    // The name is decoded as a file name, the reverse of the encodeName used for the request's
    // paths; the reason is ordinary text.
    result.trashedName = QFile::decodeName(QByteArray::fromStdString(answer.name));
    result.reason = QString::fromStdString(answer.reason);
    return result;
}

} // namespace

void Authorization::setPolkitProgramsForTesting(const QString& launcher, const QString& helper)
{
    std::lock_guard<std::mutex> lock(polkitProgramsLock);
    testLauncher = launcher;
    testHelper = helper;
}

int Authorization::testGrantRightRequests()
{
    return testGrantRequests.load();
}

Authorization::Backend Authorization::defaultBackend()
{
    // The effective user counts here: a process already acting as root needs no dialogue.
    return geteuid() == 0 ? Backend::Root : Backend::Polkit;
}

// Names must match exactly. For an unknown name *backend stays as it was.
bool Authorization::backendForName(const QString& name, Backend* backend)
{
    static const struct
    {
        const char* name;
        Backend backend;
    } names[] = {
        {"root", Backend::Root},
        {"polkit", Backend::Polkit},
        {"user", Backend::User},
        {"test-grant", Backend::TestGrant},
        {"test-cancel", Backend::TestCancel},
        {"test-deny", Backend::TestDeny},
    };
    for (const auto& entry : names) {
        if (name == QLatin1String(entry.name)) {
            *backend = entry.backend;
            return true;
        }
    }
    return false;
}

int Authorization::create(std::shared_ptr<Authorization>* out)
{
    const QString name = Settings::authorization();
    Backend backend = defaultBackend();
    // An empty setting keeps the default backend. An unknown name fails instead of falling back to
    // the default, and *out is then left alone.
    if (!name.isEmpty() && !backendForName(name, &backend)) {
        SystemLog::write(QStringLiteral("Authorization: unknown backend '%1'").arg(name));
        return InternalError;
    }
    out->reset(new Authorization(backend));
    return Success;
}

Authorization::Authorization(Backend backend) : m_backend(backend) {}

Authorization::~Authorization()
{
    std::lock_guard<std::mutex> lock(m_lock);
    stopHelperLocked();
}

int Authorization::copyRights(const QString& right, quint32 flags)
{
    // Just one right is known; a request for another is denied before a dialogue can appear.
    if (right != adminRight())
        return Denied;
    std::lock_guard<std::mutex> lock(m_lock);
    return obtainLocked(flags);
}

// The object stays usable: the next call that needs the right obtains it anew, with Polkit through
// a new helper.
void Authorization::free()
{
    std::lock_guard<std::mutex> lock(m_lock);
    stopHelperLocked();
    m_granted = false;
}

int Authorization::obtainLocked(quint32 flags)
{
    // This comes before the look at the flags, so once the right is held even a call without
    // FlagInteractionAllowed succeeds.
    if (m_granted)
        return Success;
    // Neither backend asks anybody. User adds no rights: the work runs with those the process
    // already has.
    if (m_backend == Backend::Root || m_backend == Backend::User) {
        m_granted = true;
        return Success;
    }
    // Every other backend stands for (or is) a password dialogue.
    if (!(flags & FlagInteractionAllowed))
        return InteractionNotAllowed;
    // Counts just the attempts that stand for a dialogue. Two calls in a row count 2 under
    // test-cancel but 1 under test-grant, where the second finds the right already held.
    ++m_rightRequests;
    switch (m_backend) {
    case Backend::TestGrant:
        ++testGrantRequests;
        m_granted = true;
        return Success;
    case Backend::TestCancel:
        return Canceled;
    case Backend::TestDeny:
        return Denied;
    case Backend::Polkit: {
        const int status = startHelperLocked();
        // A failure is not remembered, so after a dismissed dialogue the next call may ask again.
        m_granted = status == Success;
        return status;
    }
    case Backend::Root:
    case Backend::User:
        break;
    }
    return InternalError;
}

int Authorization::startHelperLocked()
{
    QString launcher;
    QString helper;
    polkitPrograms(&launcher, &helper);
    if (!QFileInfo(launcher).isExecutable() || !QFileInfo(helper).isExecutable()) {
        SystemLog::write(QStringLiteral("Authorization: cannot run '%1' '%2'").arg(launcher, helper));
        return ToolExecuteFailure;
    }

    // One socket carries both directions, so that writing to a helper that has gone fails with an error
    // instead of a SIGPIPE. Both ends are close-on-exec: a tool started by another thread must not keep
    // the helper's input open, or the helper would never see us go.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return ToolExecuteFailure;
    ChildProcess::Options options;
    // pkexec is started directly: polkit checks the process that started it, and no shell may see the path.
    options.arguments = {toNative(launcher), toNative(helper)};
    options.input = ChildProcess::Stream::descriptor(sv[1]);
    options.output = ChildProcess::Stream::descriptor(sv[1]);
    // pkexec and the helper report their trouble where we report ours.
    options.error = ChildProcess::Stream::descriptor(STDERR_FILENO);
    // Our copy of the child's end is closed right after this, whether or not the start succeeded.
    // Were it kept open, the read below would not see the end of the stream when pkexec goes away.
    const int spawned = m_helper.start(options);
    ::close(sv[1]);
    if (spawned != 0) {
        ::close(sv[0]);
        SystemLog::write(QStringLiteral("Authorization: cannot start '%1'").arg(launcher));
        return ToolExecuteFailure;
    }
    m_helperSocket = sv[0];

    std::vector<std::string> fields;
    // This read can last as long as the dialogue is open. The helper reports "ready" together with
    // the installer tool and the shell it runs, which executeThroughHelperLocked compares with
    // each tool it is asked to run.
    if (privileged::readMessage(m_helperSocket, privileged::maxRequestLength, 3, &fields) &&
        fields.size() == 3 && fields[0] == "ready") {
        m_helperInstallerTool = QString::fromStdString(fields[1]);
        m_helperShell = QString::fromStdString(fields[2]);
        return Success;
    }

    // pkexec ended before the helper was ready: the dialogue was dismissed, the user was not authorised,
    // or the helper could not run.
    ::close(m_helperSocket);
    m_helperSocket = -1;
    // Our end is closed before this wait, so a helper that is still running reads the end of its
    // input and can finish.
    const ChildProcess::Ending ending = m_helper.wait();
    if (ending.exited) {
        // These are pkexec's own exit statuses. Another status, or an end by signal, falls through
        // to the general failure.
        if (ending.exitStatus == 126)
            return Canceled;
        if (ending.exitStatus == 127)
            return Denied;
    }
    SystemLog::write(QStringLiteral("Authorization: the privileged helper did not start"));
    return ToolExecuteFailure;
}

// Closes first and waits second; the other way round, helper and manager would wait for each
// other. It does no harm when no helper was started. m_granted is left to the callers, which must
// clear it if the object is to be used again.
void Authorization::stopHelperLocked()
{
    if (m_helperSocket >= 0) {
        ::close(m_helperSocket);
        m_helperSocket = -1;
    }
    // The helper ends as soon as it reads the end of its input.
    if (m_helper.started())
        m_helper.wait();
    // Forgotten with the helper, so that a later request is matched only against what a new helper
    // announces.
    m_helperInstallerTool.clear();
    m_helperShell.clear();
}

Authorization::Execution Authorization::executeWithPrivileges(const QString& tool,
                                                              const QStringList& arguments)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Execution result;
    // The flags allow interaction, so this call may bring up the dialogue and block until it is
    // answered.
    const int status = obtainLocked(FlagInteractionAllowed | FlagExtendRights | FlagPreAuthorize);
    if (status != Success) {
        result.status = status;
        return result;
    }
    if (m_backend == Backend::Polkit)
        return executeThroughHelperLocked(tool, arguments);
    return executeDirectly(tool, arguments);
}

Authorization::Execution Authorization::executeDirectly(const QString& tool, const QStringList& arguments)
{
    Execution result;
    // Status tells whether the tool ran, exitStatus how it ended: a tool that ends with 3 gives
    // Success and 3. One that could not be started leaves the result as constructed.
    const ProcessResult run = Process::run(tool, arguments);
    if (!run.started)
        return result;
    result.status = Success;
    result.output = run.standardOutput;
    result.exitStatus = run.exitStatus;
    return result;
}

Authorization::Execution Authorization::executeThroughHelperLocked(const QString& tool,
                                                                   const QStringList& arguments)
{
    Execution result;
    std::string verb;
    QString path;
    // The helper is sent two kinds of request. The arguments "-pkg", "/tmp/A.pkg", "-target", "/"
    // with the announced installer become "install" and "/tmp/A.pkg"; the announced shell with a
    // single argument becomes "script" and that path. Anything else, such as another target, is
    // logged and never sent. The checks for empty names keep an empty tool from matching before a
    // helper has announced its own.
    if (!m_helperInstallerTool.isEmpty() && tool == m_helperInstallerTool && arguments.size() == 4 &&
        arguments[0] == QLatin1String("-pkg") && arguments[2] == QLatin1String("-target") &&
        arguments[3] == QLatin1String("/")) {
        verb = "install";
        path = arguments[1];
    } else if (!m_helperShell.isEmpty() && tool == m_helperShell && arguments.size() == 1) {
        verb = "script";
        path = arguments[0];
    } else {
        SystemLog::write(QStringLiteral("Authorization: the privileged helper does not run '%1' %2")
                             .arg(tool, arguments.join(QLatin1Char(' '))));
        return result;
    }

    std::vector<std::string> fields;
    // The path is made absolute here because a relative one would be resolved against the helper's
    // working folder, which need not be ours.
    const std::string request = privileged::encode({verb, toNative(QFileInfo(path).absoluteFilePath())});
    if (!privileged::writeAll(m_helperSocket, request) ||
        !privileged::readMessage(m_helperSocket, privileged::maxReplyLength, 3, &fields)) {
        // After a failed exchange the stream may hold part of a message, so the helper is given up
        // instead of being used again.
        helperGoneLocked();
        return result;
    }
    if (fields.size() == 3 && fields[0] == "done") {
        result.status = Success;
        result.exitStatus = QString::fromStdString(fields[1]).toInt();
        // Built with an explicit length, so output that contains zero bytes arrives whole.
        result.output = QByteArray(fields[2].data(), qsizetype(fields[2].size()));
        return result;
    }
    // A refusal, unlike a broken exchange, keeps the helper and the right, and the next request
    // uses the same socket.
    const QString reason = fields.size() >= 2 ? QString::fromStdString(fields[1]) : QString();
    SystemLog::write(QStringLiteral("Authorization: the privileged helper refused '%1': %2")
                         .arg(QString::fromStdString(verb), reason));
    return result;
}

void Authorization::helperGoneLocked()
{
    // The next use asks for the right again.
    SystemLog::write(QStringLiteral("Authorization: the privileged helper has ended"));
    stopHelperLocked();
    // Without this obtainLocked would answer Success at once, and the next request would be
    // written to a socket that is already closed.
    m_granted = false;
}

Authorization::TrashMove Authorization::moveToTrash(const TrashItem& item, const QString& trashFolder)
{
    // The request is filled in before the lock is taken, as it uses nothing but the arguments.
    // Device, inode, type and owner go along with the path, so the item is described by more than
    // its name.
    PrivilegedTrashMove::Request request;
    request.path = QFile::encodeName(item.path).toStdString();
    request.device = item.device;
    request.inode = item.inode;
    request.type = item.type;
    request.owner = item.owner;
    request.trashFolder = QFile::encodeName(trashFolder).toStdString();

    std::lock_guard<std::mutex> lock(m_lock);
    const int status = obtainLocked(FlagInteractionAllowed | FlagExtendRights | FlagPreAuthorize);
    if (status != Success) {
        TrashMove result;
        result.status = status;
        return result;
    }
    if (m_backend == Backend::Polkit)
        return moveThroughHelperLocked(PrivilegedTrashMove::requestFields(request));

    // Whoever runs us is the user: root moves into root's Trash, anyone else has only their own rights.
    return trashMoveOf(PrivilegedTrashMove::move(request, ::getuid(), ::getgid()));
}

Authorization::TrashMove Authorization::moveThroughHelperLocked(const std::vector<std::string>& request)
{
    TrashMove result;
    std::vector<std::string> fields;
    if (!privileged::writeAll(m_helperSocket, privileged::encode(request)) ||
        !privileged::readMessage(m_helperSocket, privileged::maxReplyLength, 3, &fields)) {
        helperGoneLocked();
        return result;
    }
    PrivilegedTrashMove::Answer answer;
    // An answer that cannot be parsed fails this move alone; the helper keeps running and the
    // right stays granted.
    if (!PrivilegedTrashMove::parseAnswer(fields, &answer)) {
        SystemLog::write(QStringLiteral("Authorization: the privileged helper gave no answer to a move"));
        return result;
    }
    return trashMoveOf(answer);
}

} // namespace platform
