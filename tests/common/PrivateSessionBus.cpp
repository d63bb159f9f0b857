#include "tests/common/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace fwtest {

namespace {

std::unique_ptr<PrivateSessionBus>& processBus()
{
    static std::unique_ptr<PrivateSessionBus> bus;
    return bus;
}

// The first line the daemon writes to the descriptor, within the time.
QString readLine(int fd, int timeoutMs)
{
    QByteArray line;
    const QDeadlineTimer deadline(timeoutMs);
    while (!line.contains('\n') && !deadline.hasExpired()) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(qMax<qint64>(1, deadline.remainingTime())));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        line.append(buffer, got);
    }
    return QString::fromLocal8Bit(line.left(line.indexOf('\n'))).trimmed();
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

// Started through the platform's spawning (no fork of this process, which the thread sanitizer's runtime
// does not survive here), with only its standard streams: the address comes back on a pipe.
PrivateSessionBus::PrivateSessionBus(Scope scope)
{
    int address[2];
    if (::pipe2(address, O_CLOEXEC) != 0)
        return;
    platform::ChildProcess::Options options;
    options.arguments = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"};
    options.searchPath = true;
    options.output = platform::ChildProcess::Stream::descriptor(address[1]);
    const int failed = m_daemon.start(options);
    ::close(address[1]);
    if (failed == 0)
        m_address = readLine(address[0], 5000);
    ::close(address[0]);
    if (!m_address.isEmpty() && scope == Scope::ThisProcess)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());
}

// The daemon object kills and reaps the daemon when it goes.
PrivateSessionBus::~PrivateSessionBus() = default;

} // namespace fwtest
