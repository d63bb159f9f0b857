#pragma once

// The one place that starts child processes and reads what they print. Plain C++ and POSIX, no Qt: the
// privileged helper, which links no Qt, builds this file as well.
//
// Every child starts with an empty signal mask and every signal at its default disposition (whatever
// the caller blocks or ignores, SIGPIPE above all, does not reach the tool), with exactly the three
// standard streams of its Options open and the descriptors it is told to inherit, and with no other
// descriptor of ours.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

class ChildProcess
{
public:
    // Where a standard stream of the child comes from (input) or goes to (output, error).
    class Stream
    {
    public:
        // /dev/null.
        static Stream null() { return Stream(Kind::Null); }
        // Output and error only: a pipe whose other end collect() reads.
        static Stream pipe() { return Stream(Kind::Pipe); }
        // Output and error only: a file without a name in the folder (O_TMPFILE), which collect() reads
        // back while the child runs and after it has ended. Unlike a pipe, it never breaks under a child
        // whose caller is gone (killed, say), so such a child runs on to its own end instead of dying of
        // SIGPIPE halfway; the file goes when the last of them closes it. What collect() has read is
        // released from the file system as it goes (holes punched), so the file takes little room.
        static Stream spool(std::string folder);
        // Input only: these bytes, written by collect() while it reads, then the end of the input. The
        // child's end is a socket, so that a child that leaves without reading cannot raise SIGPIPE here.
        static Stream bytes(std::string bytes);
        // One of the caller's open descriptors (STDERR_FILENO passes ours on). It stays open here.
        static Stream descriptor(int fd);

    private:
        friend class ChildProcess;
        enum class Kind { Null, Pipe, Spool, Bytes, Descriptor };
        explicit Stream(Kind kind) : m_kind(kind) {}
        Kind m_kind;
        std::string m_bytes; // the input bytes, or the spool's folder
        int m_fd = -1;
    };

    struct Options
    {
        std::vector<std::string> arguments; // arguments[0] names the program
        bool searchPath = false;            // a name without a slash is looked up in our PATH
        // "NAME=value" entries; none: our own environment.
        std::optional<std::vector<std::string>> environment;
        Stream input = Stream::null();
        Stream output = Stream::null();
        Stream error = Stream::null();
        std::string workingDirectory; // empty: ours
        bool newSession = false;      // a session (and process group) of its own
        // Descriptors of ours that the child gets as well, as 3, 4, ... in this order; they stay open here.
        // A lock held on one lives as long as the child keeps it, also past our own end.
        std::vector<int> inherited;
    };

    // Receives the kept bytes of one stream, in order.
    using Sink = std::function<void(const char* data, std::size_t length)>;

    static constexpr std::size_t unlimited = std::size_t(-1);

    struct Collect
    {
        Sink output; // standard output; without a sink the bytes are read and dropped
        Sink error;  // standard error
        // At most this many bytes of each stream reach its sink; the rest is read and dropped, so that the
        // child never blocks on a full pipe.
        std::size_t outputLimit = unlimited;
        std::size_t errorLimit = unlimited;
        int timeoutMs = -1; // < 0: no time-out; at the time-out the child is killed (SIGKILL)
    };

    struct Ending
    {
        bool exited = false; // the child exited by itself (not through a signal, not killed at the time-out)
        int exitStatus = -1; // its exit status when it exited, else -1
        bool timedOut = false;
        bool outputCut = false; // standard output went beyond its limit
        bool errorCut = false;
    };

    ChildProcess() = default;
    // A child that is still ours (started, not reaped, not released) is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the child. Answers 0, or the errno that kept it from starting (nothing runs then). One start
    // per object.
    int start(const Options& options);

    pid_t pid() const { return m_pid; }
    bool started() const { return m_pid > 0; }

    // Writes the input bytes, reads the piped streams and waits until the child has exited (or has been
    // killed at the time-out). Ends with the child even when something it started keeps a stream open:
    // what is there by then is read, the rest is not waited for. Blocks the calling thread.
    Ending collect(const Collect& collect);
    // collect() with nothing to read: waits for the end, killing the child at the time-out.
    Ending wait(int timeoutMs = -1);

    // Gives the child up without waiting: our stream ends are closed and the caller reaps the process.
    pid_t release();

private:
    // Our end of an output stream: a pipe's read end or the spool file, with how far the spool has been
    // read and released.
    struct OutputEnd
    {
        int fd = -1;
        bool spooled = false;
        off_t read = 0;
        off_t released = 0;
    };

    void closeStreams();

    pid_t m_pid = -1;
    std::string m_input;
    int m_inputFd = -1;
    OutputEnd m_output;
    OutputEnd m_error;
};

} // namespace platform
