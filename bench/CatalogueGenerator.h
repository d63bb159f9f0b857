/*
 * Builds made-up product catalogues as input data. catalogue() makes a QVariant tree whose fields
 * are computed from running indexes, so equal shapes give equal trees. Two further functions make
 * extreme inputs as bytes: a binary property list in which one product is referenced many times,
 * and an XML one in which one ID is listed many times. BinaryPlistWriter serves the binary one:
 * each add call returns an object number, so the parts are added before the container that refers
 * to them, and finish() turns the whole into a file.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

// A large catalogue in the shape that the vendor publishes: products with many versions, bundles over
// them, news and help links. The texts repeat the way real release notes do, so that the binary form
// (which stores each distinct value once) stays much smaller than the XML form.
namespace fwbench {

// The counts that set the size of a catalogue. The defaults give 1000 * 20 = 20000 version
// entries, and a products array of 1050 entries, since the bundles go into it too.
struct CatalogueShape
{
    int products = 1000;
    int versionsPerProduct = 20;
    int bundles = 50;
    int newsItems = 100;
    int helpItems = 20;
};

// Joins count phrases into a dashed list. The choice depends only on n modulo 10, so a given count
// has ten different texts, which brings the repeats. featureText(1) takes (7 + 0) % 10 = 7 and (7
// + 3) % 10 = 0: "Wrong colours in HDR" and "Faster rendering on Apple silicon". n must not be
// negative, as the remainder is used as an index.
inline QString featureText(int n, int count = 2)
{
    static const QStringList phrases = {QStringLiteral("Faster rendering on Apple silicon"),
                                        QStringLiteral("New presets for titles"),
                                        QStringLiteral("Improved on-screen controls"),
                                        QStringLiteral("Better previews while scrubbing"),
                                        QStringLiteral("Support for the latest host versions"),
                                        QStringLiteral("Lower memory use"),
                                        QStringLiteral("Crash when changing parameters quickly"),
                                        QStringLiteral("Wrong colours in HDR"),
                                        QStringLiteral("Missing keyframes after undo"),
                                        QStringLiteral("Slow start with large libraries")};
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("- %1").arg(phrases[(n * 7 + i * 3) % phrases.size()]);
    return lines.join(QLatin1Char('\n'));
}

inline QVariantMap versionEntry(int product, int version)
{
    QVariantMap v;
    // Product 4, version 13 gives "2.3.1": 1 + 13 / 10, 13 % 10 and 4 % 3. The first two parts
    // rise with version; the last depends on the product alone.
    v.insert(QStringLiteral("Product Version"),
             QStringLiteral("%1.%2.%3").arg(1 + version / 10).arg(version % 10).arg(product % 3));
    // Year, month and day with two digits each: product 4, version 13 gives "19.02.18". The year
    // rises with every third version and the month within each three, so a higher version has a
    // later date. The day stays within 1 to 28, which exists in every month.
    v.insert(QStringLiteral("Release Date"), QStringLiteral("%1.%2.%3")
                                                 .arg(15 + version / 3, 2, 10, QLatin1Char('0'))
                                                 .arg(1 + version % 12, 2, 10, QLatin1Char('0'))
                                                 .arg(1 + (product + version) % 28, 2, 10, QLatin1Char('0')));
    v.insert(QStringLiteral("OSX Version"), version < 10 ? QStringLiteral("10.13") : QStringLiteral("10.15"));
    QVariantMap hosts;
    hosts.insert(QStringLiteral("FCP X"), QStringLiteral("10.%1").arg(4 + version / 5));
    hosts.insert(QStringLiteral("Motion"), QStringLiteral("5.%1").arg(4 + version / 5));
    v.insert(QStringLiteral("Host Versions"), hosts);
    // The two counts are not tied to the descriptions below, which have two lines and one line
    // whatever the count: version 5 has 0 new features and still two lines of text.
    v.insert(QStringLiteral("New Features"), qint64(version % 5));
    v.insert(QStringLiteral("Bug Fixes"), qint64((product + version) % 7));
    v.insert(QStringLiteral("New Features Description"), featureText(version));
    v.insert(QStringLiteral("Bug Fixes Description"), featureText(version + 5, 1));
    v.insert(QStringLiteral("Download URL"),
             QStringLiteral("https://download.tandrel.example/P%1_%2.pkg").arg(product).arg(version));
    // Versions 0, 4, 8 and so on need no authentication and carry installer arguments. In the
    // others the arguments key is absent, not empty, so both forms occur in one catalogue.
    v.insert(QStringLiteral("Installer Requires Authentication"), version % 4 != 0);
    if (version % 4 == 0)
        v.insert(QStringLiteral("Installer Arguments"), QStringLiteral("-target /"));
    v.insert(QStringLiteral("Version Tags"),
             version < 12 ? QStringLiteral("FxPlug3, FxPlug4") : QStringLiteral("FxPlug4"));
    return v;
}

inline QVariantMap productEntry(int product, int versions)
{
    QVariantMap p;
    // Four digits with leading zeros, "P0007" for product 7. catalogue() writes the members of a
    // bundle in the same form; if one changes without the other, the bundles name products that do
    // not exist. The download addresses use the number without padding.
    p.insert(QStringLiteral("Product ID"), QStringLiteral("P%1").arg(product, 4, 10, QLatin1Char('0')));
    p.insert(QStringLiteral("Title"), QStringLiteral("Product %1").arg(product));
    p.insert(QStringLiteral("Identifier"), QStringLiteral("com.tandrel.fx.product%1").arg(product));
    p.insert(QStringLiteral("Description"), featureText(product));
    p.insert(QStringLiteral("Info URL"),
             QStringLiteral("https://www.tandrel.example/products/%1").arg(product));
    p.insert(QStringLiteral("Docs URL"), QStringLiteral("https://www.tandrel.example/docs/%1").arg(product));
    p.insert(QStringLiteral("Buy URL"), QStringLiteral("https://www.tandrel.example/buy/%1").arg(product));
    p.insert(QStringLiteral("Icon URL"),
             QStringLiteral("https://www.tandrel.example/icons/%1.png").arg(product));
    p.insert(QStringLiteral("Download URL"),
             QStringLiteral("https://download.tandrel.example/P%1.pkg").arg(product));
    p.insert(QStringLiteral("Installer Requires Authentication"), true);
    p.insert(
        QStringLiteral("Uninstall Script"),
        QStringLiteral("https://download.tandrel.example/VM_installers/uninstallers/P%1.bash").arg(product));
    // Products 0, 25, 50 and so on: 40 of the default 1000.
    p.insert(QStringLiteral("Discontinued"), product % 25 == 0);
    p.insert(QStringLiteral("Properties"), QVariantMap());
    QVariantList list;
    // Counts down, so the list starts with the highest version. With versions 0 the list is empty
    // but the key is still there.
    for (int v = versions - 1; v >= 0; --v)
        list.append(versionEntry(product, v));
    p.insert(QStringLiteral("Versions"), list);
    return p;
}

inline QVariantMap catalogue(const CatalogueShape& shape = {})
{
    QVariantList products;
    for (int i = 0; i < shape.products; ++i)
        products.append(productEntry(i, shape.versionsPerProduct));
    for (int b = 0; b < shape.bundles; ++b) {
        QStringList members;
        // Eight members, seven apart and wrapped round the product count: bundle 2 starts at 26
        // and ends at 75. A small count can repeat a member: with 14 products, m = 0 and m = 2
        // give the same one. qMax() prevents a division by zero when there are no products; the
        // bundles then name P0000, which is not in the list.
        for (int m = 0; m < 8; ++m)
            members << QStringLiteral("P%1").arg((b * 13 + m * 7) % qMax(1, shape.products), 4, 10,
                                                 QLatin1Char('0'));
        QVariantMap bundle;
        bundle.insert(QStringLiteral("Bundle"), true);
        bundle.insert(QStringLiteral("Product ID"), QStringLiteral("B%1").arg(b));
        bundle.insert(QStringLiteral("Title"), QStringLiteral("Bundle %1").arg(b));
        bundle.insert(QStringLiteral("Included Product IDs"), members.join(QLatin1Char(' ')));
        bundle.insert(QStringLiteral("Description"), featureText(b));
        bundle.insert(QStringLiteral("Icon URL"),
                      QStringLiteral("https://www.tandrel.example/icons/b%1.png").arg(b));
        bundle.insert(QStringLiteral("Info URL"),
                      QStringLiteral("https://www.tandrel.example/bundles/%1").arg(b));
        bundle.insert(QStringLiteral("Discontinued"), false);
        bundle.insert(QStringLiteral("Properties"), QVariantMap());
        // Bundles follow the products in the same array. They have a "Bundle" key, which products
        // lack, and no "Versions".
        products.append(bundle);
    }
    QVariantList news;
    for (int n = 0; n < shape.newsItems; ++n) {
        QVariantMap item;
        item.insert(QStringLiteral("Title"), QStringLiteral("News %1").arg(n));
        item.insert(QStringLiteral("Show Days"), qint64(14));
        item.insert(QStringLiteral("Headline"), featureText(n));
        // Only the month varies, so the dates repeat after twelve items: items 0 and 12 both have
        // "24.01.01".
        item.insert(QStringLiteral("Release Date"),
                    QStringLiteral("24.%1.01").arg(1 + n % 12, 2, 10, QLatin1Char('0')));
        item.insert(QStringLiteral("News Image URL"),
                    QStringLiteral("https://www.tandrel.example/news/%1.png").arg(n));
        item.insert(QStringLiteral("More Info URL"),
                    QStringLiteral("https://www.tandrel.example/news/%1").arg(n));
        QVariantMap properties;
        properties.insert(QStringLiteral("imageHeight"), qint64(120));
        item.insert(QStringLiteral("Properties"), properties);
        news.append(item);
    }
    QVariantList help;
    for (int h = 0; h < shape.helpItems; ++h) {
        QVariantMap item;
        item.insert(QStringLiteral("Title"), QStringLiteral("Help topic %1").arg(h));
        item.insert(QStringLiteral("Help URL"),
                    QStringLiteral("https://support.tandrel.example/help/%1").arg(h));
        help.append(item);
    }
    // Wraps a list in a dictionary under the section's own name, so the products are found under
    // "Products" and then "Products" again. The two byte-level catalogues below build the same
    // nesting by hand.
    auto section = [](const QString& key, const QVariantList& items) {
        QVariantMap s;
        s.insert(key, items);
        s.insert(QStringLiteral("Properties"), QVariantMap());
        return s;
    };
    QVariantMap root;
    root.insert(QStringLiteral("Version Number"), qint64(7));
    root.insert(QStringLiteral("Products"), section(QStringLiteral("Products"), products));
    root.insert(QStringLiteral("News"), section(QStringLiteral("News"), news));
    root.insert(QStringLiteral("Help Items"), section(QStringLiteral("Help Items"), help));
    root.insert(QStringLiteral("License Agreement URL"),
                QStringLiteral("https://www.tandrel.example/eula.rtf"));
    return root;
}

// A binary property list put together object by object, for shapes that no writer makes: one object
// referenced many times over. Strings are ASCII; references have a fixed width chosen up front.
class BinaryPlistWriter
{
public:
    // refSize is the width in bytes of each object reference and cannot change later, as
    // containers are encoded when they are added. It must hold the highest object number referred
    // to: one byte reaches 255.
    explicit BinaryPlistWriter(int refSize) : m_refSize(refSize) {}

    // Adds a new object on each call, even for a text added before; to share a string, keep its
    // number and use that again. The size is counted in bytes.
    int addString(const QByteArray& ascii) { return add(marker(0x5, ascii.size()) + ascii); }
    int addBool(bool value) { return add(QByteArray(1, value ? '\x09' : '\x08')); }
    int addArray(const std::vector<int>& refs)
    {
        QByteArray o = marker(0xA, qsizetype(refs.size()));
        for (int r : refs)
            o += be(quint64(r), m_refSize);
        return add(o);
    }
    // An array that holds the one object count times.
    int addRepeatedArray(int ref, qint64 count)
    {
        // The marker takes 10 bytes from 15 entries on, then each entry takes m_refSize bytes: a
        // million one-byte references make 1000010 bytes. The space is reserved up front so that
        // the buffer does not grow step by step.
        QByteArray o = marker(0xA, count);
        const QByteArray one = be(quint64(ref), m_refSize);
        o.reserve(o.size() + count * m_refSize);
        for (qint64 i = 0; i < count; ++i)
            o += one;
        return add(o);
    }
    int addDict(const std::vector<std::pair<int, int>>& entries)
    {
        // The format wants all key references first and then all value references in the same
        // order, hence two loops. The count in the marker is that of the pairs, not of the
        // references.
        QByteArray o = marker(0xD, qsizetype(entries.size()));
        for (const auto& e : entries)
            o += be(quint64(e.first), m_refSize);
        for (const auto& e : entries)
            o += be(quint64(e.second), m_refSize);
        return add(o);
    }
    // A dictionary whose keys are the given strings (each added here) and whose values are objects.
    int addDict(const std::vector<std::pair<QByteArray, int>>& entries)
    {
        // The values already have their numbers; the keys get theirs here, and the dictionary
        // comes after both.
        std::vector<std::pair<int, int>> refs;
        for (const auto& e : entries)
            refs.emplace_back(addString(e.first), e.second);
        return addDict(refs);
    }

    QByteArray finish(int top) const
    {
        const QByteArray& body = m_body;
        // Each offset is smaller than the body's size, so a width that holds the size holds them
        // all: a body of 300 bytes takes two bytes per offset. Four bytes reach offsets below 4
        // GiB.
        const int offsetSize = body.size() < 0x100 ? 1 : body.size() < 0x10000 ? 2 : 4;
        // Works on a copy, so the writer keeps its state and can take more objects after a call.
        QByteArray out = body;
        const quint64 tableOffset = quint64(out.size());
        for (quint64 off : m_offsets)
            out += be(off, offsetSize);
        // The trailer, 32 bytes: six zero bytes, the two widths, then object count, top object and
        // table position in eight bytes each. It must stay at the very end, where readers look for
        // it first.
        out += QByteArray(6, '\0');
        out += char(offsetSize);
        out += char(m_refSize);
        out += be(m_offsets.size(), 8) + be(quint64(top), 8) + be(tableOffset, 8);
        return out;
    }

private:
    int add(const QByteArray& object)
    {
        // Taken before the append, so it is where the object starts. The body already holds the
        // eight-byte signature, so the first object is at 8 and the offsets are positions in the
        // finished file.
        m_offsets.push_back(quint64(m_body.size()));
        m_body += object;
        return int(m_offsets.size() - 1);
    }
    // The lowest width bytes of v, highest byte first as the format wants: be(300, 2) gives 01 2C.
    // Higher bytes are dropped, so be(300, 1) gives just 2C; callers must choose a width that
    // fits.
    static QByteArray be(quint64 v, int width)
    {
        QByteArray out(width, '\0');
        for (int i = width - 1; i >= 0; --i, v >>= 8)
            out[i] = char(v & 0xFF);
        return out;
    }
    static QByteArray marker(int type, qint64 count)
    {
        // The type is in the high four bits and a count up to 14 in the low four: a string of 5
        // bytes starts with 0x55. The value 15 there means that the count follows as an integer
        // object, here always eight bytes wide (0x13): an array of 20 starts with AF 13 and ends
        // its count with 14.
        if (count < 15)
            return QByteArray(1, char((type << 4) | int(count)));
        return QByteArray(1, char((type << 4) | 0x0F)) + "\x13" + be(quint64(count), 8);
    }

    int m_refSize;
    QByteArray m_body = QByteArrayLiteral("bplist00");
    // The index is the object number that the add calls return.
    std::vector<quint64> m_offsets;
};

// A binary catalogue whose products array holds one product dictionary references times (one-byte
// references): a few bytes of input per product entry.
inline QByteArray sharedProductCatalogue(qint64 references)
{
    // One-byte references are enough whatever the value of references, as there are only 20
    // objects: the property values are 0 to 6, their keys 7 to 13, the product 14, the array 15,
    // and the two outer dictionaries with their keys 16 to 19.
    BinaryPlistWriter w(1);
    const int product = w.addDict(std::vector<std::pair<QByteArray, int>>{
        {"Product ID", w.addString("P0001")},
        {"Title", w.addString("Product")},
        {"Identifier", w.addString("com.tandrel.fx.product")},
        {"Download URL", w.addString("https://download.tandrel.example/P.pkg")},
        {"Info URL", w.addString("https://www.tandrel.example/products/1")},
        {"Icon URL", w.addString("https://www.tandrel.example/icons/1.png")},
        {"Discontinued", w.addBool(false)},
    });
    const int products = w.addRepeatedArray(product, references);
    const int section = w.addDict(std::vector<std::pair<QByteArray, int>>{{"Products", products}});
    return w.finish(w.addDict(std::vector<std::pair<QByteArray, int>>{{"Products", section}}));
}

// An XML catalogue of products that all have the same product ID, and one bundle that lists that ID
// repeats times.
inline QByteArray repeatedMemberCatalogue(int products, int repeats, const QByteArray& id = "P")
{
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>Products</key>"
        "<dict><key>Products</key><array>\n";
    // The id goes into the XML as it is, so it must not contain markup characters such as "<" or
    // "&".
    for (int i = 0; i < products; ++i)
        xml += "<dict><key>Product ID</key><string>" + id + "</string></dict>\n";
    QByteArray ids;
    // Room for each ID and one separator; the first ID has none, so one byte stays free: three
    // times "P" is "P P P", 5 bytes of 6.
    ids.reserve(repeats * (id.size() + 1));
    for (int i = 0; i < repeats; ++i)
        ids += (i ? " " : "") + id;
    xml += "<dict><key>Bundle</key><true/><key>Product ID</key><string>B</string>"
           "<key>Included Product IDs</key><string>" +
           ids + "</string></dict>\n</array></dict></dict>\n</plist>\n";
    return xml;
}

} // namespace fwbench
