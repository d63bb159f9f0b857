#pragma once

#include <QCalendar>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// How catalogue entries read the values of their keys. A value of the wrong type is kept as it is by the
// entries; these rules decide what it means where a number, a truth value, a date or a string is needed.
class VMCatalogueValue
{
public:
    VMCatalogueValue() = delete;

    // The value of an integer field ("Show Days", "New Features", ...): integers, reals truncated toward
    // zero, strings by their leading blanks, sign and digits (saturated at the signed 64-bit limits);
    // anything else, a Boolean included, and a missing value 0 (PlistValue::integerValue).
    static qint64 integerValue(const QVariant& value);
    // The truth value: Booleans, numbers (not zero), strings by their first significant character.
    static bool truthValue(const QVariant& value);
    // The truth value of a value that may be missing: a missing value gives the fallback.
    static bool truthValue(const QVariant& value, bool whenMissing);

    // The string, or a null QString when the value is not a string.
    static QString stringValue(const QVariant& value);
    // The value as a format's "%@" writes it: the string itself, a number's digits, "(null)" for none.
    static QString describe(const QVariant& value);

    // What kind of property-list value this is ("string", "dictionary", ... "nothing"), for log lines.
    static QString kindName(const QVariant& value);
    // The kind with its article, for log lines: "a string", "an array", "an integer", "nothing".
    static QString kindPhrase(const QVariant& value);

    static bool isDictionary(const QVariant& value);
    // An array of the property list (a list; a string list counts too).
    static bool isArray(const QVariant& value);

    // A "YY.MM.dd" date: the start of that day in the local time zone, in the given calendar; the
    // two-digit year names the year within the hundred years that end twenty years after now. Anything
    // that does not match the pattern (including a value that is not a string) gives an invalid date.
    static QDateTime dateFromString(const QVariant& value, const QCalendar& calendar,
                                    const QDateTime& now = QDateTime::currentDateTime());
    // How a date is written into log lines: "yyyy-MM-dd HH:mm:ss +0000" in UTC, "(null)" for none.
    static QString describeDate(const QDateTime& date);
};
