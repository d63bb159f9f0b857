#include "platform/ApplicationLauncher.h"

#include "platform/Bundle.h"
#include "platform/ChildProcess.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

// How often the fallback looks whether the application has ended.
constexpr double kExitPollSeconds = 0.5;

bool hasEndedUnreaped(pid_t pid)
{
    siginfo_t info{};
    int result;
    while ((result = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT)) < 0 && errno == EINTR) {
    }
    return result < 0 || info.si_pid == pid;
}

void pollForExit(const std::shared_ptr<LaunchedApplication>& application)
{
    if (hasEndedUnreaped(pid_t(application->processIdentifier()))) {
        application->reap();
        return;
    }
    afterDelay(kExitPollSeconds, [application] { pollForExit(application); });
}

// Main thread. The application is reaped as soon as it ends, so that it never lingers as a zombie, and
// no thread waits for it meanwhile: it may well outlive us. A pidfd turns its end into an event of the
// main loop; where the kernel has none, the loop looks now and then.
void reapWhenEnded(const std::shared_ptr<LaunchedApplication>& application)
{
    QCoreApplication* app = QCoreApplication::instance();
    const int fd = app ? int(::syscall(SYS_pidfd_open, pid_t(application->processIdentifier()), 0)) : -1;
    if (fd < 0) {
        pollForExit(application);
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, application] {
        notifier->setEnabled(false);
        application->reap();
        ::close(fd);
        notifier->deleteLater();
    });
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
        // Reaping happens only under the application's lock, so that terminate() never signals an
        // identifier that has already been given back.
        performOnMainThread([application] { reapWhenEnded(application); });
        finish(std::move(application), Error());
    });
}

} // namespace platform
