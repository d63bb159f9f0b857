// Running a tool: arguments as given, standard input, output and error apart, exit status, the time-out,
// tools that cannot start, a tool that leaves something behind holding its output open, the limit on
// what is kept of a tool's output (through files in the temporary folder and through pipes), and the
// temporary folder that a tool holds.
#include "platform/Process.h"
#include "platform/Paths.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

using platform::Process;

TEST(Process, RunsAToolAndCollectsWhatItSays)
{
    const platform::ProcessResult run =
        Process::run(QStringLiteral("sh"),
                     {QStringLiteral("-c"), QStringLiteral("printf '[%s]' \"$@\"; echo oops >&2; exit 5"),
                      QStringLiteral("sh"), QStringLiteral("a b"), QStringLiteral("$HOME"), QString()});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus, 5);
    EXPECT_EQ(run.standardOutput, QByteArray("[a b][$HOME][]"));
    EXPECT_EQ(run.standardError, QByteArray("oops\n"));

    // More input than a pipe holds goes in while the output comes out.
    QByteArray input;
    for (int i = 0; i < 200000; ++i)
        input += "line " + QByteArray::number(i) + '\n';
    const platform::ProcessResult cat = Process::run(QStringLiteral("/bin/cat"), {}, input);
    EXPECT_EQ(cat.exitStatus, 0);
    EXPECT_EQ(cat.standardOutput, input);

    // A tool that does not read its input at all.
    EXPECT_EQ(Process::run(QStringLiteral("/bin/true"), {}, input).exitStatus, 0);
}

TEST(Process, ToolsThatCannotRunAndToolsThatDoNotEnd)
{
    const QString notExecutable = fwtest::scratchDir(QStringLiteral("process")) + QStringLiteral("/plain");
    ASSERT_TRUE(fwtest::writeFile(notExecutable, "echo hi\n"));
    const struct
    {
        QString tool;
        int error;
    } failures[] = {
        {QStringLiteral("/no/such/tool"), ENOENT},
        // ENOENT, or EACCES when some folder of PATH is closed to us.
        {QStringLiteral("no-such-tool-anywhere"), 0},
        {notExecutable, EACCES},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.tool.toStdString());
        const platform::ProcessResult run = Process::run(f.tool, {});
        EXPECT_FALSE(run.started);
        if (f.error != 0) {
            EXPECT_EQ(run.startError, f.error);
        } else {
            EXPECT_NE(run.startError, 0);
        }
        EXPECT_EQ(run.exitStatus, -1);
    }

    const platform::ProcessResult killed = Process::run(
        QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo before; exec sleep 30")}, {}, 200);
    EXPECT_TRUE(killed.started);
    EXPECT_EQ(killed.exitStatus, -1);
    EXPECT_EQ(killed.standardOutput, QByteArray("before\n"));

    // The tool ends while a process it started keeps the output open: the run ends with the tool.
    QDeadlineTimer bound(20000);
    const platform::ProcessResult early =
        Process::run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 3 & echo done")});
    EXPECT_EQ(early.exitStatus, 0);
    EXPECT_EQ(early.standardOutput, QByteArray("done\n"));
    EXPECT_FALSE(bound.hasExpired());
}

TEST(Process, KeepsOutputUpToTheLimitAndDropsTheRest)
{
    // The tool prints the given numbers of bytes of a known pattern on its output and its error, then
    // ends with status 3: a tool blocked on a full pipe would never get there.
    const auto pattern = [](qsizetype length) {
        QByteArray bytes;
        while (bytes.size() < length)
            bytes += "0123456789abcdef\n";
        return bytes.left(length);
    };
    const QString tool = QStringLiteral("yes 0123456789abcdef | head -c \"$1\"; "
                                        "yes 0123456789abcdef | head -c \"$2\" >&2; exit 3");
    const qsizetype limit = 1024 * 1024;
    const struct
    {
        qsizetype printed;
        qsizetype printedOnError;
        bool outputCut;
        bool errorCut;
    } cases[] = {
        {4 * limit, 3 * limit, true, true},
        {limit, limit + 1, false, true},
        {limit - 1, 0, false, false},
    };
    // The output comes through files in the temporary folder, or through pipes when there is none.
    const QString blocker = fwtest::scratchDir(QStringLiteral("no-folder")) + QStringLiteral("/file");
    ASSERT_TRUE(fwtest::writeFile(blocker, "x"));
    for (const bool withFolder : {true, false}) {
        fwtest::ScopedEnvironment environment;
        if (!withFolder) {
            environment.set("XDG_RUNTIME_DIR", blocker);
            environment.set("TMPDIR", blocker);
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2 %3")
                             .arg(c.printed)
                             .arg(c.printedOnError)
                             .arg(withFolder ? QStringLiteral("spooled") : QStringLiteral("piped"))
                             .toStdString());
            fwtest::clearSystemLog();
            const platform::ProcessResult run =
                Process::run(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), tool, QStringLiteral("sh"), QString::number(c.printed),
                              QString::number(c.printedOnError)},
                             {}, 60000, limit);
            EXPECT_EQ(run.exitStatus, 3);
            EXPECT_TRUE(run.standardOutput == pattern(qMin(c.printed, limit)));
            EXPECT_TRUE(run.standardError == pattern(qMin(c.printedOnError, limit)));
            EXPECT_EQ(run.standardOutputCut, c.outputCut);
            EXPECT_EQ(run.standardErrorCut, c.errorCut);
            QStringList expectedLog;
            for (const auto& [cut, stream] :
                 {std::pair{c.outputCut, "standard output"}, std::pair{c.errorCut, "standard error"}}) {
                if (cut)
                    expectedLog << QStringLiteral(
                                       "Process: '/bin/sh' printed more than 1048576 bytes on its %1; "
                                       "the rest was dropped")
                                       .arg(QLatin1String(stream));
            }
            EXPECT_EQ(fwtest::systemLogLines(), expectedLog);
        }
    }
}

TEST(Process, TheToolHoldsTheTemporaryFolderAsItsOneDescriptorBeyondTheStreams)
{
    const platform::ProcessResult run =
        Process::run(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("readlink /proc/self/fd/3; [ -e /proc/self/fd/4 ] || echo none")});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, platform::Paths::temporaryDirectory().toUtf8() + "\nnone\n");
}

TEST(Process, RunsFromSeveralThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<QByteArray> outputs(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&outputs, i] {
            outputs[i] = Process::run(QStringLiteral("/bin/echo"), {QString::number(i)}).standardOutput;
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(outputs[i], QByteArray::number(i) + '\n');
}

} // namespace
