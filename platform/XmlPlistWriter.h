#pragma once

#include <QByteArray>
#include <QVariant>

namespace platform {

// Writes a tree of the kind PropertyList describes in the XML property-list form: the XML declaration,
// the usual document type, <plist version="1.0">, one element per line indented by tabs, UTF-8.
//
// Every value that the readers produce comes back from them unchanged:
// - strings escape &, < and >; line feeds and tabs stay as they are, every other control character
//   becomes a character reference (a carriage return would otherwise become a line feed in most XML
//   readers); NUL, which XML cannot name, stays a raw byte;
// - integers are decimal; an unsigned value beyond the signed 64-bit range is written as it is (readers
//   stop it at the signed limit);
// - reals are the shortest decimal that reads back to the same double; infinities are "+infinity" and
//   "-infinity", NaN is "nan";
// - dates are UTC, "YYYY-MM-DDTHH:MM:SSZ", with ".mmm" only when the milliseconds are not zero, and
//   years after 9999 or before 0000 (1 BC) in ISO 8601's expanded form with a sign ("+12000", "-0044"
//   for 45 BC);
// - data is Base64 in lines;
// - a UID is a dictionary of the single key "CF$UID" holding its index, as keyed archives write it.
// Other QVariant types are written as strings (their QVariant string conversion), a QVariantHash as a
// dictionary and a QStringList as an array. The writer recurses once per level of nesting.
class XmlPlistWriter
{
public:
    static QByteArray write(const QVariant& value);
};

} // namespace platform
