#pragma once

#include <QtGlobal>

class QDBusConnection;
struct DBusConnection;

namespace platform {

// Bounds on what a D-Bus connection of ours takes in from the bus, set on the libdbus connection under
// QtDBus, which offers no setting for them. Any process of the user can send us messages on the session bus.
class BusConnectionLimits
{
public:
    // The largest message accepted: the longest command payload (Settings::commandPayloadLimit) and 64 KiB
    // for the message's header and the rest of its body.
    static qint64 maximumMessageSize();

    // libdbus closes a connection that receives a longer message: it never skips one, so a message over the
    // limit ends the connection (what it owned on the bus is released) instead of filling our memory. NO
    // when the connection is not open.
    static bool setMaximumMessageSize(const QDBusConnection& bus, qint64 bytes);
    // The same on a libdbus connection of our own, with the bytes of received messages it may hold before
    // it stops reading (a connection that QtDBus reads must keep libdbus's default: see BusSignalListener).
    static void setMaximumSizes(DBusConnection* connection, qint64 messageBytes, qint64 receivedBytes);
};

} // namespace platform
