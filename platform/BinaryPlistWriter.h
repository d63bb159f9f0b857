#pragma once

#include <QByteArray>
#include <QVariant>

namespace platform {

// Writes a tree of the kind PropertyList describes in the binary property-list form ("bplist00").
//
// Every value that the readers produce comes back from them unchanged: integers take the smallest of
// the usual widths (one, two or four bytes for small non-negative values, eight bytes otherwise, sixteen
// for an unsigned value beyond the signed 64-bit range, which readers stop at the signed limit); reals
// and dates are eight-byte doubles (dates in seconds since 2001-01-01 UTC, exact to the millisecond
// for about ten thousand years either side); strings are ASCII when they can be, else UTF-16; a UID
// takes one, two, four or eight bytes. Equal strings, numbers, dates and data are written once and
// shared. Dictionary keys are sorted. Other QVariant types are written as strings (their QVariant
// string conversion), a QVariantHash as a dictionary and a QStringList as an array. The writer recurses
// once per level of nesting.
class BinaryPlistWriter
{
public:
    static QByteArray write(const QVariant& value);
};

} // namespace platform
