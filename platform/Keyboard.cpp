/*
 * Translates Qt's live modifier state into the flag bits declared in the header, unless a test has
 * pinned a value, which then wins even without a graphical application.
 */
#include "platform/Keyboard.h"

#include <QGuiApplication>

#include <atomic>

namespace platform {

namespace {
std::atomic<bool> pinned{false};
std::atomic<quint64> pinnedFlags{0};
} // namespace

quint64 Keyboard::modifierFlags()
{
    if (pinned.load())
        return pinnedFlags.load();
    // Without a graphical session no key can be held.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    quint64 flags = 0;
    if (mods & Qt::ShiftModifier)
        flags |= Shift;
    if (mods & Qt::ControlModifier)
        flags |= Command;
    if (mods & Qt::AltModifier)
        flags |= Option;
    if (mods & Qt::MetaModifier)
        flags |= Control;
    return flags;
}

void Keyboard::setTestModifierFlags(std::optional<quint64> flags)
{
    // The value goes in before the switch, so a reader that finds a fresh pin also finds its
    // flags.
    pinnedFlags.store(flags.value_or(0));
    pinned.store(flags.has_value());
}

} // namespace platform
