#include "platform/ApplicationLauncher.h"

#include "platform/Bundle.h"
#include "platform/ChildProcess.h"
#include "platform/MainThread.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>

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
    ChildProcess::Options options;
    options.arguments.push_back(QFile::encodeName(executable).toStdString());
    for (const QString& argument : arguments)
        options.arguments.push_back(argument.toLocal8Bit().toStdString());
    options.workingDirectory = std::string("/");
    options.newSession = true;
    ChildProcess child;
    const int error = child.start(options);
    return error == 0 ? child.release() : -error;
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
