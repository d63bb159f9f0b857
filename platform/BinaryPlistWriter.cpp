/*
 * Turns a QVariant tree into a binary property list in two passes. First add walks the tree
 * recursively and gives each value a number in m_objects: a container takes its number before its
 * contents, so the root is 0, while a scalar is encoded at once and shared through m_shared. Then
 * write emits the objects in number order, noting where each starts, and closes with the offset
 * table and the trailer. Containers wait for the second pass because the width of their references
 * depends on the final object count.
 */
#include "platform/BinaryPlistWriter.h"

#include "platform/PlistValue.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QHash>
#include <QVariantHash>
#include <QtEndian>

#include <cstring>
#include <limits>
#include <vector>

namespace platform {

namespace {

constexpr qint64 kPlistEpochMSecs = 978307200LL * 1000; // 2001-01-01 00:00:00 UTC

// The usual widths of offsets, references and integers: 1, 2, 4 or 8 bytes.
int widthFor(quint64 largest)
{
    // The bounds are inclusive: 255 takes one byte, 256 takes two and 65536 takes four.
    if (largest <= 0xFF)
        return 1;
    if (largest <= 0xFFFF)
        return 2;
    if (largest <= 0xFFFFFFFFULL)
        return 4;
    return 8;
}

// Writes the low width bytes of v, highest first: 0x1234 in two bytes uses shifts 8 and 0 and
// gives 12 34. Higher bits are dropped silently, so the width must come from the largest value to
// be written.
void appendBigEndian(QByteArray& out, quint64 v, int width)
{
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

// Integer markers store the width as a power of two. Any width other than 1, 2 or 4 gives 3, so
// pass only what widthFor answers.
int exponentOf(int width)
{
    return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
}

// A marker whose low four bits hold the count, or 0xF followed by the count as an integer object.
void appendMarker(QByteArray& out, int type, qsizetype count)
{
    // A count of 15 already needs the long form, because 0xF is the escape. Fourteen data bytes
    // start with 4E; 300 ASCII characters start with 5F 11 01 2C.
    if (count < 15) {
        out += char((type << 4) | int(count));
        return;
    }
    out += char((type << 4) | 0x0F);
    const int width = widthFor(quint64(count));
    out += char(0x10 | exponentOf(width));
    appendBigEndian(out, quint64(count), width);
}

void appendDouble(QByteArray& out, char marker, double d)
{
    quint64 bits = 0;
    // Copying the bits avoids an aliasing cast, and the shifts in appendBigEndian make the result
    // independent of the host's byte order.
    std::memcpy(&bits, &d, sizeof bits);
    out += marker;
    appendBigEndian(out, bits, 8);
}

class Writer
{
public:
    // Call it once per Writer: a second call would add to the same m_objects while the trailer
    // still named object 0 as the root.
    QByteArray write(const QVariant& root)
    {
        add(root);
        const quint64 count = m_objects.size();
        // The root guarantees at least one object, so the subtraction cannot wrap. The highest
        // reference is count - 1: 256 objects still fit one-byte references.
        const int refSize = widthFor(count - 1);
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(m_objects.size());
        for (const Object& object : m_objects) {
            offsets.push_back(quint64(out.size()));
            if (!object.container) {
                out += object.bytes;
                continue;
            }
            // The marker counts pairs, not references: six references make a dictionary of three,
            // marker D3.
            const qsizetype elements =
                object.isDictionary ? qsizetype(object.refs.size() / 2) : qsizetype(object.refs.size());
            appendMarker(out, object.isDictionary ? 0xD : 0xA, elements);
            for (quint64 ref : object.refs)
                appendBigEndian(out, ref, refSize);
        }
        const quint64 tableOffset = quint64(out.size());
        // Offsets only grow, so the last one decides the width for the whole table.
        const int offsetSize = widthFor(offsets.back());
        for (quint64 offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        // The trailer is 32 bytes: six zeros, two widths and three eight-byte numbers. Readers
        // locate it from the end of the data, so nothing may follow it.
        out.append(6, '\0');
        out += char(offsetSize);
        out += char(refSize);
        appendBigEndian(out, count, 8);
        appendBigEndian(out, 0, 8); // the root is the first object
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    // Holds either a scalar, with bytes filled, or a container, with refs filled; isDictionary
    // matters only for a container.
    struct Object
    {
        QByteArray bytes; // a scalar's complete encoding
        std::vector<quint64>
            refs; // a container's references: an array's elements; a dictionary's keys, then values
        bool container = false;
        bool isDictionary = false;
    };

    // Adds the value (a container with everything in it) and answers its object number.
    quint64 add(const QVariant& v)
    {
        switch (v.typeId()) {
        case QMetaType::QVariantMap:
            return addDictionary(*static_cast<const QVariantMap*>(v.constData()));
        case QMetaType::QVariantHash: {
            const QVariantHash& hash = *static_cast<const QVariantHash*>(v.constData());
            // A hash has no dependable order; going through a map makes equal contents give equal
            // bytes.
            QVariantMap sorted;
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                sorted.insert(it.key(), it.value());
            return addDictionary(sorted);
        }
        case QMetaType::QVariantList:
            return addArray(*static_cast<const QVariantList*>(v.constData()));
        case QMetaType::QStringList:
            return addArray(v.toList());
        default:
            return addScalar(encodeScalar(v));
        }
    }

    // Stores the container with no references yet, which fixes its number before its contents are
    // added. Containers are not looked up in m_shared, so two equal arrays become two objects.
    quint64 reserveContainer(bool isDictionary)
    {
        Object object;
        object.container = true;
        object.isDictionary = isDictionary;
        m_objects.push_back(std::move(object));
        return m_objects.size() - 1;
    }

    // For a root list holding "a" twice, the list is object 0, the first "a" becomes 1 and the
    // second finds it again, so refs is {1, 1}.
    quint64 addArray(const QVariantList& list)
    {
        const quint64 index = reserveContainer(false);
        std::vector<quint64> refs;
        refs.reserve(size_t(list.size()));
        for (const QVariant& item : list)
            refs.push_back(add(item));
        m_objects[index].refs = std::move(refs); // m_objects may have moved while the elements were added
        return index;
    }

    quint64 addDictionary(const QVariantMap& map)
    {
        const quint64 index = reserveContainer(true);
        // Sized in full because both halves are filled together: with three pairs, keys go to 0-2
        // and values to 3-5.
        std::vector<quint64> refs(size_t(map.size()) * 2);
        size_t i = 0;
        for (auto it = map.cbegin(); it != map.cend(); ++it, ++i) {
            // A key is an ordinary string object, so it shares its number with a value of the same
            // text.
            refs[i] = addScalar(encodeString(it.key()));
            refs[size_t(map.size()) + i] = add(it.value());
        }
        m_objects[index].refs = std::move(refs);
        return index;
    }

    // The lookup key is the whole encoding, marker included, so different kinds never merge:
    // integer 1 is 10 01, true is 09 and the string "1" is 51 31.
    quint64 addScalar(const QByteArray& bytes)
    {
        const auto found = m_shared.constFind(bytes);
        if (found != m_shared.cend())
            return found.value();
        Object object;
        object.bytes = bytes;
        m_objects.push_back(std::move(object));
        const quint64 index = m_objects.size() - 1;
        m_shared.insert(bytes, index);
        return index;
    }

    static QByteArray encodeString(const QString& s)
    {
        QByteArray out;
        bool ascii = true;
        for (const QChar c : s) {
            // A single unit from 0x80 up sends the whole string to UTF-16. Below that, toLatin1
            // gives one byte per unit, so the count in the marker holds.
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            appendMarker(out, 0x5, s.size());
            out += s.toLatin1();
        } else {
            // The count is in UTF-16 units, not bytes: "é" gives 61 00 E9, and a surrogate pair
            // counts as two.
            appendMarker(out, 0x6, s.size());
            const qsizetype start = out.size();
            out.resize(start + 2 * s.size());
            qToBigEndian<quint16>(s.utf16(), s.size(), out.data() + start);
        }
        return out;
    }

    static QByteArray encodeInteger(const QVariant& v)
    {
        QByteArray out;
        // Unsigned values within the signed range fall through to the common path and take the
        // usual widths.
        if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong) {
            const quint64 u = v.toULongLong();
            if (u > quint64(std::numeric_limits<qint64>::max())) {
                // Sixteen bytes: the only width that holds an unsigned value beyond the signed range.
                out += char(0x14);
                appendBigEndian(out, 0, 8);
                appendBigEndian(out, u, 8);
                return out;
            }
        }
        const qint64 n = v.toLongLong();
        // One, two and four bytes are read as unsigned; everything else, negative values included, takes
        // eight bytes of two's complement.
        const int width = n < 0 ? 8 : widthFor(quint64(n));
        // 200 gives 10 C8; -1 gives 13 and eight FF bytes.
        out += char(0x10 | exponentOf(width));
        appendBigEndian(out, quint64(n), width);
        return out;
    }

    static QByteArray encodeUid(quint64 value)
    {
        const int width = widthFor(value);
        // Unlike an integer marker, this one stores the width less one: 300 gives 81 01 2C.
        QByteArray out(1, char(0x80 | (width - 1)));
        appendBigEndian(out, value, width);
        return out;
    }

    static QByteArray encodeScalar(const QVariant& v)
    {
        if (PlistValue::isInteger(v))
            return encodeInteger(v);
        QByteArray out;
        switch (v.typeId()) {
        case QMetaType::Bool:
            out += char(v.toBool() ? 0x09 : 0x08);
            return out;
        case QMetaType::Double:
        case QMetaType::Float:
            appendDouble(out, char(0x23), v.toDouble());
            return out;
        case QMetaType::QByteArray: {
            const QByteArray& data = *static_cast<const QByteArray*>(v.constData());
            appendMarker(out, 0x4, data.size());
            out += data;
            return out;
        }
        case QMetaType::QDateTime: {
            const QDateTime& when = *static_cast<const QDateTime*>(v.constData());
            // An invalid date has no usable time, so it leaves the switch and is written as its
            // string conversion.
            if (!when.isValid())
                break;
            // Subtracting as integers first leaves only the division to round: 1.5 seconds after
            // the epoch gives 1.5, and earlier dates come out negative.
            appendDouble(out, char(0x33), double(when.toMSecsSinceEpoch() - kPlistEpochMSecs) / 1000.0);
            return out;
        }
        case QMetaType::QString:
            return encodeString(*static_cast<const QString*>(v.constData()));
        default:
            // The id of a custom type is not a compile-time constant, so it cannot be a case
            // label.
            if (v.userType() == qMetaTypeId<PlistUid>())
                return encodeUid(static_cast<const PlistUid*>(v.constData())->value);
            break;
        }
        return encodeString(v.toString());
    }

    // The position is the object number that references and the offset table use, so entries must
    // not be removed or reordered.
    std::vector<Object> m_objects;
    QHash<QByteArray, quint64> m_shared;
};

} // namespace

QByteArray BinaryPlistWriter::write(const QVariant& value)
{
    return Writer().write(value);
}

} // namespace platform
