#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

struct ProcessResult
{
    bool started = false; // false when the tool could not be run at all
    int startError = 0;   // when it could not: the errno that said why
    int exitStatus = -1;  // the tool's exit status; -1 when it did not exit normally
    QByteArray standardOutput;
    QByteArray standardError;
    // The tool printed more than the limit on that stream: only the first bytes were kept.
    bool standardOutputCut = false;
    bool standardErrorCut = false;
};

// Runs a tool with arguments (never through a shell) and waits for it; blocks the calling thread, so
// call it from a background thread where the caller must not wait.
//
// A tool may be halfway through an install when we are killed. It then runs on to its own end: what it
// prints goes to unnamed files in the temporary folder, not to pipes that would break under it (and kill
// it with SIGPIPE), and it holds the temporary folder's in-use lock (TemporaryFiles) while it runs, so that
// the next start leaves the files it works on alone.
class Process
{
public:
    // How much of each output stream a run keeps unless told otherwise.
    static constexpr qsizetype defaultOutputLimit = qsizetype(64) * 1024 * 1024;

    // A program name without a slash is looked up in PATH. The tool gets our environment and, as
    // descriptor 3, the temporary folder with its in-use lock. Of its standard output and of its standard
    // error at most outputLimit bytes each are kept; the rest is dropped unread, the result says so and the
    // system log gets a line. Without a temporary folder the output comes through pipes. At the time-out
    // (timeoutMs >= 0) the tool is killed.
    static ProcessResult run(const QString& program, const QStringList& arguments,
                             const QByteArray& standardInput = QByteArray(), int timeoutMs = -1,
                             qsizetype outputLimit = defaultOutputLimit);

    // For the start of a program: a write beyond the file-size limit (RLIMIT_FSIZE) then fails with EFBIG,
    // as on a full disk, which every writer of ours handles, instead of ending the process with SIGXFSZ.
    // The tools we start get the signal's default back.
    static void ignoreFileSizeLimitSignal();
};

} // namespace platform
