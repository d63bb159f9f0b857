// The plug-ins' command channel, over a private session bus: what each payload makes the application log,
// and what a sender that misbehaves (a payload too long to read, a flood) costs it.
#include "app/AppDelegate.h"
#include "platform/BinaryPlistWriter.h"
#include "platform/ChildProcess.h"
#include "platform/DistributedNotifications.h"
#include "platform/KeyedArchiveWriter.h"
#include "platform/PropertyList.h"
#include "platform/SingleInstance.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace fwtest;

const QString kUnknown = QStringLiteral("Unkown command");
const QString kSentinel = QStringLiteral("end of case");

QVariant uid(quint64 index)
{
    return QVariant::fromValue(platform::PlistUid{index});
}

// A keyed archive written by hand, for the forms the writer never makes.
QString archiveText(const QVariantList& objects, quint64 root = 1)
{
    const QVariantMap archive{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                              {QStringLiteral("$version"), qint64(100000)},
                              {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), uid(root)}}},
                              {QStringLiteral("$objects"), QVariantList{QStringLiteral("$null")} + objects}};
    return QString::fromLatin1(platform::BinaryPlistWriter::write(archive).toBase64());
}

QVariantMap classDescription(const QString& name)
{
    return {{QStringLiteral("$classname"), name}, {QStringLiteral("$classes"), QVariantList{name}}};
}

QString commandText(const QVariant& code)
{
    return QString::fromLatin1(
        platform::KeyedArchiveWriter::archive(QVariantMap{{QStringLiteral("FWManagerCommand"), code}})
            .toBase64());
}

class CommandChannel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PrivateSessionBus::forThisProcess().isRunning());
        m_delegate.startListeningForCommands();
        // A marker of our own on the same bus tells when every notification before it has been handled:
        // the bus keeps the order of one sender's messages.
        platform::DistributedNotificationCenter::defaultCenter().addObserver(
            QStringLiteral("com.tandrel.fernwick_manager.test.sentinel"),
            [this](const QVariant&) { m_sentinels += 1; });
    }
    void TearDown() override
    {
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(
            AppDelegate::CommandChannelName);
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(
            QStringLiteral("com.tandrel.fernwick_manager.test.sentinel"));
    }

    // The lines the application logged for one notification, read once the notification was handled.
    QStringList linesFor(const std::function<void()>& send)
    {
        const qsizetype before = loggedLines().size();
        const int sentinels = m_sentinels;
        send();
        EXPECT_TRUE(platform::DistributedNotificationCenter::post(
            QStringLiteral("com.tandrel.fernwick_manager.test.sentinel"), QString()));
        EXPECT_TRUE(waitUntil([&] { return m_sentinels > sentinels; }, 5000));
        return loggedLines().mid(before);
    }
    QStringList linesForText(const QString& text)
    {
        return linesFor(
            [&] { platform::DistributedNotificationCenter::post(AppDelegate::CommandChannelName, text); });
    }
    static int unknownLines(const QStringList& lines) { return linesWith(lines, kUnknown); }
    static int linesWith(const QStringList& lines, const QString& text)
    {
        int count = 0;
        for (const QString& line : lines)
            count += line.contains(text) ? 1 : 0;
        return count;
    }

    AppDelegate m_delegate;
    int m_sentinels = 0;
};

TEST_F(CommandChannel, ANotificationWithoutObjectWritesExactlyTheUnknownCommandLine)
{
    const QStringList lines = linesForText(QString());
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.first().contains(kUnknown));
    EXPECT_TRUE(lines.first().contains(QStringLiteral("messageNotificationSelector")));
}

TEST_F(CommandChannel, OnlyCommandZeroOrNoCommandIsLoggedAsUnknown)
{
    struct Case
    {
        const char* name;
        QString text;
        int unknown;
    };
    const Case cases[] = {
        {"code 0", commandText(qint64(0)), 1},
        {"code 7", commandText(qint64(7)), 0},
        {"code true counts as 1", commandText(true), 0},
        {"no command key",
         QString::fromLatin1(
             platform::KeyedArchiveWriter::archive(QVariantMap{{QStringLiteral("Other"), 7}}).toBase64()),
         1},
        {"Base64 with a line break", commandText(qint64(7)).insert(8, QLatin1Char('\n')), 1},
        {"not Base64", QStringLiteral("not a payload!"), 1},
        {"bytes that are no archive", QString::fromLatin1(QByteArray("hello world").toBase64()), 1},
        {"a root that is a string", archiveText({QStringLiteral("FWManagerCommand")}), 1},
        {"an object of a class that is not plain",
         archiveText(
             {QVariantMap{{QStringLiteral("$class"), uid(2)}}, classDescription(QStringLiteral("NSURL"))}),
         1},
        {"an archive whose dictionary holds itself",
         archiveText({QVariantMap{{QStringLiteral("NS.keys"), QVariantList{uid(2)}},
                                  {QStringLiteral("NS.objects"), QVariantList{uid(1)}},
                                  {QStringLiteral("$class"), uid(3)}},
                      QStringLiteral("FWManagerCommand"), classDescription(QStringLiteral("NSDictionary"))}),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = linesForText(c.text);
        EXPECT_EQ(unknownLines(lines), c.unknown) << lines.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(CommandChannel, AnObjectThatIsNoTextIsAnUnknownCommand)
{
    const QStringList lines = linesFor([] {
        QDBusMessage signal = QDBusMessage::createSignal(
            platform::DistributedNotificationCenter::objectPath(AppDelegate::CommandChannelName),
            platform::DistributedNotificationCenter::interfaceName(AppDelegate::CommandChannelName),
            platform::DistributedNotificationCenter::memberName(AppDelegate::CommandChannelName));
        signal << 7;
        QDBusConnection::sessionBus().send(signal);
    });
    EXPECT_EQ(unknownLines(lines), 1);
}

TEST_F(CommandChannel, APayloadOverTheLimitIsDroppedWithOneLineBeforeItIsRead)
{
    ScopedEnvironment limit("FERNWICK_COMMAND_PAYLOAD_LIMIT", QStringLiteral("64"));
    const QString text = commandText(qint64(0));
    ASSERT_GT(text.size(), 64);
    const QStringList lines = linesForText(text);
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("longer than 64")));
    EXPECT_EQ(unknownLines(lines), 0);
}

TEST_F(CommandChannel, TheDemoSenderReachesTheApplicationFromAnotherProcess)
{
    const QStringList lines = linesFor([] {
        // Started through the platform's spawning: the thread sanitizer's runtime does not survive a fork
        // of a process with Qt's threads here.
        platform::ChildProcess sender;
        platform::ChildProcess::Options options;
        options.arguments = {FW_BINARY_DIR "/fw-send-command", "0"};
        ASSERT_EQ(sender.start(options), 0);
        const platform::ChildProcess::Ending ending = sender.wait(10000);
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(ending.exitStatus, 0);
    });
    EXPECT_EQ(unknownLines(lines), 1);
}

// fw-send-command in a process of its own, as a plug-in would send; the main thread does nothing else
// meanwhile, as when it is busy.
void sendFromAnotherProcess(const std::vector<std::string>& arguments)
{
    platform::ChildProcess sender;
    platform::ChildProcess::Options options;
    options.arguments = {FW_BINARY_DIR "/fw-send-command"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(sender.start(options), 0);
    const platform::ChildProcess::Ending ending = sender.wait(60000);
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(ending.exitStatus, 0);
}

// The most memory the process has held so far, in KiB.
long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The application's one-instance name, owned on the process's session bus connection as the application
// owns it; a later launch asks it to come forward from a connection of its own.
class OwnedName
{
public:
    OwnedName() : m_owner(kName)
    {
        EXPECT_EQ(m_owner.claimOrActivate({}), platform::SingleInstance::Outcome::Claimed);
        QObject::connect(&m_owner, &platform::SingleInstance::activationRequested, &m_owner,
                         [this] { m_activations += 1; });
    }
    // A second launch on a thread of its own, while this thread answers for the owner.
    bool secondLaunchReachesTheOwner()
    {
        const int before = m_activations;
        std::atomic<int> outcome{-1};
        std::thread launch([&] {
            {
                QDBusConnection bus = QDBusConnection::connectToBus(
                    fwtest::PrivateSessionBus::forThisProcess().address(), QStringLiteral("second launch"));
                platform::SingleInstance later(kName, bus);
                outcome = int(later.claimOrActivate({}, 5000));
            }
            QDBusConnection::disconnectFromBus(QStringLiteral("second launch"));
        });
        const bool ended = waitUntil([&] { return outcome != -1; }, 15000);
        launch.join();
        return ended && outcome == int(platform::SingleInstance::Outcome::OtherActivated) &&
               waitUntil([&] { return m_activations == before + 1; });
    }

private:
    static inline const QString kName = QStringLiteral("com.tandrel.FernwickManager");
    platform::SingleInstance m_owner;
    int m_activations = 0;
};

const QString kClosedLine = QStringLiteral("The connection for plug-in commands closed");

// libdbus ends a connection on a message longer than it takes; reading 70 MB would cost the process
// that and twice as much again for the text, and stop it from reading its connection.
TEST_F(CommandChannel, ASignalTooLongToReadCostsOneReconnectAndNoMemory)
{
    OwnedName name;
    const long peakBefore = peakResidentKiB();
    const qsizetype linesBefore = loggedLines().size();
    sendFromAnotherProcess({"--fill", "70000000"});
    // Signals sent before the channel listens again are lost: the case waits for its line.
    ASSERT_TRUE(waitUntil([] { return logContains(kClosedLine); }, 10000));
    // A new connection within a second.
    EXPECT_TRUE(waitUntil(
        [] { return platform::DistributedNotificationCenter::defaultCenter().isConnected(); }, 5000));
    const QStringList lines = loggedLines().mid(linesBefore);
    EXPECT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(peakResidentKiB() - peakBefore, 32 * 1024);

    // Listening again: the next command is read, and the application's name still answers.
    EXPECT_EQ(unknownLines(linesForText(commandText(qint64(0)))), 1);
    EXPECT_TRUE(name.secondLaunchReachesTheOwner());
}

// The flood arrives while the main thread waits for the sender, as while it is busy; the counted second
// follows a clock of the test's own.
TEST_F(CommandChannel, AFloodIsHandledTwoHundredASecondWithOneLineForEachSecondOfDrops)
{
    OwnedName name;
    std::atomic<qint64> clock{1000000};
    platform::DistributedNotificationCenter::setTestClock([&clock] { return clock.load(); });
    const QString dropped = QStringLiteral("Commands dropped: more than 200 arrived within a second");

    QStringList lines = linesFor([] { sendFromAnotherProcess({"--repeat", "20000", "0"}); });
    EXPECT_EQ(unknownLines(lines), AppDelegate::CommandsPerSecond);
    EXPECT_EQ(linesWith(lines, dropped), 1);
    EXPECT_EQ(lines.size(), AppDelegate::CommandsPerSecond + 1);

    // Still within the same second: nothing more.
    lines = linesFor([] {
        platform::DistributedNotificationCenter::post(AppDelegate::CommandChannelName, commandText(qint64(0)),
                                                      50);
    });
    EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();

    // The next second takes its 200 again and reports its own drops once.
    clock += 1000;
    lines = linesFor([] {
        platform::DistributedNotificationCenter::post(AppDelegate::CommandChannelName, commandText(qint64(0)),
                                                      300);
    });
    EXPECT_EQ(unknownLines(lines), AppDelegate::CommandsPerSecond);
    EXPECT_EQ(linesWith(lines, dropped), 1);

    EXPECT_TRUE(name.secondLaunchReachesTheOwner());
    platform::DistributedNotificationCenter::setTestClock({});
}

} // namespace
