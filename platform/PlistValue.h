#pragma once

#include <QStringView>
#include <QVariant>

namespace platform {

// How numbers and truth are read out of property-list values of any type. Two integer rules exist, and
// they differ only for Booleans: a data file's integer field (integerValue) gives a Boolean 0, while the
// number rule of stored settings (numberIntegerValue) counts a Boolean as the number it is (YES is 1).
class PlistValue
{
public:
    // The integer field rule: integers as they are; reals truncated toward zero (NaN 0, beyond the signed
    // 64-bit range its limits); strings as optional leading blanks, an optional sign and decimal digits
    // up to the first other character (no digits: 0), saturated at the signed 64-bit limits; anything
    // else, Booleans included, and a missing value 0.
    static qint64 integerValue(const QVariant& value);
    // The string rule of integerValue on its own, for callers that split text themselves.
    static qint64 integerValue(QStringView text);
    // The number rule: as integerValue, except that a Boolean is a number, true 1 and false 0.
    static qint64 numberIntegerValue(const QVariant& value);
    // true and false; numbers true when not zero; strings true when the first character after optional
    // blanks, an optional sign and leading zeros is Y, y, T, t or a digit 1 to 9; anything else false.
    static bool truthValue(const QVariant& value);
    // An integer value (qint64, int ...) of the tree, as opposed to a real or anything else.
    static bool isInteger(const QVariant& value);
    static bool isNumber(const QVariant& value); // integer, real or Boolean
};

} // namespace platform
