// One instance per user, on a private session bus: the first claim owns the name, a later one asks the
// owner to come forward (carrying the launch's token) and never queues for the name; the name is free
// again once its owner has gone; an owner that does not answer or refuses is reported, not replaced.
#include "platform/SingleInstance.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/TestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>

namespace {

using platform::SingleInstance;
using Outcome = SingleInstance::Outcome;

const QString kName = QStringLiteral("com.tandrel.FernwickManagerTest");

// A connection of its own to the test's private bus, as another process would have; ended when it goes.
class Connection
{
public:
    explicit Connection(const QString& name)
        : m_name(name),
          m_bus(QDBusConnection::connectToBus(fwtest::PrivateSessionBus::forThisProcess().address(), name))
    {}
    ~Connection() { end(); }
    QDBusConnection& bus() { return *m_bus; }
    // As when the process ends: the bus releases what the connection owned. Only the last reference
    // closes a connection, so whatever else holds one must be gone by then.
    void end()
    {
        if (!m_bus)
            return;
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_name);
    }

private:
    QString m_name;
    std::optional<QDBusConnection> m_bus;
};

QString ownerOf(const QString& name)
{
    Connection probe(QStringLiteral("probe"));
    return probe.bus().interface()->serviceOwner(name).value();
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(fwtest::PrivateSessionBus::forThisProcess().isRunning()); }
};

// The owner answers on a thread of its own, as another process would while this one waits for its answer.
TEST_F(SingleInstanceTest, ALaterClaimActivatesTheOwnerWithTheLaunchsToken)
{
    Connection firstBus(QStringLiteral("first"));
    auto first = std::make_unique<SingleInstance>(kName, firstBus.bus());
    ASSERT_EQ(first->claimOrActivate({}), Outcome::Claimed) << first->errorMessage().toStdString();
    EXPECT_TRUE(first->isClaimed());
    EXPECT_EQ(ownerOf(kName), firstBus.bus().baseService());

    // Received on the owner's thread, under a lock of the test's own: Qt's queued hand-over between
    // threads is invisible to the thread sanitizer.
    std::mutex receivedLock;
    QStringList received;
    const auto receivedSoFar = [&] {
        std::lock_guard<std::mutex> lock(receivedLock);
        return received;
    };
    QObject::connect(first.get(), &SingleInstance::activationRequested, first.get(),
                     [&](const QString& token) {
                         std::lock_guard<std::mutex> lock(receivedLock);
                         received.append(token);
                     });
    QThread ownerThread;
    first->moveToThread(&ownerThread);
    ownerThread.start();

    const struct
    {
        const char* name;
        QVariantMap platformData;
        QString token;
    } cases[] = {
        {"activation token before startup id",
         {{QStringLiteral("activation-token"), QStringLiteral("wayland-1")},
          {QStringLiteral("desktop-startup-id"), QStringLiteral("x11-1_TIME42")}},
         QStringLiteral("wayland-1")},
        {"startup id alone",
         {{QStringLiteral("desktop-startup-id"), QStringLiteral("x11-2_TIME43")}},
         QStringLiteral("x11-2_TIME43")},
        {"no token", {}, QString()},
    };
    Connection secondBus(QStringLiteral("second"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SingleInstance second(kName, secondBus.bus());
        EXPECT_EQ(second.claimOrActivate(c.platformData), Outcome::OtherActivated)
            << second.errorMessage().toStdString();
        EXPECT_FALSE(second.isClaimed());
    }
    ASSERT_TRUE(fwtest::waitUntil([&] { return receivedSoFar().size() == 3; }));
    EXPECT_EQ(receivedSoFar(),
              (QStringList{QStringLiteral("wayland-1"), QStringLiteral("x11-2_TIME43"), QString()}));
    EXPECT_EQ(ownerOf(kName), firstBus.bus().baseService());

    // The object goes on its own thread, whose end deletes it.
    first.release()->deleteLater();
    ownerThread.quit();
    ASSERT_TRUE(ownerThread.wait(5000));
}

TEST_F(SingleInstanceTest, TheNameIsFreeAgainOnceItsOwnerHasGone)
{
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "our owner destroyed" : "the owner's connection ended");
        Connection firstBus(QStringLiteral("first"));
        if (ours) {
            auto first = std::make_unique<SingleInstance>(kName, firstBus.bus());
            ASSERT_EQ(first->claimOrActivate({}), Outcome::Claimed);
        } else {
            ASSERT_EQ(firstBus.bus().interface()->registerService(kName).value(),
                      QDBusConnectionInterface::ServiceRegistered);
            firstBus.end();
        }

        Connection secondBus(QStringLiteral("second"));
        SingleInstance second(kName, secondBus.bus());
        EXPECT_EQ(second.claimOrActivate({}), Outcome::Claimed) << second.errorMessage().toStdString();
        EXPECT_EQ(ownerOf(kName), secondBus.bus().baseService());
    }
}

// Whatever the owner does, the later launch neither takes the name nor waits in line for it.
TEST_F(SingleInstanceTest, AnOwnerThatDoesNotAnswerOrRefusesIsReportedAndKeepsTheName)
{
    const struct
    {
        const char* name;
        bool singleInstance; // the owner is one of ours; else it holds the name and exports nothing
        const char* message;
    } cases[] = {
        {"hung owner", true, "did not answer within 0.3 seconds"},
        {"owner without the interface", false, "refused to activate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connection ownerBus(QStringLiteral("owner"));
        // An owner of ours on this thread cannot answer while this thread waits for the answer: it hangs.
        std::unique_ptr<SingleInstance> owner;
        if (c.singleInstance) {
            owner = std::make_unique<SingleInstance>(kName, ownerBus.bus());
            ASSERT_EQ(owner->claimOrActivate({}), Outcome::Claimed);
        } else {
            ASSERT_EQ(ownerBus.bus().interface()->registerService(kName).value(),
                      QDBusConnectionInterface::ServiceRegistered);
        }
        Connection laterBus(QStringLiteral("later"));
        SingleInstance later(kName, laterBus.bus());
        EXPECT_EQ(later.claimOrActivate({}, 300), Outcome::OtherNotAnswering);
        EXPECT_TRUE(later.errorMessage().contains(QLatin1String(c.message)))
            << later.errorMessage().toStdString();
        EXPECT_FALSE(later.isClaimed());
        EXPECT_EQ(ownerOf(kName), ownerBus.bus().baseService());

        owner.reset();
        ownerBus.end();
        ASSERT_TRUE(fwtest::waitUntil([] { return ownerOf(kName).isEmpty(); }));
    }
}

TEST_F(SingleInstanceTest, WithoutASessionBusTheLaunchRunsAlone)
{
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + fwtest::scratchDir(QStringLiteral("bus")) + QStringLiteral("/none"),
        QStringLiteral("none"));
    SingleInstance alone(kName, none);
    EXPECT_EQ(alone.claimOrActivate({}), Outcome::NoSessionBus);
    EXPECT_FALSE(alone.isClaimed());
    EXPECT_TRUE(alone.errorMessage().contains(QLatin1String("no session bus")));
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

TEST(SingleInstanceLaunchData, TakesTheTokensOfTheEnvironment)
{
    qputenv("XDG_ACTIVATION_TOKEN", "wayland-token");
    qunsetenv("DESKTOP_STARTUP_ID");
    EXPECT_EQ(SingleInstance::launchPlatformData(),
              (QVariantMap{{QStringLiteral("activation-token"), QStringLiteral("wayland-token")}}));
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qputenv("DESKTOP_STARTUP_ID", "x11-id_TIME7");
    EXPECT_EQ(SingleInstance::launchPlatformData(),
              (QVariantMap{{QStringLiteral("desktop-startup-id"), QStringLiteral("x11-id_TIME7")}}));
    qunsetenv("DESKTOP_STARTUP_ID");
    EXPECT_TRUE(SingleInstance::launchPlatformData().isEmpty());
}

} // namespace
