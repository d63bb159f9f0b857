// The X display check before the application object is made: which launches are checked, which display
// name counts, and what an unanswered one reports. (That a display that answers passes is what every
// end-to-end run of the program shows.)
#include "platform/DisplayCheck.h"

#include "tests/common/EngineFixtures.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using platform::DisplayCheck;

TEST(DisplayCheck, OnlyAnXLaunchIsCheckedAndTheDisplayItWouldUseIsNamed)
{
    // No X server answers on these.
    const QString unanswered = QStringLiteral(":99999");
    const QString otherUnanswered = QStringLiteral(":99998");
    const struct
    {
        const char* name;
        const char* platformVariable; // QT_QPA_PLATFORM; nullptr: unset
        const char* display;          // DISPLAY; nullptr: unset
        const char* wayland;          // WAYLAND_DISPLAY; nullptr: unset
        QString platformOption;       // -platform
        QString displayOption;        // -display
        std::optional<QString> reported;
    } cases[] = {
        {"no platform, a display that does not answer", nullptr, ":99999", nullptr, {}, {}, unanswered},
        {"xcb, no display at all", "xcb", nullptr, nullptr, {}, {}, QStringLiteral("(unset)")},
        {"xcb with the plug-in's own arguments", "xcb:nomitshm", ":99999", nullptr, {}, {}, unanswered},
        {"-display names the display", nullptr, ":99999", nullptr, {}, otherUnanswered, otherUnanswered},
        {"-platform xcb over offscreen",
         "offscreen",
         ":99999",
         nullptr,
         QStringLiteral("xcb"),
         {},
         unanswered},
        {"offscreen needs no display", "offscreen", ":99999", nullptr, {}, {}, std::nullopt},
        {"minimal needs no display", "minimal", nullptr, nullptr, {}, {}, std::nullopt},
        {"-platform offscreen over xcb",
         "xcb",
         ":99999",
         nullptr,
         QStringLiteral("offscreen"),
         {},
         std::nullopt},
        {"wayland is left to Qt", "wayland", nullptr, nullptr, {}, {}, std::nullopt},
        {"a list of platforms is left to Qt", "wayland;xcb", ":99999", nullptr, {}, {}, std::nullopt},
        {"no platform, Qt may choose Wayland", nullptr, ":99999", "wayland-0", {}, {}, std::nullopt},
        {"xcb asked for although Wayland is there", "xcb", ":99999", "wayland-0", {}, {}, unanswered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fwtest::ScopedEnvironment environment;
        environment.unset("WAYLAND_SOCKET");
        const std::pair<const char*, const char*> variables[] = {
            {"QT_QPA_PLATFORM", c.platformVariable}, {"DISPLAY", c.display}, {"WAYLAND_DISPLAY", c.wayland}};
        for (const auto& [name, value] : variables) {
            if (value)
                environment.set(name, QString::fromLatin1(value));
            else
                environment.unset(name);
        }
        EXPECT_EQ(DisplayCheck::unansweredXDisplay(c.platformOption, c.displayOption), c.reported);
    }
}

} // namespace
