/*
 * Swaps the C library's stdout and stderr variables for unbuffered streams that drop their bytes,
 * and swaps them back. A non-null originalOut marks the muted state, and one mutex guards the
 * saved pointers and the switch.
 */
#include "platform/StandardStreams.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex streamsLock;
FILE* originalOut = nullptr;
FILE* originalErr = nullptr;
bool mutingEnabled = true;

ssize_t discardWrite(void*, const char*, size_t size)
{
    // Claiming the full size keeps stdio from seeing a short write and setting the stream's error
    // flag.
    return ssize_t(size);
}

FILE* discardStream()
{
    cookie_io_functions_t functions{};
    functions.write = discardWrite;
    FILE* f = fopencookie(nullptr, "w", functions);
    if (f)
        setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

} // namespace

void StandardStreams::mute()
{
    std::lock_guard<std::mutex> lock(streamsLock);
    if (!mutingEnabled || originalOut)
        return;
    FILE* out = discardStream();
    FILE* err = discardStream();
    // Both streams are swapped or neither is.
    if (!out || !err) {
        if (out)
            fclose(out);
        if (err)
            fclose(err);
        return;
    }
    fflush(stdout);
    fflush(stderr);
    originalOut = stdout;
    originalErr = stderr;
    // glibc's stdout and stderr are ordinary variables meant to be assignable.
    stdout = out;
    stderr = err;
}

void StandardStreams::restore()
{
    std::lock_guard<std::mutex> lock(streamsLock);
    if (!originalOut)
        return;
    FILE* out = stdout;
    FILE* err = stderr;
    stdout = originalOut;
    stderr = originalErr;
    originalOut = originalErr = nullptr;
    // Closed only once the variables point back, so that stdout and stderr never name a closed
    // stream.
    fclose(out);
    fclose(err);
}

bool StandardStreams::isMuted()
{
    std::lock_guard<std::mutex> lock(streamsLock);
    return originalOut != nullptr;
}

void StandardStreams::setMutingEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(streamsLock);
    mutingEnabled = enabled;
}

} // namespace platform
