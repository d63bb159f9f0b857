#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// A large catalogue in the shape that the vendor publishes: products with many versions, bundles over
// them, news and help links. The texts repeat the way real release notes do, so that the binary form
// (which stores each distinct value once) stays much smaller than the XML form.
namespace fwbench {

struct CatalogueShape
{
    int products = 1000;
    int versionsPerProduct = 20;
    int bundles = 50;
    int newsItems = 100;
    int helpItems = 20;
};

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
    v.insert(QStringLiteral("Product Version"),
             QStringLiteral("%1.%2.%3").arg(1 + version / 10).arg(version % 10).arg(product % 3));
    v.insert(QStringLiteral("Release Date"), QStringLiteral("%1.%2.%3")
                                                 .arg(15 + version / 3, 2, 10, QLatin1Char('0'))
                                                 .arg(1 + version % 12, 2, 10, QLatin1Char('0'))
                                                 .arg(1 + (product + version) % 28, 2, 10, QLatin1Char('0')));
    v.insert(QStringLiteral("OSX Version"), version < 10 ? QStringLiteral("10.13") : QStringLiteral("10.15"));
    QVariantMap hosts;
    hosts.insert(QStringLiteral("FCP X"), QStringLiteral("10.%1").arg(4 + version / 5));
    hosts.insert(QStringLiteral("Motion"), QStringLiteral("5.%1").arg(4 + version / 5));
    v.insert(QStringLiteral("Host Versions"), hosts);
    v.insert(QStringLiteral("New Features"), qint64(version % 5));
    v.insert(QStringLiteral("Bug Fixes"), qint64((product + version) % 7));
    v.insert(QStringLiteral("New Features Description"), featureText(version));
    v.insert(QStringLiteral("Bug Fixes Description"), featureText(version + 5, 1));
    v.insert(QStringLiteral("Download URL"),
             QStringLiteral("https://download.tandrel.example/P%1_%2.pkg").arg(product).arg(version));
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
    p.insert(QStringLiteral("Discontinued"), product % 25 == 0);
    p.insert(QStringLiteral("Properties"), QVariantMap());
    QVariantList list;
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
        products.append(bundle);
    }
    QVariantList news;
    for (int n = 0; n < shape.newsItems; ++n) {
        QVariantMap item;
        item.insert(QStringLiteral("Title"), QStringLiteral("News %1").arg(n));
        item.insert(QStringLiteral("Show Days"), qint64(14));
        item.insert(QStringLiteral("Headline"), featureText(n));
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

} // namespace fwbench
