#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

void closeIfOpen(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void setNonBlocking(int fd)
{
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The spawn attributes and file actions of one start, destroyed with it.
class SpawnSetup
{
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        for (int& fd : childEnds)
            closeIfOpen(fd);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Keeps a descriptor for the child until the start is over. It is moved to 3 or above first, so that
    // placing one stream on 0, 1 or 2 can never overwrite the source of another.
    int keepForChild(int fd)
    {
        if (fd >= 0 && fd < 3) {
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            ::close(fd);
            fd = moved;
        }
        if (fd >= 0)
            childEnds.push_back(fd);
        return fd;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    std::vector<int> childEnds;
};

// Reads what a stream holds now, hands up to the limit to the sink and drops the rest; closes the stream
// at its end. Stops after maxReads reads, so that a child that never stops printing cannot keep the
// caller from looking at the time-out and the child's end.
void drain(int& fd, const ChildProcess::Sink& sink, std::size_t limit, std::size_t& seen, bool& cut,
           int maxReads)
{
    char buffer[65536];
    for (int i = 0; fd >= 0 && i < maxReads; ++i) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const std::size_t room = seen < limit ? limit - seen : 0;
            const std::size_t kept = std::min(std::size_t(n), room);
            if (kept > 0 && sink)
                sink(buffer, kept);
            if (kept < std::size_t(n))
                cut = true;
            seen += kept;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN)
            closeIfOpen(fd);
        return;
    }
}

// A file of the folder without a name; -1 and errno when none can be had.
int openSpool(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // A file system without unnamed files: a named one, gone from the folder at once.
    std::string name = folder + "/.spool-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(name.c_str());
    return named;
}

// A descriptor that becomes readable when the child has ended, so that a wait for it needs no polling;
// -1 where the kernel has none (before Linux 5.3).
int openPidDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        return int(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

// Reads what a spool holds beyond what has been read, hands up to the limit to the sink and skips the
// rest unread; at most maxReads reads, or up to its size at the call when maxReads is 0 (so that something
// the child left behind, still writing, cannot keep the last read going). The part that has been read goes
// from the file system (a hole), so that a tool that prints a lot does not fill the folder.
void drainSpool(int fd, off_t& read, off_t& released, const ChildProcess::Sink& sink, std::size_t limit,
                std::size_t& seen, bool& cut, int maxReads)
{
    if (fd < 0)
        return;
    off_t end = -1;
    if (maxReads == 0) {
        struct stat st
        {};
        end = ::fstat(fd, &st) == 0 ? st.st_size : read;
    }
    char buffer[65536];
    for (int i = 0; (maxReads == 0 && read < end) || i < maxReads; ++i) {
        if (seen >= limit) {
            struct stat st
            {};
            if (::fstat(fd, &st) == 0 && st.st_size > read) {
                cut = true;
                read = end >= 0 ? std::min(end, st.st_size) : st.st_size;
            }
            break;
        }
        std::size_t want = std::min(sizeof buffer, limit - seen);
        if (end >= 0)
            want = std::min(want, std::size_t(end - read));
        const ssize_t n = ::pread(fd, buffer, want, read);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (sink)
            sink(buffer, std::size_t(n));
        seen += std::size_t(n);
        read += n;
    }
    if (read > released &&
        ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, released, read - released) == 0)
        released = read;
}

} // namespace

ChildProcess::Stream ChildProcess::Stream::spool(std::string folder)
{
    Stream stream(Kind::Spool);
    stream.m_bytes = std::move(folder);
    return stream;
}

ChildProcess::Stream ChildProcess::Stream::bytes(std::string bytes)
{
    Stream stream(Kind::Bytes);
    stream.m_bytes = std::move(bytes);
    return stream;
}

ChildProcess::Stream ChildProcess::Stream::descriptor(int fd)
{
    Stream stream(Kind::Descriptor);
    stream.m_fd = fd;
    return stream;
}

ChildProcess::~ChildProcess()
{
    closeStreams();
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void ChildProcess::closeStreams()
{
    closeIfOpen(m_inputFd);
    closeIfOpen(m_output.fd);
    closeIfOpen(m_error.fd);
    m_output = OutputEnd();
    m_error = OutputEnd();
    m_input.clear();
}

int ChildProcess::start(const Options& options)
{
    if (m_pid > 0 || options.arguments.empty())
        return EINVAL;
    closeStreams();
    SpawnSetup setup;

    // Sets up one standard stream; answers 0 or an errno. *spooled (output and error only) tells a spool.
    auto place = [&](const Stream& stream, int target, int* parentEnd, bool* spooled) -> int {
        const bool input = target == STDIN_FILENO;
        switch (stream.m_kind) {
        case Stream::Kind::Null:
            return posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                                    input ? O_RDONLY : O_WRONLY, 0);
        case Stream::Kind::Pipe: {
            int ends[2];
            if (input)
                return EINVAL;
            if (::pipe2(ends, O_CLOEXEC) != 0)
                return errno;
            *parentEnd = ends[0];
            const int child = setup.keepForChild(ends[1]);
            return child < 0 ? errno : posix_spawn_file_actions_adddup2(&setup.actions, child, target);
        }
        case Stream::Kind::Spool: {
            if (input)
                return EINVAL;
            const int file = openSpool(stream.m_bytes);
            if (file < 0)
                return errno;
            *parentEnd = file;
            *spooled = true;
            // The child's copy shares the file's offset, where it writes; ours reads at offsets of its own.
            const int child = ::fcntl(file, F_DUPFD_CLOEXEC, 3);
            if (child < 0)
                return errno;
            setup.childEnds.push_back(child);
            return posix_spawn_file_actions_adddup2(&setup.actions, child, target);
        }
        case Stream::Kind::Bytes: {
            int ends[2];
            if (!input)
                return EINVAL;
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                return errno;
            *parentEnd = ends[0];
            m_input = stream.m_bytes;
            const int child = setup.keepForChild(ends[1]);
            return child < 0 ? errno : posix_spawn_file_actions_adddup2(&setup.actions, child, target);
        }
        case Stream::Kind::Descriptor: {
            if (stream.m_fd < 0)
                return EBADF;
            const int copy = ::fcntl(stream.m_fd, F_DUPFD_CLOEXEC, 3);
            if (copy < 0)
                return errno;
            setup.childEnds.push_back(copy);
            return posix_spawn_file_actions_adddup2(&setup.actions, copy, target);
        }
        }
        return EINVAL;
    };

    int error = place(options.input, STDIN_FILENO, &m_inputFd, nullptr);
    if (error == 0)
        error = place(options.output, STDOUT_FILENO, &m_output.fd, &m_output.spooled);
    if (error == 0)
        error = place(options.error, STDERR_FILENO, &m_error.fd, &m_error.spooled);
    // The inherited descriptors are copied above the numbers they take in the child, so that placing one
    // never overwrites the source of another; the standard streams are in place before them.
    const int firstFree = 3 + int(options.inherited.size());
    for (std::size_t i = 0; error == 0 && i < options.inherited.size(); ++i) {
        const int copy = ::fcntl(options.inherited[i], F_DUPFD_CLOEXEC, firstFree);
        if (copy < 0) {
            error = errno;
            break;
        }
        setup.childEnds.push_back(copy);
        error = posix_spawn_file_actions_adddup2(&setup.actions, copy, 3 + int(i));
    }
    if (error == 0 && !options.workingDirectory.empty())
        error = posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory.c_str());
    // Nothing else of ours reaches the child, whether or not it was close-on-exec.
    if (error == 0)
        error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, firstFree);

    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&setup.attributes, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&setup.attributes, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&setup.attributes, flags);

    std::vector<char*> argv;
    for (const std::string& argument : options.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (options.environment) {
        for (const std::string& entry : *options.environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    char* const* environment = options.environment ? envp.data() : environ;

    pid_t pid = -1;
    if (error == 0) {
        const char* program = options.arguments.front().c_str();
        error = options.searchPath
                    ? posix_spawnp(&pid, program, &setup.actions, &setup.attributes, argv.data(), environment)
                    : posix_spawn(&pid, program, &setup.actions, &setup.attributes, argv.data(), environment);
    }
    if (error != 0) {
        closeStreams();
        return error;
    }
    m_pid = pid;
    if (m_input.empty())
        closeIfOpen(m_inputFd);
    return 0;
}

ChildProcess::Ending ChildProcess::collect(const Collect& collect)
{
    Ending ending;
    if (m_pid <= 0)
        return ending;
    setNonBlocking(m_inputFd);
    if (!m_output.spooled)
        setNonBlocking(m_output.fd);
    if (!m_error.spooled)
        setNonBlocking(m_error.fd);
    // A spool says nothing when the child writes to it: the child's end is what the loop waits for, and
    // the spools are read between its turns.
    const bool spooled = m_output.spooled || m_error.spooled;
    int pidFd = spooled ? openPidDescriptor(m_pid) : -1;

    using Clock = std::chrono::steady_clock;
    const bool timed = collect.timeoutMs >= 0;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timed ? collect.timeoutMs : 0);
    std::size_t written = 0;
    std::size_t outputSeen = 0;
    std::size_t errorSeen = 0;
    bool killed = false;
    bool reaped = false;
    int status = 0;
    auto drainSpools = [&](int maxReads) {
        if (m_output.spooled)
            drainSpool(m_output.fd, m_output.read, m_output.released, collect.output, collect.outputLimit,
                       outputSeen, ending.outputCut, maxReads);
        if (m_error.spooled)
            drainSpool(m_error.fd, m_error.read, m_error.released, collect.error, collect.errorLimit,
                       errorSeen, ending.errorCut, maxReads);
    };
    for (;;) {
        pollfd fds[4];
        nfds_t count = 0;
        if (m_inputFd >= 0)
            fds[count++] = {m_inputFd, POLLOUT, 0};
        if (m_output.fd >= 0 && !m_output.spooled)
            fds[count++] = {m_output.fd, POLLIN, 0};
        if (m_error.fd >= 0 && !m_error.spooled)
            fds[count++] = {m_error.fd, POLLIN, 0};
        if (pidFd >= 0)
            fds[count++] = {pidFd, POLLIN, 0};
        if (count == 0 && !spooled && (!timed || killed)) {
            // Nothing to read and nothing to time: just wait.
            pid_t waited;
            while ((waited = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
            }
            reaped = waited == m_pid;
            break;
        }
        // The child's state is looked at between short polls, so that the run ends with the child even
        // when something it started keeps a stream open.
        int step = count == 0 ? 10 : 100;
        if (timed && !killed) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            step = int(std::clamp<long long>(left, 0, step));
        }
        if (::poll(fds, count, step) > 0) {
            for (nfds_t i = 0; i < count; ++i) {
                if (!fds[i].revents || fds[i].fd == pidFd)
                    continue;
                if (fds[i].fd == m_inputFd) {
                    const ssize_t n =
                        ::send(m_inputFd, m_input.data() + written, m_input.size() - written, MSG_NOSIGNAL);
                    if (n > 0)
                        written += std::size_t(n);
                    if ((n < 0 && errno != EAGAIN && errno != EINTR) || written >= m_input.size())
                        closeIfOpen(m_inputFd);
                } else if (fds[i].fd == m_output.fd) {
                    drain(m_output.fd, collect.output, collect.outputLimit, outputSeen, ending.outputCut, 16);
                } else {
                    drain(m_error.fd, collect.error, collect.errorLimit, errorSeen, ending.errorCut, 16);
                }
            }
        }
        drainSpools(64);
        const pid_t waited = ::waitpid(m_pid, &status, WNOHANG);
        if (waited == m_pid) {
            reaped = true;
            break;
        }
        if (waited < 0 && errno != EINTR)
            break; // not our child any more (SIGCHLD ignored, or reaped elsewhere)
        if (timed && !killed && Clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            killed = true;
        }
    }
    // What the child printed before it ended; a pipe kept open by something it started is not waited for.
    if (!m_output.spooled)
        drain(m_output.fd, collect.output, collect.outputLimit, outputSeen, ending.outputCut, 32);
    if (!m_error.spooled)
        drain(m_error.fd, collect.error, collect.errorLimit, errorSeen, ending.errorCut, 32);
    drainSpools(0);
    closeIfOpen(pidFd);
    closeStreams();
    m_pid = -1;
    ending.timedOut = killed;
    if (reaped && WIFEXITED(status) && !killed) {
        ending.exited = true;
        ending.exitStatus = WEXITSTATUS(status);
    }
    return ending;
}

ChildProcess::Ending ChildProcess::wait(int timeoutMs)
{
    Collect c;
    c.timeoutMs = timeoutMs;
    return collect(c);
}

pid_t ChildProcess::release()
{
    closeStreams();
    const pid_t pid = m_pid;
    m_pid = -1;
    return pid;
}

} // namespace platform
