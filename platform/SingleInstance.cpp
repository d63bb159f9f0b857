#include "platform/SingleInstance.h"

#include "platform/BusConnectionLimits.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>

namespace platform {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");
const QString kActivationTokenKey = QStringLiteral("activation-token");
const QString kStartupIdKey = QStringLiteral("desktop-startup-id");

// The owner can end between our request for the name and our call to it; a few rounds cover that race
// without ever looping on a name that keeps changing hands.
constexpr int kClaimAttempts = 3;

} // namespace

SingleInstance::SingleInstance(const QString& serviceName, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_serviceName(serviceName), m_bus(bus)
{}

SingleInstance::~SingleInstance()
{
    if (m_claimed && m_bus.isConnected())
        m_bus.interface()->unregisterService(m_serviceName);
    if (m_exported)
        m_bus.unregisterObject(objectPath());
}

QString SingleInstance::objectPath() const
{
    QString path = QLatin1Char('/') + m_serviceName;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

QVariantMap SingleInstance::launchPlatformData()
{
    QVariantMap data;
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty())
        data.insert(kActivationTokenKey, token);
    const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (!startupId.isEmpty())
        data.insert(kStartupIdKey, startupId);
    return data;
}

QString SingleInstance::activationToken(const QVariantMap& platformData)
{
    for (const QString& key : {kActivationTokenKey, kStartupIdKey}) {
        const QVariant value = platformData.value(key);
        if (value.metaType().id() == QMetaType::QString && !value.toString().isEmpty())
            return value.toString();
    }
    return QString();
}

SingleInstance::Outcome SingleInstance::claimOrActivate(const QVariantMap& platformData, int timeoutMs)
{
    if (!m_bus.isConnected()) {
        m_errorMessage = QStringLiteral("no session bus (%1)").arg(m_bus.lastError().message());
        return Outcome::NoSessionBus;
    }
    // Any process of the user can send the owner of the name a message: one too long to read closes the
    // connection instead of filling our memory.
    BusConnectionLimits::setMaximumMessageSize(m_bus, BusConnectionLimits::maximumMessageSize());
    // The object goes out before the name, so that a launch that finds the name ours is answered at once.
    if (!m_exported) {
        m_exported = m_bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots);
        if (!m_exported) {
            m_errorMessage = QStringLiteral("could not export %1 on the session bus").arg(objectPath());
            return Outcome::Failed;
        }
    }

    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim =
            m_bus.interface()->registerService(m_serviceName, QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
        if (!claim.isValid()) {
            m_errorMessage = QStringLiteral("the session bus refused the name %1: %2")
                                 .arg(m_serviceName, claim.error().message());
            return Outcome::Failed;
        }
        if (claim.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_claimed = true;
            return Outcome::Claimed;
        }

        QDBusMessage call = QDBusMessage::createMethodCall(m_serviceName, objectPath(), kInterface,
                                                           QStringLiteral("Activate"));
        call << platformData;
        const QDBusMessage answer = m_bus.call(call, QDBus::Block, timeoutMs);
        if (answer.type() == QDBusMessage::ReplyMessage) {
            m_bus.unregisterObject(objectPath());
            m_exported = false;
            return Outcome::OtherActivated;
        }
        const QDBusError error(answer);
        switch (error.type()) {
        case QDBusError::ServiceUnknown:
            // The owner ended after the bus said the name was taken: the name may be free now.
            continue;
        case QDBusError::NoReply:
        case QDBusError::Timeout:
            m_errorMessage = QStringLiteral("the running instance (%1 on the session bus) did not answer "
                                            "within %2 seconds")
                                 .arg(m_serviceName)
                                 .arg(timeoutMs / 1000.0);
            return Outcome::OtherNotAnswering;
        default:
            m_errorMessage = QStringLiteral("the owner of %1 on the session bus refused to activate: %2")
                                 .arg(m_serviceName, error.message());
            return Outcome::OtherNotAnswering;
        }
    }
    m_errorMessage = QStringLiteral("the name %1 on the session bus kept changing hands").arg(m_serviceName);
    return Outcome::Failed;
}

void SingleInstance::Activate(const QVariantMap& platformData)
{
    Q_EMIT activationRequested(activationToken(platformData));
}

} // namespace platform
