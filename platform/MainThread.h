#pragma once

#include <functional>

class QObject;

namespace platform {

// Queues fn on the main thread's event loop and returns at once; never waits, callable from any thread.
// Functions queued from one thread run in the order they were queued.
void performOnMainThread(std::function<void()> fn);

// Runs fn once on the main thread after the given number of seconds (scaled by the test time scale,
// FERNWICK_TIME_SCALE, read once per process). When context is given and destroyed first, fn is dropped.
// Callable from any thread. Every delay of the product goes through here.
void afterDelay(double seconds, std::function<void()> fn, QObject* context = nullptr);

// Runs fn on a thread of its own.
void runInBackground(std::function<void()> fn);

bool isMainThread();

// The factor that afterDelay applies to every delay.
double delayScale();

} // namespace platform
