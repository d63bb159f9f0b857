// One manager per user: a second launch on the same session bus brings the running manager's window
// forward and ends with status 0 without a window of its own; a running manager that does not answer is
// reported and not joined by a second one, and once it is gone the next launch is the manager; without a
// session bus the manager runs alone. Each test gives the programs it starts a session bus of their own.
#include "demo/sandbox/DemoSandbox.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/TestEnvironment.h"
#include "tests/e2e/ManagerProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using fwtest::ManagerProcess;
using fwtest::waitUntil;

constexpr int kRowsWaitMs = 30000;
constexpr int kSecondLaunchWaitMs = 30000;

class SecondLaunch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        m_sandbox = fwdemo::DemoSandbox::create(fwtest::scratchDir(QStringLiteral("demo")), &error);
        ASSERT_TRUE(m_sandbox) << error.toStdString();
        ASSERT_TRUE(m_bus.isRunning());
        m_environment = fwtest::managerEnvironment(*m_sandbox, m_bus.address());
    }

    std::unique_ptr<fwdemo::DemoSandbox> m_sandbox;
    fwtest::PrivateSessionBus m_bus{fwtest::PrivateSessionBus::Scope::ChildrenOnly};
    QProcessEnvironment m_environment;
};

TEST_F(SecondLaunch, EndsWithStatusZeroAndTheRunningManagersWindowBecomesActive)
{
    ManagerProcess first(m_environment);
    ASSERT_TRUE(first.waitForRowsShown(kRowsWaitMs)) << first.standardError().constData();
    const QList<fwtest::ManagedWindow> windows = fwtest::windowsOf(first.pid());
    ASSERT_EQ(windows.size(), 1);
    const qulonglong window = windows.first().id;

    ASSERT_TRUE(fwtest::minimise(window));
    ASSERT_TRUE(waitUntil([&] { return fwtest::isMinimised(window); }, 5000));
    ASSERT_NE(fwtest::activeWindow(), window);
    const int windowsBefore = fwtest::managedWindows().size();

    ManagerProcess second(m_environment);
    ASSERT_TRUE(second.waitForEnd(kSecondLaunchWaitMs));
    EXPECT_TRUE(second.exitedNormally());
    EXPECT_EQ(second.exitCode(), 0) << second.standardError().constData();
    EXPECT_TRUE(fwtest::windowsOf(second.pid()).isEmpty());
    EXPECT_EQ(fwtest::managedWindows().size(), windowsBefore);

    EXPECT_TRUE(
        waitUntil([&] { return !fwtest::isMinimised(window) && fwtest::activeWindow() == window; }, 10000))
        << "active window " << fwtest::activeWindow() << ", the manager's " << window;
    EXPECT_TRUE(first.isRunning());
}

TEST_F(SecondLaunch, AManagerThatDoesNotAnswerIsNotJoinedAndOnceGoneTheNextLaunchIsTheManager)
{
    auto hung = std::make_unique<ManagerProcess>(m_environment);
    ASSERT_TRUE(hung->waitForRowsShown(kRowsWaitMs)) << hung->standardError().constData();
    hung->signal(SIGSTOP);

    ManagerProcess second(m_environment);
    ASSERT_TRUE(second.waitForEnd(kSecondLaunchWaitMs));
    EXPECT_TRUE(second.exitedNormally());
    EXPECT_EQ(second.exitCode(), 1);
    const QByteArray errors = second.standardError();
    EXPECT_TRUE(errors.contains("fernwick-manager: the running instance")) << errors.constData();
    EXPECT_TRUE(errors.contains("did not answer within 5 seconds")) << errors.constData();
    EXPECT_TRUE(errors.contains("not starting a second Fernwick Manager")) << errors.constData();
    EXPECT_TRUE(fwtest::windowsOf(second.pid()).isEmpty());

    // It dies: its name goes with it.
    hung->signal(SIGKILL);
    ASSERT_TRUE(hung->waitForEnd(10000));
    hung.reset();
    ManagerProcess next(m_environment);
    ASSERT_TRUE(next.waitForRowsShown(kRowsWaitMs)) << next.standardError().constData();
    EXPECT_EQ(fwtest::windowsOf(next.pid()).size(), 1);
}

TEST_F(SecondLaunch, WithoutASessionBusTheManagerRunsAlone)
{
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + fwtest::scratchDir(QStringLiteral("no-bus")) +
                           QStringLiteral("/socket"));
    ManagerProcess alone(environment);
    ASSERT_TRUE(alone.waitForRowsShown(kRowsWaitMs)) << alone.standardError().constData();
    EXPECT_EQ(fwtest::windowsOf(alone.pid()).size(), 1);
}

} // namespace
