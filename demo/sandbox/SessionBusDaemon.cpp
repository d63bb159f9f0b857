/*
 * Launches dbus-daemon and learns its address through a pipe: the daemon prints to the write end
 * and firstLine reads the other. A non-empty address is what counts as success.
 */
#include "demo/sandbox/SessionBusDaemon.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace fwdemo {

namespace {

// The first line written to the descriptor within the time, without its line break.
QString firstLine(int fd, int timeoutMs)
{
    QByteArray line;
    const QDeadlineTimer deadline(timeoutMs);
    while (!line.contains('\n') && !deadline.hasExpired()) {
        pollfd ready{fd, POLLIN, 0};
        // At least 1 ms, since the deadline may pass between the loop's test and this call.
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
    // Without a line break indexOf gives -1 and left(-1) is empty, so a half-received address
    // counts as none.
    return QString::fromLocal8Bit(line.left(line.indexOf('\n'))).trimmed();
}

} // namespace

bool SessionBusDaemon::start(QString* error)
{
    int address[2];
    if (::pipe2(address, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    platform::ChildProcess::Options options;
    options.arguments = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"};
    options.searchPath = true;
    options.output = platform::ChildProcess::Stream::descriptor(address[1]);
    // The parent's write end is closed right after the start; while it stayed open, a daemon that
    // exits early would bring no end of file and the wait would last the full five seconds.
    const int failed = m_daemon.start(options);
    ::close(address[1]);
    if (failed == 0)
        m_address = firstLine(address[0], 5000);
    ::close(address[0]);
    if (failed != 0)
        *error = QStringLiteral("dbus-daemon: ") + QString::fromLocal8Bit(std::strerror(failed));
    else if (m_address.isEmpty())
        *error = QStringLiteral("dbus-daemon gave no address");
    return !m_address.isEmpty();
}

} // namespace fwdemo
