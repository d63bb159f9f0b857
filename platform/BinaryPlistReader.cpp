#include "platform/BinaryPlistReader.h"

#include "platform/PropertyList.h"

#include <QDateTime>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

namespace platform {

namespace {

constexpr qint64 kPlistEpochMSecs = 978307200LL * 1000; // 2001-01-01 00:00:00 UTC
constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kTrailerSize = 32;
// About ten thousand years either side of the epoch: far beyond any real date, and safe to turn into
// milliseconds without overflow.
constexpr double kLargestDateSeconds = 3.2e11;

// What one use of an object adds to the tree: the values and characters that a walk of it meets, the
// array elements (within it, at every use) that a consumer may build an entry from, and how deep it
// nests.
struct Weight
{
    quint64 expansion = 0;
    quint64 entries = 0;
    int height = 0;
};

// An object that has been read (or is being read): its value, shared by every later use, and its weight.
struct Slot
{
    QVariant value;
    Weight weight;
    bool reading = true;
};

class Reader
{
public:
    explicit Reader(const QByteArray& data)
        : m_bytes(reinterpret_cast<const uchar*>(data.constData())), m_size(data.size()),
          m_expansionBudget(quint64(PropertyList::maximumExpansion(data.size()))),
          m_entryBudget(quint64(PropertyList::maximumEntries(data.size())))
    {}

    QVariant read(QString* detail)
    {
        QVariant root;
        if (readTrailer()) {
            const Slot* top = nullptr;
            if (readObject(m_topObject, 0, &top))
                root = top->value;
        }
        if (!m_error.isEmpty()) {
            if (detail)
                *detail = m_error;
            return QVariant();
        }
        return root;
    }

private:
    bool fail(const QString& message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }

    quint64 be(qsizetype pos, int width) const
    {
        quint64 v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | m_bytes[pos + i];
        return v;
    }

    bool readTrailer()
    {
        if (m_size < kHeaderSize + 2 + kTrailerSize)
            return fail(QStringLiteral("The binary property list is too short to hold its trailer."));
        const qsizetype t = m_size - kTrailerSize;
        m_offsetSize = m_bytes[t + 6];
        m_refSize = m_bytes[t + 7];
        m_objectCount = be(t + 8, 8);
        m_topObject = be(t + 16, 8);
        m_tableOffset = be(t + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return fail(QStringLiteral("The binary property list's trailer gives an invalid integer size "
                                       "(offsets %1 bytes, references %2 bytes).")
                            .arg(m_offsetSize)
                            .arg(m_refSize));
        if (m_objectCount == 0)
            return fail(QStringLiteral("The binary property list holds no objects."));
        if (m_topObject >= m_objectCount)
            return fail(
                QStringLiteral("The binary property list's top object %1 does not exist (%2 objects).")
                    .arg(m_topObject)
                    .arg(m_objectCount));
        const quint64 tableRoom = quint64(t);
        if (m_tableOffset < quint64(kHeaderSize + 1) || m_tableOffset >= tableRoom ||
            m_objectCount > (tableRoom - m_tableOffset) / quint64(m_offsetSize))
            return fail(QStringLiteral("The binary property list's offset table (at %1, %2 entries) lies "
                                       "outside the data.")
                            .arg(m_tableOffset)
                            .arg(m_objectCount));
        // An offset table may list far more objects than are ever referenced (its entries may even point at
        // the same bytes): only a slot number is kept per listed object, and a slot per object read.
        if (m_objectCount >= std::numeric_limits<quint32>::max())
            return fail(QStringLiteral("The binary property list lists %1 objects, more than it can hold.")
                            .arg(m_objectCount));
        m_slotOf.assign(size_t(m_objectCount), 0);
        return true;
    }

    bool objectOffset(quint64 object, qsizetype* offset)
    {
        const quint64 off = be(qsizetype(m_tableOffset + object * quint64(m_offsetSize)), m_offsetSize);
        if (off < quint64(kHeaderSize) || off >= m_tableOffset)
            return fail(QStringLiteral("Object %1 of the binary property list has the offset %2, outside the "
                                       "object area.")
                            .arg(object)
                            .arg(off));
        *offset = qsizetype(off);
        return true;
    }

    // The element count of a container, string or data at pos, and where its content begins.
    bool readCount(quint64 object, qsizetype pos, qsizetype* count, qsizetype* start)
    {
        const int info = m_bytes[pos] & 0x0F;
        if (info != 0x0F) {
            *count = info;
            *start = pos + 1;
            return true;
        }
        const qsizetype end = qsizetype(m_tableOffset);
        if (pos + 2 > end || (m_bytes[pos + 1] & 0xF0) != 0x10 || (m_bytes[pos + 1] & 0x0F) > 3)
            return fail(
                QStringLiteral("Object %1 of the binary property list has a malformed length.").arg(object));
        const int width = 1 << (m_bytes[pos + 1] & 0x0F);
        if (pos + 2 + width > end)
            return fail(QStringLiteral("Object %1 of the binary property list is truncated.").arg(object));
        const quint64 n = be(pos + 2, width);
        if (n > quint64(std::numeric_limits<qsizetype>::max()))
            return fail(QStringLiteral("Object %1 of the binary property list declares a negative length.")
                            .arg(object));
        *count = qsizetype(n);
        *start = pos + 2 + width;
        return true;
    }

    // Checks that count elements of elementSize bytes fit between start and the offset table.
    bool fits(quint64 object, qsizetype start, qsizetype count, qsizetype elementSize)
    {
        const qsizetype room = qsizetype(m_tableOffset) - start;
        if (room < 0 || count > room / elementSize)
            return fail(
                QStringLiteral("Object %1 of the binary property list declares %2 elements, more than "
                               "the data holds.")
                    .arg(object)
                    .arg(count));
        return true;
    }

    bool readReference(quint64 object, qsizetype pos, quint64* ref)
    {
        *ref = be(pos, m_refSize);
        if (*ref >= m_objectCount)
            return fail(QStringLiteral("Object %1 of the binary property list refers to object %2, but there "
                                       "are only %3 objects.")
                            .arg(object)
                            .arg(*ref)
                            .arg(m_objectCount));
        return true;
    }

    // Adds what one use of a child weighs to its container's weight. Every use counts, so that a
    // shared object weighs as much as the copies it stands for.
    bool addWeight(Weight* total, const Weight& part)
    {
        // Each part is at most its budget, far below the type's limit.
        total->expansion += part.expansion;
        total->entries += part.entries;
        if (total->expansion > m_expansionBudget)
            return fail(QStringLiteral("The binary property list shares its objects so often that it expands "
                                       "to more than %1 values and characters.")
                            .arg(m_expansionBudget));
        if (total->entries > m_entryBudget)
            return fail(QStringLiteral("The binary property list holds more than %1 array elements, counting "
                                       "every use of a shared object.")
                            .arg(m_entryBudget));
        return true;
    }

    // Reads object (once: later uses share its slot) and points out at its slot. level is the number of
    // containers that enclose it.
    bool readObject(quint64 object, int level, const Slot** out)
    {
        quint32& slotNumber = m_slotOf[size_t(object)];
        if (slotNumber != 0) {
            const Slot& known = m_slots[slotNumber - 1];
            if (known.reading)
                return fail(
                    QStringLiteral("The binary property list's object %1 contains itself.").arg(object));
            if (level + known.weight.height > PropertyList::maximumDepth)
                return depthError();
            *out = &known;
            return true;
        }
        qsizetype pos = 0;
        if (!objectOffset(object, &pos))
            return false;
        // A deque never moves its elements, so the slot stays put while the children add theirs; m_slotOf
        // is sized once, so slotNumber stays valid too.
        m_slots.emplace_back();
        slotNumber = quint32(m_slots.size());
        Slot& slot = m_slots.back();
        slot.weight.expansion = 1;
        if (!readAt(object, pos, level, &slot.value, &slot.weight))
            return false;
        slot.reading = false;
        *out = &slot;
        return true;
    }

    bool depthError()
    {
        return fail(QStringLiteral("The binary property list nests containers more than %1 levels deep.")
                        .arg(PropertyList::maximumDepth));
    }

    bool truncated(quint64 object)
    {
        return fail(QStringLiteral("Object %1 of the binary property list is truncated.").arg(object));
    }

    bool readAt(quint64 object, qsizetype pos, int level, QVariant* out, Weight* weight)
    {
        const qsizetype end = qsizetype(m_tableOffset);
        const uchar marker = m_bytes[pos];
        const int info = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09) {
                *out = QVariant(marker == 0x09);
                return true;
            }
            break;
        case 0x1: {
            if (info > 4)
                break;
            const int width = 1 << info;
            if (pos + 1 + width > end)
                return truncated(object);
            *out = QVariant(integerAt(pos + 1, width));
            return true;
        }
        case 0x2: {
            if (info != 2 && info != 3)
                break;
            const int width = 1 << info;
            if (pos + 1 + width > end)
                return truncated(object);
            *out = QVariant(realAt(pos + 1, width));
            return true;
        }
        case 0x3: {
            if (marker != 0x33)
                break;
            if (pos + 9 > end)
                return truncated(object);
            const double seconds = realAt(pos + 1, 8);
            if (!(std::fabs(seconds) <= kLargestDateSeconds))
                return fail(QStringLiteral("Object %1 of the binary property list is a date out of range.")
                                .arg(object));
            const qint64 ms = qint64(std::llround(seconds * 1000.0)) + kPlistEpochMSecs;
            *out = QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
            return true;
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            qsizetype count = 0, start = 0;
            const int unit = (marker >> 4) == 0x6 ? 2 : 1;
            if (!readCount(object, pos, &count, &start) || !fits(object, start, count, unit))
                return false;
            const char* bytes = reinterpret_cast<const char*>(m_bytes + start);
            // Whoever reads the text or the data goes through all of it, at every use.
            weight->expansion += quint64(count);
            if ((marker >> 4) != 0x4 && count == 0) {
                *out = QVariant(QStringLiteral("")); // present, unlike the null QString that means none
            } else if ((marker >> 4) == 0x4) {
                *out = QVariant(QByteArray(bytes, count));
            } else if ((marker >> 4) == 0x5) {
                *out = QVariant(QString::fromLatin1(bytes, count));
            } else {
                QString s(count, Qt::Uninitialized);
                qFromBigEndian<quint16>(bytes, count, s.data());
                *out = QVariant(s);
            }
            return true;
        }
        case 0x8: {
            const int width = info + 1;
            if (pos + 1 + width > end)
                return truncated(object);
            for (int i = 0; i + 8 < width; ++i) {
                if (m_bytes[pos + 1 + i] != 0)
                    return fail(
                        QStringLiteral("Object %1 of the binary property list is a UID beyond 64 bits.")
                            .arg(object));
            }
            const int low = width > 8 ? 8 : width;
            *out = QVariant::fromValue(PlistUid{be(pos + 1 + width - low, low)});
            return true;
        }
        case 0xA:
        case 0xD:
            return readContainer(object, pos, level, out, weight);
        default:
            break;
        }
        return fail(QStringLiteral("Object %1 of the binary property list has the unsupported type 0x%2.")
                        .arg(object)
                        .arg(int(marker), 2, 16, QLatin1Char('0')));
    }

    qint64 integerAt(qsizetype pos, int width) const
    {
        if (width < 8)
            return qint64(be(pos, width)); // one, two and four bytes are unsigned
        if (width == 8)
            return qint64(be(pos, 8)); // eight bytes are two's complement
        // Sixteen bytes: the writer's form for values beyond the signed range. Anything that does not fit
        // stops at the signed 64-bit limits.
        const quint64 high = be(pos, 8);
        const quint64 low = be(pos + 8, 8);
        if (high == 0)
            return low > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                     : qint64(low);
        if (high == ~quint64(0) && (low >> 63) != 0)
            return qint64(low);
        return (high >> 63) != 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }

    double realAt(qsizetype pos, int width) const
    {
        if (width == 4) {
            const quint32 bits = quint32(be(pos, 4));
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return double(f);
        }
        const quint64 bits = be(pos, 8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    bool readContainer(quint64 object, qsizetype pos, int level, QVariant* out, Weight* weight)
    {
        if (level + 1 > PropertyList::maximumDepth)
            return depthError();
        const bool isDict = (m_bytes[pos] >> 4) == 0xD;
        qsizetype count = 0, start = 0;
        if (!readCount(object, pos, &count, &start) ||
            !fits(object, start, count, qsizetype(m_refSize) * (isDict ? 2 : 1)))
            return false;
        int childHeight = 0;
        if (!isDict) {
            QVariantList list;
            list.reserve(count);
            for (qsizetype i = 0; i < count; ++i) {
                quint64 ref = 0;
                const Slot* child = nullptr;
                if (!readReference(object, start + i * m_refSize, &ref) ||
                    !readObject(ref, level + 1, &child))
                    return false;
                // Every element may become an entry of its own, whatever its kind.
                Weight use = child->weight;
                use.entries += 1;
                if (!addWeight(weight, use))
                    return false;
                childHeight = std::max(childHeight, child->weight.height);
                list.append(child->value);
            }
            *out = QVariant(list);
        } else {
            QVariantMap map;
            const qsizetype valuesStart = start + count * m_refSize;
            for (qsizetype i = 0; i < count; ++i) {
                quint64 keyRef = 0, valueRef = 0;
                const Slot* key = nullptr;
                const Slot* value = nullptr;
                if (!readReference(object, start + i * m_refSize, &keyRef) ||
                    !readReference(object, valuesStart + i * m_refSize, &valueRef) ||
                    !readObject(keyRef, level + 1, &key))
                    return false;
                if (key->value.typeId() != QMetaType::QString)
                    return fail(
                        QStringLiteral("Dictionary %1 of the binary property list has a key (object %2) "
                                       "that is not a string.")
                            .arg(object)
                            .arg(keyRef));
                if (!addWeight(weight, key->weight) || !readObject(valueRef, level + 1, &value) ||
                    !addWeight(weight, value->weight))
                    return false;
                childHeight = std::max(childHeight, value->weight.height);
                // Writers usually sort the keys: the hint makes those inserts constant time.
                map.insert(map.cend(), *static_cast<const QString*>(key->value.constData()), value->value);
            }
            *out = QVariant(map);
        }
        weight->height = childHeight + 1;
        return true;
    }

    const uchar* m_bytes;
    qsizetype m_size;
    quint64 m_expansionBudget;
    quint64 m_entryBudget;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_topObject = 0;
    quint64 m_tableOffset = 0;
    std::vector<quint32> m_slotOf; // per listed object: 1 + the number of its slot, 0 while unread
    std::deque<Slot> m_slots;
    QString m_error;
};

} // namespace

QVariant BinaryPlistReader::read(const QByteArray& data, QString* detail)
{
    return Reader(data).read(detail);
}

} // namespace platform
