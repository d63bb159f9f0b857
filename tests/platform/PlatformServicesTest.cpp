/*
 * Checks platform services against the real system: notification delivery, delayed calls on the
 * main thread, the temporary folder and the reading of an application's Info.plist. The tests
 * concentrate on what happens when something goes away or is not what it should be, such as an
 * owner deleted during delivery, a link in place of a folder or a FIFO in place of a file. Where
 * another thread takes part, results are read after a join or after a wait for the function that
 * sets them.
 */
#include "platform/Bundle.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

TEST(NotificationCenter, DeliversSynchronouslyInOrderAndForgetsGoneOwners)
{
    auto& center = platform::NotificationCenter::defaultCenter();
    QStringList seen;
    auto first = std::make_unique<QObject>();
    QObject second;
    center.addObserver(first.get(), QStringLiteral("n"), [&](const platform::Notification& n) {
        // The cast must name the type that was posted, here int; with another type std::any_cast
        // throws.
        seen << QStringLiteral("first:%1").arg(std::any_cast<int>(n.object));
    });
    center.addObserver(&second, QStringLiteral("n"), [&](const platform::Notification&) {
        seen << QStringLiteral("second");
        first.reset(); // an observer may end another one's owner while being notified
    });
    center.addObserver(&second, QStringLiteral("other"),
                       [&](const platform::Notification&) { seen << QStringLiteral("x"); });
    center.post(QStringLiteral("n"), 7);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("first:7"), QStringLiteral("second")}));
    // The first owner went during the previous post, so only the second observer adds an entry,
    // the third in all.
    center.post(QStringLiteral("n"), 8);
    EXPECT_EQ(seen.size(), 3);
    EXPECT_EQ(center.observerCount(QStringLiteral("n")), 1);
    // Removal by name leaves the owner's other observers in place; removal without a name, below,
    // ends those too.
    center.removeObserver(&second, QStringLiteral("n"));
    EXPECT_EQ(center.observerCount(QStringLiteral("n")), 0);
    EXPECT_EQ(center.observerCount(QStringLiteral("other")), 1);
    center.removeObserver(&second);
    EXPECT_EQ(center.observerCount(QStringLiteral("other")), 0);
}

TEST(MainThread, AfterDelayRunsOnTheMainThreadNotBeforeItsTimeAndDropsGoneContexts)
{
    QElapsedTimer clock;
    clock.start();
    qint64 ranAfter = -1;
    bool onMain = false;
    auto context = std::make_unique<QObject>();
    bool droppedRan = false;
    std::thread([&] {
        platform::afterDelay(0.2, [&] {
            ranAfter = clock.elapsed();
            onMain = platform::isMainThread();
        });
    }).join();
    // This delay is the shorter one, so by the time the 0.2 s function has run, this one would
    // have had its turn. That gives the check of droppedRan its meaning.
    platform::afterDelay(
        0.05, [&] { droppedRan = true; }, context.get());
    context.reset();
    ASSERT_TRUE(fwtest::waitUntil([&] { return ranAfter >= 0; }));
    // The delay is scaled by delayScale(), and 5 ms are allowed for a timer that fires slightly
    // early.
    EXPECT_GE(ranAfter, qint64(200 * platform::delayScale()) - 5);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(droppedRan);
}

TEST(Paths, TemporaryFolderIsPrivateAndRefusesALink)
{
    const QString dir = platform::Paths::temporaryDirectory();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_TRUE(dir.endsWith(QStringLiteral("/fernwick")));
    struct stat st
    {};
    // lstat looks at the entry itself, where stat would follow a link and report its target's
    // mode.
    ASSERT_EQ(lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Somebody planted a link where the folder goes: it is not used.
    QDir(dir).removeRecursively();
    const QString elsewhere = fwtest::scratchDir(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(elsewhere, dir));
    const QString fallback = platform::Paths::temporaryDirectory();
    EXPECT_NE(fallback, dir);
    EXPECT_FALSE(QFileInfo(fallback).isSymLink());
    EXPECT_TRUE(fallback.contains(QStringLiteral("/fernwick-")));
}

// A scan reads the Info.plist of every application it meets; one that is a FIFO must not hold it up.
TEST(Bundle, AnInfoPlistThatIsNotARegularFileIsNoInformationAndNeverBlocks)
{
    const QString bundle = fwtest::scratchDir(QStringLiteral("Stuck.app"));
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents")));
    const QByteArray fifo = QFile::encodeName(bundle + QStringLiteral("/Contents/Info.plist"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

    std::atomic<bool> done{false};
    // The entry put in beforehand shows that the reader replaced the map: if the bundle did not
    // open, it would remain and the last check would fail.
    QVariantMap info{{QStringLiteral("unread"), true}};
    std::thread reader([&] {
        if (const std::optional<platform::Bundle> opened = platform::Bundle::open(bundle))
            info = opened->infoDictionary();
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    // The wait has a limit of 20 seconds, so a blocked reader becomes a failed check and not a
    // test that hangs.
    while (!done && waited.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool blocked = !done;
    if (blocked) {
        // Let the reader through so that the test can end.
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        // Opening the FIFO for writing lets a reader's waiting open return, and closing it gives
        // that reader the end of the file. With O_NONBLOCK the open fails at once if nobody is
        // reading.
        if (writer >= 0)
            ::close(writer);
    }
    // info is a plain map written by the reader, so it is read only after the join.
    reader.join();
    EXPECT_FALSE(blocked) << "reading the bundle waited on the FIFO";
    EXPECT_TRUE(info.isEmpty());
}
