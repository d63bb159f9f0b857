#pragma once

#include <QtGlobal>

class QDBusConnection;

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

    // The bytes of received messages that the connection holds before it stops reading from its socket
    // (the bus then keeps the rest, and drops what is over its own limit); reading resumes as messages are
    // released. The read is switched back on by whichever thread releases the message that takes the
    // total below the limit, and QtDBus can switch it only from its own thread: a connection whose messages
    // are released on another thread stays deaf for good once the limit is reached. Only for connections
    // whose every message is released on QtDBus's thread. NO when the connection is not open.
    static bool setMaximumReceivedSize(const QDBusConnection& bus, qint64 bytes);
};

} // namespace platform
