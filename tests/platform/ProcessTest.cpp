// Running a tool: arguments as given, standard input, output and error apart, exit status, the time-out,
// tools that cannot start, and a tool that leaves something behind holding its output open.
#include "platform/Process.h"
#include "tests/common/TestEnvironment.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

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
    for (const QString& tool :
         {QStringLiteral("/no/such/tool"), QStringLiteral("no-such-tool-anywhere"), notExecutable}) {
        SCOPED_TRACE(tool.toStdString());
        const platform::ProcessResult run = Process::run(tool, {});
        EXPECT_FALSE(run.started);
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
