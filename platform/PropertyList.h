#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace platform {

// A property-list UID (keyed archives): an index into the archive's object table.
struct PlistUid
{
    quint64 value = 0;
    bool operator==(const PlistUid& other) const { return value == other.value; }
};

// Property lists as QVariant trees:
//   dictionary -> QVariantMap, array -> QVariantList, string -> QString, integer -> qint64,
//   real -> double, Boolean -> bool, data -> QByteArray, date -> QDateTime (UTC), UID -> PlistUid.
class PropertyList
{
public:
    enum class Format { Xml, Binary };

    // Parses XML or binary property-list bytes. On failure answers an invalid QVariant and, when error
    // is given, a description of what is wrong.
    static QVariant parse(const QByteArray& data, QString* error = nullptr);

    static QByteArray serialize(const QVariant& value, Format format = Format::Xml);
};

} // namespace platform

Q_DECLARE_METATYPE(platform::PlistUid)
