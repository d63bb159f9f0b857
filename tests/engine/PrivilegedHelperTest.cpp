// The privileged helper, started directly (the way pkexec would start it, minus the password): its
// protocol, its refusals, the root-only copy folder it runs from, its end when the caller goes, and the
// polkit policy that covers it.
#include "platform/PrivilegedHelperProtocol.h"
#include "platform/Process.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include "AuthorizationConfig.h"
#include "BuildConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace proto = platform::privileged;

// Talks to a helper started directly, over one socket for its standard input and output, as the
// polkit backend does.
class HelperConversation
{
public:
    explicit HelperConversation(const QString& program = fwtest::testAuthorizationHelper())
    {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sv[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, sv[1], STDOUT_FILENO);
        const std::string path = program.toStdString();
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(sv[1]);
        m_socket = sv[0];
    }
    ~HelperConversation()
    {
        closeInput();
        if (m_pid > 0 && waitForEnd() == -2) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_socket >= 0)
            ::close(m_socket);
    }

    bool started() const { return m_pid > 0; }

    void send(const std::vector<std::string>& fields) { sendRaw(proto::encode(fields)); }
    void sendRaw(const std::string& bytes) { EXPECT_TRUE(proto::writeAll(m_socket, bytes)); }

    // The next message, split into at most three fields; empty when the helper ended instead (or after
    // ten seconds of silence).
    std::vector<std::string> receive()
    {
        pollfd fd{m_socket, POLLIN, 0};
        if (::poll(&fd, 1, 10000) != 1)
            return {};
        std::vector<std::string> fields;
        if (!proto::readMessage(m_socket, proto::maxReplyLength, 3, &fields))
            return {};
        return fields;
    }

    // Waits (at most five seconds) for the helper to end; answers its exit code, -1 when it did not exit
    // normally, -2 when it is still running.
    int waitForEnd()
    {
        if (m_pid <= 0)
            return m_exit;
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return m_exit;
            }
            ::usleep(10000);
        }
        return -2;
    }

    void closeInput()
    {
        if (m_socket >= 0)
            ::shutdown(m_socket, SHUT_WR);
    }

private:
    pid_t m_pid = -1;
    int m_socket = -1;
    int m_exit = -2;
};

std::string native(const QString& s)
{
    return s.toStdString();
}

TEST(PrivilegedHelper, AnnouncesItsBuiltInToolsAndEndsWithItsCaller)
{
    HelperConversation helper;
    ASSERT_TRUE(helper.started());
    const std::vector<std::string> ready = helper.receive();
    ASSERT_EQ(ready.size(), 3u);
    EXPECT_EQ(ready[0], "ready");
    EXPECT_EQ(ready[1], native(fwtest::standInInstaller()));
    EXPECT_EQ(ready[2], FW_CFG_SHELL);
    helper.closeInput();
    EXPECT_EQ(helper.waitForEnd(), 0);
}

TEST(PrivilegedHelper, RunsAScriptFromARootOnlyCopy)
{
    const QString dir = fwtest::scratchDir(QStringLiteral("helper"));
    const QString original = dir + QStringLiteral("/uninstall script");
    // The script shows where it runs from and who may touch that folder, then changes the original:
    // the run must not see the change.
    ASSERT_TRUE(fwtest::writeFile(original, "echo \"$0\"\n"
                                            "stat -c '%a %u' \"$(dirname \"$0\")\"\n"
                                            "echo 'echo swapped' > '" +
                                                original.toUtf8() +
                                                "'\n"
                                                "cat \"$0\" | head -n 1\n"));
    HelperConversation helper;
    ASSERT_EQ(helper.receive().at(0), "ready");
    helper.send({"script", native(original)});
    const std::vector<std::string> done = helper.receive();
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0], "done");
    EXPECT_EQ(done[1], "0");
    const QStringList lines = QString::fromStdString(done[2]).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << done[2];
    const QString copy = lines[0];
    EXPECT_NE(copy, original);
    EXPECT_TRUE(copy.startsWith(QStringLiteral(FW_CFG_HELPER_WORK_DIR "/"))) << copy.toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("700 %1").arg(geteuid()));
    EXPECT_EQ(lines[2], QStringLiteral("echo \"$0\""));
    // The copy and its folder are gone once the answer is there.
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath()));
}

TEST(PrivilegedHelper, RunsThePackageInstallerIntoTheRoot)
{
    const QString sandbox = fwtest::scratchDir(QStringLiteral("sandbox"));
    fwtest::ScopedEnvironment env("FERNWICK_SANDBOX_ROOT", sandbox);
    const QString package = fwtest::scratchDir(QStringLiteral("helper")) + QStringLiteral("/Plug In.pkg");
    ASSERT_TRUE(fwtest::makePackage(
        package, {{QStringLiteral("Library/x.txt"), fwtest::PackageMember::File, "x", {}}}));
    HelperConversation helper;
    ASSERT_EQ(helper.receive().at(0), "ready");
    helper.send({"install", native(package)});
    const std::vector<std::string> done = helper.receive();
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0], "done");
    EXPECT_EQ(done[1], "0");
    EXPECT_NE(done[2].find("installer: The install was successful."), std::string::npos) << done[2];
    EXPECT_EQ(fwtest::readFile(sandbox + QStringLiteral("/Library/x.txt")), QByteArray("x"));
}

TEST(PrivilegedHelper, RefusesEverythingElseAndGoesOn)
{
    const QString dir = fwtest::scratchDir(QStringLiteral("helper"));
    const QString marker = dir + QStringLiteral("/ran");
    const QString script = dir + QStringLiteral("/script");
    ASSERT_TRUE(fwtest::writeFile(script, "touch '" + marker.toUtf8() + "'\necho ok\n"));
    const QString notPackage = dir + QStringLiteral("/script.zip");
    ASSERT_TRUE(fwtest::writeFile(notPackage, "x"));
    const QString fifo = dir + QStringLiteral("/fifo.pkg");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::vector<std::vector<std::string>> requests = {
        {"run", "/bin/sh", native(script)},
        {"exec", native(script)},
        {"script"},
        {"script", "script"},
        {"script", native(script) + std::string(1, '\0') + "extra"},
        {"script", native(dir + QStringLiteral("/missing"))},
        {"script", native(dir)},
        {"install", native(notPackage)},
        {"install", native(fifo)},
        {"install", native(script)},
    };
    HelperConversation helper;
    ASSERT_EQ(helper.receive().at(0), "ready");
    for (const auto& request : requests) {
        SCOPED_TRACE(request.at(0) + " " + (request.size() > 1 ? request[1] : std::string()));
        helper.send(request);
        const std::vector<std::string> answer = helper.receive();
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(answer[0], "refused");
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
    helper.send({"script", native(script)});
    const std::vector<std::string> done = helper.receive();
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[2], "ok\n");
    EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST(PrivilegedHelper, EndsOnAMessageItCannotFrame)
{
    const std::string garbage[] = {"hello\n", "12345678901:x", "5:abc", "3:abc;"};
    for (const std::string& bytes : garbage) {
        SCOPED_TRACE(bytes);
        HelperConversation helper;
        ASSERT_EQ(helper.receive().at(0), "ready");
        helper.sendRaw(bytes);
        if (bytes == "5:abc")
            helper.closeInput();
        EXPECT_TRUE(helper.receive().empty());
        EXPECT_EQ(helper.waitForEnd(), 0);
    }
}

TEST(PrivilegedHelper, PolicyCoversTheInstalledHelperForAdministratorsOnly)
{
    const QString policy = QStringLiteral(FW_BINARY_DIR "/privhelper/com.tandrel.fernwick-manager.policy");
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    ASSERT_FALSE(xmllint.isEmpty()) << "xmllint (libxml2-utils) is needed";
    const platform::ProcessResult lint = platform::Process::run(
        xmllint, {QStringLiteral("--nonet"), QStringLiteral("--noout"), QStringLiteral("--valid"), policy},
        {}, 30000);
    EXPECT_EQ(lint.exitStatus, 0) << lint.standardError.constData();

    const QString text = QString::fromUtf8(fwtest::readFile(policy));
    EXPECT_TRUE(text.contains(QStringLiteral("<action id=\"com.tandrel.fernwick-manager.run-privileged\">")));
    EXPECT_TRUE(text.contains(QStringLiteral("<allow_active>auth_admin</allow_active>")));
    EXPECT_FALSE(text.contains(QStringLiteral("auth_admin_keep")));
    EXPECT_FALSE(text.contains(QStringLiteral(">yes<")));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "<annotate key=\"org.freedesktop.policykit.exec.path\">" FW_CFG_AUTHORIZATION_HELPER "</annotate>")));
    EXPECT_TRUE(QFileInfo(QStringLiteral(FW_CFG_AUTHORIZATION_HELPER)).isAbsolute());
}

} // namespace
