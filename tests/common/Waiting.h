#pragma once

#include <functional>

namespace fwtest {

// Pumps the main thread's event loop in small steps until the condition holds or the real milliseconds
// have passed; answers the condition's last value.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

} // namespace fwtest
