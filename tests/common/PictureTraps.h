#pragma once

// Pictures that must never be read, for the tests of outside text: a FIFO (a reader blocks in open() until
// a writer comes), /dev/zero (never ends) and a file that does not exist. A watchdog thread frees a reader
// that blocks on the FIFO once the generous timeout has passed, so that a test of code that opens it fails
// instead of hanging, and it records that it had to.
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace fwtest {

struct PictureTrap
{
    const char* name;
    QString source; // the picture's file name
};

class PictureTraps
{
public:
    static constexpr int defaultTimeoutMs = 20000;

    explicit PictureTraps(int timeoutMs = defaultTimeoutMs);
    ~PictureTraps();
    PictureTraps(const PictureTraps&) = delete;
    PictureTraps& operator=(const PictureTraps&) = delete;

    // The FIFO, /dev/zero and the missing file, in that order.
    QList<PictureTrap> traps() const;
    QString fifoPath() const { return m_fifo; }

    // "<img src=SOURCE>": markup that Qt takes for rich text and whose picture it would read.
    static QString pictureMarkup(const QString& source);

    // Whether the watchdog found a reader blocked on the FIFO and freed it since the last question.
    bool takeReaderFreed() { return m_freed.exchange(false); }
    // Whether a reader has the FIFO open now: a writer's non-blocking open fails with ENXIO when none has.
    bool fifoHasReader() const;

private:
    void watch(int timeoutMs);

    QString m_fifo;
    std::atomic<bool> m_freed{false};
    std::mutex m_stopLock; // guards m_stop
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::thread m_watchdog;
};

} // namespace fwtest
