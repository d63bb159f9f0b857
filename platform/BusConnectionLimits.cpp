/*
 * Applies size limits to a libdbus connection, reached through an open QDBusConnection or passed
 * in directly, after fitting each number to the type libdbus takes.
 */
#include "platform/BusConnectionLimits.h"

#include "platform/Settings.h"

#include <QDBusConnection>

#include <dbus/dbus.h>

#include <limits>

namespace platform {

namespace {

// The pointer is borrowed: QtDBus still owns the connection, so it must not be released here.
DBusConnection* rawConnection(const QDBusConnection& bus)
{
    return bus.isConnected() ? static_cast<DBusConnection*>(bus.internalPointer()) : nullptr;
}

// Where long has 32 bits, 3 GiB becomes 2147483647; zero and negative values become 1.
long clampedToLong(qint64 bytes)
{
    return long(qBound(qint64(1), bytes, qint64(std::numeric_limits<long>::max())));
}

} // namespace

qint64 BusConnectionLimits::maximumMessageSize()
{
    return Settings::commandPayloadLimit() + 64 * 1024;
}

bool BusConnectionLimits::setMaximumMessageSize(const QDBusConnection& bus, qint64 bytes)
{
    DBusConnection* connection = rawConnection(bus);
    if (!connection)
        return false;
    dbus_connection_set_max_message_size(connection, clampedToLong(bytes));
    return true;
}

void BusConnectionLimits::setMaximumSizes(DBusConnection* connection, qint64 messageBytes,
                                          qint64 receivedBytes)
{
    dbus_connection_set_max_message_size(connection, clampedToLong(messageBytes));
    dbus_connection_set_max_received_size(connection, clampedToLong(receivedBytes));
}

} // namespace platform
