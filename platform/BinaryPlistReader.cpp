#include "platform/BinaryPlistReader.h"

#include "platform/PropertyList.h"

#include <QDateTime>
#include <QtEndian>

#include <cmath>
#include <cstring>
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

// Kept for every entry of the offset table, so it is kept small. The expansion stays below the budget,
// which fits 53 bits for any input that fits in memory.
struct ObjectInfo
{
    quint64 expansion : 53 = 0; // values the object stands for in the tree; 0 while not read yet
    quint64 height : 10 = 0;    // containers nested inside it, at most PropertyList::maximumDepth
    quint64 reading : 1 = 0;
};
static_assert(sizeof(ObjectInfo) == 8);
static_assert(PropertyList::maximumDepth < 1024);

class Reader
{
public:
    explicit Reader(const QByteArray& data)
        : m_bytes(reinterpret_cast<const uchar*>(data.constData())), m_size(data.size()),
          m_budget(quint64(PropertyList::maximumExpansion(data.size())))
    {}

    QVariant read(QString* detail)
    {
        QVariant root;
        if (readTrailer()) {
            quint64 expansion = 0;
            int height = 0;
            const QVariant* value = nullptr;
            if (readObject(m_topObject, 0, &value, &expansion, &height))
                root = *value;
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
        m_info.resize(size_t(m_objectCount));
        m_values.resize(size_t(m_objectCount));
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

    bool addExpansion(quint64* total, quint64 part)
    {
        *total += part; // both are at most the budget, far below the type's limit
        if (*total > m_budget)
            return fail(QStringLiteral("The binary property list shares its objects so often that it expands "
                                       "to more than %1 values.")
                            .arg(m_budget));
        return true;
    }

    // Reads object (once: later uses share the value) and points out at its value. level is the number of
    // containers that enclose it.
    bool readObject(quint64 object, int level, const QVariant** out, quint64* expansion, int* height)
    {
        ObjectInfo& info = m_info[size_t(object)];
        if (info.reading)
            return fail(QStringLiteral("The binary property list's object %1 contains itself.").arg(object));
        if (info.expansion != 0) {
            if (level + int(info.height) > PropertyList::maximumDepth)
                return depthError();
            *out = &m_values[size_t(object)];
            *expansion = info.expansion;
            *height = int(info.height);
            return true;
        }
        qsizetype pos = 0;
        if (!objectOffset(object, &pos))
            return false;
        info.reading = 1;
        quint64 ownExpansion = 1;
        int ownHeight = 0;
        QVariant* value = &m_values[size_t(object)]; // m_values is sized once: the pointer stays valid
        const bool ok = readAt(object, pos, level, value, &ownExpansion, &ownHeight);
        // m_info may not move while reading (it is sized once), so info is still valid here.
        info.reading = 0;
        if (!ok)
            return false;
        info.expansion = ownExpansion;
        info.height = quint64(ownHeight);
        *out = value;
        *expansion = ownExpansion;
        *height = ownHeight;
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

    bool readAt(quint64 object, qsizetype pos, int level, QVariant* out, quint64* expansion, int* height)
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
            return readContainer(object, pos, level, out, expansion, height);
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

    bool readContainer(quint64 object, qsizetype pos, int level, QVariant* out, quint64* expansion,
                       int* height)
    {
        if (level + 1 > PropertyList::maximumDepth)
            return depthError();
        const bool isDict = (m_bytes[pos] >> 4) == 0xD;
        qsizetype count = 0, start = 0;
        if (!readCount(object, pos, &count, &start) ||
            !fits(object, start, count, qsizetype(m_refSize) * (isDict ? 2 : 1)))
            return false;
        int childHeight = 0;
        quint64 childExpansion = 0;
        if (!isDict) {
            QVariantList list;
            list.reserve(count);
            for (qsizetype i = 0; i < count; ++i) {
                quint64 ref = 0;
                const QVariant* child = nullptr;
                int h = 0;
                if (!readReference(object, start + i * m_refSize, &ref) ||
                    !readObject(ref, level + 1, &child, &childExpansion, &h) ||
                    !addExpansion(expansion, childExpansion))
                    return false;
                childHeight = std::max(childHeight, h);
                list.append(*child);
            }
            *out = QVariant(list);
        } else {
            QVariantMap map;
            const qsizetype valuesStart = start + count * m_refSize;
            for (qsizetype i = 0; i < count; ++i) {
                quint64 keyRef = 0, valueRef = 0;
                const QVariant* key = nullptr;
                const QVariant* value = nullptr;
                int keyHeight = 0, h = 0;
                quint64 keyExpansion = 0;
                if (!readReference(object, start + i * m_refSize, &keyRef) ||
                    !readReference(object, valuesStart + i * m_refSize, &valueRef) ||
                    !readObject(keyRef, level + 1, &key, &keyExpansion, &keyHeight))
                    return false;
                if (key->typeId() != QMetaType::QString)
                    return fail(
                        QStringLiteral("Dictionary %1 of the binary property list has a key (object %2) "
                                       "that is not a string.")
                            .arg(object)
                            .arg(keyRef));
                if (!readObject(valueRef, level + 1, &value, &childExpansion, &h) ||
                    !addExpansion(expansion, childExpansion))
                    return false;
                childHeight = std::max(childHeight, h);
                // Writers usually sort the keys: the hint makes those inserts constant time.
                map.insert(map.cend(), *static_cast<const QString*>(key->constData()), *value);
            }
            *out = QVariant(map);
        }
        *height = childHeight + 1;
        return true;
    }

    const uchar* m_bytes;
    qsizetype m_size;
    quint64 m_budget;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_topObject = 0;
    quint64 m_tableOffset = 0;
    std::vector<ObjectInfo> m_info;
    std::vector<QVariant> m_values;
    QString m_error;
};

} // namespace

QVariant BinaryPlistReader::read(const QByteArray& data, QString* detail)
{
    return Reader(data).read(detail);
}

} // namespace platform
