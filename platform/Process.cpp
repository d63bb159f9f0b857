#include "platform/Process.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// Spawned directly rather than through QProcess: QProcess objects belong to the thread that made them,
// and ThreadSanitizer cannot follow the way Qt forks; a plain posix_spawn works from any thread.
void closeIfOpen(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

ProcessResult Process::run(const QString& program, const QStringList& arguments,
                           const QByteArray& standardInput, int timeoutMs)
{
    ProcessResult result;
    // Standard input is a socket, so that a tool that exits without reading it cannot raise SIGPIPE here.
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        return result;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]})
            closeIfOpen(*fd);
        return result;
    }

    std::vector<std::string> argv;
    argv.push_back(QFile::encodeName(program).toStdString());
    for (const QString& a : arguments)
        argv.push_back(a.toStdString());
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = -1;
    // A name without a slash is looked up in PATH, as QProcess did.
    const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    closeIfOpen(in[0]);
    closeIfOpen(out[1]);
    closeIfOpen(err[1]);
    if (spawned != 0) {
        closeIfOpen(in[1]);
        closeIfOpen(out[0]);
        closeIfOpen(err[0]);
        return result;
    }
    result.started = true;

    qsizetype written = 0;
    if (standardInput.isEmpty())
        closeIfOpen(in[1]);
    else
        ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, ::fcntl(err[0], F_GETFL) | O_NONBLOCK);

    char buffer[65536];
    // Reads what is there; closes the stream at its end.
    auto drain = [&](int& fd, QByteArray& into) {
        while (fd >= 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || errno != EAGAIN)
                closeIfOpen(fd);
            return;
        }
    };

    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                          : QDeadlineTimer(timeoutMs));
    bool killed = false;
    int status = 0;
    // Ends when the tool has exited, as QProcess did, even when something it started keeps its output
    // open: the streams are polled in short steps and the tool's state looked at between them.
    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        if (in[1] >= 0)
            fds[count++] = {in[1], POLLOUT, 0};
        if (out[0] >= 0)
            fds[count++] = {out[0], POLLIN, 0};
        if (err[0] >= 0)
            fds[count++] = {err[0], POLLIN, 0};
        int wait = (out[0] < 0 && err[0] < 0) ? 10 : 100;
        if (!killed && !deadline.isForever())
            wait = int(qBound<qint64>(0, deadline.remainingTime(), qint64(wait)));
        if (::poll(fds, count, wait) > 0) {
            for (nfds_t i = 0; i < count; ++i) {
                if (!fds[i].revents)
                    continue;
                if (fds[i].fd == in[1]) {
                    const ssize_t n = ::send(in[1], standardInput.constData() + written,
                                             size_t(standardInput.size() - written), MSG_NOSIGNAL);
                    if (n > 0)
                        written += n;
                    if ((n < 0 && errno != EAGAIN && errno != EINTR) || written >= standardInput.size())
                        closeIfOpen(in[1]);
                } else if (fds[i].fd == out[0]) {
                    drain(out[0], result.standardOutput);
                } else {
                    drain(err[0], result.standardError);
                }
            }
        }
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno != EINTR))
            break;
        if (!killed && deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }
    drain(out[0], result.standardOutput);
    drain(err[0], result.standardError);
    closeIfOpen(in[1]);
    closeIfOpen(out[0]);
    closeIfOpen(err[0]);
    if (WIFEXITED(status) && !killed)
        result.exitStatus = WEXITSTATUS(status);
    return result;
}

} // namespace platform
