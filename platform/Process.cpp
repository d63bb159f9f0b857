/*
 * Runs a program as a child process and gathers what it printed, how it ended and whether output
 * was dropped into one result. A run sets up the streams, starts the child, then collects from it
 * through callbacks that append to the result. A separate call changes how the whole process
 * reacts to the file size limit signal.
 */
#include "platform/Process.h"

#include "platform/ChildProcess.h"
#include "platform/Paths.h"
#include "platform/SystemLog.h"
#include "platform/TemporaryFiles.h"

#include <QFile>

#include <csignal>

namespace platform {

// With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending the
// process, so callers must check their writes.
void Process::ignoreFileSizeLimitSignal()
{
    struct sigaction ignore
    {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

// Spawned directly rather than through QProcess: QProcess objects belong to the thread that made them,
// and ThreadSanitizer cannot follow the way Qt forks; a plain posix_spawn works from any thread.
ProcessResult Process::run(const QString& program, const QStringList& arguments,
                           const QByteArray& standardInput, int timeoutMs, qsizetype outputLimit)
{
    ProcessResult result;
    ChildProcess::Options options;
    // The program's name comes first, as argv[0], in the file system's encoding; the arguments
    // after it are passed as UTF-8.
    options.arguments.push_back(QFile::encodeName(program).toStdString());
    for (const QString& argument : arguments)
        options.arguments.push_back(argument.toStdString());
    // A name without a slash is looked up in PATH, as QProcess did.
    options.searchPath = true;
    options.input = ChildProcess::Stream::bytes(standardInput.toStdString());
    const QString spoolFolder = Paths::temporaryDirectory();
    if (spoolFolder.isEmpty()) {
        options.output = ChildProcess::Stream::pipe();
        options.error = ChildProcess::Stream::pipe();
    } else {
        options.output = ChildProcess::Stream::spool(QFile::encodeName(spoolFolder).toStdString());
        options.error = ChildProcess::Stream::spool(QFile::encodeName(spoolFolder).toStdString());
    }
    // Held in a local until the return, so the mark covers the start and the whole collection.
    const TemporaryFiles::InUse inUse = TemporaryFiles::markInUse();
    if (inUse.descriptor() >= 0)
        options.inherited.push_back(inUse.descriptor());

    ChildProcess child;
    // An error code here leaves both outputs empty.
    result.startError = child.start(options);
    if (result.startError != 0)
        return result;
    result.started = true;

    ChildProcess::Collect collect;
    collect.output = [&](const char* data, std::size_t length) {
        result.standardOutput.append(data, qsizetype(length));
    };
    collect.error = [&](const char* data, std::size_t length) {
        result.standardError.append(data, qsizetype(length));
    };
    // Each stream has its own limit. A negative one becomes 0, since -1 cast to size_t would be
    // the largest size there is.
    collect.outputLimit = collect.errorLimit = std::size_t(qMax<qsizetype>(0, outputLimit));
    collect.timeoutMs = timeoutMs;
    const ChildProcess::Ending ending = child.collect(collect);
    result.exitStatus = ending.exitStatus;
    result.standardOutputCut = ending.outputCut;
    result.standardErrorCut = ending.errorCut;
    for (const auto& [cut, stream] :
         {std::pair{ending.outputCut, "standard output"}, std::pair{ending.errorCut, "standard error"}}) {
        if (cut)
            SystemLog::write(QStringLiteral("Process: '%1' printed more than %2 bytes on its %3; the rest "
                                            "was dropped")
                                 .arg(program, QString::number(outputLimit), QLatin1String(stream)));
    }
    return result;
}

} // namespace platform
