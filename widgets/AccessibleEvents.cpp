/*
 * Passes accessibility events first to an optional observer and then to Qt; the widget form builds
 * its event only when somebody listens.
 */
#include "widgets/AccessibleEvents.h"

#include <QWidget>

namespace widgets {

namespace {

AccessibleEvents::Observer& observer()
{
    // Lives on the heap and is not deleted, so events posted while static objects are destroyed
    // still find it.
    static AccessibleEvents::Observer* current = new AccessibleEvents::Observer;
    return *current;
}

} // namespace

bool AccessibleEvents::listened()
{
    return QAccessible::isActive() || bool(observer());
}

void AccessibleEvents::post(QAccessibleEvent& event)
{
    if (const Observer& watching = observer())
        watching(event);
    QAccessible::updateAccessibility(&event);
}

void AccessibleEvents::post(QWidget* widget, QAccessible::Event change)
{
    if (!widget || !listened())
        return;
    QAccessibleEvent event(widget, change);
    post(event);
}

void AccessibleEvents::setObserverForTesting(Observer watching)
{
    observer() = std::move(watching);
}

} // namespace widgets
