/*
 * Flattens a QVariant tree into the "$objects" list of a keyed archive and writes it as a binary
 * property list. The builder appends values depth first and answers each one's index, which the
 * enclosing container stores as a UID; finish then wraps the list in the archive's root
 * dictionary. Values are appended at each occurrence, equal or not, while class descriptions are
 * appended once per builder and shared.
 */
#include "platform/KeyedArchiveWriter.h"

#include "platform/BinaryPlistWriter.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

namespace platform {

namespace {

// Seconds from 1970 to the archive's reference date, 2001-01-01 UTC.
constexpr qint64 kReferenceDateOffset = 978307200;

class ArchiveBuilder
{
public:
    // Index 0 has to be "$null", because add answers 0 for a value it cannot represent.
    ArchiveBuilder() { m_objects.append(QStringLiteral("$null")); }

    QVariant uid(quint64 index) const { return QVariant::fromValue(PlistUid{index}); }

    quint64 add(const QVariant& value)
    {
        const int type = value.metaType().id();
        if (type == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            // The slot is taken before the children are added, so a container precedes its
            // contents: with {"a": 1} as the root, the dictionary gets index 1, the key 2, the
            // number 3 and the class description 4.
            const quint64 index = reserve();
            QVariantList keys, objects;
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                keys.append(uid(add(it.key())));
                objects.append(uid(add(it.value())));
            }
            // The right side is evaluated before the left in C++17, so classUid may grow the list
            // before the slot's reference is taken.
            m_objects[qsizetype(index)] =
                QVariantMap{{QStringLiteral("NS.keys"), keys},
                            {QStringLiteral("NS.objects"), objects},
                            {QStringLiteral("$class"), uid(classUid("NSDictionary"))}};
            return index;
        }
        if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
            const QVariantList list = value.toList();
            const quint64 index = reserve();
            QVariantList objects;
            for (const QVariant& element : list)
                objects.append(uid(add(element)));
            m_objects[qsizetype(index)] = QVariantMap{{QStringLiteral("NS.objects"), objects},
                                                      {QStringLiteral("$class"), uid(classUid("NSArray"))}};
            return index;
        }
        if (type == QMetaType::QDateTime) {
            // A time 1.5 seconds after the reference date is stored as 1.5; earlier dates come out
            // negative.
            const double seconds =
                double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
            return append(QVariantMap{{QStringLiteral("NS.time"), seconds},
                                      {QStringLiteral("$class"), uid(classUid("NSDate"))}});
        }
        if (type == QMetaType::QString || type == QMetaType::LongLong || type == QMetaType::Int ||
            type == QMetaType::ULongLong || type == QMetaType::UInt || type == QMetaType::Double ||
            type == QMetaType::Bool || type == QMetaType::QByteArray)
            return append(type == QMetaType::Int || type == QMetaType::UInt ? QVariant(value.toLongLong())
                                                                            : value);
        // Other types, an invalid variant among them, add nothing and become a reference to nil.
        return 0; // "$null"
    }

    QByteArray finish(quint64 root) const
    {
        const QVariantMap archive{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                                  {QStringLiteral("$version"), qint64(100000)},
                                  {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), uid(root)}}},
                                  {QStringLiteral("$objects"), m_objects}};
        return BinaryPlistWriter::write(archive);
    }

private:
    // Holds the index with an invalid variant, which the caller must overwrite before finish.
    quint64 reserve() { return append(QVariant()); }
    quint64 append(const QVariant& value)
    {
        m_objects.append(value);
        return quint64(m_objects.size() - 1);
    }
    quint64 classUid(const char* name)
    {
        const QString className = QString::fromLatin1(name);
        if (const auto it = m_classes.constFind(className); it != m_classes.constEnd())
            return *it;
        const quint64 index = append(
            QVariantMap{{QStringLiteral("$classname"), className},
                        {QStringLiteral("$classes"), QVariantList{className, QStringLiteral("NSObject")}}});
        m_classes.insert(className, index);
        return index;
    }

    QVariantList m_objects;
    QHash<QString, quint64> m_classes;
};

} // namespace

QByteArray KeyedArchiveWriter::archive(const QVariant& root)
{
    ArchiveBuilder builder;
    const quint64 index = builder.add(root);
    return builder.finish(index);
}

} // namespace platform
