#pragma once

#include <functional>

class QObject;

namespace platform {

// Queues fn on the main thread's event loop and returns at once; never waits, callable from any thread.
// Functions queued from one thread run in the order they were queued. Once the queue is closed, fn is
// dropped (destroyed on the calling thread).
void performOnMainThread(std::function<void()> fn);

// Closes the queue for good: what is queued is dropped (destroyed here) and what comes later too. The
// application's background pool calls it once it has drained, on the main thread after the event loop.
void closeMainThreadQueue();

// Runs fn once on the main thread after the given number of seconds (scaled by the test time scale,
// FERNWICK_TIME_SCALE, read once per process). When context is given and destroyed first, fn is dropped.
// Callable from any thread. Every delay of the product goes through here.
void afterDelay(double seconds, std::function<void()> fn, QObject* context = nullptr);

// Runs fn on the application's background pool (platform/BackgroundWork), which the log names by the
// caller's file and line. Hand fn values and identifiers: a result goes back through performOnMainThread
// to an object that checks there that it still exists.
void runInBackground(std::function<void()> fn, const char* callerFile = __builtin_FILE(),
                     int callerLine = __builtin_LINE());

bool isMainThread();

// The factor that afterDelay applies to every delay.
double delayScale();

} // namespace platform
