#include "platform/UserDefaults.h"

#include "platform/PropertyList.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstring>
#include <utility>

namespace platform {

UserDefaults::UserDefaults(const QString& filePath, std::function<QDateTime()> clock)
    : m_filePath(filePath), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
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

QList<UserDefaults::CorruptFile> UserDefaults::takeCorruptFiles()
{
    std::lock_guard<std::mutex> lock(m_storeLock);
    return std::exchange(m_corruptFiles, {});
}

QList<UserDefaults::FileFailure> UserDefaults::takeFileFailures()
{
    std::lock_guard<std::mutex> lock(m_storeLock);
    return std::exchange(m_fileFailures, {});
}

void UserDefaults::loadLocked()
{
    m_values.clear();
    m_unreadable.clear();
    m_writeFailed = false;
    // Opened without waiting, so that a pipe in the file's place cannot hold the application up.
    QByteArray bytes;
    const RegularFile::Reading reading = RegularFile::read(m_filePath, &bytes);
    switch (reading.outcome) {
    case RegularFile::Outcome::Missing:
        return;
    case RegularFile::Outcome::NotRegular:
    case RegularFile::Outcome::Failed: {
        const QString reason = reading.outcome == RegularFile::Outcome::Failed
                                   ? QString::fromLocal8Bit(std::strerror(reading.error))
                               : reading.folder ? QStringLiteral("it is a folder")
                                                : QStringLiteral("it is not a regular file");
        m_unreadable = reason;
        m_fileFailures.append({FileFailure::Operation::Read, m_filePath, reason});
        return;
    }
    case RegularFile::Outcome::Read:
        break;
    }
    QString error;
    const QVariant root = PropertyList::parse(bytes, &error);
    if (root.typeId() == QMetaType::QVariantMap) {
        m_values = root.toMap();
        return;
    }
    if (root.isValid())
        error = QStringLiteral("the root of the property list is not a dictionary");
    setAsideLocked(error);
}

// Moves the unusable file out of the way under a name of its own, so that the next write cannot
// replace what the user may still want to recover.
void UserDefaults::setAsideLocked(const QString& reason)
{
    CorruptFile found{m_filePath, reason, QString(), QString()};
    const QString stem = m_filePath + QStringLiteral(".corrupt-") +
                         m_clock().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QFile file(m_filePath);
    found.moveError = QStringLiteral("every name for it is taken");
    // QFile::rename never replaces an existing file; the loop is bounded in case the folder is full of
    // earlier ones.
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        if (QFileInfo::exists(candidate))
            continue;
        if (file.rename(candidate)) {
            found.movedTo = candidate;
            found.moveError.clear();
        } else {
            found.moveError = file.errorString();
        }
        break;
    }
    m_corruptFiles.append(found);
}

void UserDefaults::saveLocked()
{
    QString reason;
    if (!m_unreadable.isEmpty()) {
        reason = QStringLiteral("the file that is there could not be read (%1) and is left as it is")
                     .arg(m_unreadable);
    } else {
        QDir().mkpath(QFileInfo(m_filePath).absolutePath());
        QSaveFile file(m_filePath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(PropertyList::serialize(m_values, PropertyList::Format::Xml));
            if (file.commit()) {
                m_writeFailed = false;
                return;
            }
        }
        reason = file.errorString();
    }
    if (!std::exchange(m_writeFailed, true))
        m_fileFailures.append({FileFailure::Operation::Write, m_filePath, reason});
}

} // namespace platform
