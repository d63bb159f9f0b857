/*
 * Turns the loosely typed values of a catalogue dictionary into numbers, truth values, strings,
 * dates and log text. The rules for numbers and truth values come from PlistValue and those for
 * dates from VMCatalogueReading; the type tests and the log wording are worked out here. No state
 * is kept between calls.
 */
#include "catalogue/VMCatalogueValue.h"

#include "catalogue/VMCatalogueReading.h"
#include "platform/PlistValue.h"

qint64 VMCatalogueValue::integerValue(const QVariant& value)
{
    return platform::PlistValue::integerValue(value);
}

bool VMCatalogueValue::truthValue(const QVariant& value)
{
    return platform::PlistValue::truthValue(value);
}

bool VMCatalogueValue::truthValue(const QVariant& value, bool whenMissing)
{
    // Only an absent value takes the fallback; one of an unexpected type still goes through
    // truthValue.
    return value.isValid() ? truthValue(value) : whenMissing;
}

QString VMCatalogueValue::stringValue(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString VMCatalogueValue::describe(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("(null)");
    // Tested ahead of the string conversion, which would write a Boolean as "true" or "false".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.canConvert<QString>())
        return value.toString();
    return kindName(value);
}

QString VMCatalogueValue::kindPhrase(const QVariant& value)
{
    const QString kind = kindName(value);
    // "nothing" reads without an article, so it leaves before the vowel test.
    if (!value.isValid())
        return kind;
    const bool vowel = QStringLiteral("aeiouAEIOU").contains(kind.front());
    return (vowel ? QStringLiteral("an ") : QStringLiteral("a ")) + kind;
}

QString VMCatalogueValue::kindName(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("nothing");
    switch (value.typeId()) {
    case QMetaType::QString:
        return QStringLiteral("string");
    case QMetaType::Bool:
        return QStringLiteral("Boolean");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("real");
    case QMetaType::QVariantMap:
        return QStringLiteral("dictionary");
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QStringLiteral("array");
    case QMetaType::QByteArray:
        return QStringLiteral("data");
    case QMetaType::QDateTime:
        return QStringLiteral("date");
    default:
        if (platform::PlistValue::isInteger(value))
            return QStringLiteral("integer");
        return QString::fromLatin1(value.typeName());
    }
}

bool VMCatalogueValue::isDictionary(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

bool VMCatalogueValue::isArray(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

QDateTime VMCatalogueValue::dateFromString(const QVariant& value, const QCalendar& calendar,
                                           const QDateTime& now)
{
    // The reading lives for this call only, so its memo of dates is lost afterwards; to read many
    // dates, keep one VMCatalogueReading.
    return VMCatalogueReading(now).dateFromString(value, calendar);
}

QString VMCatalogueValue::describeDate(const QDateTime& date)
{
    if (!date.isValid())
        return QStringLiteral("(null)");
    // The "+0000" is literal text, so the conversion to UTC has to come first: midnight two hours
    // ahead of UTC is written as 22:00:00 of the day before.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}
