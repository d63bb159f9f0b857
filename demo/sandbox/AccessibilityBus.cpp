#include "demo/sandbox/AccessibilityBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace fwdemo {

namespace {

// Where Debian's at-spi2-core puts it; it is not on PATH.
const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
// A launcher asked to end takes its bus down with it; one that does not within this time is killed.
constexpr int kEndTimeoutMs = 5000;

} // namespace

bool AccessibilityBus::start(const QString& sessionBusAddress, const QString& runtimeFolder, QString* error)
{
    if (!QFileInfo(kLauncher).isExecutable()) {
        *error = kLauncher + QStringLiteral(" is missing (Debian package at-spi2-core)");
        return false;
    }
    if (!QDir().mkpath(runtimeFolder) ||
        !QFile::setPermissions(runtimeFolder,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        *error = QStringLiteral("no runtime folder ") + runtimeFolder;
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBusAddress);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    platform::ChildProcess::Options options;
    options.arguments = {QFile::encodeName(kLauncher).toStdString(), "--launch-immediately", "--a11y=1"};
    std::vector<std::string> entries;
    for (const QString& entry : environment.toStringList())
        entries.push_back(entry.toLocal8Bit().toStdString());
    options.environment = entries;
    if (const int failed = m_launcher.start(options)) {
        *error = kLauncher + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(failed));
        return false;
    }
    return true;
}

AccessibilityBus::~AccessibilityBus()
{
    // Killed outright, the launcher would leave its bus's daemon running.
    if (m_launcher.started()) {
        ::kill(m_launcher.pid(), SIGTERM);
        m_launcher.wait(kEndTimeoutMs);
    }
}

} // namespace fwdemo
