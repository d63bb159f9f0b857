// The plug-ins' command channel, over a private session bus: what each payload makes the application log.
#include "app/AppDelegate.h"
#include "platform/BinaryPlistWriter.h"
#include "platform/ChildProcess.h"
#include "platform/DistributedNotifications.h"
#include "platform/KeyedArchiveWriter.h"
#include "platform/PropertyList.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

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
    static int unknownLines(const QStringList& lines)
    {
        int count = 0;
        for (const QString& line : lines)
            count += line.contains(kUnknown) ? 1 : 0;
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

} // namespace
