// The spawning module itself: what a child starts with whatever the caller's state (descriptors, blocked
// and ignored signals, environment, folder, session), how its standard streams are placed, and that a
// child is never left behind by its object.
#include "platform/ChildProcess.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

using platform::ChildProcess;

// Runs the child to its end and answers its standard output.
std::string outputOf(ChildProcess::Options options, ChildProcess::Ending* ending = nullptr)
{
    options.output = ChildProcess::Stream::pipe();
    ChildProcess child;
    EXPECT_EQ(child.start(options), 0);
    std::string output;
    ChildProcess::Collect collect;
    collect.output = [&](const char* data, std::size_t length) { output.append(data, length); };
    collect.timeoutMs = 30000;
    const ChildProcess::Ending end = child.collect(collect);
    if (ending)
        *ending = end;
    return output;
}

TEST(ChildProcess, StartsWithNothingOfTheCallersStateButWhatItIsGiven)
{
    // A descriptor without close-on-exec, a blocked and an ignored signal on the starting thread.
    const int planted = 57;
    const int devNull = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(devNull, 0);
    ASSERT_EQ(::dup2(devNull, planted), planted);
    ::close(devNull);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    struct sigaction ignore
    {};
    struct sigaction previousPipe
    {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previousPipe), 0);

    ChildProcess::Options signals;
    signals.arguments = {"/bin/grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"};
    const std::string signalState = outputOf(signals);

    ChildProcess::Options descriptors;
    descriptors.arguments = {"/bin/sh", "-c",
                             "for fd in 0 1 2 57; do [ -e /proc/$$/fd/$fd ] && echo \"$fd open\" || "
                             "echo \"$fd closed\"; done"};
    const std::string descriptorState = outputOf(descriptors);

    sigaction(SIGPIPE, &previousPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::close(planted);

    // glibc's posix_spawn leaves its own two internal signals (32 and 33) ignored in every child; no
    // signal of the system's range (1 to 31) may stay ignored, and none may stay blocked.
    const QStringList lines =
        QString::fromStdString(signalState).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << signalState;
    EXPECT_EQ(lines[0], QStringLiteral("SigBlk:\t0000000000000000"));
    ASSERT_TRUE(lines[1].startsWith(QStringLiteral("SigIgn:\t")));
    EXPECT_EQ(lines[1].mid(8).toULongLong(nullptr, 16) & 0x7fffffffULL, 0u) << signalState;
    EXPECT_EQ(descriptorState, "0 open\n1 open\n2 open\n57 closed\n");

    // A fixed environment, a working folder and a session of its own; or ours.
    const QString folder = QDir(fwtest::scratchDir(QStringLiteral("child"))).canonicalPath();
    const std::string report = "pwd -P; read -r pid comm state ppid pgrp sid rest < /proc/$$/stat; "
                               "echo \"$sid\"; env | grep -v '^PWD='";
    ChildProcess::Options own;
    own.arguments = {"/bin/sh", "-c", report};
    own.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "ONLY=this"};
    own.workingDirectory = folder.toStdString();
    own.newSession = true;
    own.output = ChildProcess::Stream::pipe();
    ChildProcess child;
    ASSERT_EQ(child.start(own), 0);
    const pid_t pid = child.pid();
    std::string output;
    ChildProcess::Collect collect;
    collect.output = [&](const char* data, std::size_t length) { output.append(data, length); };
    collect.timeoutMs = 30000;
    EXPECT_EQ(child.collect(collect).exitStatus, 0);
    EXPECT_EQ(output,
              folder.toStdString() + "\n" + std::to_string(pid) + "\nPATH=/usr/bin:/bin\nONLY=this\n");

    ChildProcess::Options inherited;
    inherited.arguments = {"/bin/sh", "-c",
                           "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat; "
                           "echo \"$sid $(pwd -P)\"; echo \"$HOME\""};
    EXPECT_EQ(outputOf(inherited), std::to_string(::getsid(0)) + " " + QDir::currentPath().toStdString() +
                                       "\n" + qgetenv("HOME").toStdString() + "\n");
}

TEST(ChildProcess, PlacesEachStandardStreamAsAsked)
{
    const QString dir = fwtest::scratchDir(QStringLiteral("streams"));
    const QByteArray errorsPath = QFile::encodeName(dir + QStringLiteral("/errors"));
    const int errors = ::open(errorsPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errors, 0);

    // Bytes in, a pipe out, a file of ours for the errors.
    ChildProcess::Options options;
    options.arguments = {"/bin/sh", "-c", "cat; echo err >&2"};
    options.input = ChildProcess::Stream::bytes("hello\n");
    options.error = ChildProcess::Stream::descriptor(errors);
    EXPECT_EQ(outputOf(options), "hello\n");
    EXPECT_EQ(fwtest::readFile(dir + QStringLiteral("/errors")), QByteArray("err\n"));
    EXPECT_GE(::fcntl(errors, F_GETFD), 0) << "the caller's descriptor stays open";

    // Our descriptor 1 as the child's standard error while its standard output is a pipe: placing the
    // pipe on 1 must not redirect the error stream into it.
    ASSERT_EQ(::ftruncate(errors, 0), 0);
    ASSERT_EQ(::lseek(errors, 0, SEEK_SET), 0);
    const int savedOut = ::dup(STDOUT_FILENO);
    ASSERT_GE(savedOut, 0);
    ::fflush(stdout);
    ASSERT_EQ(::dup2(errors, STDOUT_FILENO), STDOUT_FILENO);
    ChildProcess::Options crossed;
    crossed.arguments = {"/bin/sh", "-c", "echo out; echo err >&2"};
    crossed.error = ChildProcess::Stream::descriptor(STDOUT_FILENO);
    crossed.output = ChildProcess::Stream::pipe();
    ChildProcess child;
    const int started = child.start(crossed);
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    ASSERT_EQ(started, 0);
    std::string output;
    ChildProcess::Collect collect;
    collect.output = [&](const char* data, std::size_t length) { output.append(data, length); };
    collect.timeoutMs = 30000;
    child.collect(collect);
    EXPECT_EQ(output, "out\n");
    EXPECT_EQ(fwtest::readFile(dir + QStringLiteral("/errors")), QByteArray("err\n"));
    ::close(errors);

    // Nothing given: /dev/null in, output dropped.
    ChildProcess::Options quiet;
    quiet.arguments = {"/bin/sh", "-c", "cat; echo gone"};
    ChildProcess silent;
    ASSERT_EQ(silent.start(quiet), 0);
    EXPECT_EQ(silent.wait(30000).exitStatus, 0);
}

TEST(ChildProcess, FailedStartsSayWhyAndNoChildOutlivesItsObject)
{
    const QString plain = fwtest::scratchDir(QStringLiteral("child")) + QStringLiteral("/plain");
    ASSERT_TRUE(fwtest::writeFile(plain, "echo hi\n"));
    const struct
    {
        std::vector<std::string> arguments;
        int error;
    } failures[] = {
        {{"/no/such/tool"}, ENOENT},
        {{plain.toStdString()}, EACCES},
        {{}, EINVAL},
    };
    for (const auto& f : failures) {
        ChildProcess child;
        ChildProcess::Options options;
        options.arguments = f.arguments;
        EXPECT_EQ(child.start(options), f.error) << (f.arguments.empty() ? "" : f.arguments[0]);
        EXPECT_FALSE(child.started());
    }

    pid_t pid = -1;
    {
        ChildProcess child;
        ChildProcess::Options options;
        options.arguments = {"/bin/sleep", "30"};
        ASSERT_EQ(child.start(options), 0);
        pid = child.pid();
        EXPECT_EQ(child.start(options), EINVAL) << "one child at a time";
    }
    // Killed and reaped: the identifier is free.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
