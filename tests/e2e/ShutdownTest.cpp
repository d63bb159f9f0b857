// How the real program ends. A quit that Qt asks for (SIGTERM, which a session's end sends, quits the
// application) closes every window, runs the application's end and gives status 0, also while the licence
// panel waits for an answer, which is then not taken as one. The window's close control ends the program
// at once with status 1, without that end.
#include "demo/sandbox/DemoSandbox.h"
#include "platform/UserDefaults.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/TestEnvironment.h"
#include "tests/e2e/ManagerProcess.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using fwtest::ManagerProcess;
using fwtest::waitUntil;

constexpr int kWindowWaitMs = 30000;
constexpr int kEndWaitMs = 15000;

// The program's managed window with the title; 0 when there is none yet.
qulonglong windowTitled(qint64 pid, const QString& title)
{
    for (const fwtest::ManagedWindow& window : fwtest::windowsOf(pid))
        if (window.title == title)
            return window.id;
    return 0;
}

TEST(Shutdown, QtsQuitEndsInOrderWithStatusZeroAndTheCloseControlWithStatusOne)
{
    enum class Ending { Sigterm, CloseControl };
    const struct
    {
        const char* name;
        bool agreedBefore; // else the licence panel stands in front of the window
        Ending ending;
        int status;
        bool orderlyEnd;
    } cases[] = {
        {"SIGTERM with the window up", true, Ending::Sigterm, 0, true},
        {"SIGTERM while the licence panel waits", false, Ending::Sigterm, 0, true},
        {"the window's close control", true, Ending::CloseControl, 1, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::unique_ptr<fwdemo::DemoSandbox> sandbox = fwdemo::DemoSandbox::create(
            fwtest::scratchDir(QStringLiteral("run-") + QString::number(++run)), &error);
        ASSERT_TRUE(sandbox) << error.toStdString();
        // A session bus of its own: a manager that another test left running is not taken for this one.
        fwtest::PrivateSessionBus bus(fwtest::PrivateSessionBus::Scope::ChildrenOnly);
        ASSERT_TRUE(bus.isRunning());
        QProcessEnvironment environment = fwtest::managerEnvironment(*sandbox, bus.address());
        const QString preferences = sandbox->variables().value(QStringLiteral("XDG_CONFIG_HOME")) +
                                    QStringLiteral("/tandrel/com.tandrel.Fernwick-Manager.plist");
        const QString agreementKey = QStringLiteral("FWLicenseAgreementURL");
        if (!c.agreedBefore)
            platform::UserDefaults(preferences).removeObject(agreementKey);
        environment.insert(QStringLiteral("FERNWICK_MARK_TERMINATION"), QStringLiteral("1"));

        ManagerProcess manager(environment);
        // The run is under way (its event loop paints the rows, or shows the panel a second after the
        // catalogue) before it is asked to end.
        if (c.agreedBefore) {
            ASSERT_TRUE(manager.waitForRowsShown(kWindowWaitMs)) << manager.standardError().constData();
        }
        const QString waitedFor =
            c.agreedBefore ? QStringLiteral("Fernwick Manager") : QStringLiteral("License Agreement");
        qulonglong window = 0;
        ASSERT_TRUE(waitUntil(
            [&] {
                window = windowTitled(manager.pid(), waitedFor);
                return window != 0 || !manager.isRunning();
            },
            kWindowWaitMs));
        ASSERT_NE(window, 0u) << manager.standardError().constData();

        if (c.ending == Ending::Sigterm)
            manager.signal(SIGTERM);
        else
            EXPECT_EQ(QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"),
                                                                   QString::number(window)}),
                      0);
        ASSERT_TRUE(manager.waitForEnd(kEndWaitMs));
        EXPECT_TRUE(manager.exitedNormally());
        EXPECT_EQ(manager.exitCode(), c.status);
        EXPECT_EQ(manager.standardError().contains("fernwick: terminating"), c.orderlyEnd)
            << manager.standardError().constData();
        if (!c.agreedBefore) {
            EXPECT_FALSE(platform::UserDefaults(preferences).object(agreementKey).isValid())
                << "a quit is no answer to the agreement";
        }
    }
}

} // namespace
