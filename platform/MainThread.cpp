#include "platform/MainThread.h"

#include "platform/Settings.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// The queue lives behind a std::mutex, so that ThreadSanitizer sees the hand-off (Qt's own locks are
// invisible to it); Qt only wakes the main thread.
struct MainQueue
{
    std::mutex queueLock;
    std::deque<std::function<void()>> queue;
    bool wakePending = false;
};

MainQueue& mainQueue()
{
    static MainQueue* q = new MainQueue; // never destroyed: background threads may still post at exit
    return *q;
}

void drainMainThreadQueue();

void wakeMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app, [] { drainMainThreadQueue(); }, Qt::QueuedConnection);
}

// Runs every function queued so far, and those queued while it runs.
void drainMainThreadQueue()
{
    MainQueue& q = mainQueue();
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

} // namespace

void performOnMainThread(std::function<void()> fn)
{
    if (!fn)
        return;
    MainQueue& q = mainQueue();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(q.queueLock);
        q.queue.push_back(std::move(fn));
        if (!q.wakePending) {
            q.wakePending = true;
            wake = true;
        }
    }
    if (wake)
        wakeMainThread();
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

void runInBackground(std::function<void()> fn)
{
    std::thread(std::move(fn)).detach();
}

} // namespace platform
