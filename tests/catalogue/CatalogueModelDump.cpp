/*
 * Turns the bytes of a catalogue into plain text, so that two readings can be compared line by
 * line. dumpCatalogue() makes a Dumper, whose run() reads the bytes with FWReadCatalogue at a
 * fixed time and passes the sections it got to the methods for products, news and help. These
 * append indented lines to the shared m_out, which run() joins at the end. Values from the
 * catalogue go through typed(), which names their type, so that the string "1" and the integer 1
 * give different lines.
 */
#include "tests/catalogue/CatalogueModelDump.h"

#include "base/VMLogger.h"
#include "catalogue/FWCatalogueReading.h"
#include "catalogue/VMBundleProductItem.h"
#include "catalogue/VMHelpItem.h"
#include "catalogue/VMHelpItemsCollection.h"
#include "catalogue/VMNewsCollection.h"
#include "catalogue/VMNewsItem.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMUtils.h"
#include "platform/PlistValue.h"
#include "tests/common/TestEnvironment.h"

#include <QRegularExpression>
#include <QStringList>

namespace cattest {

namespace {

// When the golden catalogues are read.
QDateTime readingTime()
{
    // Moving this moment can change the "shown at the time of reading" answers, and with them the
    // stored expectations.
    return QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
}

// The tags the application asks about, and one more so that a second tag of a list is seen too.
const QString kTags[] = {QStringLiteral("FxPlug3"), QStringLiteral("FxPlug4")};

QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A value as the catalogue gave it, with its property-list type.
QString typed(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("absent");
    switch (value.typeId()) {
    case QMetaType::QString:
        return QStringLiteral("string ") + quoted(value.toString());
    case QMetaType::Bool:
        return QStringLiteral("Boolean ") + trueFalse(value.toBool());
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest form has just the digits needed to read back the same double, so 0.1 gives
        // "real 0.1". A whole number such as 2.0 gives "real 2", and only the word in front tells
        // it from an integer.
        return QStringLiteral("real ") +
               QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray:
        return QStringLiteral("data <") + QString::fromLatin1(value.toByteArray().toHex()) + QLatin1Char('>');
    // Dates inside raw values are written in UTC, unlike the model's own dates, which date()
    // writes in the zone given by the caller.
    case QMetaType::QDateTime:
        return QStringLiteral("date ") + value.toDateTime().toUTC().toString(Qt::ISODate);
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QStringList pairs;
        // QVariantMap iterates in key order, so two catalogues that differ only in the order of
        // their keys give the same text. The values are written recursively, to any depth.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            pairs << quoted(it.key()) + QStringLiteral(": ") + typed(it.value());
        return QStringLiteral("dictionary {") + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList elements;
        for (const QVariant& element : value.toList())
            elements << typed(element);
        return QStringLiteral("array [") + elements.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    // Unsigned values have their own case because those above 9223372036854775807 do not fit the
    // signed conversion used below.
    case QMetaType::ULongLong:
        return QStringLiteral("integer ") + QString::number(value.toULongLong());
    default:
        if (platform::PlistValue::isInteger(value))
            return QStringLiteral("integer ") + QString::number(value.toLongLong());
        // A type with no form of its own shows by its name, so it is still visible in the
        // comparison, though its value is not.
        return QString::fromLatin1(value.typeName());
    }
}

// For lists that the model already gives as strings, so the elements carry no type word. An empty
// list gives "[]", where references() gives "none".
QString stringList(const QStringList& list)
{
    QStringList out;
    for (const QString& s : list)
        out << quoted(s);
    return QLatin1Char('[') + out.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Index references such as "[0] [2]", or "none".
QString references(const QStringList& list)
{
    return list.isEmpty() ? QStringLiteral("none") : list.join(QLatin1Char(' '));
}

// For example "products: 1 entry", but "products: 0 entries" and "products: 2 entries".
QString entries(const char* section, size_t count)
{
    return QString::fromLatin1(section) + QStringLiteral(": %1 ").arg(count) +
           (count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
}

QString settings(const QVariantMap& map)
{
    return map.isEmpty() ? QStringLiteral("none") : typed(map);
}

// Collects the text of one reading. m_out is not cleared by run(), so a Dumper serves for a single
// call; a second one would repeat the first text in front of its own.
class Dumper
{
public:
    Dumper(const QTimeZone& zone, const QDateTime& showTime) : m_zone(zone), m_showTime(showTime) {}

    QString run(const QByteArray& bytes);

private:
    // Each level indents by two spaces. The text must not hold a line feed, as run() joins the
    // entries of m_out with that character; quoted() sees to this for strings.
    void line(int indent, const QString& text) { m_out << QString(indent * 2, QLatin1Char(' ')) + text; }
    void field(int indent, const char* name, const QString& text)
    {
        line(indent, QString::fromLatin1(name) + QStringLiteral(": ") + text);
    }
    QString date(const QDateTime& value) const;
    QString nodeTitle(const VMNode& node) const { return typed(node.title()); }

    void products(const VMProductsCollection& collection);
    void single(const VMSingleProductItem& item);
    void version(const VMVersionItem& item, const VMSingleProductItem& product);
    void bundle(const VMBundleProductItem& item, const VMProductsCollection& collection);
    void news(const VMNewsCollection& collection);
    void help(const VMHelpItemsCollection& collection);
    void log();

    QTimeZone m_zone;
    QDateTime m_showTime;
    // Dates within these bounds, both included, are written as "time of reading". run() sets both
    // to the same moment, so only a date equal to it matches.
    QDateTime m_readingStart;
    QDateTime m_readingEnd;
    QStringList m_out;
};

// Writes a model date in the given zone with its offset from UTC, so that a shift by some hours
// shows. Local midnight on 15 March 2021 in America/Sao_Paulo gives 2021-03-15T00:00:00-03:00. An
// invalid date gives "none".
QString Dumper::date(const QDateTime& value) const
{
    if (!value.isValid())
        return QStringLiteral("none");
    if (value >= m_readingStart && value <= m_readingEnd)
        return QStringLiteral("time of reading");
    return value.toTimeZone(m_zone).toString(Qt::ISODate);
}

QString Dumper::run(const QByteArray& bytes)
{
    // The logger is shared by the whole process, so without this the lines of an earlier reading
    // would turn up in this dump.
    VMLogger::sharedLogger()->clearText();
    // The application's own reading, at a fixed time, so that the two-digit years and the news periods read
    // the same in every year the test runs.
    m_readingStart = m_readingEnd = readingTime();
    const FWCatalogueContents contents = FWReadCatalogue(bytes, readingTime());
    if (!contents.isDictionary) {
        // Here the error text is the whole result: neither sections nor log lines follow.
        line(0, QStringLiteral("not a dictionary: ") + contents.error);
        return m_out.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    if (!contents.isCatalogue()) {
        // No section is a dictionary: no catalogue, nothing of it is applied.
        line(0, QStringLiteral("no catalogue: no section is a dictionary"));
        log();
        return m_out.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

    // A section that is missing and one that is empty give different lines, "products: no section"
    // and "products: 0 entries".
    if (contents.products)
        products(*contents.products);
    else
        line(0, QStringLiteral("products: no section"));
    if (contents.news)
        news(*contents.news);
    else
        line(0, QStringLiteral("news: no section"));
    if (contents.help)
        help(*contents.help);
    else
        line(0, QStringLiteral("help: no section"));
    // Sections that were read before the exception have already been written above, so a partial
    // model is compared too.
    if (!contents.exception.isEmpty())
        line(0, QStringLiteral("reading ended early: ") + contents.exception);
    // The log comes last so that it also holds what the model's methods log while they are called
    // for the dump.
    log();
    return m_out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Finds the kind of each entry by casting, since the collection holds both kinds in one list. The
// number in brackets is the position in that list, and bundles name their members by it. An entry
// that fits neither cast still gets a line, so the numbers have no gaps.
void Dumper::products(const VMProductsCollection& collection)
{
    const auto& items = collection.productItems();
    line(0, entries("products", items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        if (const auto item = std::dynamic_pointer_cast<VMSingleProductItem>(items[i])) {
            line(1, QStringLiteral("[%1] single product").arg(i));
            single(*item);
        } else if (const auto item = std::dynamic_pointer_cast<VMBundleProductItem>(items[i])) {
            line(1, QStringLiteral("[%1] bundle").arg(i));
            bundle(*item, collection);
        } else {
            line(1, QStringLiteral("[%1] neither a single product nor a bundle").arg(i));
        }
    }
}

// Writes the product's properties as a whole first and then what each accessor makes of them, so a
// difference between the two can be seen in one place.
void Dumper::single(const VMSingleProductItem& item)
{
    field(2, "productID", typed(item.productID()));
    field(2, "properties", typed(item.properties()));
    field(2, "title", typed(item.title()));
    field(2, "productIdentifier", typed(item.productIdentifier()));
    field(2, "productDescription", typed(item.productDescription()));
    field(2, "productInfoURL", typed(item.productInfoURL()));
    field(2, "productDocsURL", typed(item.productDocsURL()));
    field(2, "productBuyURL", typed(item.productBuyURL()));
    field(2, "productDownloadURL", typed(item.productDownloadURL()));
    field(2, "productCheckInstalledDirectory", typed(item.productCheckInstalledDirectory()));
    field(2, "productInstallerRequiresAuthentication",
          trueFalse(item.productInstallerRequiresAuthentication()));
    field(2, "productInstallerArguments", typed(item.productInstallerArguments()));
    field(2, "productIconURL", typed(item.productIconURL()));
    field(2, "productUninstallScriptURL", typed(item.productUninstallScriptURL()));
    field(2, "productDiscontinued", trueFalse(item.productDiscontinued()));
    field(2, "installerSettings", settings(item.installerSettings()));
    field(2, "allProductIdentifiers", stringList(item.allProductIdentifiers()));

    const auto& versions = item.versionItems();
    // Compares pointers, not contents, so two versions with the same title stay apart. "[?]" means
    // that the product handed out an object that is not in its own version list.
    const auto indexOf = [&versions](const std::shared_ptr<VMVersionItem>& v) {
        const auto at = std::find(versions.begin(), versions.end(), v);
        return at == versions.end() ? QStringLiteral("[?]")
                                    : QStringLiteral("[%1]").arg(std::distance(versions.begin(), at));
    };
    // Gives position and title, for example [2] string "2.0". The position shows whether the
    // latest version is also the last in the list.
    const auto latest = item.latestVersionItem();
    field(2, "latestVersionItem",
          latest ? indexOf(latest) + QLatin1Char(' ') + nodeTitle(*latest) : QStringLiteral("none"));
    // The references keep the order in which the product returns the versions, so a change of that
    // order changes the text.
    for (const QString& tag : kTags) {
        QStringList tagged;
        for (const auto& v : item.versionItemsWithTag(tag))
            tagged << indexOf(v);
        line(2, QStringLiteral("versionItemsWithTag ") + quoted(tag) + QStringLiteral(": ") +
                    references(tagged));
    }
    QStringList children;
    // A child that is not a version casts to null, which is not found in the list and so shows as
    // "[?]".
    for (const auto& child : item.children())
        children << indexOf(std::dynamic_pointer_cast<VMVersionItem>(child));
    field(2, "children", references(children));

    line(2, QStringLiteral("versions: %1").arg(versions.size()));
    for (size_t i = 0; i < versions.size(); ++i) {
        line(3, QStringLiteral("[%1] %2").arg(i).arg(nodeTitle(*versions[i])));
        version(*versions[i], item);
    }
}

// Writes one version together with its ties to the product: the settings the product gives for it,
// and the product it names as its owner. The product passed in must be the one whose list holds
// the version.
void Dumper::version(const VMVersionItem& item, const VMSingleProductItem& product)
{
    field(4, "releaseDate", date(item.releaseDate()));
    field(4, "productVersion", typed(item.productVersion()));
    field(4, "versionKey", QString::number(item.versionKey()));
    field(4, "osXVersion", typed(item.osXVersion()));
    field(4, "hostVersions", typed(item.hostVersions()));
    field(4, "newFeatures", QString::number(item.newFeatures()));
    field(4, "bugFixes", QString::number(item.bugFixes()));
    field(4, "featuresText", typed(item.featuresText()));
    field(4, "bugFixesText", typed(item.bugFixesText()));
    field(4, "internalComment", typed(item.internalComment()));
    field(4, "versionDownloadURL", typed(item.versionDownloadURL()));
    field(4, "versionInstallerRequiresAuthentication",
          trueFalse(item.versionInstallerRequiresAuthentication()));
    field(4, "versionInstallerArguments", typed(item.versionInstallerArguments()));
    field(4, "productIdentifier", typed(item.productIdentifier()));
    field(4, "productCheckInstalledDirectory", typed(item.productCheckInstalledDirectory()));
    field(4, "productUninstallScriptURL", typed(item.productUninstallScriptURL()));
    field(4, "versionTags", typed(item.versionTags()));
    for (const QString& tag : kTags)
        line(4, QStringLiteral("containsTag ") + quoted(tag) + QStringLiteral(": ") +
                    trueFalse(item.containsTag(tag)));
    field(4, "installerSettings", settings(item.installerSettings()));
    // The product's method takes a shared pointer while only a reference is at hand, so the
    // pointer is looked up by address. The list is kept in a variable because both iterators must
    // come from the same container.
    const auto self = product.versionItems();
    const auto it =
        std::find_if(self.begin(), self.end(), [&item](const auto& v) { return v.get() == &item; });
    // Stands next to the version's own settings, so that anything the product adds or replaces can
    // be seen.
    field(4, "product's installerSettingsForVersionItem",
          settings(product.installerSettingsForVersionItem(it == self.end() ? nullptr : *it)));
    // The owner is compared by address, so an equal copy of the product would count as "another
    // product".
    const auto owner = item.productItem();
    field(4, "productItem",
          owner.get() == &product ? QStringLiteral("this product")
                                  : (owner ? QStringLiteral("another product") : QStringLiteral("none")));
}

// Writes the bundle's fields and then its members, which have to be looked up in the collection
// because the bundle names them by product ID.
void Dumper::bundle(const VMBundleProductItem& item, const VMProductsCollection& collection)
{
    field(2, "productID", typed(item.productID()));
    field(2, "properties", typed(item.properties()));
    field(2, "title", typed(item.title()));
    field(2, "bundleIncludedProductIDs", typed(item.bundleIncludedProductIDs()));
    field(2, "bundleDescription", typed(item.bundleDescription()));
    field(2, "bundleIconURL", typed(item.bundleIconURL()));
    field(2, "bundleInfoURL", typed(item.bundleInfoURL()));
    field(2, "bundleDocsURL", typed(item.bundleDocsURL()));
    field(2, "bundleBuyURL", typed(item.bundleBuyURL()));
    field(2, "bundleDiscontinued", trueFalse(item.bundleDiscontinued()));
    field(2, "productIdentifier", typed(item.productIdentifier()));
    field(2, "productCheckInstalledDirectory", typed(item.productCheckInstalledDirectory()));
    field(2, "children", QString::number(item.children().size()));
    // The raw value was written above under bundleIncludedProductIDs; this is the list of strings
    // that the model makes of it.
    field(2, "includedProductIDList", stringList(item.includedProductIDList()));
    // This name hides the function entries() for the rest of the method.
    const auto& entries = collection.productItems();
    QStringList members;
    for (const auto& member : item.memberItems(collection)) {
        const auto at = std::find(entries.begin(), entries.end(), member);
        // Members appear by their position in the products section, in the order the bundle gives
        // them: a bundle of the second product and then the first gives "[1] [0]". The search
        // compares pointers, so a copy would show as "[?]".
        members << (at == entries.end() ? QStringLiteral("[?]")
                                        : QStringLiteral("[%1]").arg(std::distance(entries.begin(), at)));
    }
    field(2, "members", references(members));
}

void Dumper::news(const VMNewsCollection& collection)
{
    const auto& items = collection.newsItems();
    line(0, entries("news", items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const VMNewsItem& item = *items[i];
        line(1, QStringLiteral("[%1]").arg(i));
        field(2, "title", typed(item.title()));
        field(2, "showDays", QString::number(item.showDays()));
        field(2, "headlineText", typed(item.headlineText()));
        field(2, "releaseDate", date(item.releaseDate()));
        field(2, "newsImageURL", typed(item.newsImageURL()));
        field(2, "internalComment", typed(item.internalComment()));
        field(2, "moreInfoURL", typed(item.moreInfoURL()));
        field(2, "properties", typed(item.properties()));
        // The moment is written in UTC, so this line does not depend on the zone. Each item is
        // asked at two moments: the caller's, which can be set close to the end of a period, and
        // the fixed time of the reading.
        line(2, QStringLiteral("shown at ") + m_showTime.toUTC().toString(Qt::ISODate) +
                    QStringLiteral(": ") + yesNo(item.isShownAt(m_showTime)));
        line(2, QStringLiteral("shown at the time of reading: ") + yesNo(item.isShownAt(m_readingEnd)));
    }
}

// An entry without a URL still gets its line, with "absent" as the value, so a missing URL and an
// empty string stay distinct.
void Dumper::help(const VMHelpItemsCollection& collection)
{
    const auto& items = collection.helpItems();
    line(0, entries("help", items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        line(1, QStringLiteral("[%1]").arg(i));
        field(2, "title", typed(items[i]->title()));
        field(2, "helpURL", typed(items[i]->helpURL()));
    }
}

// Writes the logged lines without the parts that change from run to run or with an edit of the
// sources; otherwise no stored expectation could match them.
void Dumper::log()
{
    // Matches the bullet, date, time and offset at the start of a line: "• 2021-03-15 09:30:00
    // +0100: text" leaves "text". A line that starts in another way is kept whole.
    static const QRegularExpression stamp(
        QStringLiteral("^\\x{2022} \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}: "));
    static const QRegularExpression sourceLine(QStringLiteral(" line \\d+$"));
    const QStringList lines = fwtest::loggedLines();
    line(0, QStringLiteral("log: %1 lines").arg(lines.size()));
    // Each line is a copy because it is changed before it is written.
    for (QString text : lines) {
        text.remove(stamp);
        text.replace(sourceLine, QStringLiteral(" line N"));
        line(1, text);
    }
}

} // namespace

// Makes a new Dumper for each call, so no text carries over from one catalogue to the next. The
// zone affects only the model's dates, and showTime only the first of the two "shown at" lines of
// a news item.
QString dumpCatalogue(const QByteArray& bytes, const QTimeZone& zone, const QDateTime& showTime)
{
    return Dumper(zone, showTime).run(bytes);
}

} // namespace cattest
