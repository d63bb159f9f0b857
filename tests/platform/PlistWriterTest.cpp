/*
 * Writes property-list trees as XML and as binary, reads them back and compares the result with
 * what was expected. Most checks go through roundTrip, which serializes and parses, and
 * difference, which walks two trees together and describes the first place where they part; an
 * empty text means that they agree. Documents put together by hand give the readers input that
 * does not come from the writer. Other tests fix the bytes themselves: the XML layout, the double
 * of a binary date and the size fields in the binary trailer.
 */
#include "platform/PropertyList.h"
#include "tests/common/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using platform::PlistUid;
using platform::PropertyList;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Loops over the forms take them from here, so a form added to this array is covered by those
// tests too, and formName must then tell it apart.
constexpr PropertyList::Format kForms[] = {PropertyList::Format::Xml, PropertyList::Format::Binary};

const char* formName(PropertyList::Format form)
{
    return form == PropertyList::Format::Xml ? "xml" : "binary";
}

// Years follow QDate, which has no year 0: -1 is 1 BC and -45 is 45 BC.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Turns the binary form's seconds since 2001-01-01 UTC into a date. 978307200000 is that day in
// milliseconds since 1970, so 0 gives 2001-01-01 and 0.25 gives 250 ms after it. The seconds are
// rounded to the nearest millisecond, the finest step a QDateTime holds.
QDateTime fromPlistSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000)) + 978307200000LL, Qt::UTC);
}

// Text for failure messages only. Seventeen significant digits tell any two different finite
// doubles apart, and other values are cut to 60 characters so that the 70000-character string does
// not flood the output.
QString describe(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(Qt::ISODateWithMs);
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 17);
    if (v.userType() == qMetaTypeId<PlistUid>())
        return u"UID "_s + QString::number(v.value<PlistUid>().value);
    return QString::fromLatin1(v.typeName()) + u" "_s + v.toString().left(60);
}

// Where two trees differ (empty when they hold the same values of the same types). Reals are compared
// bit for bit, so that -0 differs from 0 and NaN equals NaN.
QString differenceAt(const QVariant& expected, const QVariant& actual, const QString& path)
{
    // The types must match exactly, with no conversion: an int that comes back as a qint64 counts
    // as a difference, so the cases state the type they expect. After this check the type of the
    // expected value stands for both.
    if (expected.userType() != actual.userType())
        return path + u": "_s + describe(expected) + u" became "_s + describe(actual);
    switch (expected.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap a = expected.toMap(), b = actual.toMap();
        // A QVariantMap keeps its keys sorted, so equal key lists mean the same set of keys. Each
        // key looked up in b below is then sure to be there, and a missing one cannot pass as an
        // invalid value.
        if (a.keys() != b.keys())
            return path + u": the keys differ"_s;
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            // The path grows with each step down, for example root/list/0/x, and the first
            // difference found ends the walk.
            const QString d = differenceAt(it.value(), b.value(it.key()), path + u"/"_s + it.key());
            if (!d.isEmpty())
                return d;
        }
        return {};
    }
    case QMetaType::QVariantList: {
        const QVariantList a = expected.toList(), b = actual.toList();
        // Checked before the loop, which indexes both lists by the length of the first.
        if (a.size() != b.size())
            return path + u": the lengths differ"_s;
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QString d = differenceAt(a[i], b[i], path + u"/"_s + QString::number(i));
            if (!d.isEmpty())
                return d;
        }
        return {};
    }
    case QMetaType::Double: {
        const double x = expected.toDouble(), y = actual.toDouble();
        // memcmp tells -0 from 0, which == would not. Two NaNs count as equal whatever their bits,
        // since a form that writes NaN as a word cannot keep them.
        if (std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y)))
            return {};
        break;
    }
    case QMetaType::QString:
        // An empty string read from a file is present: it must not come back as the null string (none).
        if (expected.toString() == actual.toString() &&
            expected.toString().isNull() == actual.toString().isNull())
            return {};
        break;
    // Integers, Booleans, dates, data and UIDs are left to QVariant's own comparison. A type
    // without an equality operator never compares equal there, so PlistUid needs one. Null and
    // empty data are equal here, unlike strings above.
    default:
        if (expected == actual)
            return {};
        break;
    }
    return path + u": "_s + describe(expected) + u" became "_s + describe(actual);
}

// Returns std::string so that EXPECT_EQ against "" prints the difference readably when it fails.
std::string difference(const QVariant& expected, const QVariant& actual)
{
    return differenceAt(expected, actual, u"root"_s).toStdString();
}

// Serializes the value in the given form and parses the bytes. The function returns a value, so it
// cannot use ASSERT_TRUE, which needs a void function: after a reading error it returns what the
// parser gave, and the caller's comparison then runs on that.
QVariant roundTrip(const QVariant& value, PropertyList::Format form)
{
    QString error;
    const QVariant back = PropertyList::parse(PropertyList::serialize(value, form), &error);
    EXPECT_TRUE(error.isEmpty()) << formName(form) << ": " << error.toStdString();
    return back;
}

// One value and what is expected after a round trip. Most rows leave the last two fields out and
// expect the value itself. A row that differs only in XML passes {} for back, as the lone
// surrogate does: binary returns it unchanged, XML returns U+FFFD in its place.
struct Case
{
    const char* name;
    QVariant value;
    QVariant back = {};    // what the readers give back; invalid: the value itself
    QVariant xmlBack = {}; // where the XML form gives back something else
};

// 0x01 to 0x1F and 0x7F, 32 characters. NUL is left out and has a case of its own.
QString allAsciiControls()
{
    QString s;
    for (char16_t c = 1; c < 0x20; ++c)
        s += QChar(c);
    return s + QChar(0x7F);
}

QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

// A binary list of the given objects, the first the root, with one-byte offsets and references.
QByteArray handMadeBinary(const std::vector<QByteArray>& objects)
{
    // The header takes eight bytes, so the root's offset is 8, and a root of two bytes puts the
    // next object at 10.
    QByteArray out("bplist00");
    QByteArray table;
    for (const QByteArray& o : objects) {
        // The offset is taken before the object is appended. It is cut to one byte, so every
        // object must start below 256; a longer document would get wrong offsets without any
        // error.
        table += char(out.size());
        out += o;
    }
    const qsizetype tableOffset = out.size();
    out += table;
    // The trailer has 32 bytes in a fixed order: six zero bytes, the offset size, the reference
    // size, then three big-endian 64-bit numbers for the object count, the index of the root and
    // the position of the offset table.
    out += QByteArray(6, '\0') + '\x01' + '\x01';
    for (quint64 v : {quint64(objects.size()), quint64(0), quint64(tableOffset)}) {
        for (int shift = 56; shift >= 0; shift -= 8)
            out += char((v >> shift) & 0xFF);
    }
    return out;
}

// A marker byte followed by the double's eight bytes, highest first. The tests pass 0x23 for a
// real and 0x33 for a date.
QByteArray bigEndianDouble(char marker, double d)
{
    QByteArray out(1, marker);
    quint64 bits;
    // Copies the bit pattern; an assignment would convert the number and lose its fraction, the
    // sign of -0 and the large values.
    std::memcpy(&bits, &d, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8)
        out += char((bits >> shift) & 0xFF);
    return out;
}

// The body goes in as it is, without escaping, so that a test can hold character references, CDATA
// sections and raw control characters.
QByteArray xmlDocument(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

} // namespace

// Runs each case through both forms, as the root and inside containers, since a value can be
// written correctly in one place and wrongly in another.
TEST(PlistWriter, EveryKindOfValueComesBackFromBothForms)
{
    const QString unicode = u"Grüße, Ελλάδα, 日本語, \u00A0\uFFFD \U0001F600\U0001D11E\U0010FFFD"_s;
    // 0xD800 is the first half of a surrogate pair, and the b after it is no second half. The
    // binary form stores UTF-16 units and can keep it.
    QString loneSurrogate = u"a"_s;
    loneSurrogate += QChar(0xD800);
    loneSurrogate += u"b"_s;
    QVariantMap manyKeys;
    // Binary containers hold counts up to 14 in the marker byte; 40 needs a separate count after
    // it, and the 300 items below need one of two bytes.
    for (int i = 0; i < 40; ++i)
        manyKeys.insert(u"key %1"_s.arg(i, 2, 10, QLatin1Char('0')), qint64(i));
    QVariantList manyItems;
    // Every third item is an integer, the others strings, so the list mixes 100 integers with 200
    // strings.
    for (int i = 0; i < 300; ++i)
        manyItems.append(i % 3 ? QVariant(u"item %1"_s.arg(i)) : QVariant(qint64(i)));

    // The integers stand on either side of each change of width: 255 and 256, 65535 and 65536,
    // 0xFFFFFFFF and 0x100000000. Binary integers of one, two and four bytes are read as unsigned,
    // so negative ones need eight. Integers come back as qint64 whatever type went in, and
    // unsigned ones above its range stop at kMax. Floats come back as doubles, string lists as
    // plain lists and hashes as maps.
    const std::vector<Case> cases = {
        {"zero", qint64(0)},
        {"one byte", qint64(255)},
        {"two bytes", qint64(256)},
        {"largest of two bytes", qint64(65535)},
        {"four bytes", qint64(65536)},
        {"largest of four bytes", qint64(0xFFFFFFFFLL)},
        {"eight bytes", qint64(0x100000000LL)},
        {"minus one", qint64(-1)},
        {"smallest 32-bit", qint64(std::numeric_limits<qint32>::min())},
        {"largest integer", kMax},
        {"smallest integer", kMin},
        {"int", QVariant(int(-7)), qint64(-7)},
        {"unsigned beyond the signed range stops at the limit", QVariant(std::numeric_limits<quint64>::max()),
         kMax},
        {"unsigned just beyond the signed range", QVariant(quint64(kMax) + 1), kMax},
        {"unsigned within the signed range", QVariant(quint64(42)), qint64(42)},
        {"real", 3.25},
        {"real that decimal cannot hold exactly", 0.1},
        {"negative zero", -0.0},
        {"largest real", std::numeric_limits<double>::max()},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min()},
        {"plus infinity", kInf},
        {"minus infinity", -kInf},
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"float", QVariant(1.5f), 1.5},
        {"true", true},
        {"false", false},
        {"empty string", u""_s},
        {"ASCII string", u"Product Versions"_s},
        {"characters XML reserves", u"<dict> & </key> \"q\" 'a' ]]> &amp;"_s},
        {"Unicode with characters outside the BMP", unicode},
        {"line ends and tabs", u"a\nb\r\nc\rd\te  "_s},
        {"control characters", allAsciiControls()},
        {"NUL", QString(u"a\0b"_s)},
        {"long string", QString(70000, QChar(0x00E9))},
        {"lone surrogate: UTF-8 cannot hold it", loneSurrogate, {}, u"a\uFFFDb"_s},
        {"empty data", QByteArray()},
        {"every byte", everyByte()},
        {"long data", everyByte().repeated(40)},
        {"date", utc(2024, 3, 5, 14, 7, 9)},
        {"date with milliseconds", utc(2024, 3, 5, 14, 7, 9, 123)},
        {"one millisecond before 1970", utc(1969, 12, 31, 23, 59, 59, 999)},
        {"the property-list epoch", utc(2001, 1, 1)},
        {"2100 (beyond 32-bit seconds)", utc(2100, 1, 1)},
        {"1901 (before 32-bit seconds)", utc(1901, 1, 1)},
        {"first day of year 1", utc(1, 1, 1)},
        {"last millisecond of year 9999", utc(9999, 12, 31, 23, 59, 59, 999)},
        {"year 12000", utc(12000, 6, 1, 12)},
        {"1 BC", utc(-1, 12, 31, 23, 59, 59, 1)},
        {"45 BC", utc(-45, 1, 1)},
        {"latest date the binary form reads", fromPlistSeconds(3.2e11)},
        {"earliest date the binary form reads", fromPlistSeconds(-3.2e11)},
        {"UID", QVariant::fromValue(PlistUid{7})},
        {"two-byte UID", QVariant::fromValue(PlistUid{300})},
        {"eight-byte UID", QVariant::fromValue(PlistUid{quint64(1) << 40})},
        {"largest UID: XML integers stop at the signed limit",
         QVariant::fromValue(PlistUid{~quint64(0)}),
         {},
         QVariant::fromValue(PlistUid{quint64(kMax)})},
        {"empty dictionary", QVariantMap()},
        {"empty array", QVariantList()},
        {"dictionary with keys to escape",
         QVariantMap{{u"a & <b>"_s, true}, {u""_s, u"empty key"_s}, {unicode, qint64(1)}}},
        {"dictionary of many keys", manyKeys},
        {"array of many items", manyItems},
        {"string list", QStringList{u"a"_s, u"b"_s}, QVariantList{u"a"_s, u"b"_s}},
        {"hash", QVariantHash{{u"b"_s, 1}, {u"a"_s, 2}},
         QVariantMap{{u"a"_s, qint64(2)}, {u"b"_s, qint64(1)}}},
        {"nested containers",
         QVariantMap{{u"list"_s, QVariantList{QVariantMap{{u"x"_s, QVariantList{}}}, QVariantList{true}}},
                     {u"dict"_s, QVariantMap{{u"y"_s, QVariantMap()}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto form : kForms) {
            SCOPED_TRACE(formName(form));
            // An invalid back means that the value itself is expected. xmlBack then takes
            // precedence, but for XML only: the largest UID comes back whole from binary and as
            // kMax from XML.
            QVariant expected = c.back.isValid() ? c.back : c.value;
            if (form == PropertyList::Format::Xml && c.xmlBack.isValid())
                expected = c.xmlBack;
            // On its own as the root, and inside both kinds of container.
            EXPECT_EQ(difference(expected, roundTrip(c.value, form)), "");
            EXPECT_EQ(
                difference(QVariantMap{{u"v"_s, expected}}, roundTrip(QVariantMap{{u"v"_s, c.value}}, form)),
                "");
            // The same value twice, because a writer that stores equal values once must still give
            // back both elements.
            EXPECT_EQ(
                difference(QVariantList{expected, expected}, roundTrip(QVariantList{c.value, c.value}, form)),
                "");
        }
    }
}

// Whatever the readers produce, writing it in either form and reading it again gives the same tree, and
// writing that tree again gives the same bytes.
TEST(PlistWriter, WhatTheReadersProduceSurvivesBothWriters)
{
    // Inputs in spellings that the writer need not use itself: leading zeros, hexadecimal, plus
    // signs, numbers out of range, CDATA, integers of sixteen bytes. In the binary ones the first
    // object is the root array: 0xA6 announces six references, and the bytes 1 to 6 after it are
    // object indexes. The sixteen-byte integers give their length, 17 with the marker, because a
    // QByteArray made from a plain pointer would end at the first zero byte.
    std::vector<std::pair<std::string, QByteArray>> inputs = {
        {"XML integers",
         xmlDocument("<array><integer>010</integer><integer> 0x1F </integer><integer>+5</integer>"
                     "<integer>18446744073709551615</integer><integer>-99999999999999999999</integer>"
                     "</array>")},
        {"XML reals",
         xmlDocument("<array><real>+1e3</real><real> 2.5 </real><real>1E400</real>"
                     "<real>-1e-400</real><real>nan</real><real>-infinity</real><real>+inf</real>"
                     "<real>.5</real><real>-0</real><real>4.9e-324</real></array>")},
        {"XML dates", xmlDocument("<array><date>2024-02-29T13:45:06Z</date><date>2024-02-29T13:45:06.5</date>"
                                  "<date>2024-02-29T13:45:06.123456Z</date><date>1901-12-13T20:45:51Z</date>"
                                  "<date>2100-01-01T00:00:00Z</date><date>0000-01-01T00:00:00Z</date>"
                                  "<date>+12000-01-01T00:00:00Z</date><date>-0044-03-15T12:00:00Z</date>"
                                  "<date>2016-12-31T23:59:60Z</date></array>")},
        {"XML strings",
         xmlDocument("<dict><key>a&amp;b</key><string>x<![CDATA[<dict>&amp;]]>y&#1;&#13;&#x1F600;</string>"
                     "<key>raw</key><string>\t\x01\r\n</string><key></key><string/><key>e</key>"
                     "<string></string></dict>")},
        {"XML data and Booleans",
         xmlDocument("<array><data>\n\tAP8Q\n\tAA==\n</data><data></data><true/><false></false></array>")},
        {"XML UID", xmlDocument("<dict><key>CF$UID</key><integer>7</integer></dict>")},
        {"binary integers of every width",
         handMadeBinary(
             {"\xA6\x01\x02\x03\x04\x05\x06"_ba, "\x10\xFF"_ba, "\x11\xBE\xEF"_ba, "\x12\xFF\xFF\xFF\xFF"_ba,
              "\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE"_ba,
              QByteArray("\x14\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 17),
              QByteArray("\x14\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x80\x00\x00\x00\x00\x00\x00\x00", 17)})},
        {"binary reals and dates",
         handMadeBinary({"\xA5\x01\x02\x03\x04\x05"_ba, "\x22\x3f\xc0\x00\x00"_ba,
                         bigEndianDouble('\x23', -0.0), bigEndianDouble('\x33', 86400.0004),
                         bigEndianDouble('\x33', -3.2e11), bigEndianDouble('\x33', 3.2e11)})},
        {"binary strings",
         handMadeBinary({"\xA3\x01\x02\x03"_ba, "\x53G\xFC\xDF"_ba, "\x62\xD8\x3D\xDE\x00"_ba, "\x50"_ba})},
        {"binary UIDs", handMadeBinary({"\xA3\x01\x02\x03"_ba, "\x80\x00"_ba, "\x81\x01\x02"_ba,
                                        "\x87\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF"_ba})},
    };
    // The catalogue fixtures add larger documents, one in each form, to the short inputs above.
    for (const char* fixture : {"catalogue/catalogue.xml.plist", "catalogue/catalogue.binary.plist"})
        inputs.emplace_back(fixture,
                            fwtest::readFile(QStringLiteral(FW_FIXTURES_DIR "/") + QLatin1String(fixture)));

    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        QString error;
        // The comparisons start from this tree and not from the input, since reading may already
        // change a value: 86400.0004 seconds is finer than the millisecond a QDateTime holds.
        const QVariant first = PropertyList::parse(bytes, &error);
        ASSERT_TRUE(first.isValid()) << error.toStdString();
        for (const auto form : kForms) {
            SCOPED_TRACE(formName(form));
            // The form written is independent of the form read, so XML input also passes through
            // the binary writer and binary input through the XML writer.
            const QByteArray written = PropertyList::serialize(first, form);
            const QVariant second = PropertyList::parse(written, &error);
            ASSERT_TRUE(second.isValid()) << error.toStdString();
            EXPECT_EQ(difference(first, second), "");
            // Equal bytes show that the output depends on the tree alone, and that reading its own
            // output does not make the writer choose another spelling.
            EXPECT_EQ(PropertyList::serialize(second, form), written);
        }
    }
}

TEST(PlistWriter, XmlIsTheStandardForm)
{
    // The map sorts its keys, so "a & <b>" is written before "uid" whatever order they are given
    // in.
    const QVariantMap root{
        {u"a & <b>"_s,
         QVariantList{true, false, qint64(-3), 0.5, utc(2100, 1, 1), QByteArray("\x00\x01\x02", 3),
                      QVariantMap(), QVariantList(), u""_s, u"x\r\x01"_s}},
        {u"uid"_s, QVariant::fromValue(PlistUid{7})},
    };
    // AAEC is the Base64 text of the bytes 0, 1 and 2. A UID has no element of its own in XML and
    // becomes a dictionary with the key CF$UID. The carriage return is written as a reference
    // because an XML parser turns a raw one into a line feed.
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                "<plist version=\"1.0\">\n"
                                "<dict>\n"
                                "\t<key>a &amp; &lt;b&gt;</key>\n"
                                "\t<array>\n"
                                "\t\t<true/>\n"
                                "\t\t<false/>\n"
                                "\t\t<integer>-3</integer>\n"
                                "\t\t<real>0.5</real>\n"
                                "\t\t<date>2100-01-01T00:00:00Z</date>\n"
                                "\t\t<data>\n"
                                "\t\tAAEC\n"
                                "\t\t</data>\n"
                                "\t\t<dict/>\n"
                                "\t\t<array/>\n"
                                "\t\t<string></string>\n"
                                "\t\t<string>x&#xD;&#x1;</string>\n"
                                "\t</array>\n"
                                "\t<key>uid</key>\n"
                                "\t<dict>\n"
                                "\t\t<key>CF$UID</key>\n"
                                "\t\t<integer>7</integer>\n"
                                "\t</dict>\n"
                                "</dict>\n"
                                "</plist>\n";
    EXPECT_EQ(PropertyList::serialize(root, PropertyList::Format::Xml), expected);

    // Data breaks into lines of at most 76 columns (a tab counting eight), each a whole Base64 group.
    const QByteArray data = PropertyList::serialize(QVariantList{everyByte()}, PropertyList::Format::Xml);
    const QList<QByteArray> lines = data.split('\n');
    int dataLines = 0;
    for (const QByteArray& line : lines) {
        // Only the Base64 lines start with a tab and hold no '<'. The tags, the document's head
        // and the empty piece after the last line end are passed over.
        if (!line.startsWith("\t") || line.contains('<'))
            continue;
        ++dataLines;
        // One character is the tab, counted as eight columns, which leaves at most 68 for the
        // text: 17 groups of four characters, or 51 bytes.
        EXPECT_LE(line.size() - 1 + 8, 76) << line.constData();
        EXPECT_EQ((line.size() - 1) % 4, 0) << line.constData();
    }
    EXPECT_EQ(dataLines, 6); // 256 bytes: five lines of 51 and one of 1
}

// 1901-12-13T20:45:51Z is -2147483649 seconds from 1970, one below the smallest signed 32-bit
// number. Taking off the 978307200 seconds between 1970 and 2001 gives the -3125790849 of the
// table. In the last row the quarter second is added to a negative number, because it lies after
// midnight and so nearer to 2001.
TEST(PlistWriter, DatesBeyondThirtyTwoBitSecondsKeepTheirYear)
{
    // Seconds since 2001-01-01 UTC, the binary form's date.
    const std::vector<std::tuple<QDateTime, QByteArray, double>> cases = {
        {utc(2100, 1, 1), "<date>2100-01-01T00:00:00Z</date>", 3124137600.0},
        {utc(1901, 12, 13, 20, 45, 51), "<date>1901-12-13T20:45:51Z</date>", -3125790849.0},
        {utc(1901, 1, 1, 0, 0, 0, 250), "<date>1901-01-01T00:00:00.250Z</date>", -3155760000.0 + 0.25},
    };
    for (const auto& [date, xmlText, seconds] : cases) {
        SCOPED_TRACE(xmlText.constData());
        const QByteArray xml = PropertyList::serialize(date, PropertyList::Format::Xml);
        EXPECT_TRUE(xml.contains(xmlText)) << xml.constData();
        EXPECT_EQ(PropertyList::parse(xml).toDateTime(), date);

        const QByteArray binary = PropertyList::serialize(date, PropertyList::Format::Binary);
        // Eight bytes of header, the marker and the eight bytes of the double must be there before
        // they are read at fixed positions.
        ASSERT_GE(binary.size(), 17);
        EXPECT_EQ(binary.left(9), "bplist00\x33");
        // The date is the root and the only object, so it follows the header directly and its
        // double starts at byte 9.
        const quint64 bits = qFromBigEndian<quint64>(binary.constData() + 9);
        double written;
        std::memcpy(&written, &bits, sizeof written);
        // Exact equality is right here: whole seconds of this size and a quarter of a second have
        // exact doubles.
        EXPECT_EQ(written, seconds);
        EXPECT_EQ(PropertyList::parse(binary).toDateTime(), date);
    }
}

TEST(PlistWriter, NestingUpToTheReadersLimitAndWideTablesComeBack)
{
    // One empty list is the first level and the loop adds maximumDepth - 1 around it, so the tree
    // is exactly as deep as the reader allows. Starting the loop at 0 would go one level too far.
    QVariant deep = QVariantList();
    for (int i = 1; i < PropertyList::maximumDepth; ++i)
        deep = QVariantList{deep};
    // More than 65536 distinct objects: references and offsets take four bytes.
    QVariantList wide;
    // The values are all different, so storing equal ones once cannot bring the number of objects
    // down: 70000 integers and the list itself.
    for (qint64 i = 0; i < 70000; ++i)
        wide.append(i * 1000);
    for (const auto form : kForms) {
        SCOPED_TRACE(formName(form));
        EXPECT_EQ(difference(deep, roundTrip(deep, form)), "");
        EXPECT_EQ(difference(QVariant(wide), roundTrip(wide, form)), "");
    }
    const QByteArray binary = PropertyList::serialize(wide, PropertyList::Format::Binary);
    // The trailer's 32 bytes end the file. The offset size is its seventh byte, 26 from the end,
    // and the reference size comes right after it.
    EXPECT_EQ(binary[binary.size() - 26], '\x04'); // offset size
    EXPECT_EQ(binary[binary.size() - 25], '\x04'); // reference size
}

// Years beyond 0000 to 9999 take a sign in XML, and both forms hold the same dates: about ten thousand
// years either side of 2001, so that whatever one form reads the other can write.
TEST(PlistWriter, ExpandedYearsStayWithinWhatBothFormsHold)
{
    // XML counts a year 0000 and QDate does not, so 0000 becomes -1 and -0044 becomes -45. Rows
    // with an empty QDateTime are texts that the reader must refuse, among them a signed year of
    // three digits and one of seven.
    const std::vector<std::pair<QByteArray, QDateTime>> cases = {
        {"-0044-03-15T12:00:00Z", utc(-45, 3, 15, 12)}, {"0000-12-31T23:59:59Z", utc(-1, 12, 31, 23, 59, 59)},
        {"+0000-01-01T00:00:00Z", utc(-1, 1, 1)},       {"+12000-01-01T00:00:00Z", utc(12000, 1, 1)},
        {"+99999-01-01T00:00:00Z", QDateTime()},        {"-99999-01-01T00:00:00Z", QDateTime()},
        {"12000-01-01T00:00:00Z", QDateTime()}, // five digits without a sign
        {"+1234567-01-01T00:00:00Z", QDateTime()},      {"+123-01-01T00:00:00Z", QDateTime()},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.constData());
        const QVariant read = PropertyList::parse(xmlDocument("<date>" + text + "</date>"));
        EXPECT_EQ(read.toDateTime(), expected);
        // toDateTime() also gives an invalid date for a value of another type, so this checks
        // separately that a refused text gives no value at all.
        EXPECT_EQ(read.isValid(), expected.isValid());
    }
    // 3.2e11 seconds still reads, as the cases of the round trip show; one second more must fail.
    // The sum is exact in a double, so the step is not lost to rounding.
    EXPECT_FALSE(PropertyList::parse(handMadeBinary({bigEndianDouble('\x33', 3.2e11 + 1)})).isValid());
}
