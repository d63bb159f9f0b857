#include "platform/ApplicationLauncher.h"

#include "platform/Bundle.h"
#include "platform/MainThread.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

LaunchedApplication::LaunchedApplication(qint64 processIdentifier) : m_processIdentifier(processIdentifier) {}

bool LaunchedApplication::hasExited() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_exited;
}

bool LaunchedApplication::terminate()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_exited)
        return false;
    // Until we reap it the process (at worst a zombie) keeps its identifier, so this cannot hit a stranger.
    return ::kill(-pid_t(m_processIdentifier), SIGTERM) == 0 ||
           ::kill(pid_t(m_processIdentifier), SIGTERM) == 0;
}

void LaunchedApplication::reap()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    int status = 0;
    while (::waitpid(pid_t(m_processIdentifier), &status, 0) < 0 && errno == EINTR) {
    }
    m_exited = true;
}

namespace {

Error launchError(const QString& applicationPath, int code, const QString& reason)
{
    Error error;
    error.domain = QStringLiteral("ApplicationLauncher");
    error.code = code;
    error.localizedDescription = QStringLiteral("The application \u201c%1\u201d can\u2019t be opened.")
                                     .arg(QFileInfo(applicationPath).fileName());
    error.localizedFailureReason = reason;
    return error;
}

// Starts the executable; answers the process identifier, or -errno.
pid_t spawnDetached(const QString& executable, const QStringList& arguments)
{
    const QByteArray program = QFile::encodeName(executable);
    std::vector<QByteArray> storage;
    storage.reserve(size_t(arguments.size()));
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.constData()));
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int status = posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0 ? pid : -status;
}

} // namespace

void ApplicationLauncher::openApplication(const QString& applicationPath, const QStringList& arguments,
                                          Completion completion)
{
    runInBackground([applicationPath, arguments, completion = std::move(completion)] {
        auto finish = [&](std::shared_ptr<LaunchedApplication> application, Error error) {
            if (completion)
                completion(std::move(application), std::move(error));
        };
        const std::optional<Bundle> bundle = Bundle::open(applicationPath);
        if (!bundle) {
            finish(nullptr,
                   launchError(applicationPath, ENOENT, QString::fromLocal8Bit(std::strerror(ENOENT))));
            return;
        }
        const QString executable = bundle->executablePath();
        if (executable.isEmpty()) {
            finish(nullptr, launchError(applicationPath, ENOEXEC,
                                        QStringLiteral("The bundle does not name an executable.")));
            return;
        }
        const pid_t pid = spawnDetached(executable, arguments);
        if (pid < 0) {
            finish(nullptr, launchError(applicationPath, -pid, QString::fromLocal8Bit(std::strerror(-pid))));
            return;
        }
        auto application = std::make_shared<LaunchedApplication>(qint64(pid));
        finish(application, Error());
        // This thread stays with the application to reap it, so that it never lingers as a zombie. It
        // waits without reaping first and reaps only under the application's lock, so that terminate()
        // never signals an identifier that has already been given back.
        siginfo_t info;
        while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        application->reap();
    });
}

} // namespace platform
