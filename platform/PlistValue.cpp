/*
 * Reads integers and truth values out of loosely typed property-list values, choosing the rule by
 * the QVariant's type. integerValue hands strings and reals to two helpers that clamp instead of
 * overflowing, and numberIntegerValue only puts the Boolean case in front of it. truthValue scans
 * text by itself, without the integer rule. No state is kept, and unusable input gives 0 or false
 * rather than an error.
 */
#include "platform/PlistValue.h"

#include <QString>

#include <cmath>
#include <limits>

namespace platform {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r') || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

qint64 integerFromString(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    qint64 result = 0;
    for (; i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'); ++i) {
        const int digit = s[i].unicode() - '0';
        if (!negative) {
            // Compares before multiplying, so the signed arithmetic cannot overflow. With result
            // at 922337203685477580, a digit 7 still fits and gives the maximum, while a digit 8
            // lowers the right side to 922337203685477579 and the maximum is returned at once.
            if (result > (max - digit) / 10)
                return max;
            result = result * 10 + digit;
        } else {
            // Negative numbers are built downward, because the minimum has no positive counterpart
            // to negate.
            if (result < (min + digit) / 10)
                return min;
            result = result * 10 - digit;
        }
    }
    return result;
}

qint64 integerFromReal(double d)
{
    if (std::isnan(d))
        return 0;
    // As a double this literal rounds to 2^63, one past the largest qint64, so equality has to be
    // caught too: the cast below would be undefined for it.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace

bool PlistValue::isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool PlistValue::isNumber(const QVariant& value)
{
    const int t = value.typeId();
    return isInteger(value) || t == QMetaType::Double || t == QMetaType::Float || t == QMetaType::Bool;
}

qint64 PlistValue::integerValue(const QVariant& value)
{
    if (isInteger(value))
        return value.toLongLong();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return integerFromReal(value.toDouble());
    case QMetaType::QString:
        return integerFromString(value.toString());
    default:
        return 0;
    }
}

qint64 PlistValue::integerValue(QStringView text)
{
    return integerFromString(text);
}

qint64 PlistValue::numberIntegerValue(const QVariant& value)
{
    // Has to come before integerValue, which would answer 0 for true.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    return integerValue(value);
}

bool PlistValue::truthValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isInteger(value))
        return value.toLongLong() != 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return value.toDouble() != 0.0;
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString s = value.toString();
    qsizetype i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        ++i;
    // "-007" gets as far as the 7 and is true; "0.5" stops at the point and is false, although the
    // real 0.5 is true.
    while (i < s.size() && s[i] == QLatin1Char('0'))
        ++i;
    if (i >= s.size())
        return false;
    const QChar c = s[i];
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t') ||
           (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

} // namespace platform
