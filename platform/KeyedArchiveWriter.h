#pragma once

#include <QByteArray>
#include <QVariant>

namespace platform {

// Writes a plain property-list value (dictionaries with string keys, arrays, strings, integers, reals,
// Booleans, data, dates) as a keyed archive in the binary property-list form: the payload that the
// plug-ins send on the command channel. Dictionaries and arrays become NSDictionary and NSArray objects,
// dates NSDate objects; the other values stand in the object table as they are. A value of another type
// is written as "$null".
class KeyedArchiveWriter
{
public:
    static QByteArray archive(const QVariant& root);
};

} // namespace platform
