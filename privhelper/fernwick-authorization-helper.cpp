// The privileged helper of Fernwick Manager. pkexec starts it as root after the password dialogue; it then
// serves the application over its standard input and output (see platform/PrivilegedHelperProtocol.h)
// until the application closes its end.
//
// It does exactly two things, with tool paths fixed when it was built: run the package installer on a
// package into "/", and run the shell on a script. It never takes a tool path or an extra argument from
// its caller. Before running anything it copies the caller's file into a fresh folder that only root can
// write (mode 0700), and runs that copy: the caller's file sits in a folder the user owns, and must not be
// swapped between the password dialogue and the run.

#include "platform/PrivilegedHelperProtocol.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef FW_HELPER_INSTALLER_TOOL
#error "FW_HELPER_INSTALLER_TOOL must name the package installer tool"
#endif
#ifndef FW_HELPER_SHELL
#error "FW_HELPER_SHELL must name the shell"
#endif
#ifndef FW_HELPER_WORK_DIR
#error "FW_HELPER_WORK_DIR must name the folder that holds the root-only copy folders"
#endif

extern char** environ;

namespace {

namespace proto = platform::privileged;

// Whatever a tool prints beyond this is read and dropped, so that the tool never blocks on a full pipe.
constexpr std::size_t maxOutput = proto::maxReplyLength - 1024;

bool reply(const std::vector<std::string>& fields)
{
    return proto::writeAll(STDOUT_FILENO, proto::encode(fields));
}

bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A folder that only we (root) can enter or change, made fresh for one run.
class CopyFolder
{
public:
    bool create()
    {
        std::string pattern = std::string(FW_HELPER_WORK_DIR) + "/fernwick-privileged-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return false;
        m_path = pattern;
        struct stat st
        {};
        return ::lstat(m_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
               (st.st_mode & 0077) == 0;
    }

    ~CopyFolder()
    {
        if (!m_file.empty())
            ::unlink(m_file.c_str());
        if (!m_path.empty())
            ::rmdir(m_path.c_str());
    }

    // Copies the open source file into the folder under the given name.
    bool copyFrom(int source, const std::string& name)
    {
        m_file = m_path + "/" + name;
        const int target = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (target < 0) {
            m_file.clear();
            return false;
        }
        char buffer[65536];
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(source, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            if (!proto::writeAll(target, std::string(buffer, std::size_t(n)))) {
                ok = false;
                break;
            }
        }
        return ::close(target) == 0 && ok;
    }

    const std::string& file() const { return m_file; }

private:
    std::string m_path;
    std::string m_file;
};

// Runs the tool with its standard output collected; answers its exit status (-1 when it did not exit).
bool runTool(const std::vector<std::string>& argv, std::string* output, int* exitStatus)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (output->size() < maxOutput)
            output->append(buffer, std::min(std::size_t(n), maxOutput - output->size()));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

// Serves one request; false when the caller can no longer be answered.
bool serve(const std::vector<std::string>& request)
{
    const bool install = request.size() == 2 && request[0] == "install";
    const bool script = request.size() == 2 && request[0] == "script";
    if (!install && !script)
        return reply({"refused", "unknown request"});
    const std::string& path = request[1];
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return reply({"refused", "not an absolute path"});
    if (install && !endsWith(path, ".pkg"))
        return reply({"refused", "not a package"});

    // O_NONBLOCK: a FIFO planted at the path must not hang us in open().
    const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (source < 0)
        return reply({"refused", std::string("cannot open the file: ") + std::strerror(errno)});
    struct stat st
    {};
    if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(source);
        return reply({"refused", "not a regular file"});
    }
    ::fcntl(source, F_SETFL, ::fcntl(source, F_GETFL) & ~O_NONBLOCK);

    std::vector<std::string> answer;
    {
        // The copy is gone before the caller hears the answer.
        CopyFolder folder;
        const bool copied = folder.create() && folder.copyFrom(source, install ? "package.pkg" : "script");
        ::close(source);
        if (!copied)
            return reply({"refused", "cannot copy the file into a root-only folder"});

        std::vector<std::string> argv;
        if (install)
            argv = {FW_HELPER_INSTALLER_TOOL, "-pkg", folder.file(), "-target", "/"};
        else
            argv = {FW_HELPER_SHELL, folder.file()};
        std::string output;
        int exitStatus = -1;
        if (runTool(argv, &output, &exitStatus))
            answer = {"done", std::to_string(exitStatus), std::move(output)};
        else
            answer = {"refused", "cannot run " + argv[0]};
    }
    return reply(answer);
}

} // namespace

int main()
{
    // A caller that goes away must end us through a failed write, not a signal in the middle of a reply.
    std::signal(SIGPIPE, SIG_IGN);
    // Only our protocol streams and stderr; nothing that pkexec's caller left open reaches the tools.
    ::close_range(3, ~0U, 0);

    if (!reply({"ready", FW_HELPER_INSTALLER_TOOL, FW_HELPER_SHELL}))
        return 1;
    for (;;) {
        std::vector<std::string> request;
        // End of input: the application has freed the authorization or has gone. A malformed message
        // ends the conversation as well, since nothing after it can be trusted to be framed.
        if (!proto::readMessage(STDIN_FILENO, proto::maxRequestLength, 2, &request))
            return 0;
        if (!serve(request))
            return 0;
    }
}
