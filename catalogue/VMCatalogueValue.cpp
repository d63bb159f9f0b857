#include "catalogue/VMCatalogueValue.h"

#include "platform/PlistValue.h"

#include <QDate>
#include <QTimeZone>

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
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.canConvert<QString>())
        return value.toString();
    return kindName(value);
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

namespace {

bool twoDigits(const QString& s, qsizetype at, int* out)
{
    const QChar a = s[at];
    const QChar b = s[at + 1];
    if (a < QLatin1Char('0') || a > QLatin1Char('9') || b < QLatin1Char('0') || b > QLatin1Char('9'))
        return false;
    *out = (a.unicode() - '0') * 10 + (b.unicode() - '0');
    return true;
}

} // namespace

QDateTime VMCatalogueValue::dateFromString(const QVariant& value, const QCalendar& calendar,
                                           const QDateTime& now)
{
    const QString text = stringValue(value);
    if (text.size() != 8 || text[2] != QLatin1Char('.') || text[5] != QLatin1Char('.'))
        return {};
    int yy = 0;
    int month = 0;
    int day = 0;
    if (!twoDigits(text, 0, &yy) || !twoDigits(text, 3, &month) || !twoDigits(text, 6, &day))
        return {};

    // The two-digit year lands in the hundred years that end twenty years from now: take the latest year
    // with those last two digits that does not put the day past that end.
    const QDateTime limit = now.toLocalTime().addYears(20);
    const QDate limitDate = limit.date();
    const int limitYear = limitDate.year(calendar);
    int year = limitYear - ((limitYear % 100 - yy + 100) % 100);
    QDate date(year, month, day, calendar);
    if (!date.isValid()) {
        // A day that exists only in some years (29 February): the century below may still have it.
        const QDate earlier(year - 100, month, day, calendar);
        if (!earlier.isValid())
            return {};
        date = earlier;
    } else if (date.startOfDay(Qt::LocalTime) > limit) {
        date = QDate(year - 100, month, day, calendar);
        if (!date.isValid())
            return {};
    }
    return date.startOfDay(Qt::LocalTime);
}

QString VMCatalogueValue::describeDate(const QDateTime& date)
{
    if (!date.isValid())
        return QStringLiteral("(null)");
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}
