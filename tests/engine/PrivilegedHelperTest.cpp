// The privileged helper, started directly (the way pkexec would start it, minus the password): its
// protocol, its refusals, the root-only copy folder it runs from, its end when the caller goes, and the
// polkit policy that covers it.
#include "platform/PrivilegedHelperProtocol.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include "AuthorizationConfig.h"
#include "BuildConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace proto = platform::privileged;

class HelperConversation
{
public:
    explicit HelperConversation(const QString& program = fwtest::testAuthorizationHelper())
    {
        m_process.setProgram(program);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~HelperConversation()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    bool started() { return m_process.waitForStarted(5000); }

    void send(const std::vector<std::string>& fields) { sendRaw(proto::encode(fields)); }
    void sendRaw(const std::string& bytes) { m_process.write(bytes.data(), qint64(bytes.size())); }

    // The next message, split into at most three fields; empty when the helper ended instead.
    std::vector<std::string> receive()
    {
        for (;;) {
            const int colon = int(m_buffer.indexOf(':'));
            if (colon > 0) {
                const qsizetype length = m_buffer.left(colon).toLongLong();
                if (m_buffer.size() >= colon + 1 + length + 1) {
                    const QByteArray payload = m_buffer.mid(colon + 1, length);
                    EXPECT_EQ(m_buffer.at(colon + 1 + length), ',');
                    m_buffer.remove(0, colon + 1 + length + 1);
                    return proto::splitFields(payload.toStdString(), 3);
                }
            }
            if (!m_process.waitForReadyRead(10000))
                return {};
            m_buffer += m_process.readAllStandardOutput();
        }
    }

    // Waits (bounded) for the helper to end; answers its exit code, or -1 when it did not end.
    int waitForEnd()
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    void closeInput() { m_process.closeWriteChannel(); }

private:
    QProcess m_process;
    QByteArray m_buffer;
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
    QProcess lint;
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start(xmllint,
               {QStringLiteral("--nonet"), QStringLiteral("--noout"), QStringLiteral("--valid"), policy});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAll().constData();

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
