// Assistive technology reaches the real program from outside its process. On a session bus of the test's
// own with an accessibility bus, as the demo starts them, a client of the accessibility bus (the
// distribution's Python with pyatspi, as a screen reader would ask) finds the installs list, switches it to
// the products with a segment's action, reads a product row's status and its menu button's actions, and
// follows the status through an install that the row's button starts on its action.
#include "demo/sandbox/AccessibilityBus.h"
#include "demo/sandbox/DemoSandbox.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/TestEnvironment.h"
#include "tests/e2e/ManagerProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

// python3-pyatspi installs into the distribution's Python; another python3 may come first on PATH.
const QString kPython = QStringLiteral("/usr/bin/python3");
constexpr int kRowsWaitMs = 30000;
constexpr int kClientWaitMs = 150000;

TEST(AssistiveTechnology, AClientOfTheAccessibilityBusReadsARowsStatusAndFollowsAnInstall)
{
    ASSERT_TRUE(QFileInfo(kPython).isExecutable()) << "scripts/setup installs python3-pyatspi";
    QString error;
    std::unique_ptr<fwdemo::DemoSandbox> sandbox =
        fwdemo::DemoSandbox::create(fwtest::scratchDir(QStringLiteral("demo")), &error);
    ASSERT_TRUE(sandbox) << error.toStdString();
    fwtest::PrivateSessionBus bus(fwtest::PrivateSessionBus::Scope::ChildrenOnly);
    ASSERT_TRUE(bus.isRunning());
    fwdemo::AccessibilityBus accessibility;
    ASSERT_TRUE(
        accessibility.start(bus.address(), fwtest::scratchDir(QStringLiteral("accessibility")), &error))
        << error.toStdString();

    fwtest::ManagerProcess manager(fwtest::managerEnvironment(*sandbox, bus.address()));
    ASSERT_TRUE(manager.waitForRowsShown(kRowsWaitMs)) << manager.standardError().constData();

    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    client.setProcessEnvironment(environment);
    client.start(kPython, {QStringLiteral(FW_SOURCE_DIR "/tests/e2e/atspi_rows.py"),
                           QString::number(manager.pid()), QStringLiteral("Vorbex")});
    ASSERT_TRUE(client.waitForStarted(10000));
    if (!client.waitForFinished(kClientWaitMs))
        client.kill();
    client.waitForFinished(5000);
    const QString output = QString::fromUtf8(client.readAllStandardOutput());
    const QString errors = QString::fromUtf8(client.readAllStandardError());
    SCOPED_TRACE((QStringLiteral("client said:\n") + output + errors).toStdString());
    EXPECT_EQ(client.exitCode(), 0);

    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QStringLiteral("application: Fernwick Manager")));
    EXPECT_TRUE(lines.contains(QStringLiteral("row: Vorbex (list item)")));
    // The row's menu opens on an action (the menu itself is not run here).
    const QStringList menu = lines.filter(QRegularExpression(QStringLiteral("^menu: Actions for Vorbex ")));
    ASSERT_EQ(menu.size(), 1);
    EXPECT_TRUE(menu.first().split(QLatin1Char(' ')).contains(QStringLiteral("ShowMenu")))
        << menu.first().toStdString();
    const QStringList statuses = lines.filter(QRegularExpression(QStringLiteral("^status: ")));
    ASSERT_GE(statuses.size(), 2);
    EXPECT_EQ(statuses.first(), QStringLiteral("status: Update available"));
    EXPECT_EQ(statuses.last(), QStringLiteral("status: Latest version installed"));
    EXPECT_TRUE(manager.isRunning());
}

} // namespace
