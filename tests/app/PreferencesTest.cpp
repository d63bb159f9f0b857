/*
 * Exercises one shared preferences object from four sides: the values a fresh account reads, the
 * notification each write posts, what a second reader finds in the defaults file, and a window
 * whose logging checkbox depends on a modifier key. Writes go in by key or through the logging
 * setter and come back through the same object, the file or the checkbox. The tests share that
 * object, the notification center and the keyboard override, so observers and overrides have to be
 * taken back before a test ends.
 */
#include "app/FWPreferencesWindow.h"
#include "base/FWPreferences.h"
#include "platform/Keyboard.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tests/common/TestEnvironment.h"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace {
const QString kExtended = QStringLiteral("FWPrefsUseExtendedLogging");
const QString kAutoLaunch = QStringLiteral("FWPrefsAutoLaunch");
} // namespace

TEST(Preferences, DefaultsOnAFreshAccount)
{
    FWPreferences* prefs = FWPreferences::sharedPreferences();
    const QVariant menubar = prefs->propertyForKey(QStringLiteral("FWPrefsShowIconInMenubar"));
    const QVariant autoLaunch = prefs->propertyForKey(kAutoLaunch);
    const QVariant extended = prefs->propertyForKey(kExtended);
    EXPECT_EQ(menubar.typeId(), QMetaType::Bool);
    EXPECT_FALSE(menubar.toBool());
    EXPECT_EQ(autoLaunch.typeId(), QMetaType::Bool);
    EXPECT_TRUE(autoLaunch.toBool());
    // Just the truth value is compared here: an invalid QVariant would turn into false as well.
    EXPECT_FALSE(extended.toBool());
    // isValid tells a key without a default from a key whose default is false. The null key below
    // has to behave like the former.
    EXPECT_FALSE(prefs->propertyForKey(QStringLiteral("showDiscontinuedProducts")).isValid());
    EXPECT_FALSE(prefs->propertyForKey(QStringLiteral("FWLicenseAgreementURL")).isValid());
    EXPECT_FALSE(prefs->propertyForKey(QString()).isValid());
}

TEST(Preferences, EveryWritePostsItsKeyAndANoneValueRestoresTheDefault)
{
    FWPreferences* prefs = FWPreferences::sharedPreferences();
    QObject owner;
    QList<QVariant> posted;
    // The lambda holds posted by reference and owner is the handle for removal, so the observer
    // must be removed before these locals go out of scope.
    platform::NotificationCenter::defaultCenter().addObserver(
        &owner, kExtended, [&](const platform::Notification& n) {
            posted.append(std::any_cast<QVariant>(n.object));
            // Observers see the new value already stored.
            EXPECT_TRUE(FWPreferences::sharedPreferences()->usesExtendedLogging());
        });
    prefs->useExtendedLogging(true);
    // The second write changes nothing, yet it must post: two writes make two entries, not one.
    prefs->useExtendedLogging(true);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0], QVariant(true));

    prefs->setDefaultProperty(QVariant(false), kAutoLaunch);
    EXPECT_FALSE(prefs->propertyForKey(kAutoLaunch).toBool());
    // The invalid QVariant clears the stored false, so the read falls back to the default true.
    prefs->setDefaultProperty(QVariant(), kAutoLaunch);
    EXPECT_TRUE(prefs->propertyForKey(kAutoLaunch).toBool());
    platform::NotificationCenter::defaultCenter().removeObserver(&owner);
    // With the observer still attached this write would add a third entry and fail its check for
    // true.
    prefs->useExtendedLogging(false);
    EXPECT_EQ(posted.size(), 2);
}

TEST(Preferences, TypesSurviveARestart)
{
    FWPreferences* prefs = FWPreferences::sharedPreferences();
    prefs->setDefaultProperty(QVariant(true), QStringLiteral("showDiscontinuedProducts"));
    prefs->setDefaultProperty(QVariant(qint64(42)), QStringLiteral("someNumber"));
    prefs->setDefaultProperty(QVariant(QStringLiteral("https://x.example/eula.rtf")),
                              QStringLiteral("FWLicenseAgreementURL"));

    // A second process reads the same file.
    platform::UserDefaults restarted(platform::UserDefaults::standardFilePath());
    // The second reader knows just the path, so the three writes must have reached the file by
    // now.
    const QVariant flag = restarted.object(QStringLiteral("showDiscontinuedProducts"));
    EXPECT_EQ(flag.typeId(), QMetaType::Bool);
    EXPECT_TRUE(flag.toBool());
    EXPECT_EQ(restarted.object(QStringLiteral("someNumber")).toLongLong(), 42);
    // The text "42" would pass toLongLong too; the type check rules out a number kept as a string.
    EXPECT_TRUE(restarted.object(QStringLiteral("someNumber")).typeId() != QMetaType::QString);
    EXPECT_EQ(restarted.object(QStringLiteral("FWLicenseAgreementURL")).toString(),
              QStringLiteral("https://x.example/eula.rtf"));
    EXPECT_TRUE(fwtest::readFile(platform::UserDefaults::standardFilePath()).contains("<true/>"));
}

TEST(Preferences, WindowShowsTheLoggingCheckboxOnlyWithOption)
{
    FWPreferences* prefs = FWPreferences::sharedPreferences();
    FWPreferencesWindow* window = FWPreferencesWindow::sharedWindow();
    ASSERT_NE(window->window(), nullptr);
    ASSERT_NE(window->useExtendedLoggingButton(), nullptr);
    // Stored before the window is shown, so that the box has a true value to display once Option
    // reveals it.
    prefs->useExtendedLogging(true);

    platform::Keyboard::setTestModifierFlags(0);
    window->show();
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_FALSE(window->showIconInMenuBarButton()->isVisible());
    EXPECT_FALSE(window->autoLaunchButton()->isVisible());
    EXPECT_FALSE(window->useExtendedLoggingButton()->isVisible());
    window->hide();

    platform::Keyboard::setTestModifierFlags(platform::Keyboard::Option);
    window->show();
    EXPECT_TRUE(window->useExtendedLoggingButton()->isVisible());
    EXPECT_TRUE(window->useExtendedLoggingButton()->isChecked());
    EXPECT_FALSE(window->autoLaunchButton()->isVisible());

    // The checkbox writes through the same path as every other write.
    window->useExtendedLoggingButton()->click();
    // The box was checked, so one click stores false.
    EXPECT_FALSE(prefs->usesExtendedLogging());
    // QVariant reads a string as true unless it is empty, "0" or "false", while its integer value
    // needs digits.
    prefs->setDefaultProperty(QVariant(QStringLiteral("yes")), kExtended);
    EXPECT_TRUE(window->useExtendedLoggingButton()->isChecked() == false); // "yes" has integer value 0
    EXPECT_TRUE(prefs->usesExtendedLogging());                             // but is true
    window->hide();

    // Window managers take Alt with a click for moving windows: Shift counts as Option here.
    platform::Keyboard::setTestModifierFlags(platform::Keyboard::Shift);
    window->show();
    EXPECT_TRUE(window->useExtendedLoggingButton()->isVisible());
    window->hide();
    platform::Keyboard::setTestModifierFlags(platform::Keyboard::Command);
    window->show();
    EXPECT_FALSE(window->useExtendedLoggingButton()->isVisible());
    window->hide();
    // Unlike the 0 used above, which means no key is held, nullopt gives no test value at all, so
    // Command does not linger for later tests.
    platform::Keyboard::setTestModifierFlags(std::nullopt);
    prefs->useExtendedLogging(false);
}
