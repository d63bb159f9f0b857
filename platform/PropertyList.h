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
//
// The bytes may come from the network: no input crashes the reader or makes it hang, and the memory it
// holds grows with the input's size (a few dozen bytes per input byte at the very worst), never with
// counts or lengths that the input merely declares. Containers nest at most maximumDepth deep; a binary list
// whose objects are shared between several containers may expand to at most maximumExpansion(size) values, so
// that whoever walks the tree does a bounded amount of work.
class PropertyList
{
public:
    enum class Format { Xml, Binary };

    static constexpr int maximumDepth = 512;
    // Values a tree read from size bytes may hold once shared objects are counted at every use.
    static constexpr qint64 maximumExpansion(qint64 size) { return 16 * size + 4096; }

    // Parses XML or binary property-list bytes. On failure answers an invalid QVariant and, when error
    // is given, a description of what is wrong (always non-empty on failure).
    static QVariant parse(const QByteArray& data, QString* error = nullptr);

    // The bytes of the tree in the given form (XmlPlistWriter, BinaryPlistWriter); parse reads back every
    // value that it produces itself.
    static QByteArray serialize(const QVariant& value, Format format = Format::Xml);

    // The description of a failure whose detail is given.
    static QString formatError(const QString& detail);
};

} // namespace platform

Q_DECLARE_METATYPE(platform::PlistUid)
