/*
 * Chooses between the binary and the XML form: parse goes by the first bytes of the data,
 * serialize by the format asked for, and the readers and writers do the rest.
 */
#include "platform/PropertyList.h"

#include "platform/BinaryPlistReader.h"
#include "platform/BinaryPlistWriter.h"
#include "platform/XmlPlistReader.h"
#include "platform/XmlPlistWriter.h"

namespace platform {

QString PropertyList::formatError(const QString& detail)
{
    return QStringLiteral("The data couldn't be read because it isn't in the correct format. %1").arg(detail);
}

QVariant PropertyList::parse(const QByteArray& data, QString* error)
{
    QString detail;
    QVariant result;
    // The full magic is tested before its prefix, so only other versions reach the error; their
    // two bytes are shown in hex, bplist15 as 3135.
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
    return format == Format::Binary ? BinaryPlistWriter::write(value) : XmlPlistWriter::write(value);
}

} // namespace platform
