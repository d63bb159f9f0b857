#include "app/AppDelegate.h"
#include "app/FWPreferences.h"
#include "app/FWPreferencesWindow.h"
#include "app/VMLogger.h"
#include "platform/Keyboard.h"
#include "platform/Settings.h"
#include "tests/common/TestEnvironment.h"
#include "window/FWInstallManager.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

struct LaunchCase
{
    const char* name;
    quint64 modifiers;
    bool storedBefore;
    bool expectExtended;
};

class AppDelegateLaunch : public ::testing::TestWithParam<LaunchCase>
{};

} // namespace

TEST_P(AppDelegateLaunch, ModifierKeysAtLaunchDecideExtendedLogging)
{
    const LaunchCase c = GetParam();
    FWPreferences::sharedPreferences()->useExtendedLogging(c.storedBefore);
    platform::Keyboard::setTestModifierFlags(c.modifiers);

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();

    EXPECT_EQ(FWPreferences::sharedPreferences()->usesExtendedLogging(), c.expectExtended);
    EXPECT_EQ(VMLogger::sharedLogger()->isVisible(), c.expectExtended);
    ASSERT_NE(FWPreferencesWindow::sharedWindow()->useExtendedLoggingButton(), nullptr);
    EXPECT_EQ(FWPreferencesWindow::sharedWindow()->useExtendedLoggingButton()->isChecked(), c.expectExtended);
    VMLogger::sharedLogger()->hide();
    FWInstallManager::sharedInstallManager()->hide();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AppDelegateLaunch,
    ::testing::Values(LaunchCase{"NoKeyClearsAStoredYes", 0, true, false},
                      LaunchCase{"Shift", platform::Keyboard::Shift, false, true},
                      LaunchCase{"Command", platform::Keyboard::Command, false, true},
                      LaunchCase{"OptionAloneIsNotEnough", platform::Keyboard::Option, true, false},
                      LaunchCase{"ControlAloneIsNotEnough", platform::Keyboard::Control, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppDelegate, StartUpShowsTheDetachedManagerRemovesTheAgentAndFillsTheAboutLabel)
{
    const QString agent = AppDelegate::launchAgentSettingsFilePath();
    EXPECT_EQ(agent,
              fwtest::homeDir() + QStringLiteral("/Library/LaunchAgents/com.tandrel.Fernwick-Manager.plist"));
    ASSERT_TRUE(fwtest::writeFile(agent, "<plist/>"));

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();

    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    EXPECT_FALSE(QFile::exists(agent));
    EXPECT_EQ(manager->delegate(), &delegate);
    EXPECT_FALSE(manager->attachedToStatusItem());
    ASSERT_TRUE(manager->isVisible());
    EXPECT_EQ(manager->window()->windowTitle(), QStringLiteral("Fernwick Manager"));
    EXPECT_FALSE(manager->window()->windowFlags() & Qt::FramelessWindowHint);
    ASSERT_NE(delegate.aboutVersionTextField(), nullptr);
    EXPECT_EQ(delegate.aboutVersionTextField()->text(),
              QStringLiteral("Version: %1 [66]").arg(platform::Settings::bundleVersion()));

    delegate.openAbout();
    EXPECT_TRUE(delegate.aboutWindow()->isVisible());
    delegate.openPreferences();
    EXPECT_TRUE(FWPreferencesWindow::sharedWindow()->window()->isVisible());
    FWPreferencesWindow::sharedWindow()->hide();
    delegate.aboutWindow()->hide();
    manager->hide();

    // A second launch without the file goes on without a word about it.
    fwtest::clearSystemLog();
    VMLogger::sharedLogger()->clearText();
    AppDelegate second;
    second.applicationDidFinishLaunching();
    EXPECT_FALSE(fwtest::logContains(QStringLiteral("LaunchAgents")));
    manager->hide();
}

TEST(AppDelegateDeathTest, ClosingTheManagerWindowEndsTheProcessWithStatusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            AppDelegate delegate;
            delegate.applicationDidFinishLaunching();
            FWInstallManager::sharedInstallManager()->window()->close();
            std::exit(0); // not reached when the close ends the process
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(AppDelegateDeathTest, TheQuitButtonHidesTheWindowAndEndsWithStatusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            AppDelegate delegate;
            delegate.applicationDidFinishLaunching();
            FWInstallManager::sharedInstallManager()->quitButtonAction();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
}
