/*
 * Checks a thread pool at its edges: what a drain waits for, drops and reports, how tasks share
 * threads up to the maximum, and what becomes of a result whose receiver or queue has gone. Tasks
 * block on a gate and set atomics, so the tests can put events in a fixed order and see that a
 * task has started before they go on. The pool tests each build a private pool with a small
 * maximum, while the last two go through the main thread's queue.
 */
#include "platform/BackgroundWork.h"
#include "platform/MainThread.h"
#include "tests/common/TestEnvironment.h"

#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using platform::BackgroundWork;
using namespace std::chrono_literals;

namespace {

// A gate that tasks wait at until the test opens it; bounded, so that a fault cannot hang the test.
class Gate
{
public:
    // The flag stays set, so a task that arrives after the opening passes at once. All waiters are
    // woken because several tasks may stand at one gate.
    void open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // Returns false if the gate stayed shut for 10 seconds; the condition also covers wake-ups
    // without an opening.
    bool wait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, 10s, [&] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Polls every millisecond and asks once more after the deadline. It only sleeps and does not run
// the main thread's events, so it does not suit conditions that depend on them.
bool waitFor(const std::function<bool()>& pred)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return pred();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool systemLogHas(const QString& line)
{
    return fwtest::systemLogLines().contains(line);
}

} // namespace

TEST(BackgroundWork, DrainWaitsForRunningWorkAndDropsWorkThatHadNotStarted)
{
    // With a single thread the second task has to queue behind the first.
    BackgroundWork pool(BackgroundWork::Scope::Private, 1);
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> queuedRan{false};
    auto heldByQueued = std::make_shared<int>(0);
    const QString droppedLine =
        QStringLiteral("Background work: 'queued' had not started and is dropped at exit");

    pool.start(
        [&] {
            started = true;
            gate.wait();
            finished = true;
        },
        QStringLiteral("running"));
    // Without this wait the drain could find the first task not yet started and drop it too.
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    // The task holds its own copy of the pointer, so the count falls back to 1 only when the
    // dropped task is destroyed.
    pool.start([&, heldByQueued] { queuedRan = true; }, QStringLiteral("queued"));
    // The running task ends only once the drain has begun (and has dropped the queued one).
    std::thread opener([&] {
        // The drain blocks the test's thread, so the gate is opened from another one, once the log
        // shows that the queued task was dropped.
        waitFor([&] { return systemLogHas(droppedLine); });
        gate.open();
    });

    const BackgroundWork::DrainReport report = pool.drain(10s);
    EXPECT_TRUE(finished.load()) << "the drain returned before the running task ended";
    opener.join();
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(report.dropped, QStringList{QStringLiteral("queued")});
    EXPECT_EQ(heldByQueued.use_count(), 1) << "a dropped task keeps what it holds";
    EXPECT_TRUE(systemLogHas(droppedLine));
    EXPECT_EQ(pool.threadCount(), 0);

    // Work handed over after the drain never runs either.
    pool.start([&] { queuedRan = true; }, QStringLiteral("late"));
    EXPECT_TRUE(systemLogHas(QStringLiteral("Background work: 'late' dropped, the application is ending")));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(queuedRan.load());
}

TEST(BackgroundWork, DrainGivesUpAfterTheBoundAndNamesWhatStillRuns)
{
    // Declared outside the pool's block because the stuck task still uses them after the pool has
    // been destroyed.
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> quickEnded{false};
    {
        BackgroundWork pool(BackgroundWork::Scope::Private, 4);
        pool.start(
            [&] {
                started = true;
                gate.wait();
                ended = true;
            },
            QStringLiteral("stuck"));
        pool.start([&] { quickEnded = true; }, QStringLiteral("quick"));
        // "quick" must also have left the running count, or the drain could name it beside
        // "stuck".
        ASSERT_TRUE(waitFor([&] { return started && quickEnded && pool.runningCount() == 1; }));

        const BackgroundWork::DrainReport report = pool.drain(30ms);
        EXPECT_FALSE(report.complete());
        EXPECT_EQ(report.stillRunning, QStringList{QStringLiteral("stuck")});
        EXPECT_TRUE(report.dropped.isEmpty());
        EXPECT_TRUE(systemLogHas(QStringLiteral("Background work: 'stuck' is still running at exit")));
        EXPECT_FALSE(ended.load());
    }
    // The pool has gone; the task that outlived it still ends cleanly on its thread.
    gate.open();
    // Waiting here keeps the gate and the flags alive until the task has made its last write to
    // them.
    EXPECT_TRUE(waitFor([&] { return ended.load(); }));
}

TEST(BackgroundWork, BlockedTasksDoNotHoldUpOthersBelowTheMaximum)
{
    // Two blocked tasks leave one of the three threads free for the quick one.
    BackgroundWork pool(BackgroundWork::Scope::Private, 3);
    Gate gate;
    std::atomic<int> blocked{0};
    auto block = [&] {
        ++blocked;
        gate.wait();
    };
    pool.start(block, QStringLiteral("install 1"));
    pool.start(block, QStringLiteral("install 2"));
    std::atomic<bool> quickRan{false};
    pool.start([&] { quickRan = true; }, QStringLiteral("quick"));
    EXPECT_TRUE(waitFor([&] { return quickRan.load(); })) << "a short task waited for blocked ones";

    // At the maximum a new task waits for a thread.
    pool.start(block, QStringLiteral("install 3"));
    // All three threads must be taken first; otherwise the next task could find a free one and run
    // at once.
    ASSERT_TRUE(waitFor([&] { return blocked.load() == 3; }));
    std::atomic<bool> waitingRan{false};
    pool.start([&] { waitingRan = true; }, QStringLiteral("waiting"));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(waitingRan.load());
    EXPECT_EQ(pool.threadCount(), 3);

    gate.open();
    EXPECT_TRUE(waitFor([&] { return waitingRan.load(); }));
    EXPECT_TRUE(pool.drain(10s).complete());
}

TEST(BackgroundWork, AResultForAnObjectDeletedMeanwhileIsDropped)
{
    // The way callers hand a result back: the background work holds a guard, never the object.
    auto* receiver = new QObject;
    const QPointer<QObject> guard(receiver);
    Gate gate;
    std::atomic<bool> delivered{false};
    // Needs no atomic, as it is written and read on the main thread only.
    bool markerRan = false;
    platform::runInBackground([guard, &gate, &delivered, &markerRan] {
        gate.wait();
        const QString result = QStringLiteral("done");
        platform::performOnMainThread([guard, result, &delivered] {
            if (QObject* object = guard.data()) {
                object->setObjectName(result);
                delivered = true;
            }
        });
        // Posted after the result, so once it has run the result has had its turn as well.
        platform::performOnMainThread([&markerRan] { markerRan = true; });
    });
    // The object goes before the gate opens, so the guard is empty by the time the result is
    // posted.
    delete receiver;
    gate.open();
    ASSERT_TRUE(fwtest::waitUntil([&] { return markerRan; }));
    EXPECT_FALSE(delivered.load());
}

// The closing happens in a child process, so the queue stays open for other tests. The child exits
// 0 only if the late task was destroyed without running: running it would abort, and a task still
// kept would leave the count above 1.
TEST(BackgroundWorkDeathTest, PostsAfterTheMainQueueClosedAreDroppedHarmlessly)
{
    EXPECT_EXIT(
        {
            platform::closeMainThreadQueue();
            auto held = std::make_shared<int>(0);
            std::thread late([held] { platform::performOnMainThread([held] { std::abort(); }); });
            late.join();
            std::_Exit(held.use_count() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
