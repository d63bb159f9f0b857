/*
 * Owns the one bus shared by a whole test process and publishes a started daemon's address in the
 * environment when the scope asks for it.
 */
#include "tests/common/PrivateSessionBus.h"

#include <QCoreApplication>

#include <memory>

namespace fwtest {

namespace {

std::unique_ptr<PrivateSessionBus>& processBus()
{
    static std::unique_ptr<PrivateSessionBus> bus;
    return bus;
}

} // namespace

PrivateSessionBus& PrivateSessionBus::forThisProcess()
{
    if (!processBus()) {
        processBus() = std::make_unique<PrivateSessionBus>();
        // Runs when the application object is destroyed, which is earlier than the destruction of
        // the function's static.
        qAddPostRoutine([] { processBus().reset(); });
    }
    return *processBus();
}

PrivateSessionBus::PrivateSessionBus(Scope scope)
{
    QString error;
    if (m_daemon.start(&error) && scope == Scope::ThisProcess)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_daemon.address().toLocal8Bit());
}

// The daemon object kills and reaps the daemon when it goes.
PrivateSessionBus::~PrivateSessionBus() = default;

} // namespace fwtest
