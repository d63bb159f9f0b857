#include "platform/PropertyList.h"

#include "platform/BinaryPlistReader.h"
#include "platform/XmlPlistReader.h"

#include <QDateTime>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01 00:00:00 UTC).
constexpr qint64 kPlistEpochOffset = 978307200;

plist_t toNode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
        return plist_new_date(int32_t(ms / 1000), int32_t((ms % 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList())
            plist_array_append_item(array, toNode(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), toNode(it.value()));
        return dict;
    }
    default:
        if (value.canConvert<PlistUid>() && value.userType() == qMetaTypeId<PlistUid>())
            return plist_new_uid(value.value<PlistUid>().value);
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

} // namespace

QString PropertyList::formatError(const QString& detail)
{
    return QStringLiteral("The data couldn't be read because it isn't in the correct format. %1").arg(detail);
}

QVariant PropertyList::parse(const QByteArray& data, QString* error)
{
    QString detail;
    QVariant result;
    if (data.isEmpty())
        detail = QStringLiteral("The data is empty.");
    else if (data.startsWith("bplist00"))
        result = BinaryPlistReader::read(data, &detail);
    else if (data.startsWith("bplist"))
        detail = QStringLiteral("The binary property list has the unsupported version %1.")
                     .arg(QString::fromLatin1(data.mid(6, 2).toHex()));
    else
        result = XmlPlistReader::read(data, &detail);
    if (!result.isValid() && error)
        *error = formatError(detail);
    return result;
}

QByteArray PropertyList::serialize(const QVariant& value, Format format)
{
    plist_t root = toNode(value);
    char* out = nullptr;
    uint32_t len = 0;
    if (format == Format::Binary)
        plist_to_bin(root, &out, &len);
    else
        plist_to_xml(root, &out, &len);
    QByteArray bytes(out ? out : "", qsizetype(len));
    std::free(out);
    plist_free(root);
    return bytes;
}

} // namespace platform
