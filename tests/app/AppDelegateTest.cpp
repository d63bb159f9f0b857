/*
 * Checks what a launch of the application does, how the process ends and how the version texts are
 * built. The launch tests prepare state first (stored preference, modifier keys, an agent file),
 * then call applicationDidFinishLaunching() and look at the shared preferences, logger and install
 * manager. Those shared objects outlive a test, so the windows are hidden again at its end. Cases
 * that end the process run inside EXPECT_EXIT, in a child whose changes to objects in memory never
 * reach the parent.
 */
#include "app/AppDelegate.h"
#include "app/FWPreferencesWindow.h"
#include "base/FWPreferences.h"
#include "base/VMLogger.h"
#include "platform/Keyboard.h"
#include "platform/Settings.h"
#include "tests/common/TestEnvironment.h"
#include "window/FWInstallManager.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct LaunchCase
{
    // Becomes the end of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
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
    // Both the stored preference and the keys must be in place before the launch below, which
    // decides from them.
    platform::Keyboard::setTestModifierFlags(c.modifiers);

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();

    // The decision has to show in three places alike: the stored preference, the log window and
    // the check box in the preferences window.
    EXPECT_EQ(FWPreferences::sharedPreferences()->usesExtendedLogging(), c.expectExtended);
    EXPECT_EQ(VMLogger::sharedLogger()->isVisible(), c.expectExtended);
    ASSERT_NE(FWPreferencesWindow::sharedWindow()->useExtendedLoggingButton(), nullptr);
    EXPECT_EQ(FWPreferencesWindow::sharedWindow()->useExtendedLoggingButton()->isChecked(), c.expectExtended);
    VMLogger::sharedLogger()->hide();
    FWInstallManager::sharedInstallManager()->hide();
}

// In the first four cases the stored value is the opposite of the expected one, so a launch that
// left the preference alone would fail them. The Control case starts from false and shows that
// this key does not switch logging on.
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
    // Asserted because without the file the later check that it is gone would pass even if the
    // launch removed nothing.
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
    // Text left by the first launch must not count against the second one.
    VMLogger::sharedLogger()->clearText();
    AppDelegate second;
    second.applicationDidFinishLaunching();
    EXPECT_FALSE(fwtest::logContains(QStringLiteral("LaunchAgents")));
    manager->hide();
}

TEST(AppDelegateDeathTest, ClosingTheManagerWindowEndsTheProcessWithStatusOne)
{
    // The threadsafe style starts the test program afresh for the child and runs this test again
    // up to the death test. GoogleTest restores its flags after each test, so each death test sets
    // the style itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // If close() returned, exit(0) would give status 0 and the expected status 1 would not be met.
    // The empty pattern accepts whatever is on stderr.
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

// Qt's quit (QCoreApplication::quit, as a session's end asks for it) closes every window before the event
// loop ends: the manager window's close is then part of an orderly end with status 0, not its road to
// status 1, and an open agreement panel goes without an answer instead of stopping the quit.
TEST(AppDelegateDeathTest, QtsQuitEndsTheRunInOrderWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Set before the first EXPECT_EXIT so that the children have it, and unset after the loop so
    // that later tests do not.
    qputenv("FERNWICK_MARK_TERMINATION", "1");
    // The child's exit code tells the failures apart: 98 means the loop still ran after 20
    // seconds, and 10 means it ended with 0 but an agreement URL was stored, as if the panel had
    // been accepted.
    for (const bool panelOpen : {false, true}) {
        SCOPED_TRACE(panelOpen ? "agreement panel open" : "manager window");
        EXPECT_EXIT(
            {
                AppDelegate delegate;
                delegate.applicationDidFinishLaunching();
                // A quit that is refused leaves the loop running; this ends such a run.
                QTimer::singleShot(20000, [] { std::_Exit(98); });
                QTimer asker;
                if (panelOpen) {
                    FWInstallManager::sharedInstallManager()->setLicenseAgreementURL(
                        QStringLiteral("http://127.0.0.1:1/eula.rtf"));
                    // Queued so that the panel opens once exec() is running.
                    QTimer::singleShot(0, &delegate, [&delegate] {
                        delegate.showLicenseAgreement(QByteArray("{\\rtf1 Agreement\\par}"));
                    });
                    // From inside the panel's own loop, once it is up.
                    QObject::connect(&asker, &QTimer::timeout, [&delegate] {
                        // Quitting before the panel is up would only repeat the plain case, so the
                        // timer asks every 10 ms until it is.
                        if (delegate.isShowingLicenseAgreement())
                            QCoreApplication::quit();
                    });
                    asker.start(10);
                } else {
                    // A quit asked for before exec() has no effect, so it is queued for the
                    // running loop.
                    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
                }
                const int status = QApplication::exec();
                const bool stored = !FWPreferences::sharedPreferences()
                                         ->propertyForKey(FWPreferences::LicenseAgreementURLKey)
                                         .toString()
                                         .isEmpty();
                std::_Exit(status + (stored ? 10 : 0));
            },
            ::testing::ExitedWithCode(0), "fernwick: terminating");
    }
    qunsetenv("FERNWICK_MARK_TERMINATION");
}

// The version comes from outside the code (the build's bundle version): it is filled in with one arg() for
// all parts, so that a "%1" in it stays as it is.
TEST(AppDelegate, VersionTextsShowTheBundleVersionAsItIs)
{
    // With chained arg() calls, "Version: %1 [%2]" filled with "2.0 %2 %1" would become "Version:
    // 2.0 %2 %1 [%2]", and the next call would replace the %1 that came from the version.
    for (const QString& version : {QStringLiteral("1.4.2 (311)"), QStringLiteral("%1"),
                                   QStringLiteral("2.0 %2 %1"), QStringLiteral("%L1 100%")}) {
        SCOPED_TRACE(version.toStdString());
        // The expected text is joined with +, so no marker in the version is interpreted on this
        // side.
        EXPECT_EQ(AppDelegate::aboutVersionText(version),
                  QStringLiteral("Version: ") + version + QStringLiteral(" [66]"));
        EXPECT_EQ(AppDelegate::versionLine(QStringLiteral("Fernwick Manager"), version),
                  QStringLiteral("Fernwick Manager ") + version + QStringLiteral(" [66]"));
    }
}
