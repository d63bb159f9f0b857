#pragma once

#include "platform/PropertyList.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform {

// Decodes a keyed archive (the bytes of a binary or XML property list whose root dictionary holds
// "$archiver" = "NSKeyedArchiver", "$version" = 100000, "$top" with the UID "root", and "$objects", whose
// element 0 is "$null") into the plain tree that PropertyList describes: QVariantMap, QVariantList,
// QString, qint64, double, bool, QByteArray and QDateTime (UTC).
//
// Only the plain property-list classes are decoded:
//  - strings, numbers, Booleans, data and dates standing directly in "$objects";
//  - objects whose "$class" description names NSDictionary or NSMutableDictionary ("NS.keys" and
//    "NS.objects", arrays of UIDs of equal length, every key a string), NSArray or NSMutableArray
//    ("NS.objects"), NSString or NSMutableString ("NS.string"), NSData or NSMutableData ("NS.data"), or
//    NSDate ("NS.time", seconds since 2001-01-01 00:00:00 UTC, within about ten thousand years of it).
// Any other class fails with an error that names it; so does every other form: a UID outside "$objects",
// a value of the wrong type, a reference cycle, nesting beyond maximumDepth, and whatever the property-list
// reader refuses (truncated bytes, counts that the bytes do not hold ...).
//
// Nil (a UID of the element "$null") is never put into the tree: a dictionary entry whose value is nil is
// left out, as if the key were absent, and so is a nil array element. A nil key fails, as any key that is
// not a string. A nil root decodes to an invalid QVariant without an error. When two keys of a dictionary
// are equal, the later entry is kept.
//
// Objects used from several places (the same UID in several containers, without a cycle) are allowed and
// shared in the tree. What the tree holds is charged to a budget, every use of a shared object counted as
// a copy: valueCharge bytes for every value (dictionary keys included), plus two bytes per UTF-16 unit of
// every string and one byte per byte of every data value. An archive of size bytes whose tree would be
// charged more than maximumCharge(size) fails before its tree is built. Checking and building both take
// time linear in the size of the input.
//
// A cap on the size of the bytes is the caller's; the property-list reader's own bounds apply as well.
class KeyedArchive
{
public:
    // Containers nest at most this deep, the same bound as the property-list readers', so that a decoded
    // tree can be written as a property list and read back.
    static constexpr int maximumDepth = PropertyList::maximumDepth;

    static constexpr qint64 valueCharge = 32;
    static constexpr qint64 chargePerByte = 10;
    static constexpr qint64 baseCharge = 16 * 1024 * 1024;
    static constexpr qint64 maximumCharge(qint64 size) { return chargePerByte * size + baseCharge; }

    struct Result
    {
        // The root object; an invalid QVariant on failure, or when the root is nil.
        QVariant value;
        // Empty on success, else a description of what is wrong.
        QString error;
        // On success, what the tree was charged (at most maximumCharge of the input's size). When the
        // budget was exceeded, the first figure beyond it that the check reached; otherwise 0 on failure.
        qint64 charged = 0;

        bool ok() const { return error.isEmpty(); }
    };

    static Result decode(const QByteArray& bytes);
};

} // namespace platform
