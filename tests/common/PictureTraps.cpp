#include "tests/common/PictureTraps.h"

#include "tests/common/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fwtest {

namespace {

// Opens the FIFO for writing without waiting: succeeds only while a reader has it open (or waits in
// open() for a writer, which this open then lets through; closing at once gives that reader an end of file).
bool openAndCloseForWriting(const QString& fifo, int* error)
{
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

PictureTraps::PictureTraps(int timeoutMs)
    : m_fifo(scratchDir(QStringLiteral("picture-traps")) + QStringLiteral("/fifo"))
{
    QFile::remove(m_fifo);
    EXPECT_EQ(::mkfifo(QFile::encodeName(m_fifo).constData(), 0600), 0) << m_fifo.toStdString();
    m_watchdog = std::thread([this, timeoutMs] { watch(timeoutMs); });
}

PictureTraps::~PictureTraps()
{
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stop = true;
    }
    m_stopped.notify_all();
    m_watchdog.join();
    QFile::remove(m_fifo);
}

void PictureTraps::watch(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_stopLock);
    if (m_stopped.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_stop; }))
        return;
    // Past the timeout every reader is let through, again and again, until the test ends.
    while (!m_stopped.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; })) {
        int error = 0;
        if (openAndCloseForWriting(m_fifo, &error))
            m_freed = true;
    }
}

QList<PictureTrap> PictureTraps::traps() const
{
    return {{"a FIFO", m_fifo},
            {"/dev/zero", QStringLiteral("/dev/zero")},
            {"a missing file", scratchDir(QStringLiteral("picture-traps")) + QStringLiteral("/missing.png")}};
}

QString PictureTraps::pictureMarkup(const QString& source)
{
    return QStringLiteral("<img src=") + source + QLatin1Char('>');
}

bool PictureTraps::fifoHasReader() const
{
    int error = 0;
    if (openAndCloseForWriting(m_fifo, &error))
        return true;
    EXPECT_EQ(error, ENXIO) << "the FIFO could not be probed";
    return false;
}

} // namespace fwtest
