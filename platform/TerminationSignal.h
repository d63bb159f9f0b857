#pragma once

namespace platform {

// SIGTERM, which a session that ends sends its programs (and which `kill` sends by default), quits the
// application as Qt's own quit does (QCoreApplication::quit: every window is closed, the event loop ends
// and the application's end runs) instead of ending the process on the spot.
class TerminationSignal
{
public:
    // Main thread, once the application object exists and right before its event loop starts: a signal
    // that comes earlier still ends the process at once.
    static void quitApplicationOnSignal();
};

} // namespace platform
