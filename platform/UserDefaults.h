#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

namespace platform {

// The typed per-user defaults of the application, kept as an XML property list
// ($XDG_CONFIG_HOME/tandrel/com.tandrel.Fernwick-Manager.plist), so that a Boolean stays a Boolean and a
// number a number across restarts. Every write is stored at once. Safe to use from any thread.
class UserDefaults
{
public:
    explicit UserDefaults(const QString& filePath);

    // The application's store; its file is chosen on first use from the XDG folders of that moment.
    static UserDefaults& standard();
    static QString standardFilePath();

    QVariant object(const QString& key) const;                 // invalid when nothing is stored
    void setObject(const QString& key, const QVariant& value); // an invalid value removes the key
    void removeObject(const QString& key);

    // Reads the file again, as a new process would (tests use it to play a restart).
    void reload();
    // Points the store at another file and reads it (tests give every case a fresh home).
    void setFilePath(const QString& filePath);
    QString filePath() const;

private:
    void loadLocked();
    void saveLocked() const;

    mutable std::mutex m_storeLock;
    QString m_filePath;
    QVariantMap m_values;
};

} // namespace platform
