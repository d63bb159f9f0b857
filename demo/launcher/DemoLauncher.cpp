// fw-demo: makes the demo sandbox in a fresh temporary folder, serves it on 127.0.0.1, runs the real
// application on it as a child process and waits for it, then stops the server and removes the folder.
//
//   fw-demo [--keep] [--application PATH] [-- ARGUMENTS...]
//
// --keep leaves the sandbox folder in place; --application names the program to run (by default the
// fernwick-manager beside fw-demo); the arguments after "--" go to it. Prints one line "demo: Fernwick
// Manager ended with status N" (N is 128 plus the signal's number when a signal ended it) and exits 0 when
// the application ended with 0 or 1 (closing its window ends it with 1), else with N; 1 when the sandbox,
// the application's session bus or the application could not be started, 2 for a wrong command line.
// Ctrl-C (and SIGTERM, SIGHUP) ends the application and cleans up as well.
//
// The application runs on a D-Bus session bus of its own, a dbus-daemon started here and ended after it,
// whose address fw-demo prints ("demo: the application's session bus is DBUS_SESSION_BUS_ADDRESS='...'"):
// a manager the user already runs would otherwise take the demo's launch for a second one of its own and
// just come forward, and commands sent to the demo would reach the user's manager. That session bus has an
// accessibility bus of its own as well, with assistive technology switched on, so that a screen reader
// started with the printed address reaches the demo's application.
#include "demo/sandbox/AccessibilityBus.h"
#include "demo/sandbox/DemoSandbox.h"
#include "demo/sandbox/SessionBusDaemon.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t interruption = 0;
std::atomic<pid_t> application{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads the child's id");

// The terminal's Ctrl-C reaches the application as well; a signal sent to us alone is passed on.
void onSignal(int signal)
{
    interruption = signal;
    const pid_t pid = application.load();
    if (pid > 0)
        kill(pid, SIGTERM);
}

void say(const QString& line)
{
    std::fputs(("demo: " + line.toLocal8Bit() + "\n").constData(), stdout);
    std::fflush(stdout);
}

void installSignalHandlers()
{
    struct sigaction action
    {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
}

// Waits for the child; once a signal came, gives it ten seconds to end before it is killed. It looks
// every 20 ms rather than blocking in waitpid, so that a signal that arrives between two looks cannot be
// missed.
int waitForApplication(pid_t pid)
{
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool killed = false;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 && errno != EINTR)
            return -1;
        if (interruption && !deadline)
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        if (deadline && !killed && std::chrono::steady_clock::now() > *deadline) {
            kill(pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int usage()
{
    std::fputs("usage: fw-demo [--keep] [--application PATH] [-- ARGUMENTS...]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    installSignalHandlers();
    QCoreApplication app(argc, argv);

    bool keep = false;
    QString program;
    QStringList arguments;
    const QStringList all = app.arguments();
    for (int i = 1; i < all.size(); ++i) {
        const QString& a = all[i];
        if (a == QLatin1String("--keep")) {
            keep = true;
        } else if (a == QLatin1String("--application") && i + 1 < all.size()) {
            program = all[++i];
        } else if (a.startsWith(QLatin1String("--application="))) {
            program = a.mid(int(qstrlen("--application=")));
        } else if (a == QLatin1String("--")) {
            arguments = all.mid(i + 1);
            break;
        } else {
            return usage();
        }
    }
    if (program.isEmpty())
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/fernwick-manager");
    program = QFileInfo(program).absoluteFilePath();

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/fernwick-demo-XXXXXX"));
    if (!folder.isValid()) {
        say(QStringLiteral("could not make a temporary folder: ") + folder.errorString());
        return 1;
    }
    folder.setAutoRemove(!keep);
    const auto finish = [&](int status) {
        if (keep)
            say(QStringLiteral("the sandbox stays in ") + folder.path());
        else if (!folder.remove())
            say(QStringLiteral("could not remove the sandbox in ") + folder.path());
        return status;
    };

    QString error;
    std::unique_ptr<fwdemo::DemoSandbox> sandbox = fwdemo::DemoSandbox::create(folder.path(), &error);
    if (interruption) {
        say(QStringLiteral("interrupted while the sandbox was made"));
        return finish(128 + interruption);
    }
    if (!sandbox) {
        say(QStringLiteral("the sandbox could not be made: ") + error);
        return finish(1);
    }
    say(QStringLiteral("sandbox in ") + folder.path() +
        (keep ? QStringLiteral(" (kept)") : QStringLiteral(" (removed when the application ends)")));
    say(QStringLiteral("catalogue served at ") + sandbox->facts().catalogueURL);

    auto bus = std::make_unique<fwdemo::SessionBusDaemon>();
    if (!bus->start(&error)) {
        say(QStringLiteral("could not start a session bus for the application: ") + error);
        sandbox.reset();
        return finish(1);
    }
    say(QStringLiteral("the application's session bus is DBUS_SESSION_BUS_ADDRESS='") + bus->address() +
        QStringLiteral("'"));
    // A screen reader started on that session bus reaches the application through its accessibility bus.
    auto accessibility = std::make_unique<fwdemo::AccessibilityBus>();
    if (accessibility->start(bus->address(), folder.path() + QStringLiteral("/accessibility-bus"), &error))
        say(QStringLiteral("assistive technology is on: a screen reader started on that session bus reaches "
                           "the application"));
    else
        say(QStringLiteral("no accessibility bus for the application: ") + error);

    platform::ChildProcess child;
    platform::ChildProcess::Options options;
    options.arguments.push_back(QFile::encodeName(program).toStdString());
    for (const QString& a : arguments)
        options.arguments.push_back(a.toLocal8Bit().toStdString());
    QProcessEnvironment applicationEnvironment = sandbox->applicationEnvironment();
    applicationEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
    std::vector<std::string> environment;
    for (const QString& entry : applicationEnvironment.toStringList())
        environment.push_back(entry.toLocal8Bit().toStdString());
    options.environment = environment;
    options.output = platform::ChildProcess::Stream::descriptor(STDOUT_FILENO);
    options.error = platform::ChildProcess::Stream::descriptor(STDERR_FILENO);
    if (const int failure = child.start(options)) {
        say(QStringLiteral("could not start ") + program + QStringLiteral(": ") +
            QString::fromLocal8Bit(std::strerror(failure)));
        accessibility.reset();
        bus.reset();
        sandbox.reset();
        return finish(1);
    }
    const pid_t pid = child.release();
    application.store(pid);
    if (interruption)
        kill(pid, SIGTERM);
    const int status = waitForApplication(pid);
    application.store(0);
    accessibility.reset();
    bus.reset();
    sandbox.reset();

    if (status < 0) {
        say(QStringLiteral("lost track of Fernwick Manager: ") +
            QString::fromLocal8Bit(std::strerror(errno)));
        return finish(1);
    }
    int code = 0;
    if (WIFEXITED(status)) {
        code = WEXITSTATUS(status);
    } else {
        code = 128 + WTERMSIG(status);
        say(QStringLiteral("Fernwick Manager was ended by signal ") + QString::number(WTERMSIG(status)));
    }
    say(QStringLiteral("Fernwick Manager ended with status ") + QString::number(code));
    return finish(code == 0 || code == 1 ? 0 : code);
}
