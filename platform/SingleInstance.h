#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace platform {

// One running instance per user, over the D-Bus session bus. The first instance owns a well-known name
// (never queued for it, never handing it over) and answers the freedesktop application interface's
// Activate at the name's object path ("a.b.C" answers at "/a/b/C"); a later launch finds the name owned and
// asks its owner to come forward instead of running beside it. Main thread.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    enum class Outcome {
        Claimed,           // this process owns the name now: it is the first instance
        OtherActivated,    // another instance owns the name and took the request
        NoSessionBus,      // no session bus to ask: nothing can tell whether another instance runs
        OtherNotAnswering, // the owner did not answer in time, or refused the request
        Failed,            // the bus refused to export the object or to hand out the name
    };

    // The bus is the session bus by default; tests pass connections of their own.
    explicit SingleInstance(const QString& serviceName,
                            const QDBusConnection& bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    // Gives the name back when this process owns it.
    ~SingleInstance() override;

    // Claims the name or, when another process owns it, calls that one's Activate with the platform data
    // and waits at most timeoutMs for its answer. The connection takes no message longer than
    // BusConnectionLimits::maximumMessageSize from then on (libdbus closes it on one). A claimed name stays
    // ours until this object goes or its connection ends.
    Outcome claimOrActivate(const QVariantMap& platformData, int timeoutMs = 5000);
    bool isClaimed() const { return m_claimed; }
    // What went wrong, for the outcomes other than Claimed and OtherActivated.
    QString errorMessage() const { return m_errorMessage; }

    QString serviceName() const { return m_serviceName; }
    QString objectPath() const;

    // The platform data of this launch, from its environment: "activation-token" from XDG_ACTIVATION_TOKEN
    // and "desktop-startup-id" from DESKTOP_STARTUP_ID, each only when set, so that the window manager
    // lets the window that the first instance raises take the focus.
    static QVariantMap launchPlatformData();
    // The token that a request's platform data carries: its activation token, else its startup id, else
    // an empty string.
    static QString activationToken(const QVariantMap& platformData);

public Q_SLOTS:
    // org.freedesktop.Application.Activate(a{sv} platform-data): emits activationRequested.
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);

Q_SIGNALS:
    // Another launch asked this instance to come forward; the token is empty when it brought none.
    void activationRequested(const QString& activationToken);

private:
    QString m_serviceName;
    QDBusConnection m_bus;
    bool m_exported = false;
    bool m_claimed = false;
    QString m_errorMessage;
};

} // namespace platform
