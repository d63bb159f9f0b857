/*
 * Gives tests their folders, file helpers, captured logs and event loop waits. The folders all
 * hang off testRoot(), so they move with each test. System log lines arrive through a sink into
 * one locked list, while the log window's text is read from the shared logger's view on demand.
 */
#include "tests/common/TestEnvironment.h"

#include "base/VMLogger.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <mutex>

namespace fwtest {

namespace {
// Guards the list below in the sink, the reader and the clearing alike; the reader copies the list
// before the lock is released.
std::mutex systemLogLock;
QStringList& systemLog()
{
    static QStringList lines;
    return lines;
}
} // namespace

QString testRoot(); // defined in TestMain.cpp

QString homeDir()
{
    return testRoot() + QStringLiteral("/home");
}

QString applicationsDir()
{
    return testRoot() + QStringLiteral("/Applications");
}

QString scratchDir(const QString& name)
{
    // The folder is made but not emptied, so two calls with the same name in one test share its
    // contents.
    const QString dir = testRoot() + QStringLiteral("/scratch/") + name;
    QDir().mkpath(dir);
    return dir;
}

void installSystemLogSink()
{
    platform::SystemLog::setTestSink([](const QString& line) {
        std::lock_guard<std::mutex> lock(systemLogLock);
        systemLog().append(line);
    });
}

QStringList systemLogLines()
{
    std::lock_guard<std::mutex> lock(systemLogLock);
    return systemLog();
}

void clearSystemLog()
{
    std::lock_guard<std::mutex> lock(systemLogLock);
    systemLog().clear();
}

QStringList loggedLines()
{
    const VMLogger::View* view = VMLogger::sharedLogger()->view();
    if (!view)
        return {};
    return view->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool logContains(const QString& text)
{
    for (const QString& line : loggedLines())
        if (line.contains(text))
            return true;
    return false;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // Asks once more after the deadline, so an outcome that arrived during the last pump or
        // sleep still counts.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void pump(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write also answers false, not just a failed open.
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace fwtest
