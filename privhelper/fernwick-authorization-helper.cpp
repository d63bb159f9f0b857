// The privileged helper of Fernwick Manager. pkexec starts it as root after the password dialogue; it then
// serves the application over its standard input and output (see platform/PrivilegedHelperProtocol.h)
// until the application closes its end.
//
// It does exactly three things, with tool paths fixed when it was built: run the package installer on a
// package into "/", run the shell on a script, and move an item into the Trash of the user who asked (the
// home Trash, or for an item on another file system the user's Trash of that volume; see
// platform/PrivilegedTrashMove.h, which resolves nothing through a link and gives the item to that user
// through descriptors only). It never takes a tool path or an extra argument from its caller. It takes only a
// regular file that belongs to the user who asked (no link, nothing larger than its build's copy limit),
// copies it into a fresh folder that only root can enter (mode 0700), and runs that copy: the caller's file
// sits in a folder the user owns, and must not be swapped between the password dialogue and the run.
//
// Nothing of the caller's process reaches a tool: it runs with umask 077, from "/", with a fixed
// environment, default resource limits, default signal handling and only its three standard streams.

#include "platform/ChildProcess.h"
#include "platform/PrivilegedHelperProtocol.h"
#include "platform/PrivilegedTrashMove.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#ifndef FW_HELPER_MAX_COPY_SIZE
#error "FW_HELPER_MAX_COPY_SIZE must give the largest file in bytes that the helper copies"
#endif

namespace {

namespace proto = platform::privileged;
using platform::ChildProcess;
using platform::PrivilegedTrashMove;

// Whatever a tool prints beyond this is read and dropped, so that the tool never blocks on a full pipe.
constexpr std::size_t maxOutput = proto::maxReplyLength - 1024;

constexpr char copyFolderPrefix[] = "fernwick-privileged-";

// What every request is served with, fixed when the helper starts.
struct Context
{
    uid_t invokingUser = 0;
    gid_t invokingGroup = PrivilegedTrashMove::groupOfTheTrash;
    std::uint64_t copyLimit = FW_HELPER_MAX_COPY_SIZE;
    std::vector<std::string> environment;
};

bool reply(const std::vector<std::string>& fields)
{
    return proto::writeAll(STDOUT_FILENO, proto::encode(fields));
}

bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A decimal number of at most 20 digits, nothing else.
bool parseNumber(const char* text, std::uint64_t* value)
{
    if (!text || !*text || std::strlen(text) > 20)
        return false;
    std::uint64_t n = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        const std::uint64_t digit = std::uint64_t(*c - '0');
        if (n > (UINT64_MAX - digit) / 10)
            return false;
        n = n * 10 + digit;
    }
    *value = n;
    return true;
}

// The user whose files we take: the one pkexec authenticated (pkexec sets PKEXEC_UID and clears the
// rest of the environment), else, when we were started some other way, whoever started us.
bool invokingUser(uid_t* user)
{
    const char* value = std::getenv("PKEXEC_UID");
    if (!value) {
        *user = ::getuid();
        return true;
    }
    std::uint64_t n = 0;
    if (!parseNumber(value, &n) || n >= std::uint64_t(uid_t(-1)))
        return false;
    *user = uid_t(n);
    return true;
}

// The primary group of the invoking user's account. A user id without an account (pkexec names any uid it
// authenticated) has none to look up; the move then takes the group of that user's own Trash folder.
gid_t invokingGroup(uid_t user)
{
    if (!std::getenv("PKEXEC_UID"))
        return ::getgid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_gid;
    return PrivilegedTrashMove::groupOfTheTrash;
}

std::vector<std::string> toolEnvironment()
{
    std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C"};
#ifdef FW_HELPER_FOR_TESTS
    // The stand-in installer of the tests writes only into the sandbox these name. Only the helper built
    // for the tests passes them on; the installed helper takes nothing from its caller's environment.
    for (const char* name : {"FERNWICK_SANDBOX_ROOT", "FERNWICK_SANDBOX_HOME"}) {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
#endif
    return environment;
}

std::uint64_t copyLimit()
{
    std::uint64_t limit = FW_HELPER_MAX_COPY_SIZE;
#ifdef FW_HELPER_FOR_TESTS
    // Lets the tests show the limit with small files.
    std::uint64_t override = 0;
    if (parseNumber(std::getenv("FERNWICK_HELPER_COPY_LIMIT"), &override))
        limit = override;
#endif
    return limit;
}

// The limits a fresh root session of the system starts with, so that limits the caller lowered (a file
// size of a few blocks, a handful of descriptors) cannot make a tool that runs as root stop half way.
// Raising a hard limit needs CAP_SYS_RESOURCE, which root has; where it is refused (a helper started by
// a normal user, as in the tests, or in a container that took the capability) the soft limit goes as
// close to the wanted value as the hard limit allows.
void resetResourceLimits()
{
    constexpr rlim_t unlimited = RLIM_INFINITY;
    const struct
    {
        int resource;
        rlim_t soft;
        rlim_t hard;
    } defaults[] = {
        {RLIMIT_CPU, unlimited, unlimited},
        {RLIMIT_FSIZE, unlimited, unlimited},
        {RLIMIT_DATA, unlimited, unlimited},
        {RLIMIT_STACK, 8 * 1024 * 1024, unlimited},
        {RLIMIT_CORE, 0, unlimited},
        {RLIMIT_RSS, unlimited, unlimited},
        {RLIMIT_NOFILE, 1024, 524288},
        {RLIMIT_AS, unlimited, unlimited},
        {RLIMIT_LOCKS, unlimited, unlimited},
        {RLIMIT_MEMLOCK, 8 * 1024 * 1024, 8 * 1024 * 1024},
        {RLIMIT_MSGQUEUE, 819200, 819200},
        {RLIMIT_NICE, 0, 0},
        {RLIMIT_RTPRIO, 0, 0},
        {RLIMIT_RTTIME, unlimited, unlimited},
    };
    for (const auto& d : defaults) {
        const rlimit wanted{d.soft, d.hard};
        if (::setrlimit(d.resource, &wanted) == 0)
            continue;
        rlimit current{};
        if (::getrlimit(d.resource, &current) != 0)
            continue;
        current.rlim_cur = std::min(d.soft, current.rlim_max);
        ::setrlimit(d.resource, &current);
    }
    // The system sizes these by its memory: the soft limit becomes the hard one.
    for (const int resource : {RLIMIT_NPROC, RLIMIT_SIGPENDING}) {
        rlimit current{};
        if (::getrlimit(resource, &current) == 0) {
            current.rlim_cur = current.rlim_max;
            ::setrlimit(resource, &current);
        }
    }
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes everything inside an open folder. Links are removed, never followed; sub-folders are opened
// with O_NOFOLLOW relative to their parent, so nothing outside the folder can be reached.
void removeContents(int folder, int depth = 0)
{
    if (depth > 64)
        return;
    for (int pass = 0; pass < 4; ++pass) {
        const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!dir) {
            if (listing >= 0)
                ::close(listing);
            return;
        }
        bool removed = false;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            struct stat st
            {};
            if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                const int sub = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    removeContents(sub, depth + 1);
                    ::close(sub);
                }
                removed = ::unlinkat(folder, name, AT_REMOVEDIR) == 0 || removed;
            } else {
                removed = ::unlinkat(folder, name, 0) == 0 || removed;
            }
        }
        ::closedir(dir);
        if (!removed)
            return;
    }
}

// Copy folders of helpers that are gone: a running helper keeps its copy folder locked (flock), so a
// folder whose lock we can take has been left behind by a helper that was killed. Only real folders of
// ours (not links, not another user's) are touched.
void removeStaleCopyFolders()
{
    const int work = ::open(FW_HELPER_WORK_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (work < 0)
        return;
    std::vector<std::string> names;
    const int listing = ::dup(work);
    if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, copyFolderPrefix, sizeof copyFolderPrefix - 1) == 0)
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    } else if (listing >= 0) {
        ::close(listing);
    }
    for (const std::string& name : names) {
        struct stat byName
        {};
        if (::fstatat(work, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(byName.st_mode) ||
            byName.st_uid != ::geteuid())
            continue;
        const int folder = ::openat(work, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            continue;
        struct stat opened
        {};
        if (::fstat(folder, &opened) == 0 && sameFile(opened, byName) && opened.st_uid == ::geteuid() &&
            ::flock(folder, LOCK_EX | LOCK_NB) == 0) {
            removeContents(folder);
            struct stat again
            {};
            if (::fstatat(work, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(again, opened))
                ::unlinkat(work, name.c_str(), AT_REMOVEDIR);
        }
        ::close(folder);
    }
    ::close(work);
}

// A folder that only we (root) can enter or change, made fresh for one run and locked while it exists.
class CopyFolder
{
public:
    enum class Copy { Done, Failed, TooLarge };

    bool create()
    {
        // A starting helper that sweeps stale folders may take a fresh one before we have locked it; it
        // then removes it, which the check after the lock sees, and we make another.
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string pattern = std::string(FW_HELPER_WORK_DIR) + "/" + copyFolderPrefix + "XXXXXX";
            if (!::mkdtemp(pattern.data()))
                return false;
            const int folder = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder < 0)
                continue;
            struct stat opened
            {};
            struct stat byName
            {};
            if (::flock(folder, LOCK_EX | LOCK_NB) == 0 && ::fstat(folder, &opened) == 0 &&
                ::lstat(pattern.c_str(), &byName) == 0 && sameFile(opened, byName) &&
                S_ISDIR(opened.st_mode) && opened.st_uid == ::geteuid() && (opened.st_mode & 0077) == 0) {
                m_folder = folder;
                m_path = pattern;
                return true;
            }
            ::close(folder);
        }
        return false;
    }

    ~CopyFolder()
    {
        if (m_folder < 0)
            return;
        // Whatever the tool left beside the copy goes too; the lock is given up last.
        removeContents(m_folder);
        ::rmdir(m_path.c_str());
        ::close(m_folder);
    }

    // Copies the open source file into the folder under the given name, at most limit bytes.
    Copy copyFrom(int source, const char* name, std::uint64_t limit)
    {
        const int target =
            ::openat(m_folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (target < 0)
            return Copy::Failed;
        m_file = m_path + "/" + name;
        char buffer[65536];
        std::uint64_t total = 0;
        Copy result = Copy::Done;
        for (;;) {
            const ssize_t n = ::read(source, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = Copy::Failed;
                break;
            }
            if (n == 0)
                break;
            // The file may have grown since it was measured.
            total += std::uint64_t(n);
            if (total > limit) {
                result = Copy::TooLarge;
                break;
            }
            if (!writeAll(target, buffer, std::size_t(n))) {
                result = Copy::Failed;
                break;
            }
        }
        if (::close(target) != 0 && result == Copy::Done)
            result = Copy::Failed;
        return result;
    }

    const std::string& file() const { return m_file; }

private:
    static bool writeAll(int fd, const char* data, std::size_t length)
    {
        while (length > 0) {
            const ssize_t n = ::write(fd, data, length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            length -= std::size_t(n);
        }
        return true;
    }

    int m_folder = -1;
    std::string m_path;
    std::string m_file;
};

// Runs the tool with its standard output collected; false when it could not be started.
bool runTool(const Context& context, const std::vector<std::string>& argv, std::string* output,
             int* exitStatus)
{
    ChildProcess::Options options;
    options.arguments = argv;
    options.environment = context.environment;
    options.input = ChildProcess::Stream::null();
    options.output = ChildProcess::Stream::pipe();
    options.error = ChildProcess::Stream::descriptor(STDERR_FILENO);
    // A one-character assignment: gcc 12 at -O3 sees a false overlap (-Wrestrict) in assigning the literal.
    options.workingDirectory.assign(1, '/');
    ChildProcess tool;
    if (tool.start(options) != 0)
        return false;
    ChildProcess::Collect collect;
    collect.output = [output](const char* data, std::size_t length) { output->append(data, length); };
    collect.outputLimit = maxOutput;
    *exitStatus = tool.collect(collect).exitStatus;
    return true;
}

std::string tooLarge(const Context& context)
{
    return "the file is larger than the helper's limit of " + std::to_string(context.copyLimit) + " bytes";
}

bool serveTrash(const Context& context, const std::vector<std::string>& request)
{
    PrivilegedTrashMove::Request move;
    std::string reason;
    if (!PrivilegedTrashMove::parseRequest(request, &move, &reason))
        return reply({"refused", reason});
    return reply(PrivilegedTrashMove::answerFields(
        PrivilegedTrashMove::move(move, context.invokingUser, context.invokingGroup)));
}

// Serves one request; false when the caller can no longer be answered.
bool serve(const Context& context, const std::vector<std::string>& request)
{
    if (!request.empty() && request[0] == PrivilegedTrashMove::verb)
        return serveTrash(context, request);
    const bool install = request.size() == 2 && request[0] == "install";
    const bool script = request.size() == 2 && request[0] == "script";
    if (!install && !script)
        return reply({"refused", "unknown request"});
    const std::string& path = request[1];
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return reply({"refused", "not an absolute path"});
    if (install && !endsWith(path, ".pkg"))
        return reply({"refused", "not a package"});

    // The path is only located (O_PATH) and judged on that descriptor before anything is opened for
    // reading: a link (O_NOFOLLOW keeps it a link), say to a file that only root may read, is refused, and
    // a FIFO or a device planted at the path is never opened. The file is then opened through that same
    // descriptor, so it cannot be swapped between the check and the copy.
    const int located = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (located < 0)
        return reply({"refused", std::string("cannot open the file: ") + std::strerror(errno)});
    struct stat st
    {};
    std::string refusal;
    if (::fstat(located, &st) != 0)
        refusal = std::string("cannot examine the file: ") + std::strerror(errno);
    else if (S_ISLNK(st.st_mode))
        refusal = "the file is a symbolic link";
    else if (!S_ISREG(st.st_mode))
        refusal = "not a regular file";
    else if (st.st_uid != context.invokingUser)
        refusal = "the file does not belong to the user who asked";
    else if (std::uint64_t(st.st_size) > context.copyLimit)
        refusal = tooLarge(context);
    if (!refusal.empty()) {
        ::close(located);
        return reply({"refused", refusal});
    }
    const std::string reopen = "/proc/self/fd/" + std::to_string(located);
    const int source = ::open(reopen.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    const int openError = errno;
    ::close(located);
    if (source < 0)
        return reply({"refused", std::string("cannot open the file: ") + std::strerror(openError)});
    struct stat opened
    {};
    if (::fstat(source, &opened) != 0 || !sameFile(opened, st)) {
        ::close(source);
        return reply({"refused", "the file changed while it was opened"});
    }

    std::vector<std::string> answer;
    {
        // The copy is gone before the caller hears the answer.
        CopyFolder folder;
        CopyFolder::Copy copied = CopyFolder::Copy::Failed;
        if (folder.create())
            copied = folder.copyFrom(source, install ? "package.pkg" : "script", context.copyLimit);
        ::close(source);
        if (copied == CopyFolder::Copy::TooLarge)
            return reply({"refused", tooLarge(context)});
        if (copied != CopyFolder::Copy::Done)
            return reply({"refused", "cannot copy the file into a root-only folder"});

        std::vector<std::string> argv;
        if (install)
            argv = {FW_HELPER_INSTALLER_TOOL, "-pkg", folder.file(), "-target", "/"};
        else
            argv = {FW_HELPER_SHELL, folder.file()};
        std::string output;
        int exitStatus = -1;
        if (runTool(context, argv, &output, &exitStatus))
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
    // (The tools start with default signal handling.)
    std::signal(SIGPIPE, SIG_IGN);
    // Only our protocol streams and stderr; nothing that pkexec's caller left open reaches the tools.
    ::close_range(3, ~0U, 0);
    // Files that the tools (and we) create are root's alone unless a tool sets their modes itself; the
    // caller's umask, which might be 000, does not count.
    ::umask(077);
    if (::chdir("/") != 0)
        return 1;
    resetResourceLimits();

    Context context;
    if (!invokingUser(&context.invokingUser)) {
        std::fputs("fernwick-authorization-helper: PKEXEC_UID is not a user id\n", stderr);
        return 1;
    }
    context.invokingGroup = invokingGroup(context.invokingUser);
    context.copyLimit = copyLimit();
    context.environment = toolEnvironment();
    removeStaleCopyFolders();

    if (!reply({"ready", FW_HELPER_INSTALLER_TOOL, FW_HELPER_SHELL}))
        return 1;
    for (;;) {
        std::vector<std::string> request;
        // End of input: the application has freed the authorization or has gone. A malformed message
        // ends the conversation as well, since nothing after it can be trusted to be framed.
        if (!proto::readMessage(STDIN_FILENO, proto::maxRequestLength, proto::maxRequestFields, &request))
            return 0;
        if (!serve(context, request))
            return 0;
    }
}
