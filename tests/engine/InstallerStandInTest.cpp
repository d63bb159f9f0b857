// The stand-in package installer of the demo and the tests: targets mapped into the sandbox, the two
// success lines, damaged packages, and nothing ever written outside the sandbox.
#include "platform/Process.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using fwtest::PackageMember;

class InstallerStandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Everything the stand-in could reach by escaping lies below m_top, beside the sandbox root.
        m_top = fwtest::scratchDir(QStringLiteral("standin"));
        m_root = m_top + QStringLiteral("/root");
        QDir().mkpath(m_root);
        // Packages get a scratch folder of their own, since under m_top they would turn up in
        // everything() and upset the exact comparisons.
        m_packages = fwtest::scratchDir(QStringLiteral("packages"));
        m_env.set("FERNWICK_SANDBOX_ROOT", m_root);
        // A value inherited from the caller's environment would redirect home installs, and the
        // test of the default home relies on there being none.
        m_env.unset("FERNWICK_SANDBOX_HOME");
    }

    platform::ProcessResult install(const QString& package, const QString& target = QStringLiteral("/"))
    {
        return platform::Process::run(fwtest::standInInstaller(),
                                      {QStringLiteral("-pkg"), package, QStringLiteral("-target"), target},
                                      {}, 60000);
    }

    // A package that cannot be built is recorded as a failure, but the path is returned all the
    // same and the test goes on.
    QString package(const QString& name, const QList<PackageMember>& members)
    {
        const QString path = m_packages + QLatin1Char('/') + name;
        EXPECT_TRUE(fwtest::makePackage(path, members));
        return path;
    }

    // Every file and link below m_top, relative to it.
    QStringList everything() const
    {
        QStringList found;
        // Hidden and System bring in dot files, dangling links and pipes, which a plain listing
        // would leave out and an escape could leave behind. Links are listed but not entered, as
        // FollowSymlinks is not given.
        for (QDirIterator it(m_top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            found.append(QDir(m_top).relativeFilePath(it.next()));
        // Directory order is not defined, so the names are sorted before tests compare whole
        // lists.
        found.sort();
        return found;
    }

    fwtest::ScopedEnvironment m_env;
    QString m_top;
    QString m_root;
    QString m_packages;
};

TEST_F(InstallerStandInTest, InstallsIntoTheSandboxAndTellsInstallFromUpgrade)
{
    // A folder, a file in it and a link to that file. Reading "v1" through Current below shows
    // that the link was created and resolves within its own folder.
    const QString pkg = package(
        QStringLiteral("Plug In.pkg"),
        {{QStringLiteral("Applications/Fernwick/Plug In.app"), PackageMember::Folder, {}, {}},
         {QStringLiteral("Applications/Fernwick/Plug In.app/Info.plist"), PackageMember::File, "v1", {}},
         {QStringLiteral("Applications/Fernwick/Plug In.app/Current"),
          PackageMember::SymbolicLink,
          {},
          QStringLiteral("Info.plist")}});
    platform::ProcessResult first = install(pkg);
    EXPECT_EQ(first.exitStatus, 0) << first.standardOutput.constData();
    EXPECT_TRUE(first.standardOutput.endsWith("installer: The install was successful.\n"))
        << first.standardOutput.constData();
    EXPECT_FALSE(first.standardOutput.contains("upgrade"));
    EXPECT_EQ(fwtest::readFile(m_root + QStringLiteral("/Applications/Fernwick/Plug In.app/Current")),
              QByteArray("v1"));

    // The same package again, with the first install still in place: that is what turns the
    // success line from "install" into "upgrade".
    platform::ProcessResult again = install(pkg);
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_TRUE(again.standardOutput.endsWith("installer: The upgrade was successful.\n"))
        << again.standardOutput.constData();

    // The user's home: <root>/home unless a sandbox home is given.
    const QString home = package(QStringLiteral("Home.pkg"),
                                 {{QStringLiteral("Library/Motion/x.moef"), PackageMember::File, "m", {}}});
    EXPECT_EQ(install(home, QStringLiteral("CurrentUserHomeDirectory")).exitStatus, 0);
    EXPECT_EQ(fwtest::readFile(m_root + QStringLiteral("/home/Library/Motion/x.moef")), QByteArray("m"));
    // Lies beside the sandbox root and does not exist yet, so the install has to create it; the
    // space in its name has to survive too.
    const QString otherHome = m_top + QStringLiteral("/other home");
    m_env.set("FERNWICK_SANDBOX_HOME", otherHome);
    EXPECT_EQ(install(home, QStringLiteral("CurrentUserHomeDirectory")).exitStatus, 0);
    EXPECT_EQ(fwtest::readFile(otherHome + QStringLiteral("/Library/Motion/x.moef")), QByteArray("m"));

    // Further options of the real tool change nothing.
    const platform::ProcessResult withOptions =
        platform::Process::run(fwtest::standInInstaller(),
                               {QStringLiteral("-pkg"), home, QStringLiteral("-target"), QStringLiteral("/"),
                                QStringLiteral("-verboseR -allowUntrusted")},
                               {}, 60000);
    // The two options were passed as one argument with a space in it, so this also covers a
    // combined string and not just separate flags.
    EXPECT_EQ(withOptions.exitStatus, 0) << withOptions.standardOutput.constData();
}

TEST_F(InstallerStandInTest, DamagedPackagesFailAndWriteNothing)
{
    const QString good =
        package(QStringLiteral("Good.pkg"),
                {{QStringLiteral("a/b.txt"), PackageMember::File, QByteArray(100000, 'x'), {}}});
    const QByteArray bytes = fwtest::readFile(good);
    const QString truncated = m_packages + QStringLiteral("/Truncated.pkg");
    // Half of a good package begins just as a whole one does, so the damage shows only further in,
    // unlike the garbage and empty files.
    fwtest::writeFile(truncated, bytes.left(bytes.size() / 2));
    const QString garbage = m_packages + QStringLiteral("/Garbage.pkg");
    fwtest::writeFile(garbage, "this is not an archive");
    const QString empty = m_packages + QStringLiteral("/Empty.pkg");
    fwtest::writeFile(empty, "");

    // Missing.pkg is never created, which adds the case of a path that leads nowhere.
    for (const QString& pkg : {truncated, garbage, empty, m_packages + QStringLiteral("/Missing.pkg")}) {
        SCOPED_TRACE(pkg.toStdString());
        const platform::ProcessResult run = install(pkg);
        EXPECT_NE(run.exitStatus, 0);
        // The error has to be the very first output, so nothing may be announced before the
        // package has been found readable.
        EXPECT_TRUE(run.standardOutput.startsWith("installer: Error - ")) << run.standardOutput.constData();
        EXPECT_FALSE(run.standardOutput.contains("successful"));
    }
    // One look after all four runs is enough, because whatever any of them left would still be
    // there.
    EXPECT_EQ(everything(), QStringList{QStringLiteral("root")});
}

TEST_F(InstallerStandInTest, NothingLeavesTheSandbox)
{
    // Each case tries another way out, mostly aiming just above the sandbox, where everything()
    // would see it. For example, "a/../../escaped" goes into a, back to the root and then up to
    // m_top. In "relative link out", "../../" seen from root/a is m_top as well, so the file
    // written through the link would become m_top/escaped.
    const struct
    {
        const char* name;
        QList<PackageMember> members;
    } cases[] = {
        {"absolute path", {{QStringLiteral("/escaped"), PackageMember::File, "x", {}}}},
        {"parent folder", {{QStringLiteral("../escaped"), PackageMember::File, "x", {}}}},
        {"parent inside the path", {{QStringLiteral("a/../../escaped"), PackageMember::File, "x", {}}}},
        {"absolute link", {{QStringLiteral("link"), PackageMember::SymbolicLink, {}, m_top}}},
        {"relative link out",
         {{QStringLiteral("a/link"), PackageMember::SymbolicLink, {}, QStringLiteral("../../")},
          {QStringLiteral("a/link/escaped"), PackageMember::File, "x", {}}}},
        {"hard link out",
         {{QStringLiteral("hard"), PackageMember::HardLink, {}, QStringLiteral("../escaped")}}},
        {"device", {{QStringLiteral("pipe"), PackageMember::Fifo, {}, {}}}},
        // the first member is fine; the whole package is still refused before anything is written
        {"good then bad",
         {{QStringLiteral("fine.txt"), PackageMember::File, "x", {}},
          {QStringLiteral("../escaped"), PackageMember::File, "x", {}}}},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case its own package file, from "Hostile 1.pkg" on.
        const platform::ProcessResult run =
            install(package(QStringLiteral("Hostile %1.pkg").arg(++i), c.members));
        EXPECT_NE(run.exitStatus, 0);
        EXPECT_TRUE(run.standardOutput.contains("installer: Error - ")) << run.standardOutput.constData();
        // Checked within the loop, so that a stray file is reported under the case that wrote it.
        // Even entries inside the sandbox count as a failure here, such as fine.txt or an empty
        // folder a.
        EXPECT_EQ(everything(), QStringList{QStringLiteral("root")});
    }

    // A link already in the sandbox that leads out is not followed.
    QDir().mkpath(m_top + QStringLiteral("/outside"));
    // Asserted because without the link the package below would be an ordinary one that installs
    // successfully.
    ASSERT_TRUE(QFile::link(m_top + QStringLiteral("/outside"), m_root + QStringLiteral("/Applications")));
    // The member's name has no ".." and no leading slash, so only a look at what already lies in
    // the sandbox can reveal the way out.
    const platform::ProcessResult run =
        install(package(QStringLiteral("Through a link.pkg"),
                        {{QStringLiteral("Applications/escaped"), PackageMember::File, "x", {}}}));
    EXPECT_NE(run.exitStatus, 0);
    // The folder and the link made by the test are expected; a followed link would add
    // "outside/escaped".
    EXPECT_EQ(everything(), (QStringList{QStringLiteral("outside"), QStringLiteral("root"),
                                         QStringLiteral("root/Applications")}));
}

TEST_F(InstallerStandInTest, LinksThatStayInsideAreInstalled)
{
    // The two link kinds count from different places. The symbolic target starts at the link's own
    // folder, so "../b/data.txt" from a leads to b/data.txt, while the hard link's target is given
    // from the root of the package. The data file comes first, so it exists by the time the hard
    // link needs it.
    const QString pkg =
        package(QStringLiteral("Links.pkg"),
                {{QStringLiteral("b/data.txt"), PackageMember::File, "data", {}},
                 {QStringLiteral("a/link"), PackageMember::SymbolicLink, {}, QStringLiteral("../b/data.txt")},
                 {QStringLiteral("a/hard"), PackageMember::HardLink, {}, QStringLiteral("b/data.txt")}});
    const platform::ProcessResult run = install(pkg);
    EXPECT_EQ(run.exitStatus, 0) << run.standardOutput.constData();
    EXPECT_EQ(fwtest::readFile(m_root + QStringLiteral("/a/link")), QByteArray("data"));
    EXPECT_EQ(fwtest::readFile(m_root + QStringLiteral("/a/hard")), QByteArray("data"));
}

TEST_F(InstallerStandInTest, RefusesToRunWithoutASandbox)
{
    const QString pkg =
        package(QStringLiteral("Any.pkg"), {{QStringLiteral("x.txt"), PackageMember::File, "x", {}}});
    m_env.unset("FERNWICK_SANDBOX_ROOT");
    EXPECT_NE(install(pkg).exitStatus, 0);
    // The root is set again so that the next refusal can only come from the target, a volume other
    // than "/" or the user's home.
    m_env.set("FERNWICK_SANDBOX_ROOT", m_root);
    EXPECT_NE(install(pkg, QStringLiteral("/Volumes/Other")).exitStatus, 0);
    // Covers both refused runs: neither may have written anything below m_top.
    EXPECT_EQ(everything(), QStringList{QStringLiteral("root")});
}

} // namespace
