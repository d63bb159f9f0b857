#pragma once

namespace platform {

// Mutes the C library's standard output and standard error streams: bytes written through stdout and
// stderr (printf, fprintf, Qt's default message handler) are discarded and reported as written. File
// descriptors 1 and 2 stay as they are, so that sanitizer reports and crash output still reach the
// terminal.
class StandardStreams
{
public:
    static void mute();
    // Puts the original streams back (tests, so that the runner's own output survives).
    static void restore();
    static bool isMuted();
    // While disabled, mute() does nothing; test programs disable it at start.
    static void setMutingEnabled(bool enabled);
};

} // namespace platform
