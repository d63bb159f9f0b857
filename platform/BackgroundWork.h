#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// A pool of threads for blocking work (password dialogues, installer and uninstaller runs, disk scans,
// catalogue parsing). A task starts at once on an idle thread, or on a new one while the pool has fewer
// than its maximum; only beyond that does it wait in the queue. Installer runs block their thread for
// minutes, so the maximum is set well above the number of runs that can be under way together: a long
// run never holds up a short task.
//
// The pool ends with drain(): tasks that have not started are dropped, running ones are waited for up
// to a bound, and those still running after it are named in the log and left to the process's end. A
// pool that is destroyed without having been drained drains with defaultDrainBound().
//
// The application's pool (Scope::Application, one per process, made by main) is the one that
// runInBackground uses; once it has drained, runInBackground drops what it is handed and
// performOnMainThread drops what late threads post. A private pool serves only its owner.
//
// start() may be called from any thread; drain() and the destructor on the owner's thread, never from a
// task of the pool itself. Log lines go to the system log: the pool ends after the log window.
class BackgroundWork
{
public:
    enum class Scope { Application, Private };

    struct DrainReport
    {
        QStringList dropped;      // names of the tasks that had not started
        QStringList stillRunning; // names of the tasks that were running when the bound passed
        bool complete() const { return stillRunning.isEmpty(); }
    };

    static constexpr int defaultMaximumThreads() { return 64; }
    static constexpr std::chrono::milliseconds defaultDrainBound() { return std::chrono::seconds(5); }

    explicit BackgroundWork(Scope scope = Scope::Application, int maximumThreads = defaultMaximumThreads());
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs task on a thread of the pool; the name is what the log calls it. Once the pool drains, the
    // task is dropped with a log line (and destroyed on the calling thread).
    void start(std::function<void()> task, const QString& name);

    // See above. Returns once every running task has ended or the bound has passed; a second call
    // returns an empty report.
    DrainReport drain(std::chrono::milliseconds bound);

    // Tasks running now; threads the pool has now.
    int runningCount() const;
    int threadCount() const;

private:
    struct State;
    static void work(const std::shared_ptr<State>& state);

    // Shared with the threads: one still running past the bound outlives the pool.
    std::shared_ptr<State> m_state;
    const Scope m_scope;
    bool m_drained = false;
};

// Starts task on the application's pool (see BackgroundWork). A process without one, such as a
// benchmark's, runs each task on a detached thread of its own.
void startOnApplicationPool(std::function<void()> task, const QString& name);

} // namespace platform
