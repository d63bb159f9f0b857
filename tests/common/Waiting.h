#pragma once

#include <functional>

namespace fwtest {

// Pumps the main thread's event loop in small steps until the condition answers true; false when it still
// answers false after the time-out (real milliseconds). Tests wait for an outcome this way rather than
// for a fixed time, and fail when the outcome does not come.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

} // namespace fwtest
