// fw-demo, run on stand-in applications: the status it reports and ends with, the sandbox it hands the
// application and removes afterwards, and Ctrl-C.
#include "platform/ChildProcess.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct LauncherRun
{
    platform::ChildProcess::Ending ending;
    QString output;
};

// A stand-in for the application: writes its HOME, FERNWICK_SANDBOX_ROOT, arguments and
// DBUS_SESSION_BUS_ADDRESS to the report file, then runs the body.
QString fakeApplication(const QString& report, const QByteArray& body)
{
    const QString path = fwtest::scratchDir(QStringLiteral("app")) + QStringLiteral("/fake-manager");
    // printf repeats its format for each argument, which gives one report line apiece: 0 is HOME,
    // 1 the sandbox root, 2 the arguments joined by spaces, 3 the bus address. The report is
    // written before the body runs, so it exists even when the body crashes.
    EXPECT_TRUE(
        fwtest::writeExecutable(path, "#!/bin/sh\nprintf '%s\\n' \"$HOME\" \"$FERNWICK_SANDBOX_ROOT\" \"$*\" "
                                      "\"$DBUS_SESSION_BUS_ADDRESS\" > '" +
                                          report.toUtf8() + "'\n" + body + "\n"));
    return path;
}

// Asks the bus at the address for its id with dbus-send; true when it answered.
bool busAnswers(const QString& address)
{
    platform::ChildProcess send;
    platform::ChildProcess::Options options;
    options.arguments = {"dbus-send",
                         "--bus=" + address.toStdString(),
                         "--print-reply",
                         "--dest=org.freedesktop.DBus",
                         "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.GetId"};
    // The program is given by its bare name, so it has to be looked up on the search path.
    options.searchPath = true;
    if (send.start(options) != 0)
        return false;
    const platform::ChildProcess::Ending ending = send.wait(10000);
    // dbus-send ends with a non-zero status when it gets no reply, so a normal exit with 0 is what
    // counts as an answer.
    return ending.exited && ending.exitStatus == 0;
}

std::vector<std::string> launcherCommand(const QStringList& arguments)
{
    // FW_BINARY_DIR is a string literal set by the build, joined to the program name by the
    // preprocessor's literal concatenation.
    std::vector<std::string> command{FW_BINARY_DIR "/fw-demo"};
    for (const QString& a : arguments)
        command.push_back(a.toStdString());
    return command;
}

LauncherRun runLauncher(const QStringList& arguments)
{
    platform::ChildProcess child;
    platform::ChildProcess::Options options;
    options.arguments = launcherCommand(arguments);
    options.output = platform::ChildProcess::Stream::pipe();
    std::string output;
    // A failed start is recorded without ending the helper, since ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_EQ(child.start(options), 0);
    LauncherRun run;
    run.ending = child.collect({[&](const char* data, size_t n) { output.append(data, n); },
                                {},
                                1 << 20,
                                platform::ChildProcess::unlimited,
                                60000});
    run.output = QString::fromStdString(output);
    return run;
}

QStringList reportLines(const QString& report)
{
    // Empty parts are kept, so line numbers stay fixed even if a value is empty. A complete report
    // of four lines gives five entries, the last one empty; a missing or empty file gives a single
    // empty entry.
    return QString::fromUtf8(fwtest::readFile(report)).split(QLatin1Char('\n'));
}

// The demo folders left in the temporary folder.
QStringList leftOverSandboxes()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("fernwick-demo-*")}, QDir::Dirs | QDir::Hidden);
}

TEST(DemoLauncher, EndsWithTheApplicationsStatusAndRemovesTheSandbox)
{
    // Two statuses are kept apart because they differ for a closed window: the application's 1 is
    // reported as 1, but fw-demo itself ends with 0. Other failures pass through, and a death by
    // signal becomes 128 plus the signal number, so SIGSEGV (11) gives 139.
    const struct
    {
        const char* name;
        QByteArray body;
        bool keep;
        int status;       // what fw-demo reports
        int launcherExit; // what fw-demo ends with
    } cases[] = {
        {"normal end", "exit 0", false, 0, 0},
        {"window closed", "exit 1", false, 1, 0},
        {"failure", "exit 3", false, 3, 3},
        {"crash", "kill -SEGV $$", false, 128 + SIGSEGV, 128 + SIGSEGV},
        {"kept", "exit 1", true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString report =
            fwtest::scratchDir(QStringLiteral("report")) + QStringLiteral("/") + QLatin1String(c.name);
        QStringList arguments{QStringLiteral("--application"), fakeApplication(report, c.body)};
        // The option goes in front because everything after "--" belongs to the application.
        if (c.keep)
            arguments.prepend(QStringLiteral("--keep"));
        arguments << QStringLiteral("--") << QStringLiteral("-a") << QStringLiteral("two words");
        const LauncherRun run = runLauncher(arguments);
        // Holds for the crash case too: fw-demo exits normally and only passes the signal on as a
        // number.
        EXPECT_TRUE(run.ending.exited);
        EXPECT_EQ(run.ending.exitStatus, c.launcherExit) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("demo: Fernwick Manager ended with status ") +
                                        QString::number(c.status) + QLatin1Char('\n')))
            << run.output.toStdString();

        // The application ran inside the sandbox, with the arguments after "--".
        const QStringList lines = reportLines(report);
        // Stops here if the application never ran, because the lines are indexed below.
        ASSERT_GE(lines.size(), 3);
        // HOME is a direct child of the sandbox folder, so its parent is the sandbox itself.
        const QString sandbox = QFileInfo(lines[0]).path();
        EXPECT_TRUE(QFileInfo(sandbox).fileName().startsWith(QStringLiteral("fernwick-demo-")))
            << lines[0].toStdString();
        EXPECT_EQ(lines[1], sandbox + QStringLiteral("/root"));
        EXPECT_EQ(lines[2], QStringLiteral("-a two words"));
        EXPECT_EQ(QFileInfo::exists(sandbox), c.keep);
        // The kept sandbox is removed by hand, or the check for leftovers after the loop would
        // find it.
        if (c.keep)
            QDir(sandbox).removeRecursively();
    }
    EXPECT_TRUE(leftOverSandboxes().isEmpty());

    // An application that cannot be started ends fw-demo with 1 and an unknown option with 2;
    // neither may leave a sandbox behind.
    const LauncherRun missing =
        runLauncher({QStringLiteral("--application"),
                     fwtest::scratchDir(QStringLiteral("none")) + QStringLiteral("/fernwick-manager")});
    EXPECT_EQ(missing.ending.exitStatus, 1);
    EXPECT_TRUE(missing.output.contains(QStringLiteral("could not start"))) << missing.output.toStdString();
    EXPECT_EQ(runLauncher({QStringLiteral("--unknown")}).ending.exitStatus, 2);
    EXPECT_TRUE(leftOverSandboxes().isEmpty());
}

// A manager the user runs already never sees the demo's: the application gets a bus of the demo's own,
// which fw-demo names in a line and ends with the application.
TEST(DemoLauncher, TheApplicationRunsOnASessionBusOfItsOwnThatEndsWithIt)
{
    const QString report = fwtest::scratchDir(QStringLiteral("report")) + QStringLiteral("/bus");
    const QString answered = report + QStringLiteral(".answered");
    // The && creates the marker file only if the bus replied. The exit status would not show a
    // failure by itself, because fw-demo turns an application status of 1 into 0.
    const LauncherRun run =
        runLauncher({QStringLiteral("--application"),
                     fakeApplication(report, "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                                             "/org/freedesktop/DBus org.freedesktop.DBus.GetId && touch '" +
                                                 answered.toUtf8() + "'")});
    EXPECT_EQ(run.ending.exitStatus, 0) << run.output.toStdString();
    const QStringList lines = reportLines(report);
    ASSERT_GE(lines.size(), 4);
    const QString address = lines[3];
    EXPECT_FALSE(address.isEmpty());
    // An address equal to the test's own would mean that the application had joined the caller's
    // bus.
    EXPECT_NE(address, qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    EXPECT_TRUE(run.output.contains(QStringLiteral("demo: the application's session bus is "
                                                   "DBUS_SESSION_BUS_ADDRESS='") +
                                    address + QStringLiteral("'\n")))
        << run.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(answered)) << "the bus answered the application";
    EXPECT_FALSE(busAnswers(address)) << "the bus ended with the application";
}

TEST(DemoLauncher, InterruptEndsTheApplicationAndRemovesTheSandbox)
{
    const QString report = fwtest::scratchDir(QStringLiteral("report")) + QStringLiteral("/interrupt");
    platform::ChildProcess child;
    platform::ChildProcess::Options options;
    // exec replaces the shell with sleep, so the application is a single process and no child
    // outlives the shell. Its 60 seconds outlast the 30 second limit below, so an ignored
    // interrupt shows up as a time-out, not as a normal end.
    options.arguments =
        launcherCommand({QStringLiteral("--application"), fakeApplication(report, "exec sleep 60")});
    options.output = platform::ChildProcess::Stream::pipe();
    ASSERT_EQ(child.start(options), 0);
    // Three entries mean that the report has been written, so the sandbox exists and the
    // application is running before the signal is sent. Until then the missing or empty file
    // counts as one entry.
    ASSERT_TRUE(fwtest::waitUntil([&] { return reportLines(report).size() >= 3; }, 30000));
    const QString sandbox = QFileInfo(reportLines(report)[0]).path();
    EXPECT_TRUE(QFileInfo::exists(sandbox));

    // The signal goes to fw-demo's process alone, so the application can only end because fw-demo
    // ends it.
    kill(child.pid(), SIGINT);
    std::string output;
    const platform::ChildProcess::Ending ending =
        child.collect({[&](const char* data, size_t n) { output.append(data, n); },
                       {},
                       1 << 20,
                       platform::ChildProcess::unlimited,
                       30000});
    EXPECT_FALSE(ending.timedOut);
    // The application is expected to die of SIGTERM (15), giving 143; had SIGINT (2) been passed
    // on, the status would be 130.
    EXPECT_EQ(ending.exitStatus, 128 + SIGTERM) << output;
    EXPECT_NE(output.find("demo: Fernwick Manager ended with status 143\n"), std::string::npos) << output;
    EXPECT_FALSE(QFileInfo::exists(sandbox));
    EXPECT_TRUE(leftOverSandboxes().isEmpty());
}

} // namespace
