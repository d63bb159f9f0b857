// The privileged helper, started directly (the way pkexec would start it, minus the password): its
// protocol, its refusals, the root-only copy folder it runs from, its end when the caller goes, the move
// into the Trash of the user pkexec names (against a user who swaps what was found for something of
// root's, and beside the shell script that used to do the move), and the polkit policy that covers it.
#include "platform/ChildProcess.h"
#include "platform/PrivilegedHelperProtocol.h"
#include "platform/PrivilegedTrashMove.h"
#include "platform/Process.h"
#include "platform/TrashMover.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/OtherUser.h"
#include "tests/common/TestEnvironment.h"

#include "AuthorizationConfig.h"
#include "BuildConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace proto = platform::privileged;

// Our environment with the given entries: "NAME=value" replaces or adds NAME, a bare "NAME" removes it.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes)
{
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string name = nameOf(*entry);
        if (std::none_of(changes.begin(), changes.end(),
                         [&](const std::string& change) { return nameOf(change) == name; }))
            environment.emplace_back(*entry);
    }
    for (const std::string& change : changes) {
        if (change.find('=') != std::string::npos)
            environment.push_back(change);
    }
    return environment;
}

// Talks to a helper started directly, over one socket for its standard input and output, as the
// polkit backend does. The program may also be a script that sets things up and then runs the helper.
class HelperConversation
{
public:
    explicit HelperConversation(const QString& program = fwtest::testAuthorizationHelper(),
                                const std::vector<std::string>& environment = {})
    {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return;
        platform::ChildProcess::Options options;
        options.arguments = {program.toStdString()};
        options.environment = environmentWith(environment);
        options.input = platform::ChildProcess::Stream::descriptor(sv[1]);
        options.output = platform::ChildProcess::Stream::descriptor(sv[1]);
        options.error = platform::ChildProcess::Stream::descriptor(STDERR_FILENO);
        m_started = m_helper.start(options) == 0;
        ::close(sv[1]);
        m_socket = sv[0];
    }
    ~HelperConversation()
    {
        closeInput();
        waitForEnd();
        if (m_socket >= 0)
            ::close(m_socket);
    }

    bool started() const { return m_started; }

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

    // A request and its answer.
    std::vector<std::string> ask(const std::vector<std::string>& request)
    {
        send(request);
        return receive();
    }

    // Waits (at most five seconds, then kills it) for the helper to end; answers its exit code, -1 when it
    // did not exit normally.
    int waitForEnd()
    {
        if (m_helper.started()) {
            const platform::ChildProcess::Ending ending = m_helper.wait(5000);
            m_exit = ending.exited ? ending.exitStatus : -1;
        }
        return m_exit;
    }

    void kill()
    {
        if (m_helper.started())
            ::kill(m_helper.pid(), SIGKILL);
        waitForEnd();
    }

    void closeInput()
    {
        if (m_socket >= 0)
            ::shutdown(m_socket, SHUT_WR);
    }

private:
    platform::ChildProcess m_helper;
    bool m_started = false;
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
    // The helper's umask 077 is for its own files: what the package installs keeps readable modes.
    struct stat folder
    {};
    struct stat file
    {};
    ASSERT_EQ(::stat(QFile::encodeName(sandbox + QStringLiteral("/Library")).constData(), &folder), 0);
    ASSERT_EQ(::stat(QFile::encodeName(sandbox + QStringLiteral("/Library/x.txt")).constData(), &file), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0755u);
    EXPECT_EQ(file.st_mode & 07777, 0644u);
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
        {"script", "/dev/null"},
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

// A file that belongs to someone else and that we may read: as root a scratch file given to "nobody",
// as a normal user one of root's files.
QString foreignFile(const QString& dir, const QByteArray& content)
{
    if (::geteuid() == 0) {
        const QString path = dir + QStringLiteral("/foreign");
        EXPECT_TRUE(fwtest::writeFile(path, content));
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        return path;
    }
    for (const char* candidate : {"/etc/hostname", "/etc/passwd"}) {
        struct stat st
        {};
        if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
            ::access(candidate, R_OK) == 0)
            return QString::fromLatin1(candidate);
    }
    ADD_FAILURE() << "no readable file of root's";
    return QString();
}

TEST(PrivilegedHelper, TakesOnlyRegularFilesThatBelongToTheUserWhoAsked)
{
    const QString dir = fwtest::scratchDir(QStringLiteral("owner"));
    const QString sandbox = fwtest::scratchDir(QStringLiteral("sandbox"));
    fwtest::ScopedEnvironment env("FERNWICK_SANDBOX_ROOT", sandbox);
    const QString marker = dir + QStringLiteral("/ran");
    const QByteArray body = "touch '" + marker.toUtf8() + "'\necho ok\n";
    const QString script = dir + QStringLiteral("/script");
    ASSERT_TRUE(fwtest::writeFile(script, body));
    const QString package = dir + QStringLiteral("/own.pkg");
    ASSERT_TRUE(
        fwtest::makePackage(package, {{QStringLiteral("x.txt"), fwtest::PackageMember::File, "x", {}}}));
    const QString scriptLink = dir + QStringLiteral("/script-link");
    const QString packageLink = dir + QStringLiteral("/link.pkg");
    ASSERT_TRUE(QFile::link(script, scriptLink));
    ASSERT_TRUE(QFile::link(package, packageLink));
    const QString foreign = foreignFile(dir, body);
    ASSERT_FALSE(foreign.isEmpty());

    const struct
    {
        std::string verb;
        QString path;
        std::string reason;
    } cases[] = {
        {"script", scriptLink, "the file is a symbolic link"},
        {"install", packageLink, "the file is a symbolic link"},
        {"script", foreign, "the file does not belong to the user who asked"},
    };
    HelperConversation helper;
    ASSERT_EQ(helper.receive().at(0), "ready");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb + " " + native(c.path));
        const std::vector<std::string> answer = helper.ask({c.verb, native(c.path)});
        ASSERT_EQ(answer.size(), 2u);
        EXPECT_EQ(answer[0], "refused");
        EXPECT_EQ(answer[1], c.reason);
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(sandbox + QStringLiteral("/x.txt")));

    // The files themselves are taken.
    EXPECT_EQ(helper.ask({"script", native(script)}).at(2), "ok\n");
    EXPECT_EQ(helper.ask({"install", native(package)}).at(1), "0");
    EXPECT_TRUE(QFileInfo::exists(sandbox + QStringLiteral("/x.txt")));
}

TEST(PrivilegedHelper, TheUserWhoAskedIsTheOnePkexecNames)
{
    const QString dir = fwtest::scratchDir(QStringLiteral("pkexec"));
    const QString own = dir + QStringLiteral("/own");
    ASSERT_TRUE(fwtest::writeFile(own, "echo own\n"));
    const uid_t me = ::getuid();
    const struct
    {
        uid_t pkexecUid;
        bool ownRuns;
    } cases[] = {
        {me, true},
        {me == 0 ? uid_t(65534) : uid_t(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pkexecUid);
        HelperConversation helper(fwtest::testAuthorizationHelper(),
                                  {"PKEXEC_UID=" + std::to_string(c.pkexecUid)});
        ASSERT_EQ(helper.receive().at(0), "ready");
        const std::vector<std::string> answer = helper.ask({"script", native(own)});
        ASSERT_FALSE(answer.empty());
        if (c.ownRuns) {
            EXPECT_EQ(answer.at(0), "done");
            EXPECT_EQ(answer.at(2), "own\n");
        } else {
            EXPECT_EQ(answer, (std::vector<std::string>{"refused",
                                                        "the file does not belong to the user who asked"}));
        }
    }
    if (me == 0) {
        // Root's helper takes the file of the user that pkexec names.
        const QString theirs = foreignFile(dir, "echo theirs\n");
        HelperConversation helper(fwtest::testAuthorizationHelper(), {"PKEXEC_UID=65534"});
        ASSERT_EQ(helper.receive().at(0), "ready");
        EXPECT_EQ(helper.ask({"script", native(theirs)}).at(2), "theirs\n");
    }

    // A PKEXEC_UID that is not a user id: the helper does not start.
    for (const char* bad : {"", "12x", "-1", " 0", "4294967295", "99999999999999999999999"}) {
        SCOPED_TRACE(bad);
        HelperConversation helper(fwtest::testAuthorizationHelper(), {std::string("PKEXEC_UID=") + bad});
        EXPECT_TRUE(helper.receive().empty());
        EXPECT_EQ(helper.waitForEnd(), 1);
    }
}

// Whether we may raise hard resource limits (CAP_SYS_RESOURCE, which root has unless a container took it).
bool mayRaiseHardLimits()
{
    const QStringList status =
        QString::fromUtf8(fwtest::readFile(QStringLiteral("/proc/self/status"))).split(QLatin1Char('\n'));
    for (const QString& line : status) {
        if (line.startsWith(QStringLiteral("CapEff:")))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> 24) & 1;
    }
    return false;
}

TEST(PrivilegedHelper, ToolsRunWithUmask077FromTheRootWithAFixedEnvironmentAndDefaultLimits)
{
    const QString dir = fwtest::scratchDir(QStringLiteral("setting"));
    // The caller sets up everything a tool could suffer from: a umask that makes world-writable files,
    // low limits (hard ones too where they can be raised again, else only the soft ones), ignored signals,
    // a folder and an environment of its own.
    const bool raise = mayRaiseHardLimits();
    const QByteArray caller =
        "#!/bin/sh\numask 000\n" +
        QByteArray(raise ? "ulimit -f 1\nulimit -n 64\n" : "ulimit -S -f 1\nulimit -S -n 64\n") +
        "trap '' PIPE INT\ncd '" + dir.toUtf8() + "'\nexport FERNWICK_CALLER_MARK=visible PATH='" +
        dir.toUtf8() + ":'\"$PATH\"\nexec '" + fwtest::testAuthorizationHelper().toUtf8() + "'\n";
    ASSERT_TRUE(fwtest::writeExecutable(dir + QStringLiteral("/caller"), caller));
    const QString script = dir + QStringLiteral("/report");
    ASSERT_TRUE(fwtest::writeFile(script, "umask\npwd\nulimit -f\nulimit -n\n"
                                          "grep '^SigIgn:' /proc/$$/status\n"
                                          ": > \"$(dirname \"$0\")/made\"\n"
                                          "stat -c %a \"$(dirname \"$0\")/made\"\n"
                                          "env | grep -v '^PWD=' | sort\n"));
    fwtest::ScopedEnvironment env;
    env.unset("FERNWICK_SANDBOX_ROOT");
    env.unset("FERNWICK_SANDBOX_HOME");

    HelperConversation helper(dir + QStringLiteral("/caller"));
    ASSERT_EQ(helper.receive().at(0), "ready");
    const std::vector<std::string> answer = helper.ask({"script", native(script)});
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0], "done");
    QStringList lines = QString::fromStdString(answer[2]).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 8) << answer[2];

    // The helper sets the limits of a fresh root session where it may raise hard limits; elsewhere the
    // soft limits go as far as the hard ones allow.
    rlimit files{};
    rlimit size{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &size), 0);
    const QString expectedFiles = QString::number(raise ? 1024 : std::min<rlim_t>(1024, files.rlim_max));
    const QString expectedSize = raise || size.rlim_max == RLIM_INFINITY
                                     ? QStringLiteral("unlimited")
                                     : QString::number(size.rlim_max / 512);
    // glibc leaves its two internal signals (32 and 33) ignored in a spawned child; none of the system's
    // own (1 to 31) may stay ignored.
    ASSERT_TRUE(lines[4].startsWith(QStringLiteral("SigIgn:\t"))) << answer[2];
    EXPECT_EQ(lines[4].mid(8).toULongLong(nullptr, 16) & 0x7fffffffULL, 0u) << answer[2];
    lines.removeAt(4);
    const QStringList expected{QStringLiteral("0077"),
                               QStringLiteral("/"),
                               expectedSize,
                               expectedFiles,
                               QStringLiteral("600"),
                               QStringLiteral("LANG=C"),
                               QStringLiteral("PATH=/usr/sbin:/usr/bin:/sbin:/bin")};
    EXPECT_EQ(lines.join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
}

TEST(PrivilegedHelper, RefusesFilesBeyondItsCopyLimit)
{
    const QString dir = fwtest::scratchDir(QStringLiteral("limit"));
    const QByteArray fits = QByteArray("echo fits\n").leftJustified(64, '#');
    ASSERT_TRUE(fwtest::writeFile(dir + QStringLiteral("/fits"), fits));
    ASSERT_TRUE(fwtest::writeFile(dir + QStringLiteral("/over"), fits + "#"));
    HelperConversation helper(fwtest::testAuthorizationHelper(), {"FERNWICK_HELPER_COPY_LIMIT=64"});
    ASSERT_EQ(helper.receive().at(0), "ready");
    EXPECT_EQ(helper.ask({"script", native(dir + QStringLiteral("/fits"))}).at(2), "fits\n");
    EXPECT_EQ(
        helper.ask({"script", native(dir + QStringLiteral("/over"))}),
        (std::vector<std::string>{"refused", "the file is larger than the helper's limit of 64 bytes"}));
}

TEST(PrivilegedHelper, TheInstalledHelperTakesNoSettingFromItsCaller)
{
    const QString dir = fwtest::scratchDir(QStringLiteral("installed"));
    const QString script = dir + QStringLiteral("/script");
    // Longer than the copy limit the caller asks for.
    ASSERT_TRUE(
        fwtest::writeFile(script, QByteArray("env | grep -c '^FERNWICK_'\n").leftJustified(200, '#')));
    HelperConversation helper(QStringLiteral(FW_BINARY_DIR "/privhelper/fernwick-authorization-helper"),
                              {"FERNWICK_HELPER_COPY_LIMIT=64", "FERNWICK_SANDBOX_ROOT=" + native(dir),
                               "FERNWICK_SANDBOX_HOME=" + native(dir)});
    const std::vector<std::string> ready = helper.receive();
    ASSERT_EQ(ready.size(), 3u);
    EXPECT_EQ(ready[2], FW_CFG_SHELL);
    const std::vector<std::string> answer = helper.ask({"script", native(script)});
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0], "done");
    EXPECT_EQ(answer[2], "0\n");

    // The build's limit: a (sparse) file one byte larger is refused before anything is copied.
    const QString big = dir + QStringLiteral("/big");
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(qint64(FW_CFG_HELPER_MAX_COPY_SIZE) + 1));
    file.close();
    EXPECT_EQ(
        helper.ask({"script", native(big)}),
        (std::vector<std::string>{"refused", "the file is larger than the helper's limit of " +
                                                 std::to_string(FW_CFG_HELPER_MAX_COPY_SIZE) + " bytes"}));
}

// Removes what a test put into the helpers' work folder, also when the test stops early.
class WorkFolderEntries
{
public:
    ~WorkFolderEntries()
    {
        for (int fd : m_locks)
            ::close(fd);
        for (const QString& path : m_paths) {
            if (QFileInfo(path).isSymLink())
                QFile::remove(path);
            else
                QDir(path).removeRecursively();
        }
    }
    QString add(const QString& path)
    {
        m_paths << path;
        return path;
    }
    void holdLock(int fd) { m_locks.push_back(fd); }

private:
    QStringList m_paths;
    std::vector<int> m_locks;
};

TEST(PrivilegedHelper, RemovesTheCopyFoldersOfHelpersThatAreGone)
{
    const QString work = QStringLiteral(FW_CFG_HELPER_WORK_DIR);
    const QString dir = fwtest::scratchDir(QStringLiteral("stale"));
    WorkFolderEntries entries;

    // A helper killed while its tool runs leaves its copy folder behind.
    const QString where = dir + QStringLiteral("/where");
    const QString script = dir + QStringLiteral("/wait");
    ASSERT_TRUE(fwtest::writeFile(script, "echo \"$$ $0\" > '" + where.toUtf8() + "'\nexec sleep 30\n"));
    QString copyFolder;
    {
        HelperConversation killed;
        ASSERT_EQ(killed.receive().at(0), "ready");
        killed.send({"script", native(script)});
        QStringList fields;
        for (int i = 0; i < 1000 && fields.size() < 2; ++i) {
            ::usleep(10000);
            fields = QString::fromUtf8(fwtest::readFile(where)).trimmed().split(QLatin1Char(' '));
        }
        ASSERT_EQ(fields.size(), 2);
        killed.kill();
        ::kill(pid_t(fields[0].toInt()), SIGKILL);
        copyFolder = entries.add(QFileInfo(fields[1]).absolutePath());
    }

    // Beside it: a stale folder with sub-folders and links that lead out, a folder whose helper still
    // runs (its lock is held), a link, and (as root) another user's folder. Each is made under another
    // name and moved into place whole, so that a helper starting meanwhile in another test sees it whole.
    const QString unique = QStringLiteral("fernwick-privileged-test%1-").arg(::getpid());
    const QString outside = dir + QStringLiteral("/outside");
    ASSERT_TRUE(fwtest::writeFile(outside + QStringLiteral("/keep"), "keep"));
    const auto build = [&](const QString& name) {
        const QString path = entries.add(work + QStringLiteral("/building-") + name);
        EXPECT_TRUE(fwtest::writeFile(path + QStringLiteral("/inside"), "x"));
        return path;
    };
    const auto place = [&](const QString& from, const QString& name) {
        const QString to = entries.add(work + QLatin1Char('/') + unique + name);
        EXPECT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
        return to;
    };

    QString staging = build(unique + QStringLiteral("stale"));
    ASSERT_TRUE(fwtest::writeFile(staging + QStringLiteral("/sub/deeper/file"), "x"));
    ASSERT_TRUE(QFile::link(outside, staging + QStringLiteral("/sub/to-folder")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/keep"), staging + QStringLiteral("/to-file")));
    const QString stale = place(staging, QStringLiteral("stale"));

    staging = build(unique + QStringLiteral("locked"));
    const int lock = ::open(QFile::encodeName(staging).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    entries.holdLock(lock);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const QString locked = place(staging, QStringLiteral("locked"));

    const QString link = entries.add(work + QLatin1Char('/') + unique + QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(outside, link));

    QString foreign;
    if (::geteuid() == 0) {
        staging = build(unique + QStringLiteral("foreign"));
        ASSERT_EQ(::chown(QFile::encodeName(staging).constData(), 65534, 65534), 0);
        foreign = place(staging, QStringLiteral("foreign"));
    }

    HelperConversation fresh;
    ASSERT_EQ(fresh.receive().at(0), "ready");
    // A helper that another test program starts meanwhile may be the one that removes them: it holds a
    // folder's lock while it removes it, and the fresh helper then leaves that folder to it.
    EXPECT_TRUE(fwtest::waitUntil([&] { return !QFileInfo::exists(copyFolder); }, 10000))
        << copyFolder.toStdString();
    EXPECT_TRUE(fwtest::waitUntil([&] { return !QFileInfo::exists(stale); }, 10000));
    EXPECT_EQ(fwtest::readFile(outside + QStringLiteral("/keep")), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo::exists(locked + QStringLiteral("/inside")));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    if (!foreign.isEmpty()) {
        EXPECT_TRUE(QFileInfo::exists(foreign + QStringLiteral("/inside")));
    }
}

// A home of the other user (with its Trash and Downloads) and a folder of root's beside it, in the
// test's scratch space; the item is the user's bundle in Downloads, as the search found it.
struct UserMachine
{
    explicit UserMachine(const QString& name)
        : scratch(fwtest::scratchDir(name)), home(scratch + QStringLiteral("/home")),
          trash(home + QStringLiteral("/.local/share/Trash")), downloads(home + QStringLiteral("/Downloads")),
          rootFolder(scratch + QStringLiteral("/root's"))
    {
        EXPECT_TRUE(platform::TrashMover::ensureTrashFolders(trash));
        EXPECT_TRUE(QDir().mkpath(downloads));
        EXPECT_TRUE(QDir().mkpath(rootFolder));
        EXPECT_TRUE(fwtest::writeFile(rootFolder + QStringLiteral("/tool"), "root's tool"));
    }

    QString bundle(const QString& folder, const QByteArray& content = "the user's bundle")
    {
        const QString path = folder + QStringLiteral("/Vorbex.app");
        EXPECT_TRUE(fwtest::writeFile(path + QStringLiteral("/Contents/file"), content));
        return path;
    }

    // Everything in the home becomes the user's, links included.
    void giveHomeToTheUser() { EXPECT_TRUE(fwtest::chownTree(home, fwtest::otherUser, fwtest::otherGroup)); }

    // Puts a link of the user's where path was (what was there moves aside).
    void linkInPlaceOf(const QString& path, const QString& target)
    {
        if (QFileInfo::exists(path)) {
            EXPECT_TRUE(QDir().rename(path, path + QStringLiteral(".old")));
        }
        EXPECT_TRUE(QFile::link(target, path));
        EXPECT_EQ(::lchown(QFile::encodeName(path).constData(), fwtest::otherUser, fwtest::otherGroup), 0);
    }

    platform::PrivilegedTrashMove::Request found(const QString& item) const
    {
        platform::PrivilegedTrashMove::Request request;
        request.path = native(item);
        request.trashFolder = native(trash);
        struct stat st
        {};
        EXPECT_EQ(::lstat(request.path.c_str(), &st), 0);
        request.device = st.st_dev;
        request.inode = st.st_ino;
        request.type = st.st_mode & S_IFMT;
        request.owner = st.st_uid;
        return request;
    }

    QString scratch;
    QString home;
    QString trash;
    QString downloads;
    QString rootFolder;
};

// Runs the administrator move script that the tool used to generate, with bash as root, as the helper ran
// it; answers its output.
QByteArray runFormerMoveScript(const UserMachine& machine, const QString& item)
{
    const platform::ProcessResult run = platform::Process::run(
        QStringLiteral("/bin/bash"),
        {QStringLiteral(FW_FIXTURES_DIR "/trash-move/former-administrator-move.bash"), machine.trash,
         QStringLiteral("%1:%2").arg(fwtest::otherUser).arg(fwtest::otherGroup), item,
         QString::fromLatin1(platform::TrashMover::encodedPath(item))},
        {}, 30000);
    EXPECT_TRUE(run.started);
    return run.standardOutput;
}

// What a reader of root's FIFO receives: the bytes written into it since it was opened.
class FifoReader
{
public:
    explicit FifoReader(const QString& fifo)
        : m_fd(::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
    }
    ~FifoReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QByteArray received() const
    {
        QByteArray bytes;
        char buffer[4096];
        for (ssize_t n = 0; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, n);
        return bytes;
    }

private:
    int m_fd;
};

// Three ways for the user (or anything running as the user) to turn the found item into something else
// between the search and the move. The helper refuses each and leaves root's things as they were; the
// shell script of the former move, in the same set-up, falls for each one.
TEST(PrivilegedHelper, AMoveIntoTheTrashNeverFollowsWhatTheUserSwappedIn)
{
    if (!fwtest::mayActForOtherUsers())
        GTEST_SKIP()
            << "needs root: the helper moves for another user, whose swaps must not reach root's files";
    struct Swap
    {
        const char* what;
        // Makes the found item (in the user's home) and answers its path.
        std::function<QString(UserMachine&)> find;
        std::function<void(UserMachine&, const QString& item)> swap;
        std::string reason;
        // What of root's the former move changed.
        std::function<void(UserMachine&, const QString& before, const QByteArray& fifo)> formerMoveDid;
    };
    const Swap swaps[] = {
        {"the bundle becomes an executable file and files/ a link to a folder of root's",
         [](UserMachine& m) { return m.bundle(m.downloads); },
         [](UserMachine& m, const QString& item) {
             EXPECT_TRUE(QDir().rename(item, item + QStringLiteral(".old")));
             EXPECT_TRUE(fwtest::writeExecutable(item, "#!/bin/sh\necho planted\n"));
             EXPECT_EQ(::chown(QFile::encodeName(item).constData(), fwtest::otherUser, fwtest::otherGroup),
                       0);
             m.linkInPlaceOf(m.trash + QStringLiteral("/files"), m.rootFolder);
         },
         "is a symbolic link or not a folder",
         [](UserMachine& m, const QString&, const QByteArray&) {
             EXPECT_EQ(fwtest::readFile(m.rootFolder + QStringLiteral("/Vorbex.app")),
                       "#!/bin/sh\necho planted\n")
                 << "the user's executable in root's folder";
         }},
        {"the bundle's folder becomes a link to a folder of root's with a bundle of the name",
         [](UserMachine& m) { return m.bundle(m.downloads + QStringLiteral("/Apps")); },
         [](UserMachine& m, const QString&) {
             m.bundle(m.rootFolder, "root's bundle");
             m.linkInPlaceOf(m.downloads + QStringLiteral("/Apps"), m.rootFolder);
         },
         "its folder lies behind a symbolic link",
         [](UserMachine& m, const QString&, const QByteArray&) {
             EXPECT_FALSE(QFileInfo::exists(m.rootFolder + QStringLiteral("/Vorbex.app")))
                 << "taken from root";
             EXPECT_EQ(fwtest::readFile(m.trash + QStringLiteral("/files/Vorbex.app/Contents/file")),
                       "root's bundle");
             EXPECT_TRUE(fwtest::entriesNotOwnedBy(m.trash + QStringLiteral("/files/Vorbex.app"),
                                                   fwtest::otherUser, fwtest::otherGroup)
                             .isEmpty())
                 << "and handed to the user";
         }},
        {"the info file becomes a link to a FIFO of root's",
         [](UserMachine& m) { return m.bundle(m.downloads); },
         [](UserMachine& m, const QString&) {
             // A FIFO stands in for a device: what root writes into it can be read back, and nothing
             // real is overwritten when the former move falls for it.
             EXPECT_EQ(
                 ::mkfifo(QFile::encodeName(m.rootFolder + QStringLiteral("/device")).constData(), 0600), 0);
             m.linkInPlaceOf(m.trash + QStringLiteral("/info/Vorbex.app.trashinfo"),
                             m.rootFolder + QStringLiteral("/device"));
         },
         "the Trash's info entry \"Vorbex.app.trashinfo\" is not a regular file of the user's",
         [](UserMachine&, const QString&, const QByteArray& fifo) {
             EXPECT_TRUE(fifo.startsWith("[Trash Info]\nPath=")) << fifo.constData();
         }},
    };
    for (const Swap& s : swaps) {
        SCOPED_TRACE(s.what);
        for (const bool former : {false, true}) {
            UserMachine machine(QString::fromLatin1(s.what) +
                                (former ? QStringLiteral(" former") : QString()));
            const QString item = s.find(machine);
            machine.giveHomeToTheUser();
            const platform::PrivilegedTrashMove::Request found = machine.found(item);
            s.swap(machine, item);
            const QString fifo = machine.rootFolder + QStringLiteral("/device");
            std::unique_ptr<FifoReader> reader;
            if (QFileInfo::exists(fifo))
                reader = std::make_unique<FifoReader>(fifo);
            const QString rootBefore = fwtest::describeEntry(machine.rootFolder);
            const QString homeBefore = fwtest::describeEntry(machine.home);

            if (former) {
                runFormerMoveScript(machine, item);
                EXPECT_NE(fwtest::describeEntry(machine.rootFolder) + fwtest::describeEntry(machine.home),
                          rootBefore + homeBefore);
                s.formerMoveDid(machine, rootBefore, reader ? reader->received() : QByteArray());
                continue;
            }
            HelperConversation helper(fwtest::testAuthorizationHelper(),
                                      {"PKEXEC_UID=" + std::to_string(fwtest::otherUser)});
            ASSERT_EQ(helper.receive().at(0), "ready");
            const std::vector<std::string> answer =
                helper.ask(platform::PrivilegedTrashMove::requestFields(found));
            ASSERT_EQ(answer.size(), 2u);
            EXPECT_EQ(answer[0], "refused");
            EXPECT_NE(answer[1].find(s.reason), std::string::npos) << answer[1];
            EXPECT_EQ(fwtest::describeEntry(machine.rootFolder), rootBefore) << "root's folder as it was";
            EXPECT_EQ(fwtest::describeEntry(machine.home), homeBefore) << "the home as it was";
            if (reader) {
                EXPECT_EQ(reader->received(), QByteArray()) << "nothing written into root's FIFO";
            }
        }
    }
}

// The normal case: root's bundle in a folder of root's that the user cannot write, moved into the Trash
// of the user that pkexec names (one without an account, so the group is that of the user's Trash), and
// handed to that user whole.
TEST(PrivilegedHelper, MovesTheFoundItemIntoTheTrashOfTheUserPkexecNames)
{
    if (!fwtest::mayActForOtherUsers())
        GTEST_SKIP() << "needs root: the helper moves for another user";
    UserMachine machine(QStringLiteral("normal"));
    const QString protectedFolder = machine.downloads + QStringLiteral("/Protected");
    const QString item = machine.bundle(protectedFolder);
    ASSERT_TRUE(fwtest::writeFile(item + QStringLiteral("/Contents/MacOS/Vorbex"), "binary"));
    machine.giveHomeToTheUser();
    ASSERT_TRUE(fwtest::chownTree(protectedFolder, 0, 0));

    HelperConversation helper(fwtest::testAuthorizationHelper(),
                              {"PKEXEC_UID=" + std::to_string(fwtest::otherUser)});
    ASSERT_EQ(helper.receive().at(0), "ready");
    const platform::PrivilegedTrashMove::Request found = machine.found(item);
    EXPECT_EQ(helper.ask(platform::PrivilegedTrashMove::requestFields(found)),
              (std::vector<std::string>{"moved", "Vorbex.app"}));
    EXPECT_FALSE(QFileInfo::exists(item));
    EXPECT_EQ(fwtest::readFile(machine.trash + QStringLiteral("/files/Vorbex.app/Contents/MacOS/Vorbex")),
              "binary");
    EXPECT_TRUE(fwtest::entriesNotOwnedBy(machine.trash, fwtest::otherUser, fwtest::otherGroup).isEmpty())
        << fwtest::entriesNotOwnedBy(machine.trash, fwtest::otherUser, fwtest::otherGroup)
               .join(QLatin1Char(' '))
               .toStdString();
    // The same item again is gone, and a request that is not one is refused; the helper goes on.
    EXPECT_EQ(helper.ask(platform::PrivilegedTrashMove::requestFields(found)),
              (std::vector<std::string>{"gone"}));
    EXPECT_EQ(helper.ask({"trash", native(item)}).at(0), "refused");
    EXPECT_EQ(helper.ask({"script", native(item)}).at(0), "refused");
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
