/*
 * Starts the manager program as a child process and reads the X display through command-line
 * tools, so tests can watch both from outside. A test builds an environment with
 * managerEnvironment, hands it to a ManagerProcess, waits for a marker line or for the end, then
 * looks up windows by the process id. Both waits poll, and the output readers add to buffers that
 * keep all text read so far. The window queries parse what wmctrl and xprop print, so a tool that
 * fails reads as no window or as false.
 */
#include "tests/e2e/ManagerProcess.h"

#include "demo/sandbox/DemoSandbox.h"
#include "platform/UserDefaults.h"
#include "tests/common/TestEnvironment.h"

#include <QRegularExpression>

#include <csignal>

namespace fwtest {

namespace {

// What a tool of the X display prints; every run is bounded.
QString toolOutput(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000)) {
        // Also reached when the tool could not be started; callers then get the empty string, the
        // same as for no output.
        tool.kill();
        tool.waitForFinished(1000);
        return QString();
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

} // namespace

QProcessEnvironment managerEnvironment(const fwdemo::DemoSandbox& sandbox, const QString& busAddress)
{
    // The defaults file of the sandbox's own configuration folder.
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", sandbox.variables().value(QStringLiteral("XDG_CONFIG_HOME")).toUtf8());
    platform::UserDefaults(platform::UserDefaults::standardFilePath())
        .setObject(QStringLiteral("FWLicenseAgreementURL"), sandbox.facts().licenseAgreementURL);
    // Put back before anything else runs, since the variable belongs to the whole test process.
    qputenv("XDG_CONFIG_HOME", configHome);

    QProcessEnvironment environment = sandbox.applicationEnvironment();
    environment.insert(QStringLiteral("FERNWICK_MARK_ROWS_SHOWN"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    return environment;
}

ManagerProcess::ManagerProcess(const QProcessEnvironment& environment, const QStringList& arguments)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(FW_APPLICATION_PATH), arguments);
    // Kept in a member because QProcess reports 0 once the program has ended, while tests still
    // look for windows of an ended run. It stays 0 if the start fails.
    if (m_process.waitForStarted(10000))
        m_pid = m_process.processId();
}

ManagerProcess::~ManagerProcess()
{
    if (!isRunning())
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ManagerProcess::waitForRowsShown(int timeoutMs)
{
    waitUntil([&] { return standardError().contains("fernwick: rows shown") || !isRunning(); }, timeoutMs);
    // Checked again after the wait: a program that wrote the marker and then ended counts as a
    // failure.
    return standardError().contains("fernwick: rows shown") && isRunning();
}

bool ManagerProcess::waitForEnd(int timeoutMs)
{
    waitUntil([&] { return !isRunning(); }, timeoutMs);
    // Called only to move the remaining output into the buffers.
    standardOutput();
    standardError();
    return !isRunning();
}

QByteArray ManagerProcess::standardOutput()
{
    m_output += m_process.readAllStandardOutput();
    return m_output;
}

QByteArray ManagerProcess::standardError()
{
    m_errors += m_process.readAllStandardError();
    return m_errors;
}

void ManagerProcess::signal(int signal) const
{
    // A pid of 0 would make kill signal the test's own process group.
    if (m_pid > 0)
        ::kill(pid_t(m_pid), signal);
}

QList<ManagedWindow> managedWindows()
{
    QList<ManagedWindow> windows;
    const QString list = toolOutput(QStringLiteral("wmctrl"), {QStringLiteral("-l"), QStringLiteral("-p")});
    for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // id, desktop, pid, host, title (which may hold spaces)
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        // For example, "0x01e00003 0 4711 host My Window" gives id 31457283, pid 4711 and title
        // "My Window"; with exactly four fields the title is empty.
        if (fields.size() < 4)
            continue;
        ManagedWindow window;
        window.id = fields.at(0).toULongLong(nullptr, 16);
        window.pid = fields.at(2).toLongLong();
        window.title = fields.mid(4).join(QLatin1Char(' '));
        windows.append(window);
    }
    return windows;
}

QList<ManagedWindow> windowsOf(qint64 pid)
{
    QList<ManagedWindow> windows;
    for (const ManagedWindow& window : managedWindows())
        if (window.pid == pid)
            windows.append(window);
    return windows;
}

qulonglong activeWindow()
{
    static const QRegularExpression id(QStringLiteral("window id # (0x[0-9a-fA-F]+)"));
    const QRegularExpressionMatch match = id.match(
        toolOutput(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}));
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

bool isMinimised(qulonglong window)
{
    const QString state = toolOutput(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                               QStringLiteral("WM_STATE")});
    return state.contains(QLatin1String("window state: Iconic"));
}

// True means that wmctrl accepted the request, not that the window is already iconic; poll
// isMinimised for that.
bool minimise(qulonglong window)
{
    // The hidden state that a window asks for is how openbox (and other EWMH window managers) iconify it.
    return QProcess::execute(QStringLiteral("wmctrl"),
                             {QStringLiteral("-i"), QStringLiteral("-r"), QString::number(window),
                              QStringLiteral("-b"), QStringLiteral("add,hidden")}) == 0;
}

} // namespace fwtest
