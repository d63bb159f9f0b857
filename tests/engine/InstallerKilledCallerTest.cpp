// A run that is killed while its installer tool is at work: the tool works on to its own end, and the
// sweep of the temporary folder at the next start leaves the package alone until then and takes it after.
#include "engine/FWInstaller.h"
#include "platform/Paths.h"
#include "platform/TemporaryFiles.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

// The folder that the test and its child share, with the stand-in and the temporary folder in it. The
// child of a death test starts with test folders of its own, so the parent's reaches it through the
// environment, which the child inherits.
QString sharedFolder(fwtest::ScopedEnvironment& environment)
{
    QString folder = qEnvironmentVariable("FW_TEST_SHARED_FOLDER");
    if (folder.isEmpty()) {
        folder = fwtest::scratchDir(QStringLiteral("shared"));
        environment.set("FW_TEST_SHARED_FOLDER", folder);
    }
    QDir().mkpath(folder + QStringLiteral("/runtime"));
    environment.set("XDG_RUNTIME_DIR", folder + QStringLiteral("/runtime"));
    return folder;
}

QString packagePath()
{
    return platform::Paths::temporaryDirectory() + QStringLiteral("/Glow 2.0.pkg");
}

// Says it has started, waits (at most 30 seconds) for the test's go, then prints far more than a pipe
// holds, as an installer copying files does, and notes at its very end that it got there.
QByteArray standInInstaller(const QString& folder)
{
    const QByteArray dir = "'" + folder.toUtf8() + "'";
    return "#!/bin/sh\n"
           "echo 'installer: Preparing for installation'\n"
           ": > " +
           dir +
           "/started\n"
           "i=0\n"
           "while [ ! -e " +
           dir +
           "/go ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
           "i=0\n"
           "while [ $i -lt 4000 ]; do echo \"installer: copying file $i of 4000 into place\"; i=$((i+1)); "
           "done\n"
           "echo finished > " +
           dir + "/marker\n";
}

// The child's part: an install as the user with the stand-in, and the caller killed as soon as the
// stand-in has started.
[[noreturn]] void installAndGetKilled(const QString& folder)
{
    const QString tool = folder + QStringLiteral("/installer");
    if (!fwtest::writeExecutable(tool, standInInstaller(folder)) || !fwtest::writeFile(packagePath(), "pkg"))
        std::_Exit(2);
    qputenv("FERNWICK_INSTALLER_TOOL", tool.toUtf8());
    const std::shared_ptr<FWInstaller> installer = FWInstaller::installerWithFilePath(
        packagePath(), {{FWInstaller::optionRequiresAuthentication(), false}});
    installer->startInBackground();
    for (int i = 0; i < 2000 && !QFileInfo::exists(folder + QStringLiteral("/started")); ++i)
        ::usleep(10000);
    ::kill(::getpid(), SIGKILL);
    std::_Exit(3);
}

} // namespace

TEST(InstallerKilledCaller, TheToolWorksOnToItsEndAndTheSweepWaitsForIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fwtest::ScopedEnvironment environment;
    const QString folder = sharedFolder(environment);
    EXPECT_EXIT(installAndGetKilled(folder), ::testing::KilledBySignal(SIGKILL), "");
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/started")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/marker")));

    // The tool of the killed run still holds the folder: a start now removes nothing.
    {
        const platform::TemporaryFiles::Sweep whileRunning = platform::TemporaryFiles::sweepLeftovers();
        EXPECT_TRUE(whileRunning.skipped);
        EXPECT_EQ(whileRunning.removed, 0);
        EXPECT_TRUE(QFileInfo::exists(packagePath()));
    }

    ASSERT_TRUE(fwtest::writeFile(folder + QStringLiteral("/go"), "go"));
    ASSERT_TRUE(
        fwtest::waitUntil([&] { return QFileInfo::exists(folder + QStringLiteral("/marker")); }, 60000))
        << "the tool died on its way";
    EXPECT_EQ(fwtest::readFile(folder + QStringLiteral("/marker")), QByteArray("finished\n"));

    // Once it has ended, the package that the killed run left goes.
    EXPECT_TRUE(fwtest::waitUntil([] { return !platform::TemporaryFiles::sweepLeftovers().skipped; }, 20000));
    EXPECT_FALSE(QFileInfo::exists(packagePath()));
}
