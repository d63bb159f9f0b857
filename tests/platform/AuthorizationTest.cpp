// Administrator rights: backend choice, the statuses of the test backends, tool execution, the lock per
// authorization, and the polkit backend driven end to end through the privileged helper with a stand-in
// for pkexec (no polkit daemon runs here).
#include "platform/Authorization.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

using platform::Authorization;

// The variable is set before create(), which reads it to choose the backend. A function that
// returns a value cannot use ASSERT, so a failed create() is recorded but still returns a null
// pointer, which the callers would dereference.
std::shared_ptr<Authorization> createWith(fwtest::ScopedEnvironment& env, const QString& backend)
{
    env.set("FERNWICK_AUTHORIZATION", backend);
    std::shared_ptr<Authorization> authorization;
    EXPECT_EQ(Authorization::create(&authorization), Authorization::Success);
    return authorization;
}

// The file is written without being made executable, so the tests hand it to /bin/sh as an
// argument instead of starting it directly.
QString script(const QString& name, const QByteArray& body)
{
    const QString path = fwtest::scratchDir(QStringLiteral("scripts")) + QLatin1Char('/') + name;
    EXPECT_TRUE(fwtest::writeFile(path, body));
    return path;
}

TEST(Authorization, BackendFollowsTheSetting)
{
    const struct
    {
        const char* name;
        Authorization::Backend backend;
    } cases[] = {
        {"root", Authorization::Backend::Root},
        {"polkit", Authorization::Backend::Polkit},
        {"user", Authorization::Backend::User},
        {"test-grant", Authorization::Backend::TestGrant},
        {"test-cancel", Authorization::Backend::TestCancel},
        {"test-deny", Authorization::Backend::TestDeny},
    };
    fwtest::ScopedEnvironment env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(createWith(env, QString::fromLatin1(c.name))->backend(), c.backend);
    }

    // Without the setting the effective user decides. The expected value is worked out at run time
    // because the tests may run as root or as an ordinary user.
    env.unset("FERNWICK_AUTHORIZATION");
    std::shared_ptr<Authorization> fallback;
    ASSERT_EQ(Authorization::create(&fallback), Authorization::Success);
    EXPECT_EQ(fallback->backend(),
              geteuid() == 0 ? Authorization::Backend::Root : Authorization::Backend::Polkit);

    // A name that is not known is an error and does not fall back to the default above; the caller
    // gets no authorization object at all.
    env.set("FERNWICK_AUTHORIZATION", QStringLiteral("sudo"));
    std::shared_ptr<Authorization> unknown;
    EXPECT_EQ(Authorization::create(&unknown), Authorization::InternalError);
    EXPECT_FALSE(unknown);
}

TEST(Authorization, RightStatusesPerBackend)
{
    // With these flags test-grant counts a request and grants it; with the silent ones below it
    // answers InteractionNotAllowed and counts none.
    const quint32 interactive = 19;
    const quint32 silent = Authorization::FlagExtendRights | Authorization::FlagPreAuthorize;
    // The last column counts how often the right was really asked for. Root and user need no
    // asking, a silent request is turned down before it counts, and a cancelled or denied one
    // still counts as 1.
    const struct
    {
        const char* backend;
        quint32 flags;
        int status;
        int requests;
    } cases[] = {
        {"root", silent, Authorization::Success, 0},
        {"user", silent, Authorization::Success, 0},
        {"test-grant", interactive, Authorization::Success, 1},
        {"test-grant", silent, Authorization::InteractionNotAllowed, 0},
        {"test-cancel", interactive, Authorization::Canceled, 1},
        {"test-deny", interactive, Authorization::Denied, 1},
    };
    fwtest::ScopedEnvironment env;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.backend)).arg(c.flags).toStdString());
        auto authorization = createWith(env, QString::fromLatin1(c.backend));
        EXPECT_EQ(authorization->copyRights(Authorization::adminRight(), c.flags), c.status);
        EXPECT_EQ(authorization->rightRequests(), c.requests);
        // Any right other than the administrator's is denied, even on the root backend and on an
        // authorization that has just been granted the administrator right. It comes after the
        // count is read, so it cannot disturb that check.
        EXPECT_EQ(authorization->copyRights(QStringLiteral("system.privilege.taskport"), interactive),
                  Authorization::Denied);
    }
}

TEST(Authorization, AGrantedRightIsAskedForOnceUntilFreed)
{
    fwtest::ScopedEnvironment env;
    auto authorization = createWith(env, QStringLiteral("test-grant"));
    // The counter is shared by all authorizations of the process, so the test compares differences
    // from this value.
    const int before = Authorization::testGrantRightRequests();
    EXPECT_EQ(authorization->copyRights(Authorization::adminRight(), 19), Authorization::Success);
    EXPECT_EQ(authorization->copyRights(Authorization::adminRight(), 19), Authorization::Success);
    // Granted rights need no dialogue, so asking without interaction works too.
    EXPECT_EQ(authorization->copyRights(Authorization::adminRight(), 0), Authorization::Success);
    // Running a tool uses the right already held, so it adds nothing to the count of 1 below.
    EXPECT_EQ(authorization->executeWithPrivileges(QStringLiteral("/bin/true"), {}).status,
              Authorization::Success);
    EXPECT_EQ(Authorization::testGrantRightRequests() - before, 1);

    // Freeing gives the right back but leaves the object usable. The same silent call that
    // succeeded above now answers InteractionNotAllowed, and an interactive one asks anew.
    authorization->free();
    EXPECT_EQ(authorization->copyRights(Authorization::adminRight(), 0),
              Authorization::InteractionNotAllowed);
    EXPECT_EQ(authorization->copyRights(Authorization::adminRight(), 19), Authorization::Success);
    // One request before free() and one after it; the silent call that was turned down in between
    // does not count.
    EXPECT_EQ(Authorization::testGrantRightRequests() - before, 2);
}

TEST(Authorization, ExecutionHandsBackOutputAndStatus)
{
    fwtest::ScopedEnvironment env;
    auto authorization = createWith(env, QStringLiteral("test-grant"));
    // printf repeats its format for each argument, so "a b" and "c" give "out: a b|out: c|", which
    // shows that an argument with a space arrives whole. The "err" line goes to standard error and
    // must not appear in the output.
    const QString tool = script(QStringLiteral("tool"), "printf 'out: %s|' \"$@\"; echo err >&2; exit 3\n");

    // No right was asked for beforehand; executeWithPrivileges obtains it by itself.
    const Authorization::Execution run = authorization->executeWithPrivileges(
        QStringLiteral("/bin/sh"), {tool, QStringLiteral("a b"), QStringLiteral("c")});
    // The status says whether the tool could be run, and exitStatus is the tool's own result, so a
    // tool that exits 3 still gives Success here.
    EXPECT_EQ(run.status, Authorization::Success);
    EXPECT_EQ(run.output, QByteArray("out: a b|out: c|"));
    EXPECT_EQ(run.exitStatus, 3);

    EXPECT_EQ(authorization->executeWithPrivileges(QStringLiteral("/no/such/tool"), {}).status,
              Authorization::ToolExecuteFailure);

    // Without the right nothing runs.
    const QString marker = fwtest::scratchDir(QStringLiteral("marks")) + QStringLiteral("/ran");
    // The script leaves a file behind if it runs, which shows more than an empty output could,
    // since touch prints nothing anyway.
    const QString touch = script(QStringLiteral("touch"), "touch \"$1\"\n");
    for (const char* backend : {"test-cancel", "test-deny"}) {
        auto refused = createWith(env, QString::fromLatin1(backend));
        const Authorization::Execution r =
            refused->executeWithPrivileges(QStringLiteral("/bin/sh"), {touch, marker});
        EXPECT_NE(r.status, Authorization::Success) << backend;
        EXPECT_TRUE(r.output.isEmpty());
    }
    // Checked once after both backends: a run under either of them would have left the file.
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(Authorization, OneRunAtATimePerAuthorizationButDifferentOnesInParallel)
{
    fwtest::ScopedEnvironment env;
    const QString dir = fwtest::scratchDir(QStringLiteral("lock"));
    const QString log = dir + QStringLiteral("/log");
    // Each run writes "begin" and "end" around a pause; runs that overlapped would interleave the lines.
    const QString pause =
        script(QStringLiteral("pause"), "echo begin >> \"$1\"; sleep 0.2; echo end >> \"$1\"\n");
    // The user backend needs no request for the right, so the two threads contend only for the run
    // itself.
    auto shared = createWith(env, QStringLiteral("user"));
    std::thread first([&] { shared->executeWithPrivileges(QStringLiteral("/bin/sh"), {pause, log}); });
    std::thread second([&] { shared->executeWithPrivileges(QStringLiteral("/bin/sh"), {pause, log}); });
    first.join();
    second.join();
    // Which thread goes first is left open, but both write the same lines, so the log is the same
    // either way. Overlapping runs would give two "begin" lines in a row.
    EXPECT_EQ(fwtest::readFile(log), QByteArray("begin\nend\nbegin\nend\n"));

    // Two authorizations: each script waits (bounded) for the other's mark, which only a parallel run sees.
    const QString meet =
        script(QStringLiteral("meet"), "touch \"$1\"; i=0\n"
                                       "while [ ! -e \"$2\" ] && [ $i -lt 100 ]; do sleep 0.05; "
                                       "i=$((i+1)); done\n"
                                       "[ -e \"$2\" ] && echo met\n");
    auto a = createWith(env, QStringLiteral("user"));
    auto b = createWith(env, QStringLiteral("user"));
    // Each thread writes its own variable, and both are read only after the joins, so no lock is
    // needed.
    QByteArray outA, outB;
    std::thread ta([&] {
        outA = a->executeWithPrivileges(QStringLiteral("/bin/sh"),
                                        {meet, dir + QStringLiteral("/a"), dir + QStringLiteral("/b")})
                   .output;
    });
    // The two paths are swapped compared with the first thread: each run leaves its own mark and
    // waits for the other's.
    std::thread tb([&] {
        outB = b->executeWithPrivileges(QStringLiteral("/bin/sh"),
                                        {meet, dir + QStringLiteral("/b"), dir + QStringLiteral("/a")})
                   .output;
    });
    ta.join();
    tb.join();
    // Both outputs matter. If the runs took turns, the second would find the first one's mark at
    // once and print "met"; only the first would come back empty.
    EXPECT_EQ(outA, QByteArray("met\n"));
    EXPECT_EQ(outB, QByteArray("met\n"));
}

// The polkit backend with a stand-in for pkexec that records each start and then runs the helper (or
// plays a dismissed or refused dialogue).
class PolkitAuthorization : public ::testing::Test
{
protected:
    // m_starts has to be set before useLauncher, which writes that path into the launcher script.
    // The default body replaces the launcher with the command it was given, so the helper runs as
    // if the dialogue had been accepted.
    void SetUp() override
    {
        m_dir = fwtest::scratchDir(QStringLiteral("polkit"));
        m_starts = m_dir + QStringLiteral("/starts");
        m_env.set("FERNWICK_AUTHORIZATION", QStringLiteral("polkit"));
        useLauncher("exec \"$@\"\n");
    }
    // The program paths are set on the class and not on one authorization, so they would carry
    // over into later tests.
    void TearDown() override { Authorization::setPolkitProgramsForTesting(QString(), QString()); }

    void useLauncher(const QByteArray& body, const QString& helper = fwtest::testAuthorizationHelper())
    {
        const QString launcher = m_dir + QStringLiteral("/pkexec");
        // The start is recorded before the body runs, so a launcher that exits at once is counted
        // too. Lines are appended, so the count goes on when a test changes launchers. A failed
        // write leaves only this function, and the calling test continues.
        ASSERT_TRUE(fwtest::writeExecutable(launcher,
                                            "#!/bin/sh\necho start >> '" + m_starts.toUtf8() + "'\n" + body));
        Authorization::setPolkitProgramsForTesting(launcher, helper);
    }

    // One line is written per start, so the number of newlines is the number of launches.
    int starts() const { return int(fwtest::readFile(m_starts).count('\n')); }

    // Creating an authorization does not start the launcher yet; that waits until a right is asked
    // for or a tool is run.
    std::shared_ptr<Authorization> create()
    {
        std::shared_ptr<Authorization> authorization;
        EXPECT_EQ(Authorization::create(&authorization), Authorization::Success);
        return authorization;
    }

    fwtest::ScopedEnvironment m_env;
    QString m_dir;
    QString m_starts;
};

TEST_F(PolkitAuthorization, OneHelperServesSeveralRunsUntilFreed)
{
    auto authorization = create();
    const QString hello = script(QStringLiteral("hello"), "echo \"hello from $(id -u)\"\nexit 4\n");
    // Asking for the right is what starts the helper; the two runs that follow use the same one.
    ASSERT_EQ(authorization->copyRights(Authorization::adminRight(), 19), Authorization::Success);
    for (int i = 0; i < 2; ++i) {
        const Authorization::Execution run =
            authorization->executeWithPrivileges(QStringLiteral("/bin/sh"), {hello});
        EXPECT_EQ(run.status, Authorization::Success);
        EXPECT_EQ(run.output, QByteArray("hello from ") + QByteArray::number(geteuid()) + "\n");
        EXPECT_EQ(run.exitStatus, 4);
    }
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(authorization->rightRequests(), 1);

    authorization->free();
    EXPECT_EQ(authorization->executeWithPrivileges(QStringLiteral("/bin/sh"), {hello}).status,
              Authorization::Success);
    EXPECT_EQ(starts(), 2);
}

TEST_F(PolkitAuthorization, ThePackageVerbRunsTheBuiltInInstaller)
{
    const QString sandbox = fwtest::scratchDir(QStringLiteral("sandbox"));
    // Has to be set before the run below starts the helper, because the installation takes place
    // in there.
    m_env.set("FERNWICK_SANDBOX_ROOT", sandbox);
    // The space in the name checks that the path reaches the helper as one argument.
    const QString package = m_dir + QStringLiteral("/Plug In.pkg");
    ASSERT_TRUE(fwtest::makePackage(package, {{QStringLiteral("Applications/Fernwick/readme.txt"),
                                               fwtest::PackageMember::File, "hello", QString()}}));
    auto authorization = create();
    const Authorization::Execution run = authorization->executeWithPrivileges(
        fwtest::standInInstaller(),
        {QStringLiteral("-pkg"), package, QStringLiteral("-target"), QStringLiteral("/")});
    EXPECT_EQ(run.status, Authorization::Success);
    EXPECT_TRUE(run.output.contains("installer: The install was successful.")) << run.output.constData();
    // The target is "/", but the file arrives below the sandbox root.
    EXPECT_EQ(fwtest::readFile(sandbox + QStringLiteral("/Applications/Fernwick/readme.txt")),
              QByteArray("hello"));
}

TEST_F(PolkitAuthorization, ToolsOtherThanTheHelpersOwnAreRefused)
{
    auto authorization = create();
    const QString package = m_dir + QStringLiteral("/a.pkg");
    // The file exists, so a refusal cannot be put down to a missing package.
    ASSERT_TRUE(fwtest::writeFile(package, "x"));
    const QString marker = m_dir + QStringLiteral("/ran");
    const QString touch = script(QStringLiteral("touch"), "touch '" + marker.toUtf8() + "'\n");
    // The cases stay close to what the helper accepts, which is its own installer with exactly
    // -pkg, a package, -target and /, or /bin/sh with a script. One changed path, target or option
    // is enough for a refusal.
    const struct
    {
        QString tool;
        QStringList arguments;
    } cases[] = {
        // an overridden installer path
        {m_dir + QStringLiteral("/installer"),
         {QStringLiteral("-pkg"), package, QStringLiteral("-target"), QStringLiteral("/")}},
        // the right installer with another command line
        {fwtest::standInInstaller(),
         {QStringLiteral("-pkg"), package, QStringLiteral("-target"),
          QStringLiteral("CurrentUserHomeDirectory")}},
        {fwtest::standInInstaller(),
         {QStringLiteral("-pkg"), package, QStringLiteral("-target"), QStringLiteral("/"),
          QStringLiteral("-verbose")}},
        // another shell, and the shell with options
        {QStringLiteral("/bin/bash"), {touch}},
        {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("touch '%1'").arg(marker)}},
        {QStringLiteral("/usr/bin/touch"), {marker}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.tool + QLatin1Char(' ') + c.arguments.join(QLatin1Char(' '))).toStdString());
        // Emptied for each case, so that the last line read below belongs to this refusal and not
        // to an earlier one.
        fwtest::clearSystemLog();
        EXPECT_EQ(authorization->executeWithPrivileges(c.tool, c.arguments).status,
                  Authorization::ToolExecuteFailure);
        const QStringList log = fwtest::systemLogLines();
        // ToolExecuteFailure is also the answer when a tool cannot be started, so the status alone
        // would not show that the helper refused; the log line does.
        EXPECT_TRUE(!log.isEmpty() && log.last().contains(QStringLiteral("does not run '%1'").arg(c.tool)))
            << log.join(QLatin1Char('\n')).toStdString();
    }
    // The three cases that would have made this file are the other shell, the shell with -c and
    // touch itself.
    EXPECT_FALSE(QFileInfo::exists(marker));
    // The refusals did not end the helper.
    EXPECT_EQ(authorization->executeWithPrivileges(QStringLiteral("/bin/sh"), {touch}).status,
              Authorization::Success);
    EXPECT_TRUE(QFileInfo::exists(marker));
    // Six refusals and one accepted run were all served by the helper that the first call started.
    EXPECT_EQ(starts(), 1);
}

TEST_F(PolkitAuthorization, HowPkexecEndsDecidesTheStatus)
{
    // The launcher's exit status decides: 126 becomes Canceled, 127 Denied, and 1 a failure. A
    // shell whose exec finds no program also ends with 127, so the missing helper has to be told
    // apart from a refused dialogue.
    const struct
    {
        const char* name;
        QByteArray launcher;
        bool helperMissing;
        int status;
    } cases[] = {
        {"dialogue dismissed", "exit 126\n", false, Authorization::Canceled},
        {"not authorised", "exit 127\n", false, Authorization::Denied},
        {"helper failed", "exit 1\n", false, Authorization::ToolExecuteFailure},
        {"helper missing", "exec \"$@\"\n", true, Authorization::ToolExecuteFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useLauncher(c.launcher, c.helperMissing ? m_dir + QStringLiteral("/no-helper")
                                                : fwtest::testAuthorizationHelper());
        auto authorization = create();
        EXPECT_EQ(authorization->copyRights(Authorization::adminRight(), 19), c.status);
        EXPECT_EQ(authorization->executeWithPrivileges(QStringLiteral("/bin/true"), {}).status, c.status);
    }

    Authorization::setPolkitProgramsForTesting(m_dir + QStringLiteral("/no-pkexec"),
                                               fwtest::testAuthorizationHelper());
    EXPECT_EQ(create()->copyRights(Authorization::adminRight(), 19), Authorization::ToolExecuteFailure);

    // Without interaction no dialogue, so no pkexec at all.
    useLauncher("exec \"$@\"\n");
    // The earlier cases have left their lines in this file; without them a count of 0 means that
    // this request started nothing.
    QFile::remove(m_starts);
    EXPECT_EQ(create()->copyRights(Authorization::adminRight(), 0), Authorization::InteractionNotAllowed);
    EXPECT_EQ(starts(), 0);
}

TEST_F(PolkitAuthorization, AHelperThatDiesIsReportedAndReplaced)
{
    // No right is asked for first, so the helper starts with the run that kills it. SIGKILL cannot
    // be caught, which leaves that helper no chance to tidy up after itself.
    auto authorization = create();
    // The script kills the helper that runs it (its parent), tidying the helper's copy folder first.
    const QString kill = script(QStringLiteral("kill"), "rm -rf \"$(dirname \"$0\")\"; kill -9 $PPID\n");
    // Written before the kill script runs and used after it, so it also shows that the folder
    // removed there is not the one the scripts came from.
    const QString hello = script(QStringLiteral("hello"), "echo hello\n");
    EXPECT_EQ(authorization->executeWithPrivileges(QStringLiteral("/bin/sh"), {kill}).status,
              Authorization::ToolExecuteFailure);
    // The same authorization is used again without free(); it has to notice that its helper has
    // gone and start another.
    const Authorization::Execution again =
        authorization->executeWithPrivileges(QStringLiteral("/bin/sh"), {hello});
    EXPECT_EQ(again.status, Authorization::Success);
    EXPECT_EQ(again.output, QByteArray("hello\n"));
    // One start for the helper that was killed and one for its replacement.
    EXPECT_EQ(starts(), 2);
}

} // namespace
