#include "tests/common/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <memory>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace fwtest {

namespace {
std::unique_ptr<PrivateSessionBus>& processBus()
{
    static std::unique_ptr<PrivateSessionBus> bus;
    return bus;
}
} // namespace

PrivateSessionBus& PrivateSessionBus::forThisProcess()
{
    if (!processBus()) {
        processBus() = std::make_unique<PrivateSessionBus>();
        qAddPostRoutine([] { processBus().reset(); });
    }
    return *processBus();
}

PrivateSessionBus::PrivateSessionBus()
{
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // The daemon ends with the test process, and holds none of its descriptors: a death test's child
    // that ends at once must not leave a daemon keeping the runner's pipe open.
    m_daemon.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int last = int(::sysconf(_SC_OPEN_MAX));
        for (int fd = 3; fd < last && fd < 65536; ++fd)
            ::close(fd);
    });
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        return;
    QByteArray line;
    const QDeadlineTimer deadline(5000);
    while (!line.contains('\n') && !deadline.hasExpired() && m_daemon.state() == QProcess::Running) {
        m_daemon.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        line += m_daemon.readAllStandardOutput();
    }
    m_address = QString::fromLocal8Bit(line.left(line.indexOf('\n'))).trimmed();
    if (!m_address.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
}

} // namespace fwtest
