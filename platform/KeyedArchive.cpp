/*
 * Turns keyed-archive bytes into a plain QVariant tree in two passes over one object table. The
 * frame is read first and sizes the tables; the check pass then follows UIDs from the root,
 * settling the kind, charge and height of the objects it reaches, and stops at the first error.
 * Only when it has succeeded does the build pass run, and it dereferences without tests of its own
 * because the check has already proved types, indexes, equal key counts and the absence of cycles.
 * Both passes remember results per object, so a shared object is worked out once however often it
 * is used.
 */
#include "platform/KeyedArchive.h"

#include "platform/PlistValue.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

namespace {

constexpr qint64 kArchiveVersion = 100000;
constexpr qint64 kPlistEpochMSecs = 978307200LL * 1000; // 2001-01-01 00:00:00 UTC
// About ten thousand years either side of the epoch, as the property-list readers allow for dates.
constexpr double kLargestDateSeconds = 3.2e11;
// A class name in an error is cut to this many characters.
constexpr qsizetype kLongestNameShown = 80;

// Unknown doubles as the mark for a class description that has not been read yet; the check
// settles a value's kind as one of the others.
enum class Kind : quint8 {
    Unknown,
    Nil,
    Value, // a string, number, Boolean, data or date standing directly in "$objects"
    Dictionary,
    Array,
    String,
    Data,
    Date,
};

// Checking marks an object whose contents are being followed right now, so meeting it again means
// a cycle. Built is reached only from Checked, in the second pass.
enum class State : quint8 { Unchecked, Checking, Checked, Built };

// What the check found out about one element of "$objects" in its use as a value.
struct Node
{
    quint64 charge = 0; // of one use, with everything it holds
    // A scalar has 0, an empty container 1, an array holding an empty array 2.
    int height = 0;     // containers nested in it, itself included
    Kind kind = Kind::Unknown;
    State state = State::Unchecked;
};

// Compares the exact stored type and never converts, so an integer is not taken for a string. The
// pointer leads into value itself and is good only as long as that variant lives unchanged.
template <typename T>
const T* valueAs(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<T>() ? static_cast<const T*>(value.constData()) : nullptr;
}

// The value of key in map (a reference into the map), or an invalid value when the key is absent.
const QVariant& field(const QVariantMap& map, const QString& key)
{
    static const QVariant none;
    const auto it = map.constFind(key);
    return it == map.cend() ? none : *it;
}

// Outside text for an error: quoted, control characters replaced, cut when long.
QString shownName(const QString& name)
{
    QString shown = name.left(kLongestNameShown);
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char('?');
    }
    if (name.size() > kLongestNameShown)
        shown += QStringLiteral("...");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// Matches the name exactly, case included. A subclass is not mapped to its base: the decoder
// passes only "$classname" here, so a class that merely lists NSArray among its "$classes" stays
// Unknown.
Kind classKind(const QString& name)
{
    static const struct
    {
        QLatin1StringView name;
        Kind kind;
    } classes[] = {
        {QLatin1StringView("NSDictionary"), Kind::Dictionary},
        {QLatin1StringView("NSMutableDictionary"), Kind::Dictionary},
        {QLatin1StringView("NSArray"), Kind::Array},
        {QLatin1StringView("NSMutableArray"), Kind::Array},
        {QLatin1StringView("NSString"), Kind::String},
        {QLatin1StringView("NSMutableString"), Kind::String},
        {QLatin1StringView("NSData"), Kind::Data},
        {QLatin1StringView("NSMutableData"), Kind::Data},
        {QLatin1StringView("NSDate"), Kind::Date},
    };
    for (const auto& c : classes) {
        if (name == c.name)
            return c.kind;
    }
    return Kind::Unknown;
}

class Decoder
{
public:
    // An input of 1000 bytes gets 10 * 1000 + 16777216 = 16787216 bytes of budget.
    explicit Decoder(qint64 size) : m_budget(quint64(KeyedArchive::maximumCharge(size))) {}

    KeyedArchive::Result decode(const QByteArray& bytes)
    {
        KeyedArchive::Result result;
        quint64 root = 0;
        const Node* node = nullptr;
        // The tables that check() indexes are sized by readFrame, so it has to succeed first.
        // Objects that the root does not lead to are never examined.
        if (readFrame(bytes, &root))
            node = check(root, 0);
        if (!node) {
            result.error = m_error;
            result.charged = qint64(m_overBudget);
            return result;
        }
        result.charged = qint64(node->charge);
        // A nil root was charged nothing and keeps the invalid value; the empty error tells it
        // from a failure.
        if (node->kind != Kind::Nil)
            result.value = build(root);
        return result;
    }

private:
    bool fail(const QString& message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }

    static QString ofObject(quint64 index)
    {
        return QStringLiteral("object %1 of the keyed archive").arg(index);
    }
    static QString objectText(quint64 index)
    {
        return QStringLiteral("Object %1 of the keyed archive").arg(index);
    }

    // The archive's root dictionary: its archiver, version and objects, and the index of the root object.
    bool readFrame(const QByteArray& bytes, quint64* root)
    {
        QString error;
        const QVariant plist = PropertyList::parse(bytes, &error);
        if (!plist.isValid())
            return fail(QStringLiteral("The keyed archive is not a property list. ") + error);
        // frame and the pointers taken from it below lead into plist, which therefore has to
        // outlive them all.
        const QVariantMap* frame = valueAs<QVariantMap>(plist);
        if (!frame)
            return fail(QStringLiteral("The keyed archive's property list is not a dictionary."));
        const QString* archiver = valueAs<QString>(field(*frame, QStringLiteral("$archiver")));
        if (!archiver || *archiver != QLatin1StringView("NSKeyedArchiver"))
            return fail(QStringLiteral("The property list is not a keyed archive (its \"$archiver\" is not "
                                       "\"NSKeyedArchiver\")."));
        const QVariant version = field(*frame, QStringLiteral("$version"));
        if (!PlistValue::isInteger(version) || version.toLongLong() != kArchiveVersion)
            return fail(QStringLiteral("The keyed archive's \"$version\" is not %1.").arg(kArchiveVersion));
        const QVariantList* objects = valueAs<QVariantList>(field(*frame, QStringLiteral("$objects")));
        if (!objects || objects->isEmpty())
            return fail(QStringLiteral("The keyed archive has no \"$objects\" array."));
        const QString* first = valueAs<QString>(objects->at(0));
        if (!first || *first != QLatin1StringView("$null"))
            return fail(QStringLiteral("The keyed archive's first object is not \"$null\"."));
        m_objects = *objects;
        // Each table gets one slot per object here and is not resized afterwards: check, describe
        // and build hold references to slots while they recurse or fill them in, and growth would
        // leave those dangling.
        m_nodes.assign(size_t(m_objects.size()), Node());
        m_descriptions.assign(size_t(m_objects.size()), Kind::Unknown);
        m_built.assign(size_t(m_objects.size()), QVariant());
        const QVariantMap* top = valueAs<QVariantMap>(field(*frame, QStringLiteral("$top")));
        if (!top)
            return fail(QStringLiteral("The keyed archive has no \"$top\" dictionary."));
        return index(
            field(*top, QStringLiteral("root")), [] { return QStringLiteral("The keyed archive's root"); },
            root);
    }

    // The index of the object that value (a UID) refers to; place() names where the value stands, for an
    // error (made only then).
    template <typename Place>
    bool index(const QVariant& value, const Place& place, quint64* out)
    {
        const PlistUid* uid = valueAs<PlistUid>(value);
        if (!uid)
            return fail(place() + QStringLiteral(" is not a UID."));
        // This bound is what lets the other methods use an index on m_objects and the tables
        // without testing it again.
        if (uid->value >= quint64(m_objects.size()))
            return fail(place() + QStringLiteral(" refers to object %1, but there are only %2 objects.")
                                      .arg(QString::number(uid->value), QString::number(m_objects.size())));
        *out = uid->value;
        return true;
    }

    bool depthError()
    {
        return fail(QStringLiteral("The keyed archive nests containers more than %1 levels deep.")
                        .arg(KeyedArchive::maximumDepth));
    }

    bool charge(Node& node, quint64 amount)
    {
        // Both figures are at most the budget, far below the type's limit.
        node.charge += amount;
        if (node.charge <= m_budget)
            return true;
        m_overBudget = node.charge;
        return fail(
            QStringLiteral("The keyed archive uses its shared objects so often that its tree would be "
                           "charged more than %1 bytes, every use counted as a copy.")
                .arg(m_budget));
    }

    // Checks the object at index in its use as a value, level containers deep, once: later uses share what
    // the first one found. Answers its node, or nullptr on failure.
    const Node* check(quint64 index, int level)
    {
        Node& node = m_nodes[size_t(index)];
        // Met again while its own contents are still being followed, for example an array at index
        // 1 with UID 1 among its elements. Without this test the half-filled node would be taken
        // for a finished one.
        if (node.state == State::Checking) {
            fail(objectText(index) + QStringLiteral(" contains itself."));
            return nullptr;
        }
        if (node.state == State::Unchecked) {
            node.state = State::Checking;
            if (!examine(index, level, node))
                return nullptr;
            node.state = State::Checked;
        }
        // Tested on every use and not just the first, because a shared object may be met again
        // deeper down. One of height 3 first met at level 1 passes there, but used again at level
        // maximumDepth - 2 it would reach maximumDepth + 1 and fails.
        if (level + node.height > KeyedArchive::maximumDepth) {
            depthError();
            return nullptr;
        }
        return &node;
    }

    bool examine(quint64 index, int level, Node& node)
    {
        const QVariant& value = m_objects.at(qsizetype(index));
        if (const QString* text = valueAs<QString>(value)) {
            // The text decides, at whatever index it stands, so element 0 is not the only one that
            // can count as nil. Nil is charged nothing.
            if (*text == QLatin1StringView("$null")) {
                node.kind = Kind::Nil;
                return true;
            }
            node.kind = Kind::Value;
            // The string "hello" is charged 32 + 2 * 5 = 42.
            return charge(node, quint64(KeyedArchive::valueCharge) + 2 * quint64(text->size()));
        }
        if (const QByteArray* data = valueAs<QByteArray>(value)) {
            node.kind = Kind::Value;
            return charge(node, quint64(KeyedArchive::valueCharge) + quint64(data->size()));
        }
        if (PlistValue::isNumber(value) || value.metaType() == QMetaType::fromType<QDateTime>()) {
            node.kind = Kind::Value;
            return charge(node, quint64(KeyedArchive::valueCharge));
        }
        // Containers are accepted only as objects with a "$class"; an array standing here directly
        // falls through to the error.
        if (const QVariantMap* object = valueAs<QVariantMap>(value))
            return examineObject(index, level, *object, node);
        return fail(objectText(index) + QStringLiteral(" is a %1, which cannot stand in \"$objects\".")
                                            .arg(QString::fromLatin1(value.typeName())));
    }

    bool examineObject(quint64 index, int level, const QVariantMap& object, Node& node)
    {
        quint64 description = 0;
        const auto cls = object.constFind(QStringLiteral("$class"));
        if (cls == object.cend())
            return fail(objectText(index) + QStringLiteral(" is a dictionary without a \"$class\"."));
        const auto place = [index] { return QStringLiteral("The \"$class\" of ") + ofObject(index); };
        if (!this->index(*cls, place, &description) || !describe(description, &node.kind))
            return false;
        // Assigned without a budget test, which could not fail here: the budget is at least
        // baseCharge. That is why a date, which adds nothing more, simply returns true.
        node.charge = quint64(KeyedArchive::valueCharge); // the object itself; what it holds is added below
        switch (node.kind) {
        case Kind::Dictionary:
        case Kind::Array:
            return examineContainer(index, level, object, node);
        case Kind::String: {
            const QString* text = valueAs<QString>(field(object, QStringLiteral("NS.string")));
            if (!text)
                return fieldError(index, QStringLiteral("NS.string"), QStringLiteral("a string"));
            return charge(node, 2 * quint64(text->size()));
        }
        case Kind::Data: {
            const QByteArray* data = valueAs<QByteArray>(field(object, QStringLiteral("NS.data")));
            if (!data)
                return fieldError(index, QStringLiteral("NS.data"), QStringLiteral("data"));
            return charge(node, quint64(data->size()));
        }
        case Kind::Date: {
            const QVariant time = field(object, QStringLiteral("NS.time"));
            if (!PlistValue::isNumber(time) || time.metaType() == QMetaType::fromType<bool>())
                return fieldError(index, QStringLiteral("NS.time"), QStringLiteral("a number"));
            // Written as a negated <= so that NaN, for which <= is false, is refused too. The
            // bound also keeps the millisecond arithmetic in build well inside qint64: 3.2e11 s is
            // 3.2e14 ms.
            if (!(std::fabs(time.toDouble()) <= kLargestDateSeconds))
                return fail(objectText(index) + QStringLiteral(" is a date out of range."));
            return true;
        }
        default:
            return false; // describe answers only the kinds above
        }
    }

    bool fieldError(quint64 index, const QString& key, const QString& type)
    {
        return fail(objectText(index) + QStringLiteral("'s \"%1\" is not %2.").arg(key, type));
    }

    // The kind of value that the class description at index stands for; each description is read once.
    bool describe(quint64 index, Kind* kind)
    {
        Kind& known = m_descriptions[size_t(index)];
        if (known == Kind::Unknown) {
            const QVariantMap* description = valueAs<QVariantMap>(m_objects.at(qsizetype(index)));
            const QString* name =
                description ? valueAs<QString>(field(*description, QStringLiteral("$classname"))) : nullptr;
            if (!name)
                return fail(objectText(index) + QStringLiteral(" is not a class description."));
            const auto classes = description->constFind(QStringLiteral("$classes"));
            // "$classes" may be absent; when present only its form is checked, and its names have
            // no influence on the kind.
            if (classes != description->cend()) {
                const QVariantList* list = valueAs<QVariantList>(*classes);
                if (!list || !std::all_of(list->cbegin(), list->cend(),
                                          [](const QVariant& c) { return valueAs<QString>(c) != nullptr; }))
                    return fail(objectText(index) +
                                QStringLiteral("'s \"$classes\" is not an array of strings."));
            }
            known = classKind(*name);
            if (known == Kind::Unknown)
                return fail(QStringLiteral("The keyed archive holds an object of the class ") +
                            shownName(*name) + QStringLiteral(", which is not a plain property-list class."));
        }
        *kind = known;
        return true;
    }

    // A UID array of an object, or nullptr (after the error) when the field is missing or of another type.
    const QVariantList* uidArray(quint64 index, const QVariantMap& object, const QString& key)
    {
        const QVariantList* list = valueAs<QVariantList>(field(object, key));
        if (!list)
            fieldError(index, key, QStringLiteral("an array"));
        return list;
    }

    bool examineContainer(quint64 index, int level, const QVariantMap& object, Node& node)
    {
        // Refused before any element is followed, which bounds the recursion itself; the depth
        // test in check comes only after the contents have been walked.
        if (level + 1 > KeyedArchive::maximumDepth)
            return depthError();
        const bool isDictionary = node.kind == Kind::Dictionary;
        const QVariantList* values = uidArray(index, object, QStringLiteral("NS.objects"));
        if (!values)
            return false;
        const QVariantList* keys =
            isDictionary ? uidArray(index, object, QStringLiteral("NS.keys")) : nullptr;
        if (isDictionary && !keys)
            return false;
        // Keys and values are paired by position, here and again in build, which reads both arrays
        // with one index.
        if (keys && keys->size() != values->size())
            return fail(objectText(index) +
                        QStringLiteral(" has %1 keys but %2 objects.").arg(keys->size()).arg(values->size()));
        const auto key = [index] { return QStringLiteral("A key of ") + ofObject(index); };
        const auto element = [index, isDictionary] {
            return (isDictionary ? QStringLiteral("A value of ") : QStringLiteral("An element of ")) +
                   ofObject(index);
        };
        int height = 0;
        for (qsizetype i = 0; i < values->size(); ++i) {
            const Node* keyNode = nullptr;
            if (keys) {
                quint64 keyIndex = 0;
                // The key is resolved and checked before its value, and even when that value turns
                // out to be nil, so a bad key fails the archive although its entry would be
                // dropped.
                if (!this->index(keys->at(i), key, &keyIndex) || !(keyNode = check(keyIndex, level + 1)))
                    return false;
                if (!isText(keyIndex, *keyNode))
                    return fail(objectText(index) +
                                QStringLiteral(" has a key (object %1) that is not a string.").arg(keyIndex));
            }
            quint64 valueIndex = 0;
            const Node* value = nullptr;
            if (!this->index(values->at(i), element, &valueIndex) || !(value = check(valueIndex, level + 1)))
                return false;
            if (value->kind == Kind::Nil)
                continue; // left out, key and all
            // Adding the finished charge of a shared object at each use counts it as a copy
            // without walking it again. A dictionary with the one entry "a" = 1 comes to 32 for
            // itself, 34 for the key and 32 for the number, 98 in all.
            if ((keyNode && !charge(node, keyNode->charge)) || !charge(node, value->charge))
                return false;
            height = std::max(height, value->height);
        }
        // The container counts itself, so an empty one, or one holding only nil, has height 1.
        node.height = height + 1;
        return true;
    }

    bool isText(quint64 index, const Node& node) const
    {
        // Kind::Value covers numbers, data and dates too, so the element itself has to be looked
        // at.
        return node.kind == Kind::String ||
               (node.kind == Kind::Value && valueAs<QString>(m_objects.at(qsizetype(index))));
    }

    // The value of a checked object that is not nil, built once and shared by every use.
    QVariant build(quint64 index)
    {
        // Callers must pass an index that check has accepted and that is not nil. The recursion
        // ends because the check has ruled out cycles, and its depth is bounded by maximumDepth.
        Node& node = m_nodes[size_t(index)];
        QVariant& built = m_built[size_t(index)];
        // Without this, a shared object would be rebuilt on each use and the tree would hold
        // separate copies of it.
        if (node.state == State::Built)
            return built;
        const QVariant& element = m_objects.at(qsizetype(index));
        const QVariantMap* object = valueAs<QVariantMap>(element);
        switch (node.kind) {
        case Kind::Value:
            built = element;
            break;
        case Kind::String:
            built = field(*object, QStringLiteral("NS.string"));
            break;
        case Kind::Data:
            built = field(*object, QStringLiteral("NS.data"));
            break;
        case Kind::Date: {
            const double seconds = field(*object, QStringLiteral("NS.time")).toDouble();
            // Rounded rather than truncated, because a fraction such as 0.001 s is not exact in a
            // double. Half a second after the reference date gives 500 + 978307200000 =
            // 978307200500 ms since 1970.
            const qint64 ms = qint64(std::llround(seconds * 1000.0)) + kPlistEpochMSecs;
            built = QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
            break;
        }
        case Kind::Dictionary: {
            const QVariantList& keys = *valueAs<QVariantList>(field(*object, QStringLiteral("NS.keys")));
            const QVariantList& values = *valueAs<QVariantList>(field(*object, QStringLiteral("NS.objects")));
            QVariantMap map;
            for (qsizetype i = 0; i < values.size(); ++i) {
                const quint64 valueIndex = valueAs<PlistUid>(values.at(i))->value;
                if (m_nodes[size_t(valueIndex)].kind == Kind::Nil)
                    continue;
                const QVariant key = build(valueAs<PlistUid>(keys.at(i))->value);
                // Entries whose keys are equal were each charged, though insert keeps just one of
                // them, so the charge can exceed what the map holds.
                map.insert(*valueAs<QString>(key), build(valueIndex));
            }
            built = QVariant(map);
            break;
        }
        case Kind::Array: {
            const QVariantList& values = *valueAs<QVariantList>(field(*object, QStringLiteral("NS.objects")));
            QVariantList list;
            list.reserve(values.size());
            for (const QVariant& uid : values) {
                const quint64 valueIndex = valueAs<PlistUid>(uid)->value;
                if (m_nodes[size_t(valueIndex)].kind != Kind::Nil)
                    list.append(build(valueIndex));
            }
            built = QVariant(list);
            break;
        }
        case Kind::Unknown:
        case Kind::Nil:
            break; // never built: the check fails on the first and the containers leave out the second
        }
        node.state = State::Built;
        return built;
    }

    const quint64 m_budget;
    quint64 m_overBudget = 0;
    QVariantList m_objects;
    std::vector<Node> m_nodes;        // per object, in its use as a value
    // Kept apart from m_nodes because one object may serve in both roles, and its kind as a value
    // is not the kind its description stands for.
    std::vector<Kind> m_descriptions; // per object, in its use as a class description
    std::vector<QVariant> m_built;    // per object, its value once built
    QString m_error;
};

} // namespace

KeyedArchive::Result KeyedArchive::decode(const QByteArray& bytes)
{
    // A Decoder serves one archive only: its budget is fixed from this input's size, and its first
    // error is not reset.
    return Decoder(bytes.size()).decode(bytes);
}

} // namespace platform
