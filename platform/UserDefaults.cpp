#include "platform/UserDefaults.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

UserDefaults::UserDefaults(const QString& filePath) : m_filePath(filePath)
{
    std::lock_guard<std::mutex> lock(m_storeLock);
    loadLocked();
}

QString UserDefaults::standardFilePath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/tandrel/com.tandrel.Fernwick-Manager.plist");
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults* defaults = new UserDefaults(standardFilePath());
    return *defaults;
}

QVariant UserDefaults::object(const QString& key) const
{
    std::lock_guard<std::mutex> lock(m_storeLock);
    return m_values.value(key);
}

void UserDefaults::setObject(const QString& key, const QVariant& value)
{
    std::lock_guard<std::mutex> lock(m_storeLock);
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
    saveLocked();
}

void UserDefaults::removeObject(const QString& key)
{
    setObject(key, QVariant());
}

void UserDefaults::reload()
{
    std::lock_guard<std::mutex> lock(m_storeLock);
    loadLocked();
}

void UserDefaults::setFilePath(const QString& filePath)
{
    std::lock_guard<std::mutex> lock(m_storeLock);
    m_filePath = filePath;
    loadLocked();
}

QString UserDefaults::filePath() const
{
    std::lock_guard<std::mutex> lock(m_storeLock);
    return m_filePath;
}

void UserDefaults::loadLocked()
{
    m_values.clear();
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QVariant root = PropertyList::parse(file.readAll());
    if (root.typeId() == QMetaType::QVariantMap)
        m_values = root.toMap();
}

void UserDefaults::saveLocked() const
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(PropertyList::serialize(m_values, PropertyList::Format::Xml));
    file.commit();
}

} // namespace platform
