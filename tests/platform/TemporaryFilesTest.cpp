// The temporary folder between runs: the sweep at start takes the regular files of ours that a killed run
// left and nothing else, and only while nothing else holds the folder.
#include "platform/TemporaryFiles.h"
#include "platform/Paths.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::TemporaryFiles;

QStringList entries(const QString& folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

} // namespace

TEST(TemporaryFiles, TheSweepTakesOnlyRegularFilesOfOursAndFollowsNoLink)
{
    const QString folder = platform::Paths::temporaryDirectory();
    ASSERT_FALSE(folder.isEmpty());
    const QString outside = fwtest::scratchDir(QStringLiteral("outside")) + QStringLiteral("/kept.pkg");
    ASSERT_TRUE(fwtest::writeFile(outside, "not ours to remove"));
    // What a killed run leaves: a package, a partial download, an uninstall script.
    for (const char* name : {"Plug In.pkg", "Plug In 1.pkg", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"})
        ASSERT_TRUE(fwtest::writeFile(folder + QLatin1Char('/') + QLatin1String(name), "left behind"));
    // What stays: a link (and what it leads to), a folder and what it holds, a FIFO.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link.pkg")));
    ASSERT_TRUE(fwtest::writeFile(folder + QStringLiteral("/folder/inner.pkg"), "inner"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo")).constData(), 0600), 0);
    QStringList kept = {QStringLiteral("fifo"), QStringLiteral("folder"), QStringLiteral("link.pkg")};
    if (::geteuid() == 0) {
        // A file of another owner, which only root can make here.
        const QString foreign = folder + QStringLiteral("/foreign.pkg");
        ASSERT_TRUE(fwtest::writeFile(foreign, "someone else's"));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 4242, 4242), 0);
        kept.append(QStringLiteral("foreign.pkg"));
        kept.sort();
    }

    const TemporaryFiles::Sweep sweep = TemporaryFiles::sweepLeftovers();
    EXPECT_FALSE(sweep.skipped);
    EXPECT_EQ(sweep.removed, 3);
    EXPECT_EQ(entries(folder), kept);
    EXPECT_EQ(fwtest::readFile(outside), QByteArray("not ours to remove"));
    EXPECT_EQ(entries(folder + QStringLiteral("/folder")), QStringList{QStringLiteral("inner.pkg")});
    EXPECT_GE(sweep.inUse.descriptor(), 0);
    EXPECT_TRUE(fwtest::systemLogLines().contains(
        QStringLiteral("Temporary files: removed 3 left by an earlier run")));
}

TEST(TemporaryFiles, NothingIsRemovedWhileAnotherRunHoldsTheFolder)
{
    const QString folder = platform::Paths::temporaryDirectory();
    const QString package = folder + QStringLiteral("/Plug In.pkg");
    ASSERT_TRUE(fwtest::writeFile(package, "in use"));
    {
        // Another run at work (a tool of a killed run holds a lock of the same kind).
        const TemporaryFiles::InUse another = TemporaryFiles::markInUse();
        ASSERT_GE(another.descriptor(), 0);
        const TemporaryFiles::Sweep sweep = TemporaryFiles::sweepLeftovers();
        EXPECT_TRUE(sweep.skipped);
        EXPECT_EQ(sweep.removed, 0);
        EXPECT_TRUE(QFileInfo::exists(package));
        EXPECT_TRUE(fwtest::systemLogLines().contains(
            QStringLiteral("Temporary files: in use by another run, left as they are")));
    }
    {
        // A manager that has swept holds the folder for as long as it runs.
        const TemporaryFiles::Sweep first = TemporaryFiles::sweepLeftovers();
        EXPECT_FALSE(first.skipped);
        EXPECT_FALSE(QFileInfo::exists(package));
        ASSERT_TRUE(fwtest::writeFile(package, "the running manager's download"));
        EXPECT_TRUE(TemporaryFiles::sweepLeftovers().skipped);
        EXPECT_TRUE(QFileInfo::exists(package));
    }

    // Without a temporary folder there is nothing to sweep or hold.
    const QString blocker = fwtest::scratchDir(QStringLiteral("none")) + QStringLiteral("/file");
    ASSERT_TRUE(fwtest::writeFile(blocker, "x"));
    fwtest::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", blocker);
    environment.set("TMPDIR", blocker);
    const TemporaryFiles::Sweep none = TemporaryFiles::sweepLeftovers();
    EXPECT_FALSE(none.skipped);
    EXPECT_EQ(none.removed, 0);
    EXPECT_EQ(none.inUse.descriptor(), -1);
    EXPECT_EQ(TemporaryFiles::markInUse().descriptor(), -1);
}
