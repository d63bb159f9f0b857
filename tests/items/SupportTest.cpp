// The row tests' machine itself: a served package installs through the stand-in where detection finds it.
#include "catalogue/InstalledVersionDetection.h"
#include "catalogue/VMSingleProductItem.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(ItemsSandbox, AServedPackageInstallsWhereDetectionLooks)
{
    fwtest::ItemsSandbox sandbox;
    auto product = fwtest::makeProduct({.productID = QStringLiteral("glow"),
                                        .title = QStringLiteral("Glow"),
                                        .identifier = QStringLiteral("com.tandrel.glow"),
                                        .versions = {{.version = QStringLiteral("1.0")}}});
    EXPECT_TRUE(product->checkInstalledPluginVersion().isNull());

    const QString package = fwtest::scratchDir(QStringLiteral("p")) + QStringLiteral("/Glow.pkg");
    ASSERT_TRUE(fwtest::writeFile(
        package, fwtest::ItemsSandbox::wrapperPackage(
                     QStringLiteral("Glow"), QStringLiteral("com.tandrel.glow"), QStringLiteral("1.2.0"))));
    const platform::ProcessResult result = platform::Process::run(
        platform::Settings::installerTool(),
        {QStringLiteral("-pkg"), package, QStringLiteral("-target"), QStringLiteral("/")}, {}, 60000);
    ASSERT_EQ(result.exitStatus, 0) << result.standardOutput.constData();
    // The engine's runs clear the cache when they end; this test ran the tool itself.
    InstalledVersionDetection::clearBundleIdentifierCache();
    EXPECT_EQ(product->checkInstalledPluginVersion(), QStringLiteral("1.2.0"));
}
