#pragma once

#include <QtGlobal>

#include <optional>

namespace platform {

// The keyboard modifier state in macOS-style flag values, which the application's rules are written in:
// Shift is Shift, macOS-style Command maps to the Control key on this platform, Option to Alt and Control
// to the Meta key.
class Keyboard
{
public:
    static constexpr quint64 Shift = 0x20000;
    static constexpr quint64 Control = 0x40000;
    static constexpr quint64 Option = 0x80000;
    static constexpr quint64 Command = 0x100000;

    // The keys held at this moment.
    static quint64 modifierFlags();

    // Tests pin the state; std::nullopt reads the real keyboard again.
    static void setTestModifierFlags(std::optional<quint64> flags);
};

} // namespace platform
