#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform {

// Reads the XML property-list form (UTF-8) into the tree that PropertyList describes, in one pass and
// without an intermediate tree. Integers are decimal (or 0x hexadecimal) and stop at the signed 64-bit
// limits; dates are "YYYY-MM-DDTHH:MM:SSZ" in UTC, with optional milliseconds and, for years beyond
// 0000 to 9999, ISO 8601's expanded signed year, within about ten thousand years of 2001 as in the binary
// form; data is Base64. Comments, processing instructions, a
// document type and CDATA sections are understood; containers nest at most PropertyList::maximumDepth.
// A failure names the line where the reading stopped.
class XmlPlistReader
{
public:
    // On failure answers an invalid QVariant and sets detail to what is wrong.
    static QVariant read(const QByteArray& data, QString* detail);
};

} // namespace platform
