/*
 * Builds keyed archives in memory, as flat lists of objects that refer to one another by index,
 * and checks what the decoder makes of them: the plain tree, the error text, and the charge. The
 * usual path runs from adding objects, innermost first, through a frame around the finished list
 * to serialized bytes and on to KeyedArchive::decode. An expected charge comes either from a
 * second, independent walk over the decoded tree or from a formula in the test. Damaged input is
 * made by spoiling a valid archive after it is built, or by laying out the binary form by hand, so
 * that a case differs from an accepted one in a known way.
 */
#include "platform/KeyedArchive.h"
#include "platform/KeyedArchiveWriter.h"
#include "platform/PlistValue.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

using platform::KeyedArchive;
using platform::KeyedArchiveWriter;
using platform::PlistUid;
using platform::PlistValue;
using platform::PropertyList;
using namespace Qt::StringLiterals;

namespace {

using Format = PropertyList::Format;

// The index is wrapped in its own type so that the serializer writes a UID and not an integer; the
// decoder tells the two apart and refuses an integer as a reference.
QVariant uid(quint64 n)
{
    return QVariant::fromValue(PlistUid{n});
}

// Order and duplicates are kept, because keys and objects of a dictionary are matched by position
// alone.
QVariantList uids(const std::vector<quint64>& indexes)
{
    QVariantList list;
    for (quint64 i : indexes)
        list.append(uid(i));
    return list;
}

// A keyed archive put together object by object; each add answers the new object's index (its UID).
struct Archive
{
    // Index 0 is taken by "$null" from the start, so the first added object gets index 1 and a
    // literal 0 in the tests below means nil.
    QVariantList objects{u"$null"_s};
    // Index of the class description already added for a name, so that objects of one class share
    // one description.
    std::map<QString, quint64> classes;

    quint64 add(const QVariant& value)
    {
        objects.append(value);
        return quint64(objects.size() - 1);
    }
    // The first call for a name appends a description; later calls answer the same index. Some
    // malformed cases rely on this to find and overwrite the description that an earlier object
    // uses.
    quint64 classOf(const QString& name)
    {
        const auto known = classes.find(name);
        if (known != classes.end())
            return known->second;
        return classes[name] = add(
                   QVariantMap{{u"$classname"_s, name}, {u"$classes"_s, QVariantList{name, u"NSObject"_s}}});
    }
    // The fields come by value, so adding "$class" leaves the caller's map alone.
    quint64 object(const QString& className, QVariantMap fields)
    {
        // The class description goes in before the object. In a fresh archive an empty array thus
        // gets index 2, after its description at 1; the object numbers in the expected errors
        // depend on this order.
        fields.insert(u"$class"_s, uid(classOf(className)));
        return add(fields);
    }
    // Entry i becomes element i of both "NS.keys" and "NS.objects". Repeated keys are written as
    // they are, and indexes are not checked, so a test can name objects that do not exist.
    quint64 dict(const std::vector<std::pair<quint64, quint64>>& entries,
                 const QString& className = u"NSDictionary"_s)
    {
        std::vector<quint64> keys, values;
        for (const auto& [k, v] : entries) {
            keys.push_back(k);
            values.push_back(v);
        }
        return object(className, {{u"NS.keys"_s, uids(keys)}, {u"NS.objects"_s, uids(values)}});
    }
    quint64 array(const std::vector<quint64>& elements, const QString& className = u"NSArray"_s)
    {
        return object(className, {{u"NS.objects"_s, uids(elements)}});
    }

    // Takes a copy of the object list as it stands, so everything must be added before this is
    // called. The caller may alter the answer without touching the archive. The root is an index
    // and need not be in range.
    QVariantMap frame(quint64 root) const
    {
        return {{u"$archiver"_s, u"NSKeyedArchiver"_s},
                {u"$version"_s, qint64(100000)},
                {u"$top"_s, QVariantMap{{u"root"_s, uid(root)}}},
                {u"$objects"_s, objects}};
    }
    QByteArray bytes(quint64 root, Format format = Format::Binary) const
    {
        return PropertyList::serialize(frame(root), format);
    }
};

// What the decoder charges for a tree, walked with every use of a shared value as a copy.
qint64 weigh(const QVariant& value)
{
    // A value costs the fixed charge whatever its type; text adds two bytes for each UTF-16 unit
    // and data one for each byte. Numbers, Booleans and dates cost nothing more.
    qint64 w = KeyedArchive::valueCharge;
    if (value.typeId() == QMetaType::QString)
        w += 2 * value.toString().size();
    else if (value.typeId() == QMetaType::QByteArray)
        w += value.toByteArray().size();
    else if (value.typeId() == QMetaType::QVariantList) {
        // There is no memory of values already seen, so a text that stands in fifty places is
        // counted fifty times, as the decoder has to count it.
        for (const QVariant& element : value.toList())
            w += weigh(element);
    } else if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        // A key is charged like a string value of its own. A dictionary holding "n" with a number
        // comes to one charge for itself, one charge plus 2 for the key and one for the number.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            w += KeyedArchive::valueCharge + 2 * it.key().size() + weigh(it.value());
    }
    return w;
}

QByteArray bigEndian(quint64 v)
{
    QByteArray out(8, '\0');
    // Filled from the last byte backwards, taking the lowest eight bits each time: 2 gives seven
    // zero bytes and then 2, while 2^32 puts its single 1 in the fourth byte.
    for (int i = 7; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xFF);
    return out;
}

// A chain of depth arrays, each holding the next; the innermost is empty. Answers the outermost.
quint64 chain(Archive& a, int depth)
{
    // Built from the inside out, since an array can refer only to an index that is already known.
    // A depth of 3 makes the empty array and wraps it twice; a depth of 1 is the empty array
    // alone.
    quint64 inner = a.array({});
    for (int i = 1; i < depth; ++i)
        inner = a.array({inner});
    return inner;
}

} // namespace

// What a plug-in sends: a dictionary whose "FWManagerCommand" is a number, in both property-list forms.
TEST(KeyedArchive, CommandDictionaryDecodes)
{
    for (const auto format : {Format::Binary, Format::Xml}) {
        Archive a;
        // Elements of a braced list are evaluated from left to right, so the key gets index 1 and
        // the number 2; the class description follows at 3 and the dictionary at 4.
        const quint64 root =
            a.dict({{a.add(u"FWManagerCommand"_s), a.add(qint64(7))}}, u"NSMutableDictionary"_s);
        const QByteArray bytes = a.bytes(root, format);
        const KeyedArchive::Result r = KeyedArchive::decode(bytes);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        ASSERT_EQ(r.value.typeId(), QMetaType::QVariantMap);
        EXPECT_EQ(r.value.toMap(), (QVariantMap{{u"FWManagerCommand"_s, qint64(7)}}));
        EXPECT_EQ(PlistValue::integerValue(r.value.toMap().value(u"FWManagerCommand"_s)), 7);
        // The charge must match the independent walk exactly, so a change of the charging rules
        // has to be made in weigh as well.
        EXPECT_EQ(r.charged, weigh(r.value));
    }
}

// Every plain class, as objects and as values standing directly in "$objects", nested; nil entries and
// elements are left out and a nil root is no value, without an error.
TEST(KeyedArchive, PlainClassesRoundTrip)
{
    for (const auto format : {Format::Binary, Format::Xml}) {
        Archive a;
        const quint64 name = a.object(u"NSMutableString"_s, {{u"NS.string"_s, u"Grain \u00e9t\u00e9"_s}});
        // The length is given because the data begins with a zero byte, at which a plain C string
        // would end.
        const quint64 blob = a.object(u"NSData"_s, {{u"NS.data"_s, QByteArray("\x00\x01\xff", 3)}});
        const quint64 mutableBlob = a.object(u"NSMutableData"_s, {{u"NS.data"_s, QByteArray()}});
        // "NS.time" counts seconds from the start of 2001 in UTC, which is 978307200 seconds after
        // the Unix epoch. The value is one day and half a second later, so the expected date adds
        // 86400500 milliseconds.
        const quint64 when = a.object(u"NSDate"_s, {{u"NS.time"_s, 86400.5}});
        const quint64 plain = a.add(u"plain"_s);
        // Strings, numbers, Booleans and data stand directly in the object list here, without a
        // class. The 0 among the six references is nil, which leaves five elements.
        const quint64 list =
            a.array({plain, a.add(2.5), a.add(true), 0, a.add(QByteArray("raw")), when}, u"NSMutableArray"_s);
        const quint64 inner = a.dict({{a.add(u"blob"_s), blob}, {a.add(u"empty"_s), mutableBlob}});
        // A key may also be a string object with a class and not just a bare string.
        const quint64 nsStringKey = a.object(u"NSString"_s, {{u"NS.string"_s, u"list"_s}});
        const quint64 root = a.dict({{a.add(u"name"_s), name},
                                     {nsStringKey, list},
                                     {a.add(u"inner"_s), inner},
                                     {a.add(u"gone"_s), 0},
                                     {a.add(u"neg"_s), a.add(qint64(-3))}});
        const QByteArray bytes = a.bytes(root, format);
        const KeyedArchive::Result r = KeyedArchive::decode(bytes);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        const QVariantMap expected{
            {u"name"_s, u"Grain \u00e9t\u00e9"_s},
            {u"list"_s, QVariantList{u"plain"_s, 2.5, true, QByteArray("raw"),
                                     QDateTime::fromMSecsSinceEpoch(978307200LL * 1000 + 86400500, Qt::UTC)}},
            {u"inner"_s, QVariantMap{{u"blob"_s, QByteArray("\x00\x01\xff", 3)}, {u"empty"_s, QByteArray()}}},
            {u"neg"_s, qint64(-3)},
        };
        EXPECT_EQ(r.value, QVariant(expected));
        // Since the nil entry and the nil element are missing from the tree being weighed, this
        // also shows that dropping them costs nothing.
        EXPECT_EQ(r.charged, weigh(r.value));
        // The tree is a plain property list: written and read back, it stays the same.
        EXPECT_EQ(PropertyList::parse(PropertyList::serialize(r.value, format)), r.value);

        // Root 0 points at "$null". The answer is an invalid value together with ok(), so callers
        // cannot take an invalid value alone as a sign of failure.
        const KeyedArchive::Result nil = KeyedArchive::decode(a.bytes(0, format));
        EXPECT_TRUE(nil.ok()) << nil.error.toStdString();
        EXPECT_FALSE(nil.value.isValid());
        EXPECT_EQ(nil.charged, 0);
    }

    // Equal keys: the later entry is kept.
    Archive a;
    // Both entries refer to the very same key object, with 1 first and 2 second.
    const quint64 key = a.add(u"k"_s);
    const KeyedArchive::Result r =
        KeyedArchive::decode(a.bytes(a.dict({{key, a.add(qint64(1))}, {key, a.add(qint64(2))}})));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.value, QVariant(QVariantMap{{u"k"_s, qint64(2)}}));
}

// What the application's own writer archives (the demo's sender uses it) decodes to the same tree.
TEST(KeyedArchive, TheWritersArchivesDecodeToTheSameTree)
{
    // The dates cover the conversion at its awkward points: one has odd milliseconds that must
    // survive the way through seconds, the other lies before 2001 and so has a negative distance
    // from the reference date. Empty containers must come back as empty containers and not as nil.
    const QVariantMap tree{
        {u"FWManagerCommand"_s, qint64(3)},
        {u"text"_s, u"caf\u00e9 \U0001F600"_s},
        {u"nested"_s,
         QVariantList{QVariantMap{{u"a"_s, 1.25}, {u"b"_s, false}}, QVariantList{}, QByteArray("\x00z", 2)}},
        {u"when"_s, QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)},
        {u"before2001"_s, QDateTime::fromMSecsSinceEpoch(-86400000, Qt::UTC)},
        {u"empty"_s, QVariantMap{}},
    };
    const KeyedArchive::Result r = KeyedArchive::decode(KeyedArchiveWriter::archive(tree));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.value, QVariant(tree));
    EXPECT_EQ(r.charged, weigh(r.value));
}

// Each hostile or malformed form fails with an error that says what is wrong, and no value.
TEST(KeyedArchive, MalformedArchivesAreRefused)
{
    // A valid archive whose frame or objects a case then spoils.
    const auto base = [](Archive& a) { return a.dict({{a.add(u"FWManagerCommand"_s), a.add(qint64(7))}}); };
    // Spoils the outer dictionary before it is serialized. The bytes are therefore still a
    // well-formed property list, and the refusal has to come from the checks of the keyed archive
    // itself.
    const auto withFrame = [base](const std::function<void(QVariantMap&)>& spoil) {
        Archive a;
        QVariantMap frame = a.frame(base(a));
        spoil(frame);
        return PropertyList::serialize(frame, Format::Binary);
    };
    // Here the frame stays correct and the objects are what is wrong; make answers the index to be
    // used as the root.
    const auto withObjects = [](const std::function<quint64(Archive&)>& make) {
        Archive a;
        const quint64 root = make(a);
        return a.bytes(root);
    };
    // Replaces object index of an archive with value.
    const auto replacing = [](Archive& a, quint64 index, const QVariant& value) {
        // The index stays the same, so references made earlier now reach the new value. That is
        // how a container can come to hold itself, which adding alone cannot do.
        a.objects[qsizetype(index)] = value;
        return index;
    };
    // The binary property list of a keyed archive whose "$objects" declares count elements and holds two.
    const auto raw = [](quint64 count) {
        // Up to 14 characters the length fits in the low half of the marker byte; longer strings
        // carry it in a byte of its own. "NSKeyedArchiver" has 15 characters and takes the second
        // form.
        const auto str = [](const QByteArray& s) {
            return s.size() < 15 ? QByteArray(1, char(0x50 | s.size())) + s
                                 : QByteArray("\x5f\x10", 2) + char(s.size()) + s;
        };
        // The objects name one another by position in this list, in one byte: the two elements of
        // "$objects" are 0x0b and 0x0c, that is "$null" at 11 and "x" at 12. Inserting or moving
        // an entry would break these references.
        const std::vector<QByteArray> objects = {
            QByteArray("\xd4\x01\x02\x03\x04\x05\x06\x07\x08", 9),
            str("$archiver"),
            str("$version"),
            str("$top"),
            str("$objects"),
            str("NSKeyedArchiver"),
            QByteArray("\x12\x00\x01\x86\xa0", 5),
            QByteArray("\xd1\x09\x0a", 3),
            QByteArray("\xaf\x13", 2) + bigEndian(count) + QByteArray("\x0b\x0c", 2),
            str("root"),
            QByteArray("\x80\x01", 2),
            str("$null"),
            str("x"),
        };
        QByteArray body("bplist00");
        QByteArray table;
        // An object's offset is noted before its bytes are appended. Offsets are stored in one
        // byte, so the body has to stay below 256 bytes; it comes to 103 here.
        for (const QByteArray& o : objects) {
            table += char(body.size());
            body += o;
        }
        const int tableOffset = int(body.size());
        // The trailer must be exactly 32 bytes long, as the format reads it from the end of the
        // file. It gives the widths of offsets and references, the number of objects, the top
        // object (0) and where the offset table starts.
        QByteArray trailer(6, '\0');
        trailer += "\x01\x01";
        trailer += QByteArray(7, '\0') + char(objects.size()) + QByteArray(8, '\0') + QByteArray(7, '\0') +
                   char(tableOffset);
        return body + table + trailer;
    };

    // As it should be, the hand-made list decodes.
    const KeyedArchive::Result rawResult = KeyedArchive::decode(raw(2));
    // With the true count of 2 the same bytes are accepted, so the refusal of 2^32 elements below
    // is due to the declared count and not to a slip in the hand-made layout.
    ASSERT_TRUE(rawResult.ok()) << rawResult.error.toStdString();
    EXPECT_EQ(rawResult.value, QVariant(u"x"_s));

    struct Case
    {
        // The bytes are made by a function, so a case is built when it runs, under its own trace.
        const char* name;
        std::function<QByteArray()> bytes;
        const char* detail; // a part of the error
    };
    // Grouped by the layer that must refuse: the property list itself, the frame, references,
    // classes, cycles, and finally the fields of single objects. Where a detail names an object
    // number, it follows from the order in which the case adds its objects.
    const std::vector<Case> cases = {
        {"empty", [] { return QByteArray(); }, "not a property list"},
        {"not a property list", [] { return QByteArray("NSKeyedArchiver $top root"); },
         "not a property list"},
        {"truncated binary", [withObjects, base] { return withObjects(base).chopped(12); },
         "not a property list"},
        {"truncated XML",
         [base] {
             Archive a;
             const QByteArray xml = a.bytes(base(a), Format::Xml);
             return xml.left(xml.size() / 2);
         },
         "not a property list"},
        {"2^32 elements declared", [raw] { return raw(quint64(1) << 32); }, "not a property list"},
        {"root of the list is an array",
         [] { return PropertyList::serialize(QVariantList{1}, Format::Binary); }, "not a dictionary"},
        {"other archiver",
         [withFrame] { return withFrame([](QVariantMap& f) { f[u"$archiver"_s] = u"NSArchiver"_s; }); },
         "$archiver"},
        {"no archiver", [withFrame] { return withFrame([](QVariantMap& f) { f.remove(u"$archiver"_s); }); },
         "$archiver"},
        {"other version",
         [withFrame] { return withFrame([](QVariantMap& f) { f[u"$version"_s] = qint64(99999); }); },
         "$version"},
        {"version as text",
         [withFrame] { return withFrame([](QVariantMap& f) { f[u"$version"_s] = u"100000"_s; }); },
         "$version"},
        {"no objects", [withFrame] { return withFrame([](QVariantMap& f) { f.remove(u"$objects"_s); }); },
         "$objects"},
        {"objects not an array",
         [withFrame] { return withFrame([](QVariantMap& f) { f[u"$objects"_s] = QVariantMap{}; }); },
         "$objects"},
        {"empty objects",
         [withFrame] { return withFrame([](QVariantMap& f) { f[u"$objects"_s] = QVariantList{}; }); },
         "$objects"},
        {"first object not $null",
         [withFrame] {
             // toList answers a copy, so the altered list has to be put back into the frame.
             return withFrame([](QVariantMap& f) {
                 QVariantList objects = f[u"$objects"_s].toList();
                 objects[0] = u"null"_s;
                 f[u"$objects"_s] = objects;
             });
         },
         "$null"},
        {"no top", [withFrame] { return withFrame([](QVariantMap& f) { f.remove(u"$top"_s); }); }, "$top"},
        {"no root", [withFrame] { return withFrame([](QVariantMap& f) { f[u"$top"_s] = QVariantMap{}; }); },
         "root is not a UID"},
        {"root as an integer",
         [withFrame] {
             // The number 1 would be a valid index; only its type is wrong.
             return withFrame([](QVariantMap& f) { f[u"$top"_s] = QVariantMap{{u"root"_s, 1}}; });
         },
         "root is not a UID"},
        {"root beyond the objects",
         [withFrame] {
             return withFrame([](QVariantMap& f) { f[u"$top"_s] = QVariantMap{{u"root"_s, uid(99)}}; });
         },
         "refers to object 99"},
        {"value beyond the objects",
         [withObjects] { return withObjects([](Archive& a) {
                             // The key is object 1, the class description 2 and the dictionary 3,
                             // which is the number the error must name. The text also has to say
                             // whether a key, a value or an element holds the bad reference.
                             return a.dict({{a.add(u"k"_s), 500}});
                         }); },
         "A value of object 3 of the keyed archive refers to object 500,"},
        {"key beyond the objects",
         [withObjects] {
             return withObjects([](Archive& a) { return a.dict({{1u << 20, a.add(qint64(1))}}); });
         },
         "A key of object 3 of the keyed archive refers to object 1048576,"},
        {"element beyond the objects",
         [withObjects] { return withObjects([](Archive& a) {
                             return a.array({a.add(qint64(1)), 1000});
                         }); },
         "An element of object 3 of the keyed archive refers to object 1000,"},
        {"class beyond the objects",
         [withObjects] {
             return withObjects([](Archive& a) { return a.add(QVariantMap{{u"$class"_s, uid(77)}}); });
         },
         "The \"$class\" of object 1 of the keyed archive refers to object 77,"},
        {"class not a UID",
         [withObjects] {
             return withObjects([](Archive& a) {
                 return a.add(QVariantMap{{u"$class"_s, u"NSArray"_s}, {u"NS.objects"_s, QVariantList{}}});
             });
         },
         "The \"$class\" of object 1 of the keyed archive is not a UID."},
        {"class is not a description",
         [withObjects] {
             return withObjects([](Archive& a) {
                 // The string "NSArray" is added first, at index 1, and the object then names it
                 // as its class. The reference is in range and is a UID, but it leads to a string
                 // where a description is needed.
                 return a.add(
                     QVariantMap{{u"$class"_s, uid(a.add(u"NSArray"_s))}, {u"NS.objects"_s, QVariantList{}}});
             });
         },
         "not a class description"},
        {"class name not a string",
         [withObjects, replacing] {
             return withObjects([replacing](Archive& a) {
                 // The array must come first so that its description exists; classOf then answers
                 // that same index and the description is overwritten underneath the array.
                 const quint64 root = a.array({});
                 replacing(a, a.classOf(u"NSArray"_s), QVariantMap{{u"$classname"_s, 5}});
                 return root;
             });
         },
         "not a class description"},
        {"class list not strings",
         [withObjects, replacing] {
             return withObjects([replacing](Archive& a) {
                 const quint64 root = a.array({});
                 replacing(
                     a, a.classOf(u"NSArray"_s),
                     QVariantMap{{u"$classname"_s, u"NSArray"_s}, {u"$classes"_s, QVariantList{uid(0)}}});
                 return root;
             });
         },
         "\"$classes\" is not an array of strings"},
        {"class that is not plain",
         [withObjects] {
             return withObjects([](Archive& a) {
                 // The object is well formed and stands inside a plain array, so the class check
                 // has to apply to nested objects as well as to the root.
                 return a.array({a.object(u"NSURL"_s, {{u"NS.relative"_s, u"file:///etc/passwd"_s}})});
             });
         },
         "class \"NSURL\", which is not a plain"},
        {"number object is not plain either",
         [withObjects] { return withObjects([](Archive& a) { return a.object(u"NSNumber"_s, {}); }); },
         "class \"NSNumber\""},
        {"class name with a line break is shown without it",
         [withObjects] { return withObjects([](Archive& a) { return a.object(u"Evil\nLog line"_s, {}); }); },
         "class \"Evil?Log line\""},
        {"array that holds itself",
         [withObjects, replacing] {
             return withObjects([replacing](Archive& a) {
                 // The array is made empty to learn its index, then replaced by a copy of itself
                 // that keeps "$class" and has the new elements. Its first element is harmless, so
                 // decoding has already begun on the contents when the cycle appears.
                 const quint64 self = a.array({});
                 QVariantMap object = a.objects[qsizetype(self)].toMap();
                 object[u"NS.objects"_s] = uids({a.add(qint64(1)), self});
                 return replacing(a, self, object);
             });
         },
         "contains itself"},
        {"dictionary that holds itself through an array",
         [withObjects, replacing] {
             return withObjects([replacing](Archive& a) {
                 // The cycle runs from the dictionary through two arrays and back, so comparing an
                 // element with its direct container would not find it; the whole path of open
                 // containers counts.
                 const quint64 outer = a.dict({});
                 const quint64 middle = a.array({a.array({outer})});
                 QVariantMap object = a.objects[qsizetype(outer)].toMap();
                 object[u"NS.keys"_s] = uids({a.add(u"k"_s)});
                 object[u"NS.objects"_s] = uids({middle});
                 return replacing(a, outer, object);
             });
         },
         "contains itself"},
        {"unequal keys and objects",
         [withObjects] {
             return withObjects([](Archive& a) {
                 // Both keys are valid and the single object is nil, which alone would merely be
                 // left out. The difference in length is what must be refused.
                 return a.object(u"NSDictionary"_s, {{u"NS.keys"_s, uids({a.add(u"a"_s), a.add(u"b"_s)})},
                                                     {u"NS.objects"_s, uids({0})}});
             });
         },
         "has 2 keys but 1 objects"},
        {"dictionary without keys",
         [withObjects] {
             return withObjects([](Archive& a) {
                 // A missing list is an error, unlike an empty one, which makes an empty
                 // dictionary.
                 return a.object(u"NSDictionary"_s, {{u"NS.objects"_s, QVariantList{}}});
             });
         },
         "\"NS.keys\" is not an array"},
        {"array without objects",
         [withObjects] { return withObjects([](Archive& a) { return a.object(u"NSArray"_s, {}); }); },
         "\"NS.objects\" is not an array"},
        {"element not a UID",
         [withObjects] {
             return withObjects([](Archive& a) {
                 return a.object(u"NSArray"_s, {{u"NS.objects"_s, QVariantList{1, 2}}});
             });
         },
         "An element of object 2 of the keyed archive is not a UID."},
        {"number key",
         [withObjects] {
             return withObjects([](Archive& a) { return a.dict({{a.add(qint64(1)), a.add(qint64(1))}}); });
         },
         "not a string"},
        {"nil key",
         [withObjects] { return withObjects([](Archive& a) {
                             // Nil is dropped without an error as a value or an element, but not
                             // as a key.
                             return a.dict({{0, a.add(qint64(1))}});
                         }); },
         "not a string"},
        {"dictionary key",
         [withObjects] {
             return withObjects([](Archive& a) { return a.dict({{a.dict({}), a.add(qint64(1))}}); });
         },
         "not a string"},
        {"data key",
         [withObjects] {
             return withObjects([](Archive& a) {
                 return a.dict({{a.add(QByteArray("k")), a.add(qint64(1))}});
             });
         },
         "not a string"},
        {"string object with data",
         [withObjects] {
             return withObjects([](Archive& a) {
                 return a.object(u"NSString"_s, {{u"NS.string"_s, QByteArray("x")}});
             });
         },
         "\"NS.string\" is not a string"},
        {"string object with a UID",
         [withObjects] {
             return withObjects([](Archive& a) {
                 // The UID leads to a proper string, yet it is not followed: the field must hold
                 // the text directly.
                 return a.object(u"NSString"_s, {{u"NS.string"_s, uid(a.add(u"x"_s))}});
             });
         },
         "\"NS.string\" is not a string"},
        {"data object with a string",
         [withObjects] {
             return withObjects([](Archive& a) { return a.object(u"NSData"_s, {{u"NS.data"_s, u"x"_s}}); });
         },
         "\"NS.data\" is not data"},
        {"date object without a time",
         [withObjects] { return withObjects([](Archive& a) { return a.object(u"NSDate"_s, {}); }); },
         "\"NS.time\" is not a number"},
        {"date object with a Boolean",
         [withObjects] {
             // A Boolean converts to a number readily in QVariant, so the type itself has to be
             // looked at.
             return withObjects([](Archive& a) { return a.object(u"NSDate"_s, {{u"NS.time"_s, true}}); });
         },
         "\"NS.time\" is not a number"},
        {"date far out of range",
         [withObjects] {
             // A finite number, but far beyond what milliseconds in 64 bits can hold; the range
             // must be checked before the conversion to an integer.
             return withObjects([](Archive& a) { return a.object(u"NSDate"_s, {{u"NS.time"_s, 1e300}}); });
         },
         "date out of range"},
        {"date that is not a number",
         [withObjects] {
             return withObjects([](Archive& a) {
                 // Comparisons with NaN are false, so a check that asks only whether the value is
                 // too small or too large would let it through.
                 return a.object(u"NSDate"_s, {{u"NS.time"_s, std::nan("")}});
             });
         },
         "date out of range"},
        {"dictionary without a class",
         [withObjects] {
             return withObjects([](Archive& a) {
                 return a.add(QVariantMap{{u"NS.keys"_s, QVariantList{}}, {u"NS.objects"_s, QVariantList{}}});
             });
         },
         "without a \"$class\""},
        {"bare array in the objects",
         [withObjects] { return withObjects([](Archive& a) { return a.add(QVariantList{uid(0)}); }); },
         "cannot stand in \"$objects\""},
        {"bare UID in the objects",
         [withObjects] { return withObjects([](Archive& a) { return a.array({a.add(uid(0))}); }); },
         "cannot stand in \"$objects\""},
        {"class description used as a value",
         [withObjects] {
             // The root is the class description itself. It is a dictionary without "$class", so
             // it gets the same error as any other such dictionary.
             return withObjects([](Archive& a) {
                 a.array({});
                 return a.classOf(u"NSArray"_s);
             });
         },
         "without a \"$class\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyedArchive::Result r = KeyedArchive::decode(c.bytes());
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.value.isValid());
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.detail))) << r.error.toStdString();
        // These failures report no charge, even where part of the tree was already decoded. Going
        // over the budget is different: there the charge reached is reported.
        EXPECT_EQ(r.charged, 0);
    }
}

// Containers nest up to the bound, counted through shared objects too; beyond it, and at 10,000 levels,
// decoding fails.
TEST(KeyedArchive, NestingIsBounded)
{
    const int depth = KeyedArchive::maximumDepth;
    for (const auto format : {Format::Binary, Format::Xml}) {
        Archive a;
        const quint64 root = chain(a, depth);
        const KeyedArchive::Result r = KeyedArchive::decode(a.bytes(root, format));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        // The arrays hold nothing but one another, so the total is one fixed charge for each
        // level.
        EXPECT_EQ(r.charged, depth * KeyedArchive::valueCharge);
        // Deep as it is, the tree is still a property list that reads back.
        EXPECT_EQ(PropertyList::parse(PropertyList::serialize(r.value, format)), r.value);
    }

    const auto refused = [](const QByteArray& bytes) {
        const KeyedArchive::Result r = KeyedArchive::decode(bytes);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error.contains(u"levels deep"_s)) << r.error.toStdString();
    };
    {
        Archive a;
        refused(a.bytes(chain(a, depth + 1)));
    }
    {
        Archive a;
        // The archive itself stays flat, as the arrays lie side by side in "$objects"; the depth
        // arises only when the decoder follows the references.
        refused(a.bytes(chain(a, 10000)));
    }
    {
        // A chain that is fine at the top is too deep at the end of another: the first use must not hide
        // the second.
        Archive a;
        // For an even bound, the shared chain has depth / 2 + 10 levels, the wrapping adds depth /
        // 2 and the enclosing array one more, so the second use ends 11 levels too deep. A decoder
        // that kept the result of the first use without its height would miss this.
        const quint64 shared = chain(a, depth / 2 + 10);
        quint64 outer = shared;
        for (int i = 0; i < depth / 2; ++i)
            outer = a.array({outer});
        refused(a.bytes(a.array({shared, outer})));
    }
}

// Shared objects are charged at every use. A modest sharing is accepted with its charge; an archive whose
// copies would exceed the budget is refused, whether it doubles at every level or repeats one long text.
TEST(KeyedArchive, SharedObjectsAreChargedAtEveryUse)
{
    {
        Archive a;
        const quint64 text = a.add(QString(1000, u'x'));
        const quint64 entry = a.dict({{a.add(u"text"_s), text}, {a.add(u"n"_s), a.add(qint64(1))}});
        // Fifty direct uses of the text come first, then twenty of a dictionary that uses the same
        // text again, so sharing inside a shared object is counted too.
        std::vector<quint64> elements(50, text);
        elements.insert(elements.end(), 20, entry);
        const QByteArray bytes = a.bytes(a.array(elements));
        const KeyedArchive::Result r = KeyedArchive::decode(bytes);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        const qint64 textCharge = KeyedArchive::valueCharge + 2000;
        // The dictionary itself, then its two entries: "text" has 4 characters and adds 8 bytes
        // before the charge of the long text, "n" adds 2 before the charge of a number.
        const qint64 entryCharge = KeyedArchive::valueCharge + (KeyedArchive::valueCharge + 8 + textCharge) +
                                   (KeyedArchive::valueCharge + 2 + KeyedArchive::valueCharge);
        // The single charge in front is for the outer array.
        EXPECT_EQ(r.charged, KeyedArchive::valueCharge + 50 * textCharge + 20 * entryCharge);
        EXPECT_EQ(r.charged, weigh(r.value));
        EXPECT_LE(r.charged, KeyedArchive::maximumCharge(bytes.size()));
        EXPECT_EQ(r.value.toList().size(), 70);
    }
    {
        // 64 levels of arrays that hold the next one twice: a few hundred bytes, 2^64 copies.
        Archive a;
        quint64 inner = a.add(u"leaf"_s);
        for (int i = 0; i < 64; ++i)
            inner = a.array({inner, inner});
        const QByteArray bytes = a.bytes(inner);
        const KeyedArchive::Result r = KeyedArchive::decode(bytes);
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.value.isValid());
        EXPECT_TRUE(r.error.contains(u"charged more than"_s)) << r.error.toStdString();
        EXPECT_GT(r.charged, KeyedArchive::maximumCharge(bytes.size()));
        // The upper limit shows that decoding stops soon after the budget is passed. Walking the
        // copies to the end would not finish in practice.
        EXPECT_LE(r.charged, 2 * KeyedArchive::maximumCharge(bytes.size()));
    }

    // One text of 4096 characters, used count times by one array: accepted up to the budget's edge and
    // refused one use beyond it.
    const auto wide = [](qint64 count) {
        // The text is stored once and referred to count times, so the charge grows by a whole text
        // with each use while the file grows by a reference.
        Archive a;
        const quint64 text = a.add(QString(4096, u'w'));
        return a.bytes(a.array(std::vector<quint64>(size_t(count), text)));
    };
    const qint64 useCharge = KeyedArchive::valueCharge + 2 * 4096;
    // Uses the formula and not the decoder, so the edge found below is an independent prediction.
    // The archive is really serialized, because the budget depends on its size.
    const auto within = [&](qint64 count) {
        return KeyedArchive::valueCharge + count * useCharge <=
               KeyedArchive::maximumCharge(wide(count).size());
    };
    // The search needs a count that fits and one that does not; the two assertions make sure of
    // that before it starts.
    qint64 low = 1, high = 2 * KeyedArchive::baseCharge / useCharge;
    ASSERT_TRUE(within(low));
    ASSERT_FALSE(within(high));
    // Each step halves the gap and keeps low within the budget and high beyond it. With 1 and 10
    // the middle is 5, which replaces one of them. At the end the two are neighbours, so high is
    // exactly one use more than low.
    while (low + 1 < high) {
        const qint64 mid = (low + high) / 2;
        (within(mid) ? low : high) = mid;
    }
    const QByteArray atEdge = wide(low);
    const KeyedArchive::Result accepted = KeyedArchive::decode(atEdge);
    ASSERT_TRUE(accepted.ok()) << accepted.error.toStdString();
    EXPECT_EQ(accepted.charged, KeyedArchive::valueCharge + low * useCharge);
    EXPECT_LE(accepted.charged, KeyedArchive::maximumCharge(atEdge.size()));
    EXPECT_EQ(accepted.value.toList().size(), low);

    const QByteArray beyond = wide(high);
    const KeyedArchive::Result refused = KeyedArchive::decode(beyond);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error.contains(u"charged more than"_s)) << refused.error.toStdString();
    // The reported charge must exceed the budget of this very archive, whose size differs slightly
    // from that of the accepted one.
    EXPECT_GT(refused.charged, KeyedArchive::maximumCharge(beyond.size()));
}
