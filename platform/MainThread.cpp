#include "platform/MainThread.h"

#include "platform/BackgroundWork.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

// The queue lives behind a std::mutex and the main thread is woken through an eventfd that a socket
// notifier watches, so that ThreadSanitizer sees the whole hand-off. A queued Qt call would be allocated
// on the posting thread and freed on the main thread under Qt's own locks, which it cannot see.
struct MainQueue
{
    std::mutex queueLock;
    std::deque<std::function<void()>> queue;
    bool wakePending = false;
    bool closed = false;
    int wakeFd = -1;
    QPointer<QSocketNotifier> notifier; // main thread only
};

MainQueue& mainQueue()
{
    // Never destroyed: threads that the background pool does not own (the HTTP session's worker, a task
    // still running when the pool gave up waiting) may post until the process ends; once the queue is
    // closed their posts are dropped.
    static MainQueue* q = new MainQueue;
    return *q;
}

void signalWake(int fd)
{
    const quint64 one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Runs every function queued so far, and those queued while it runs.
void drainMainThreadQueue()
{
    MainQueue& q = mainQueue();
    quint64 count = 0;
    while (::read(q.wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(q.queueLock);
            if (q.queue.empty()) {
                q.wakePending = false;
                return;
            }
            fn = std::move(q.queue.front());
            q.queue.pop_front();
        }
        fn();
    }
}

// Runs on the main thread when the application object is created: from then on posts wake it.
void watchWakeDescriptor()
{
    MainQueue& q = mainQueue();
    {
        std::lock_guard<std::mutex> lock(q.queueLock);
        if (q.wakeFd < 0)
            q.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (q.wakeFd < 0 || q.notifier)
            return;
    }
    auto* notifier = new QSocketNotifier(q.wakeFd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { drainMainThreadQueue(); });
    q.notifier = notifier;
    // Functions queued before the application object existed.
    std::lock_guard<std::mutex> lock(q.queueLock);
    if (!q.queue.empty()) {
        q.wakePending = true;
        signalWake(q.wakeFd);
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchWakeDescriptor)

void performOnMainThread(std::function<void()> fn)
{
    if (!fn)
        return;
    MainQueue& q = mainQueue();
    std::unique_lock<std::mutex> lock(q.queueLock);
    if (q.closed) {
        lock.unlock();
        fn = nullptr; // what it holds goes outside the lock, as its destructors may post
        return;
    }
    q.queue.push_back(std::move(fn));
    // Until the application object exists there is nothing to wake; it drains the queue when it starts.
    if (!q.wakePending && q.wakeFd >= 0) {
        q.wakePending = true;
        signalWake(q.wakeFd);
    }
}

void closeMainThreadQueue()
{
    MainQueue& q = mainQueue();
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(q.queueLock);
        q.closed = true;
        dropped.swap(q.queue);
    }
}

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

double delayScale()
{
    static const double scale = Settings::timeScale();
    return scale;
}

void afterDelay(double seconds, std::function<void()> fn, QObject* context)
{
    if (!fn)
        return;
    if (!isMainThread()) {
        QPointer<QObject> guard(context);
        const bool hadContext = context != nullptr;
        performOnMainThread([seconds, fn = std::move(fn), guard, hadContext]() mutable {
            if (hadContext && !guard)
                return;
            afterDelay(seconds, std::move(fn), guard.data());
        });
        return;
    }
    const int ms = int(std::max(0.0, seconds * delayScale() * 1000.0) + 0.5);
    QObject* receiver = context ? context : QCoreApplication::instance();
    QTimer::singleShot(ms, Qt::PreciseTimer, receiver, std::move(fn));
}

void runInBackground(std::function<void()> fn, const char* callerFile, int callerLine)
{
    // "engine/FWInstaller.cpp:77": the folder and file of the caller, which is enough to find it.
    const QString path = QString::fromUtf8(callerFile ? callerFile : "");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype folder = slash > 0 ? path.lastIndexOf(QLatin1Char('/'), slash - 1) : -1;
    const QString name = QStringLiteral("%1:%2").arg(path.mid(folder + 1)).arg(callerLine);
    startOnApplicationPool(std::move(fn), name);
}

} // namespace platform
