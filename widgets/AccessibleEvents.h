#pragma once

#include <QAccessible>

#include <functional>

class QWidget;

namespace widgets {

// Announces changes to assistive technology. Qt hands an event on only while a screen reader (or another
// client of the accessibility bus) listens, and never on the offscreen platform; a test sees the events
// through its observer all the same.
class AccessibleEvents
{
public:
    using Observer = std::function<void(QAccessibleEvent& event)>;

    // Whether anyone hears events now: worth making one.
    static bool listened();
    static void post(QAccessibleEvent& event);
    // What the widget reads out (QAccessible::NameChanged, DescriptionChanged) has changed.
    static void post(QWidget* widget, QAccessible::Event change);

    // Every event posted through this class reaches the observer as well (none to stop).
    static void setObserverForTesting(Observer observer);
};

} // namespace widgets
