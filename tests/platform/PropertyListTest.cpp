/*
 * Feeds PropertyList::parse hand-built binary and XML property lists and compares the value, or
 * the error text, that comes back. Small encoders turn values into binary objects, Bplist lays
 * those out with an offset table and trailer, and xml() wraps a fragment in a complete document,
 * so the binary parsing cases don't depend on the serializer. Table-driven tests run the accepted
 * and the refused inputs for both forms. Further tests cut a sound list at successive lengths,
 * probe the nesting limit from both sides, and send one value tree through serialize and parse in
 * both formats.
 */
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

using platform::PlistUid;
using platform::PropertyList;

namespace {

// Refusals are checked in two parts: the message has to start with this sentence, and the specific
// fault is then looked for elsewhere in the text.
const QString kErrorLead =
    QStringLiteral("The data couldn't be read because it isn't in the correct format.");

// Assembles a binary property list from encoded objects, so that every field can be made wrong on purpose.
struct Bplist
{
    Bplist(std::vector<QByteArray> objectList = {}) : objects(std::move(objectList)) {}

    // Encoded objects in file order. An object's position here is the number by which arrays,
    // dictionaries and top refer to it.
    std::vector<QByteArray> objects;
    // Width in bytes of an offset table entry. With the default of 1, objects have to start below
    // byte 256, since be() drops higher bits without notice; larger lists must raise this first.
    int offsetSize = 1;
    // Goes into the trailer only. References are already encoded inside the objects, so
    // arrayObject and dictObject must be given the same width or the reader will split the
    // references at the wrong places.
    int refSize = 1;
    quint64 top = 0;
    // Runs once the objects are laid out but before the table is written. Bytes it appends to body
    // move the table along, because the table offset is taken afterwards.
    std::function<void(QByteArray& body, std::vector<quint64>& offsets)> tamperOffsets;
    // Gets the finished 32-byte trailer: six zero bytes, offset size at 6, reference size at 7,
    // then three 8-byte numbers: object count at 8, top object at 16, table offset at 24.
    // Replacements should keep the length, or the fields no longer sit where a reader counts them
    // from the end.
    std::function<void(QByteArray& trailer)> tamperTrailer;

    // Writes header, objects, offset table and trailer in that order, noting where each object
    // starts as it goes. A single object "abc" gives 8 + 4 + 1 + 32 = 45 bytes, with the object at
    // offset 8 and the table at 12.
    QByteArray bytes() const
    {
        QByteArray body("bplist00");
        std::vector<quint64> offsets;
        for (const QByteArray& o : objects) {
            offsets.push_back(quint64(body.size()));
            body += o;
        }
        if (tamperOffsets)
            tamperOffsets(body, offsets);
        const quint64 tableOffset = quint64(body.size());
        for (quint64 off : offsets)
            body += be(off, offsetSize);
        QByteArray trailer(6, '\0');
        trailer += char(offsetSize);
        trailer += char(refSize);
        trailer += be(objects.size(), 8) + be(top, 8) + be(tableOffset, 8);
        if (tamperTrailer)
            tamperTrailer(trailer);
        return body + trailer;
    }

    // Big-endian encoding of the low width bytes of v, filled from the last byte backwards:
    // be(0x102, 2) gives 01 02. Bits that don't fit are lost, and a width above 8 is padded with
    // zeros in front.
    static QByteArray be(quint64 v, int width)
    {
        QByteArray out(width, '\0');
        for (int i = width - 1; i >= 0; --i, v >>= 8)
            out[i] = char(v & 0xFF);
        return out;
    }
};

// Builds an object's leading byte, with the type in the high four bits and the count in the low
// four. A low half of 15 announces that the count follows as an integer object, so 15 itself needs
// the long form. marker(5, 3) is 53; marker(5, 300) is 5F 13 followed by 300 in eight bytes.
QByteArray marker(int type, qsizetype count)
{
    if (count < 15)
        return QByteArray(1, char((type << 4) | int(count)));
    return QByteArray(1, char((type << 4) | 0x0F)) + "\x13" + Bplist::be(quint64(count), 8);
}

QByteArray intObject(qint64 v, int width = 8)
{
    // The format stores the width as a power of two, so 1, 2, 4 and 8 bytes become 0 to 3. Any
    // other width is marked as 4, meaning sixteen bytes, which fits the data only when width
    // really is 16.
    const int exp = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : width == 8 ? 3 : 4;
    QByteArray o(1, char(0x10 | exp));
    // The upper half repeats the sign: -7 becomes eight FF bytes followed by FF FF FF FF FF FF FF
    // F9. With zeros there, the number would read as a huge positive one.
    if (width == 16)
        o += Bplist::be(v < 0 ? ~quint64(0) : 0, 8) + Bplist::be(quint64(v), 8);
    else
        o += Bplist::be(quint64(v), width);
    return o;
}

QByteArray asciiObject(const QByteArray& s)
{
    return marker(5, s.size()) + s;
}

// The count is in UTF-16 code units, not characters, so a character outside the basic plane counts
// as two and takes four bytes.
QByteArray utf16Object(const QString& s)
{
    QByteArray units(s.size() * 2, '\0');
    qToBigEndian<quint16>(s.utf16(), s.size(), units.data());
    return marker(6, s.size()) + units;
}

QByteArray arrayObject(const std::vector<quint64>& refs, int refSize = 1)
{
    QByteArray o = marker(0xA, qsizetype(refs.size()));
    for (quint64 r : refs)
        o += Bplist::be(r, refSize);
    return o;
}

// The keys' references come first as a block, then the values' references, paired by position. The
// count is taken from keys alone, so both vectors must have the same length.
QByteArray dictObject(const std::vector<quint64>& keys, const std::vector<quint64>& values, int refSize = 1)
{
    QByteArray o = marker(0xD, qsizetype(keys.size()));
    for (quint64 r : keys)
        o += Bplist::be(r, refSize);
    for (quint64 r : values)
        o += Bplist::be(r, refSize);
    return o;
}

// Marker 23 is type 2 with a length of 2^3 bytes. The double's bits are copied into an integer so
// that be() can put them in big-endian order on any host.
QByteArray realObject(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    return QByteArray("\x23", 1) + Bplist::be(bits, 8);
}

// A date is encoded like an eight-byte real, with type 3 in place of type 2, so only the leading
// byte is exchanged.
QByteArray dateObject(double secondsSince2001)
{
    QByteArray o = realObject(secondsSince2001);
    o[0] = char(0x33);
    return o;
}

// A list whose sole object is also its top object, for cases about one value. The object may be
// malformed; it is laid out as given.
QByteArray single(const QByteArray& object)
{
    return Bplist{{object}}.bytes();
}

QByteArray xml(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap m;
    for (const auto& e : entries)
        m.insert(e.first, e.second);
    return m;
}

struct Good
{
    const char* name;
    QByteArray data;
    // Compared by value and by type, so integers must be written here as qint64 and not as plain
    // int.
    QVariant expected;
};

struct Bad
{
    const char* name;
    QByteArray data;
    const char* detail; // a part of the description that names the fault
};

// An array nested depth times in the binary form: each array holds the next one.
QByteArray nestedBinaryArrays(int depth)
{
    // Four-byte references and offsets leave room for tens of thousands of arrays; one byte would
    // run out after 256 objects. Object i refers to i + 1 and the last array is empty, so a depth
    // of 3 gives [[[]]], with the empty array counted as a level.
    Bplist b;
    b.offsetSize = 4;
    b.refSize = 4;
    for (int i = 0; i < depth; ++i)
        b.objects.push_back(i + 1 < depth ? arrayObject({quint64(i + 1)}, 4) : arrayObject({}, 4));
    return b.bytes();
}

} // namespace

TEST(PropertyList, ReadsEveryBinaryValueType)
{
    const QString accented = QStringLiteral("Grüße € \U0001F600");
    // Some expected values worked out: the float 3F C0 00 00 is 1.5; the date 86400.5 is one day
    // and half a second after the start of 2001; -978307200 seconds leads back to the start of
    // 1970. In the UID 81 01 02 the low half of the marker is the byte count less one, so two
    // bytes follow and make 0x102. In the dictionary, references 1 and 2 are the keys "b" and "a",
    // and 3 and 4 are their values.
    const std::vector<Good> cases = {
        {"one-byte integer", single(intObject(200, 1)), QVariant(qint64(200))},
        {"two-byte integer", single(intObject(0xBEEF, 2)), QVariant(qint64(0xBEEF))},
        {"four-byte integer is unsigned", single(intObject(0xFFFFFFFFLL, 4)), QVariant(qint64(0xFFFFFFFFLL))},
        {"negative eight-byte integer", single(intObject(-5)), QVariant(qint64(-5))},
        {"smallest integer", single(intObject(std::numeric_limits<qint64>::min())),
         QVariant(std::numeric_limits<qint64>::min())},
        {"negative sixteen-byte integer", single(intObject(-7, 16)), QVariant(qint64(-7))},
        {"unsigned sixteen-byte integer stops at the signed limit",
         single(QByteArray("\x14", 1) + Bplist::be(0, 8) + Bplist::be(~quint64(0), 8)),
         QVariant(std::numeric_limits<qint64>::max())},
        {"double", single(realObject(-2.5)), QVariant(-2.5)},
        {"float", single(QByteArray("\x22\x3f\xc0\x00\x00", 5)), QVariant(1.5)},
        {"true", single(QByteArray("\x09", 1)), QVariant(true)},
        {"false", single(QByteArray("\x08", 1)), QVariant(false)},
        {"date", single(dateObject(86400.5)), QVariant(utc(2001, 1, 2).addMSecs(500))},
        {"date before 2001", single(dateObject(-978307200.0)), QVariant(utc(1970, 1, 1))},
        {"data", single(marker(4, 3) + QByteArray("\x00\xff\x10", 3)),
         QVariant(QByteArray("\x00\xff\x10", 3))},
        {"ASCII string", single(asciiObject("Product ID")), QVariant(QStringLiteral("Product ID"))},
        {"UTF-16 string with a surrogate pair", single(utf16Object(accented)), QVariant(accented)},
        {"long string with an integer length", single(asciiObject(QByteArray(300, 'x'))),
         QVariant(QString(300, QLatin1Char('x')))},
        {"UID", single(QByteArray("\x81\x01\x02", 3)), QVariant::fromValue(PlistUid{0x102})},
        {"array shares an object",
         Bplist{{arrayObject({1, 1, 2}), asciiObject("a"), intObject(3, 1)}}.bytes(),
         QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("a"), qint64(3)})},
        {"dictionary with an empty string value",
         Bplist{
             {dictObject({1, 2}, {3, 4}), asciiObject("b"), asciiObject("a"), asciiObject(""), intObject(-1)}}
             .bytes(),
         QVariant(map({{QStringLiteral("b"), QStringLiteral("")}, {QStringLiteral("a"), qint64(-1)}}))},
        {"wide references and offsets",
         [] {
             // The width 2 is given twice, to arrayObject for the encoding and to refSize for the
             // trailer. Three-byte offsets show that the width need not be a power of two.
             Bplist b{{arrayObject({1}, 2), asciiObject("x")}};
             b.offsetSize = 3;
             b.refSize = 2;
             return b.bytes();
         }(),
         QVariant(QVariantList{QStringLiteral("x")})},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QVariant v = PropertyList::parse(c.data, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(v, c.expected);
        // QVariant's comparison converts between number types, so an int or a bool could equal a
        // qint64. The type has to be checked separately.
        EXPECT_EQ(v.typeId(), c.expected.typeId());
    }
    // An empty string from the file is present, unlike the null QString that stands for none.
    const QVariant empty = PropertyList::parse(single(asciiObject("")));
    // QString treats a null and an empty string as equal, so the comparison in the table can't
    // tell them apart.
    EXPECT_FALSE(empty.toString().isNull());
}

TEST(PropertyList, RefusesCorruptBinaryInput)
{
    // An array marker with its count in an eight-byte integer, claiming 2^40 references while none
    // follow. The count has to be refused against the data size before memory is set aside for it.
    const QByteArray hugeArray = QByteArray("\xAF\x13", 2) + Bplist::be(quint64(1) << 40, 8);
    // In the cases with a short string or integer, the offset table and trailer still follow the
    // object: 55 "ab" claims five characters, and five bytes do exist behind the marker. Refusal
    // therefore depends on stopping at the end of the object area, not of the file. The literal
    // "\x55" stands apart from "ab" because a and b are hexadecimal digits and would join the
    // escape. The zeros after "bplist15" make that input long enough for a header and trailer,
    // leaving the version as the fault.
    const std::vector<Bad> cases = {
        {"header only", QByteArray("bplist00"), "too short"},
        {"unsupported version", QByteArray("bplist15") + QByteArray(40, '\0'), "unsupported version"},
        {"reference beyond the objects", Bplist{{arrayObject({5})}}.bytes(), "refers to object 5"},
        {"array that contains itself", Bplist{{arrayObject({0})}}.bytes(), "contains itself"},
        {"two arrays in a cycle", Bplist{{arrayObject({1}), arrayObject({0})}}.bytes(), "contains itself"},
        {"dictionary key that is not a string", Bplist{{dictObject({1}, {1}), intObject(1, 1)}}.bytes(),
         "not a string"},
        {"offset beyond the object area",
         [] {
             Bplist b{{asciiObject("abc")}};
             // The whole list is 45 bytes long, so 200 lies past its end.
             b.tamperOffsets = [](QByteArray&, std::vector<quint64>& offsets) { offsets[0] = 200; };
             return b.bytes();
         }(),
         "outside the object area"},
        {"offset into the header",
         [] {
             Bplist b{{asciiObject("abc")}};
             // Offset 2 lies within the data but inside the eight header bytes, so a check against
             // the end alone would let it through.
             b.tamperOffsets = [](QByteArray&, std::vector<quint64>& offsets) { offsets[0] = 2; };
             return b.bytes();
         }(),
         "outside the object area"},
        {"offset table beyond the data",
         [] {
             Bplist b{{asciiObject("abc")}};
             // The table offset is set to 2^62, far beyond the data yet still positive as a signed
             // number.
             b.tamperTrailer = [](QByteArray& t) { t.replace(24, 8, Bplist::be(quint64(1) << 62, 8)); };
             return b.bytes();
         }(),
         "offset table"},
        {"object count beyond the offset table",
         [] {
             Bplist b{{asciiObject("abc")}};
             // With the largest 64-bit count, multiplying by the offset size or adding the table
             // offset may wrap around, so a simple sum is not enough to catch it.
             b.tamperTrailer = [](QByteArray& t) { t.replace(8, 8, Bplist::be(~quint64(0), 8)); };
             return b.bytes();
         }(),
         "offset table"},
        {"top object beyond the objects",
         [] {
             Bplist b{{asciiObject("abc")}};
             // The list holds one object, number 0, so 3 refers to nothing.
             b.top = 3;
             return b.bytes();
         }(),
         "top object 3"},
        {"offset size zero",
         [] {
             Bplist b{{asciiObject("abc")}};
             // Only the trailer is altered; the table is still written with one-byte entries.
             // Setting offsetSize to 0 would have emptied the table as well and mixed two faults.
             b.tamperTrailer = [](QByteArray& t) { t[6] = 0; };
             return b.bytes();
         }(),
         "invalid integer size"},
        {"huge declared array count", single(hugeArray), "more than the data holds"},
        {"huge declared string length", single(QByteArray("\x5F\x13", 2) + Bplist::be(~quint64(0) >> 1, 8)),
         "more than the data holds"},
        {"negative declared length", single(QByteArray("\x4F\x13", 2) + Bplist::be(~quint64(0), 8)),
         "negative length"},
        {"string longer than the data",
         single(QByteArray("\x55"
                           "ab",
                           3)),
         "more than the data holds"},
        {"truncated integer", single(QByteArray("\x13\x01\x02", 3)), "truncated"},
        {"unsupported object type", single(QByteArray("\x70", 1)), "unsupported type 0x70"},
        {"null object", single(QByteArray("\x00", 1)), "unsupported type 0x00"},
        {"date that is not a number", single(dateObject(std::numeric_limits<double>::quiet_NaN())),
         "date out of range"},
        {"UID beyond 64 bits", single(QByteArray("\x88\x01", 2) + QByteArray(8, '\0')), "beyond 64 bits"},
        {"deep nesting", nestedBinaryArrays(PropertyList::maximumDepth + 1), "levels deep"},
        // Twenty-five arrays, each holding the next one twice: a few hundred bytes that stand for 2^25
        // values once every use is counted.
        {"sharing that expands exponentially",
         [] {
             Bplist b;
             for (int i = 0; i < 25; ++i)
                 b.objects.push_back(arrayObject({quint64(i + 1), quint64(i + 1)}));
             // Object 25, which the last array refers to twice. No array refers back to an earlier
             // one, so the cycle check has nothing to find and the count of expanded values has to
             // stop the parse.
             b.objects.push_back(asciiObject("leaf"));
             return b.bytes();
         }(),
         "expands to more than"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QVariant v = PropertyList::parse(c.data, &error);
        EXPECT_FALSE(v.isValid());
        // Both checks are needed: the lead shows that the message has the common form, the detail
        // that the input was refused for the intended fault and not for another one met earlier.
        EXPECT_TRUE(error.startsWith(kErrorLead)) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.detail))) << error.toStdString();
    }
}

// The limit is inclusive: exactly maximumDepth arrays are accepted in both forms, while the
// corrupt-input table holds the case one level deeper.
TEST(PropertyList, NestingUpToTheLimitIsRead)
{
    const QVariant binary = PropertyList::parse(nestedBinaryArrays(PropertyList::maximumDepth));
    ASSERT_TRUE(binary.isValid());
    QByteArray body;
    for (int i = 0; i < PropertyList::maximumDepth; ++i)
        body += "<array>";
    for (int i = 0; i < PropertyList::maximumDepth; ++i)
        body += "</array>";
    ASSERT_TRUE(PropertyList::parse(xml(body)).isValid());
    int depth = 0;
    // Steps into the first element until something other than a list turns up. The innermost list
    // is empty, so value(0) yields an invalid QVariant and ends the loop after that list has been
    // counted.
    for (QVariant v = binary; v.typeId() == QMetaType::QVariantList; ++depth)
        v = v.toList().value(0);
    EXPECT_EQ(depth, PropertyList::maximumDepth);
}

TEST(PropertyList, RefusesTheDeepNestingThatCrashesLibplist)
{
    // About 700 KB of nested arrays in the binary form, and a million nested arrays in XML.
    const QByteArray binary = nestedBinaryArrays(77000);
    // Guards the size of the input itself. An array takes five bytes plus four in the offset
    // table, and the innermost has no reference: 77000 * 9 - 4, plus 40 for header and trailer, is
    // 693036.
    EXPECT_GT(binary.size(), 690000);
    QString error;
    EXPECT_FALSE(PropertyList::parse(binary, &error).isValid());
    EXPECT_TRUE(error.contains(QLatin1String("levels deep"))) << error.toStdString();

    QByteArray body;
    // One level takes 7 + 8 = 15 bytes, so the reserve covers the whole body and spares repeated
    // reallocation.
    body.reserve(16 * 1000000);
    for (int i = 0; i < 1000000; ++i)
        body += "<array>";
    for (int i = 0; i < 1000000; ++i)
        body += "</array>";
    // Both refusals are recognised by the same words, so a message left over from the binary run
    // could make the second check pass.
    error.clear();
    EXPECT_FALSE(PropertyList::parse(xml(body), &error).isValid());
    EXPECT_TRUE(error.contains(QLatin1String("levels deep"))) << error.toStdString();
}

TEST(PropertyList, EveryTruncationOfABinaryListFails)
{
    // Object 0 maps "Title" (1) to the array (3) and "Größe" (2) to -3 (4); the array holds the
    // real (5) and the date (6). One list thus covers several object types that can be cut in the
    // middle.
    Bplist b{{dictObject({1, 2}, {3, 4}), asciiObject("Title"), utf16Object(QStringLiteral("Größe")),
              arrayObject({5, 6}), intObject(-3), realObject(1.25), dateObject(0)}};
    const QByteArray full = b.bytes();
    // Without this, a mistake in the list itself would make the truncations below fail for the
    // wrong reason and the test would prove nothing.
    ASSERT_TRUE(PropertyList::parse(full).isValid());
    for (qsizetype n = 0; n < full.size(); ++n) {
        QString error;
        EXPECT_FALSE(PropertyList::parse(full.left(n), &error).isValid()) << n;
        EXPECT_TRUE(error.startsWith(kErrorLead)) << n;
    }
}

TEST(PropertyList, ReadsXmlValues)
{
    // Notable rules among the cases: 010 is ten, not octal eight; 2^64 - 1 is held at the largest
    // qint64; inside CDATA, &amp; stays as written, while a comment vanishes from the text; a
    // dictionary with the key CF$UID comes back as a PlistUid, not as a map. The base64 groups
    // AP8Q and AA== decode to 00 FF 10 and 00, with the line breaks and tabs between them ignored.
    const std::vector<Good> cases = {
        {"negative integer", xml("<integer>-42</integer>"), QVariant(qint64(-42))},
        {"smallest integer", xml("<integer>-9223372036854775808</integer>"),
         QVariant(std::numeric_limits<qint64>::min())},
        {"integer beyond the signed range stops at its limit", xml("<integer>18446744073709551615</integer>"),
         QVariant(std::numeric_limits<qint64>::max())},
        {"leading zeros are decimal", xml("<integer>010</integer>"), QVariant(qint64(10))},
        {"hexadecimal integer", xml("<integer> 0x1F </integer>"), QVariant(qint64(31))},
        {"real", xml("<real>-0.125</real>"), QVariant(-0.125)},
        {"real with exponent", xml("<real>+1e3</real>"), QVariant(1000.0)},
        {"true", xml("<true/>"), QVariant(true)},
        {"false", xml("<false/>"), QVariant(false)},
        {"date", xml("<date>2024-02-29T13:45:06Z</date>"), QVariant(utc(2024, 2, 29, 13, 45, 6))},
        {"date beyond 2038", xml("<date>2100-01-01T00:00:00Z</date>"), QVariant(utc(2100, 1, 1))},
        {"data over several lines", xml("<data>\n\tAP8Q\n\tAA==\n</data>"),
         QVariant(QByteArray("\x00\xff\x10\x00", 4))},
        {"entities and character references",
         xml("<string>a&lt;b&gt;&amp;&quot;&apos;&#233;&#x1F600;</string>"),
         QVariant(QStringLiteral("a<b>&\"'\u00e9\U0001F600"))},
        {"CDATA and comments inside text", xml("<string>x<![CDATA[<dict>&amp;]]><!-- note -->y</string>"),
         QVariant(QStringLiteral("x<dict>&amp;y"))},
        {"blanks inside a string are kept", xml("<string>  two  words \n</string>"),
         QVariant(QStringLiteral("  two  words \n"))},
        {"UTF-8 text", xml("<string>Grüße</string>"), QVariant(QStringLiteral("Grüße"))},
        {"empty elements", xml("<array><string/><dict/><array/><string></string></array>"),
         QVariant(QVariantList{QStringLiteral(""), QVariantMap(), QVariantList(), QStringLiteral("")})},
        {"dictionary with comments between entries",
         xml("<dict><!-- products --><key>b</key><integer>1</integer>\n<key>a</key><!-- x "
             "--><string>s</string></dict>"),
         QVariant(map({{QStringLiteral("b"), qint64(1)}, {QStringLiteral("a"), QStringLiteral("s")}}))},
        {"duplicate keys keep the last",
         xml("<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>"),
         QVariant(map({{QStringLiteral("a"), qint64(2)}}))},
        {"UID written as a CF$UID dictionary", xml("<dict><key>CF$UID</key><integer>7</integer></dict>"),
         QVariant::fromValue(PlistUid{7})},
        {"root value without a plist element",
         QByteArray("<?xml version=\"1.0\"?>\n<array><true/></array>\n"), QVariant(QVariantList{true})},
        {"byte order mark and internal document type",
         QByteArray("\xEF\xBB\xBF<!DOCTYPE plist [ <!ENTITY x \"y\"> ]><plist><string>ok</string></plist>"),
         QVariant(QStringLiteral("ok"))},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QVariant v = PropertyList::parse(c.data, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(v.typeId(), c.expected.typeId());
    }
    EXPECT_FALSE(PropertyList::parse(xml("<string></string>")).toString().isNull());
}

TEST(PropertyList, RefusesMalformedXmlWithTheLine)
{
    const std::vector<Bad> cases = {
        {"empty file", QByteArray(), "The data is empty."},
        {"not a property list", QByteArray("hello"), "neither a binary nor an XML"},
        {"truncated inside a dictionary", QByteArray("<plist>\n<dict>\n<key>a</key>\n<string>x</string>\n"),
         "Line 2 of the XML property list: <dict> never ends"},
        {"closing tag that does not match", xml("<dict>\n</array>"),
         "Line 5 of the XML property list: </dict> was expected"},
        {"key without value", xml("<dict><key>a</key></dict>"), "the key \"a\" has no value"},
        {"value without key", xml("<dict><string>a</string></dict>"), "<key> was expected"},
        {"unknown element", xml("<number>1</number>"), "<number> is not a property-list element"},
        {"unknown entity", xml("<string>&nbsp;</string>"), "&nbsp; is unknown"},
        {"character reference zero", xml("<string>&#0;</string>"), "character reference is invalid"},
        {"integer with text", xml("<integer>12abc</integer>"), "\"12abc\" is not an integer"},
        {"integer without digits", xml("<integer></integer>"), "is not an integer"},
        {"real with text", xml("<real>1.5.2</real>"), "is not a real number"},
        {"date in another form", xml("<date>21.03.15</date>"), "is not a date"},
        {"impossible date", xml("<date>2023-02-29T00:00:00Z</date>"), "is not a date"},
        {"comment that never ends", xml("<!-- <array>"), "a comment never ends"},
        {"two values in plist", xml("<true/><false/>"), "more than one value"},
        {"text after the end", xml("<true/>") + "junk", "more after the end"},
        {"element inside a string", xml("<string>a<b/></string>"), "<string> holds an element"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QVariant v = PropertyList::parse(c.data, &error);
        EXPECT_FALSE(v.isValid());
        EXPECT_TRUE(error.startsWith(kErrorLead)) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.detail))) << error.toStdString();
    }
}

TEST(PropertyList, EveryTruncationOfAnXmlListFails)
{
    const QByteArray full =
        xml("<dict>\n\t<key>Products</key>\n\t<array>\n\t\t<dict>\n\t\t\t<key>Title</key>\n"
            "\t\t\t<string>Fx &amp; more</string>\n\t\t\t<key>Bundle</key>\n\t\t\t<true/>\n"
            "\t\t</dict>\n\t</array>\n\t<key>Version Number</key>\n\t<integer>-3</integer>\n</dict>");
    ASSERT_TRUE(PropertyList::parse(full).isValid());
    // The cut stops short of the closing tag's last character; 8 is the length of "</plist>".
    // Beyond that point only the final line break is missing, and such a list is complete.
    const qsizetype end = full.lastIndexOf("</plist>") + 8;
    for (qsizetype n = 0; n < end; ++n) {
        QString error;
        EXPECT_FALSE(PropertyList::parse(full.left(n), &error).isValid()) << n;
        EXPECT_TRUE(error.startsWith(kErrorLead)) << n;
    }
}

TEST(PropertyList, RoundTripsThroughBothForms)
{
    QVariantMap inner;
    inner.insert(QStringLiteral("negative"), qint64(-123456789012LL));
    // The two ends of the signed range show whether either form loses a bit or the sign on the
    // way.
    inner.insert(QStringLiteral("smallest"), std::numeric_limits<qint64>::min());
    inner.insert(QStringLiteral("largest"), std::numeric_limits<qint64>::max());
    inner.insert(QStringLiteral("small"), qint64(7));
    inner.insert(QStringLiteral("real"), 3.25);
    inner.insert(QStringLiteral("yes"), true);
    inner.insert(QStringLiteral("no"), false);
    inner.insert(QStringLiteral("when"), utc(2021, 3, 15, 8, 30));
    // The leading zero byte needs the explicit length: without it the literal would end at once
    // and the array would be empty.
    inner.insert(QStringLiteral("bytes"), QByteArray("\x00\x01\xfe", 3));
    inner.insert(QStringLiteral("text"), QStringLiteral("Grüße & <tags> \U0001F600"));
    inner.insert(QStringLiteral("empty"), QStringLiteral(""));
    inner.insert(QStringLiteral("uid"), QVariant::fromValue(PlistUid{42}));
    QVariantMap root;
    root.insert(QStringLiteral("inner"), inner);
    // Empty containers inside a list are included because they must come back as a list and a map,
    // not as missing values.
    root.insert(QStringLiteral("list"),
                QVariantList{qint64(1), QStringLiteral("two"), QVariantList{}, QVariantMap()});

    for (const auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        SCOPED_TRACE(format == PropertyList::Format::Xml ? "xml" : "binary");
        const QByteArray bytes = PropertyList::serialize(root, format);
        QString error;
        const QVariant back = PropertyList::parse(bytes, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(back, QVariant(root));
        const QVariantMap backInner = back.toMap().value(QStringLiteral("inner")).toMap();
        // Equality of the trees would still hold if a number came back as another numeric type, so
        // the types are compared key by key. This covers the inner map; the entries of "list" rest
        // on the equality check.
        for (auto it = inner.cbegin(); it != inner.cend(); ++it)
            EXPECT_EQ(backInner.value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
    }
}
