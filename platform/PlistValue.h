#pragma once

#include <QStringView>
#include <QVariant>

namespace platform {

// How numbers and truth are read out of property-list values of any type, as the catalogue and the
// preferences were written to expect (numbers and strings alike).
class PlistValue
{
public:
    // Integers as they are; reals truncated toward zero; strings as optional leading blanks, an optional
    // sign and decimal digits up to the first other character (no digits: 0), saturated at the signed
    // 64-bit limits; Booleans 1 and 0; anything else 0.
    static qint64 integerValue(const QVariant& value);
    // The string rule of integerValue on its own, for callers that split text themselves.
    static qint64 integerValue(QStringView text);
    // true and false; numbers true when not zero; strings true when the first character after optional
    // blanks, an optional sign and leading zeros is Y, y, T, t or a digit 1 to 9; anything else false.
    static bool truthValue(const QVariant& value);
    // An integer value (qint64, int ...) of the tree, as opposed to a real or anything else.
    static bool isInteger(const QVariant& value);
    static bool isNumber(const QVariant& value); // integer, real or Boolean
};

} // namespace platform
