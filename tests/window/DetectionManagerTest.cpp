// The manager's class operations of installed-version detection reach the engine's search and cache.
#include "catalogue/InstalledVersionDetection.h"
#include "tests/common/PluginFixtures.h"
#include "tests/common/TestEnvironment.h"
#include "window/FWInstallManager.h"

#include <gtest/gtest.h>

TEST(DetectionManager, ClassOperationsSearchCacheAndClearLikeTheEngine)
{
    // The identifier cache is reached through static calls and outlives a test, so it is emptied
    // here and again at the end.
    InstalledVersionDetection::clearBundleIdentifierCache();
    const QString id = QStringLiteral("com.tandrel.FxPlug.Manager");
    fwtest::WrapperLayout layout;
    layout.folder = fwtest::scratchDir(QStringLiteral("Elsewhere"));
    layout.applicationName = QStringLiteral("Manager");
    layout.pluginName = QStringLiteral("Manager");
    layout.pluginIdentifier = id;
    layout.pluginVersion = QStringLiteral("1.0 (3)");
    const QString elsewhere = fwtest::makeWrapperApplication(layout);

    // The application lies in a scratch folder, so only the search that is given this folder finds
    // it.
    EXPECT_EQ(FWInstallManager::findXPCBundle(id, layout.folder), elsewhere);
    EXPECT_TRUE(FWInstallManager::filePathToBundle(id).isNull());
    EXPECT_TRUE(FWInstallManager::checkProductVersionsInBundle(id)->isEmpty());
    // A null identifier gives no result at all, while an identifier without a bundle gives an
    // empty one.
    EXPECT_FALSE(FWInstallManager::checkProductVersionsInBundle(QString()).has_value());

    // Without a folder the application goes where the lookup by identifier alone finds it.
    layout.folder.clear();
    const QString installed = fwtest::makeWrapperApplication(layout);
    EXPECT_EQ(FWInstallManager::filePathToBundle(id), installed);
    // Still empty although the bundle is now found: the check repeats its cached answer until the
    // cache is cleared. After that "1.0 (3)" is reported as "1.0".
    EXPECT_TRUE(FWInstallManager::checkProductVersionsInBundle(id)->isEmpty());
    FWInstallManager::clearBundleIdentifierCache();
    EXPECT_EQ(FWInstallManager::checkProductVersionsInBundle(id)->value(QStringLiteral("XPC_")),
              QStringLiteral("1.0"));

    // With the tool missing, even a real bundle fails to register.
    qputenv("FERNWICK_PLUGINKIT_TOOL", "/nonexistent/pluginkit");
    EXPECT_FALSE(FWInstallManager::registerPluginkitBundle(installed));
    EXPECT_FALSE(FWInstallManager::registerPluginkitBundle(QString()));
    qunsetenv("FERNWICK_PLUGINKIT_TOOL");
    InstalledVersionDetection::clearBundleIdentifierCache();
}
