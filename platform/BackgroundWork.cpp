#include "platform/BackgroundWork.h"

#include "platform/MainThread.h"
#include "platform/SystemLog.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

struct BackgroundWork::State
{
    struct Task
    {
        quint64 id = 0;
        QString name;
        std::function<void()> run;
    };

    explicit State(int maximumThreads) : maximumThreads(std::max(1, maximumThreads)) {}

    const int maximumThreads;
    mutable std::mutex workLock;         // guards everything below
    std::condition_variable workArrived; // a queued task, or the drain
    std::condition_variable taskEnded;
    std::deque<Task> queue;
    std::map<quint64, QString> running; // by task, in the order of start
    std::vector<std::thread> threads;
    int idleThreads = 0;
    quint64 nextID = 1;
    bool closed = false;
};

namespace {

// The application's pool, and whether there has been one: once it has gone, work is dropped rather than
// handed to a thread that nobody would wait for.
std::mutex applicationPoolLock; // guards both
BackgroundWork* applicationPool = nullptr;
bool applicationPoolEnded = false;

QString quoted(const QString& name)
{
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

} // namespace

BackgroundWork::BackgroundWork(Scope scope, int maximumThreads)
    : m_state(std::make_shared<State>(maximumThreads)), m_scope(scope)
{
    if (m_scope != Scope::Application)
        return;
    std::lock_guard<std::mutex> lock(applicationPoolLock);
    applicationPool = this;
    applicationPoolEnded = false;
}

BackgroundWork::~BackgroundWork()
{
    if (!m_drained)
        drain(defaultDrainBound());
    if (m_scope != Scope::Application)
        return;
    std::lock_guard<std::mutex> lock(applicationPoolLock);
    if (applicationPool == this) {
        applicationPool = nullptr;
        applicationPoolEnded = true;
    }
}

void BackgroundWork::start(std::function<void()> task, const QString& name)
{
    if (!task)
        return;
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.workLock);
        if (!s.closed) {
            s.queue.push_back({s.nextID++, name, std::move(task)});
            // Every queued task needs a thread of its own while the maximum allows: an idle thread that
            // has been woken but has not yet taken its task is already spoken for.
            if (qsizetype(s.queue.size()) > s.idleThreads && int(s.threads.size()) < s.maximumThreads)
                s.threads.emplace_back([state = m_state] { work(state); });
            s.workArrived.notify_one();
            return;
        }
    }
    SystemLog::write(
        QStringLiteral("Background work: %1 dropped, the application is ending").arg(quoted(name)));
}

void BackgroundWork::work(const std::shared_ptr<State>& state)
{
    State& s = *state;
    std::unique_lock<std::mutex> lock(s.workLock);
    for (;;) {
        ++s.idleThreads;
        s.workArrived.wait(lock, [&] { return s.closed || !s.queue.empty(); });
        --s.idleThreads;
        if (s.queue.empty())
            return; // closed
        State::Task task = std::move(s.queue.front());
        s.queue.pop_front();
        s.running.emplace(task.id, task.name);
        lock.unlock();
        task.run();
        // What the task captured goes here, outside the lock: its destructors may start more work.
        task.run = nullptr;
        lock.lock();
        s.running.erase(task.id);
        s.taskEnded.notify_all();
    }
}

BackgroundWork::DrainReport BackgroundWork::drain(std::chrono::milliseconds bound)
{
    DrainReport report;
    if (m_drained)
        return report;
    m_drained = true;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    State& s = *m_state;

    std::deque<State::Task> notStarted;
    {
        std::lock_guard<std::mutex> lock(s.workLock);
        s.closed = true;
        notStarted.swap(s.queue);
        s.workArrived.notify_all();
    }
    for (State::Task& task : notStarted) {
        report.dropped.append(task.name);
        SystemLog::write(QStringLiteral("Background work: %1 had not started and is dropped at exit")
                             .arg(quoted(task.name)));
    }
    notStarted.clear();

    std::vector<std::thread> threads;
    {
        std::unique_lock<std::mutex> lock(s.workLock);
        s.taskEnded.wait_until(lock, deadline, [&] { return s.running.empty(); });
        for (const auto& [id, name] : s.running)
            report.stillRunning.append(name);
        threads.swap(s.threads);
    }
    for (const QString& name : std::as_const(report.stillRunning))
        SystemLog::write(QStringLiteral("Background work: %1 is still running at exit").arg(quoted(name)));

    // With nothing running every thread is on its way out. Otherwise none is waited for: those that are
    // idle end by themselves, and the others hold the shared state until their task returns.
    for (std::thread& thread : threads) {
        if (report.complete())
            thread.join();
        else
            thread.detach();
    }

    if (m_scope == Scope::Application)
        closeMainThreadQueue();
    return report;
}

int BackgroundWork::runningCount() const
{
    std::lock_guard<std::mutex> lock(m_state->workLock);
    return int(m_state->running.size());
}

int BackgroundWork::threadCount() const
{
    std::lock_guard<std::mutex> lock(m_state->workLock);
    return int(m_state->threads.size());
}

void startOnApplicationPool(std::function<void()> task, const QString& name)
{
    if (!task)
        return;
    std::unique_lock<std::mutex> lock(applicationPoolLock);
    if (applicationPool) {
        applicationPool->start(std::move(task), name);
        return;
    }
    const bool ended = applicationPoolEnded;
    lock.unlock();
    if (ended) {
        SystemLog::write(
            QStringLiteral("Background work: %1 dropped, the application is ending").arg(quoted(name)));
        return;
    }
    std::thread(std::move(task)).detach();
}

} // namespace platform
