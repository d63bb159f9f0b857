#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace fwdemo {
class DemoSandbox;
}

// The real fernwick-manager started as a separate program, and what the X display shows of it.
namespace fwtest {

// The environment that runs the application on the sandbox: the sandbox's settings, the licence agreed to
// in an earlier run (so that no panel stands in front of the window), the session bus at the address, and
// a line "fernwick: rows shown" on standard error once the installs list shows the catalogue.
QProcessEnvironment managerEnvironment(const fwdemo::DemoSandbox& sandbox, const QString& busAddress);

// A started fernwick-manager; one that still runs when the object goes is ended (SIGTERM, then SIGKILL).
class ManagerProcess
{
public:
    ManagerProcess(const QProcessEnvironment& environment, const QStringList& arguments = {});
    ~ManagerProcess();
    ManagerProcess(const ManagerProcess&) = delete;
    ManagerProcess& operator=(const ManagerProcess&) = delete;

    // Until the installs list shows the catalogue's rows; false when the program ended or the time passed.
    bool waitForRowsShown(int timeoutMs);
    // Until the program ends; false at the time-out.
    bool waitForEnd(int timeoutMs);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_pid; }
    int exitCode() const { return m_process.exitCode(); }
    bool exitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    QByteArray standardOutput();
    // Everything it wrote to standard error so far.
    QByteArray standardError();
    void signal(int signal) const;

private:
    QProcess m_process;
    qint64 m_pid = 0;
    QByteArray m_output;
    QByteArray m_errors;
};

// A top-level window that the window manager manages (wmctrl's list).
struct ManagedWindow
{
    qulonglong id = 0;
    qint64 pid = 0;
    QString title;
};
QList<ManagedWindow> managedWindows();
QList<ManagedWindow> windowsOf(qint64 pid);
// _NET_ACTIVE_WINDOW of the root window; 0 for none.
qulonglong activeWindow();
// The window's ICCCM state is Iconic.
bool isMinimised(qulonglong window);
// Asks the window manager to minimise the window.
bool minimise(qulonglong window);

} // namespace fwtest
