#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace platform {

// A property-list UID (keyed archives): an index into the archive's object table.
struct PlistUid
{
    quint64 value = 0;
    bool operator==(const PlistUid& other) const { return value == other.value; }
};

// Property lists as QVariant trees:
//   dictionary -> QVariantMap, array -> QVariantList, string -> QString, integer -> qint64,
//   real -> double, Boolean -> bool, data -> QByteArray, date -> QDateTime (UTC), UID -> PlistUid.
//
// The bytes may come from the network: no input crashes the reader or makes it hang, and the memory it
// holds grows with the input's size (a few dozen bytes per input byte at the very worst), never with
// counts or lengths that the input merely declares. Containers nest at most maximumDepth deep.
//
// What a tree read from size bytes holds is bounded too, counted with every use of a shared object (a
// binary list may refer to one object from many places) as if it were a copy. An input beyond either
// bound fails to read, as a malformed one does.
//  - Its expansion, every value (keys included) plus the characters of every string and the bytes of
//    every data value, is at most maximumExpansion(size): walking the tree and reading all of its text
//    takes time linear in the input.
//  - Its entries, the elements of every array, are at most maximumEntries(size). A consumer may build one
//    object per element: a catalogue builds a product, version, news or help entry from each element of
//    its arrays, whatever the element holds, and such an entry takes 450 to 620 bytes (a product with
//    its place in the collection's index). One entry per bytesPerEntry input bytes keeps what a
//    catalogue builds within about 10 bytes per input byte, plus some 40 MiB for the baseEntries that
//    even a small list may hold; with the reader's own tree (at most about 22 bytes per input byte, for
//    a binary list of many distinct dictionaries) a catalogue of S bytes stays within 32 × S + 64 MiB.
// A published catalogue stays far below both: about one array element per 150 input bytes, and fewer
// than three values and characters per input byte in the binary form, which stores each distinct string
// once; far less in XML.
class PropertyList
{
public:
    enum class Format { Xml, Binary };

    static constexpr int maximumDepth = 512;

    static constexpr qint64 expansionPerByte = 16;
    static constexpr qint64 baseExpansion = 65536;
    static constexpr qint64 maximumExpansion(qint64 size) { return expansionPerByte * size + baseExpansion; }

    static constexpr qint64 bytesPerEntry = 64;
    static constexpr qint64 baseEntries = 65536;
    static constexpr qint64 maximumEntries(qint64 size) { return size / bytesPerEntry + baseEntries; }

    // Parses XML or binary property-list bytes. On failure answers an invalid QVariant and, when error
    // is given, a description of what is wrong (always non-empty on failure).
    static QVariant parse(const QByteArray& data, QString* error = nullptr);

    // The bytes of the tree in the given form (XmlPlistWriter, BinaryPlistWriter); parse reads back every
    // value that it produces itself.
    static QByteArray serialize(const QVariant& value, Format format = Format::Xml);

    // The description of a failure whose detail is given.
    static QString formatError(const QString& detail);
};

} // namespace platform

Q_DECLARE_METATYPE(platform::PlistUid)
