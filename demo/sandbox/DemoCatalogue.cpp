/*
 * Turns the demo's product line into the nested dictionary of a catalogue: products with their
 * versions, bundles, news, help items and the licence link. demoCatalogue builds each list and
 * wraps it as a section; a product's entry builds one entry for each of its versions. File paths
 * come from DemoAddresses, so an entry and any other user of the same function agree on where a
 * file lies. Release dates are counted back from the day passed in, and the clock is not read
 * here.
 */
#include "demo/sandbox/DemoCatalogue.h"

#include <QVariantList>

namespace fwdemo {

namespace {

// A name fit for a file: the application name with its blanks as underscores.
QString fileStem(const QString& name)
{
    QString stem = name;
    // Only blanks are replaced, so "Film Grain" becomes "Film_Grain"; a slash in the name would
    // stay and split the path.
    stem.replace(QLatin1Char(' '), QLatin1Char('_'));
    return stem;
}

QString slug(const QString& title)
{
    // "Film Grain" becomes "film-grain"; other characters pass unchanged into the page address.
    return title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

QVariantMap section(const QString& key, const QVariantList& entries)
{
    // The list sits one level down under its own key, beside an empty property dictionary, so a
    // reader finds the products at "Products", then "Products".
    return QVariantMap{{key, entries}, {QStringLiteral("Properties"), QVariantMap()}};
}

// Builds one version's dictionary. Every version has the common keys; an FxPlug3 version also
// carries its own identifier, installed check and uninstall script.
QVariantMap versionEntry(const DemoProduct& product, const DemoVersion& v, const DemoAddresses& addresses,
                         const QDate& today)
{
    QVariantMap entry;
    entry.insert(QStringLiteral("Product Version"), v.version);
    entry.insert(QStringLiteral("Release Date"), demoDate(today, v.daysAgo));
    entry.insert(QStringLiteral("OSX Version"), v.osVersion);
    entry.insert(QStringLiteral("Host Versions"), QVariantMap{{QStringLiteral("FCP X"), v.fcpVersion},
                                                              {QStringLiteral("Motion"), v.motionVersion}});
    // The row shows each version's text as one item of its list: the items become sentences of one line.
    const QStringList features = v.features.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Skipping empty parts keeps a trailing line end from counting as an item, and an empty text
    // gives a count of 0 and no description key.
    const QStringList fixes = v.bugFixes.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The cast fixes the stored type at 64 bits, whatever width the list's size has.
    entry.insert(QStringLiteral("New Features"), qint64(features.size()));
    entry.insert(QStringLiteral("Bug Fixes"), qint64(fixes.size()));
    // Items "A" and "B" become "A. B.", so an item that already ends in a full stop would show
    // two.
    if (!features.isEmpty())
        entry.insert(QStringLiteral("New Features Description"),
                     features.join(QStringLiteral(". ")) + QLatin1Char('.'));
    if (!fixes.isEmpty())
        entry.insert(QStringLiteral("Bug Fixes Description"),
                     fixes.join(QStringLiteral(". ")) + QLatin1Char('.'));
    entry.insert(QStringLiteral("Download URL"), addresses.url(DemoAddresses::packagePath(product, v)));
    entry.insert(QStringLiteral("Installer Requires Authentication"), true);
    // These keys repeat, for this version alone, what the product's entry gives under "Identifier"
    // and "Uninstall Script", with the FxPlug3 values. The check folder has no counterpart there.
    if (v.fxPlug3) {
        entry.insert(QStringLiteral("Identifier"), product.fxPlug3Identifier());
        entry.insert(QStringLiteral("Check Installed Directory"), addresses.fxPlug3CheckFolder(product));
        entry.insert(QStringLiteral("Uninstall Script"),
                     addresses.url(DemoAddresses::uninstallScriptPath(product, true)));
        entry.insert(QStringLiteral("Version Tags"), QStringLiteral("FxPlug3"));
    } else {
        entry.insert(QStringLiteral("Version Tags"), QStringLiteral("FxPlug4"));
    }
    return entry;
}

QVariantMap productEntry(const DemoProduct& product, const DemoAddresses& addresses, const QDate& today)
{
    // One page name serves the info, docs and buy addresses, so changing a title moves all three.
    const QString page = slug(product.title);
    QVariantMap entry;
    entry.insert(QStringLiteral("Product ID"), product.productID);
    entry.insert(QStringLiteral("Title"), product.title);
    entry.insert(QStringLiteral("Identifier"), product.pluginIdentifier);
    entry.insert(QStringLiteral("Description"), product.description);
    entry.insert(QStringLiteral("Info URL"), addresses.webSite() + QStringLiteral("/products/") + page);
    entry.insert(QStringLiteral("Docs URL"), addresses.webSite() + QStringLiteral("/docs/") + page);
    entry.insert(QStringLiteral("Buy URL"), addresses.webSite() + QStringLiteral("/store/") + page);
    entry.insert(QStringLiteral("Icon URL"), addresses.url(DemoAddresses::iconPath(product.productID)));
    entry.insert(QStringLiteral("Installer Requires Authentication"), true);
    // The false picks the script named after the product's plain title; FxPlug3 versions name
    // their own in their entries.
    entry.insert(QStringLiteral("Uninstall Script"),
                 addresses.url(DemoAddresses::uninstallScriptPath(product, false)));
    entry.insert(QStringLiteral("Discontinued"), product.discontinued);
    entry.insert(QStringLiteral("Properties"), QVariantMap());
    // The loop below walks product.versions from its end, so that list has to be held oldest first
    // to come out newest first. A product without versions still gets the key, with an empty list.
    QVariantList versions;
    // Newest first, as the vendor lists them; reading sorts them.
    for (auto it = product.versions.crbegin(); it != product.versions.crend(); ++it)
        versions.append(versionEntry(product, *it, addresses, today));
    entry.insert(QStringLiteral("Versions"), versions);
    return entry;
}

// A bundle goes into the same list as the products and is told apart by the "Bundle" key, which a
// product's entry does not have. It has no versions, package or script of its own, only the IDs of
// its members.
QVariantMap bundleEntry(const DemoBundle& bundle, const DemoAddresses& addresses)
{
    const QString page = addresses.webSite() + QStringLiteral("/bundles/") + slug(bundle.title);
    QVariantMap entry;
    entry.insert(QStringLiteral("Bundle"), true);
    entry.insert(QStringLiteral("Product ID"), bundle.productID);
    entry.insert(QStringLiteral("Title"), bundle.title);
    entry.insert(QStringLiteral("Description"), bundle.description);
    // The IDs are joined with single blanks, so an ID containing a blank would read as two.
    entry.insert(QStringLiteral("Included Product IDs"), bundle.memberIDs.join(QLatin1Char(' ')));
    entry.insert(QStringLiteral("Icon URL"), addresses.url(DemoAddresses::iconPath(bundle.productID)));
    entry.insert(QStringLiteral("Info URL"), page);
    // A bundle is bought one step below its info page, while a product has a separate page under
    // /store/.
    entry.insert(QStringLiteral("Buy URL"), page + QStringLiteral("/buy"));
    entry.insert(QStringLiteral("Discontinued"), false);
    entry.insert(QStringLiteral("Properties"), QVariantMap());
    return entry;
}

} // namespace

QString DemoAddresses::packagePath(const DemoProduct& product, const DemoVersion& version)
{
    // The name is the one the application has at this version. "Film Grain" at 2.1 gives
    // "Film_Grain_2.1.pkg"; two versions that agree in name and number would share one path.
    return QStringLiteral("/VM_installers/packages/") + fileStem(product.applicationNameFor(version)) +
           QLatin1Char('_') + version.version + QStringLiteral(".pkg");
}

QString DemoAddresses::uninstallScriptPath(const DemoProduct& product, bool fxPlug3)
{
    // The flag only chooses the title the file is named after, so the two scripts of a product
    // stay apart as long as its two titles differ.
    return QStringLiteral("/VM_installers/uninstall/") +
           fileStem(fxPlug3 ? product.fxPlug3Title() : product.title) + QStringLiteral(".bash");
}

QString DemoAddresses::iconPath(const QString& productID)
{
    // Products and bundles both take their icon path from here, so their IDs share one set of
    // names, and IDs that differ only in case would point to the same picture.
    return QStringLiteral("/images/icons/") + productID.toLower() + QStringLiteral(".png");
}

QString DemoAddresses::newsPicturePath(int index)
{
    // The index counts from 0 and the file names from 1: index 0 gives "news-1.png".
    return QStringLiteral("/images/news/news-%1.png").arg(index + 1);
}

QString DemoAddresses::fxPlug3CheckFolder(const DemoProduct& product) const
{
    // This is a folder on disk, not a web address, so the title keeps its blanks here, unlike in
    // the package and script names.
    return m_applicationsFolder + QStringLiteral("/Fernwick/") + product.fxPlug3Title() +
           QStringLiteral(".app");
}

QString demoDate(const QDate& today, int daysAgo)
{
    // addDays follows the calendar across month and year ends, and a negative daysAgo gives a day
    // to come. Each field has two digits, with the year first, so within one century the texts
    // sort in date order. An invalid day gives an empty text.
    return today.addDays(-daysAgo).toString(QStringLiteral("yy.MM.dd"));
}

// The result depends on the arguments alone: the same line, addresses and day give an equal
// dictionary.
QVariantMap demoCatalogue(const DemoProductLine& line, const DemoAddresses& addresses, const QDate& today)
{
    // Products and bundles share this one list, with all the products ahead of the bundles.
    QVariantList products;
    for (const DemoProduct& product : line.products)
        products.append(productEntry(product, addresses, today));
    for (const DemoBundle& bundle : line.bundles)
        products.append(bundleEntry(bundle, addresses));

    QVariantList news;
    // The index is needed because it names the picture: news item 2 points to "news-3.png".
    // Reordering the news changes which picture belongs to which item, so whoever writes the
    // pictures has to number them in the same order.
    for (int i = 0; i < line.news.size(); ++i) {
        const DemoNews& n = line.news[i];
        news.append(QVariantMap{
            {QStringLiteral("Title"), n.title},
            {QStringLiteral("Headline"), n.headline},
            {QStringLiteral("Release Date"), demoDate(today, n.daysAgo)},
            {QStringLiteral("Show Days"), qint64(n.showDays)},
            {QStringLiteral("News Image URL"), addresses.url(DemoAddresses::newsPicturePath(i))},
            {QStringLiteral("More Info URL"), addresses.webSite() + n.pagePath},
            {QStringLiteral("Properties"),
             QVariantMap{{QStringLiteral("imageHeight"), qint64(demoNewsPictureHeight)}}},
        });
    }

    // Help pages are addressed through url(), like the packages and icons, while the news pages
    // above lie under webSite().
    QVariantList help;
    for (const DemoHelp& h : line.help)
        help.append(QVariantMap{{QStringLiteral("Title"), h.title},
                                {QStringLiteral("Help URL"), addresses.url(h.pageURLPath)}});

    QVariantMap root;
    // Stored as a 64-bit integer, like the other numbers in the catalogue.
    root.insert(QStringLiteral("Version Number"), qint64(1));
    root.insert(QStringLiteral("Products"), section(QStringLiteral("Products"), products));
    root.insert(QStringLiteral("News"), section(QStringLiteral("News"), news));
    root.insert(QStringLiteral("Help Items"), section(QStringLiteral("Help Items"), help));
    root.insert(QStringLiteral("License Agreement URL"),
                addresses.url(DemoAddresses::licenseAgreementPath()));
    return root;
}

} // namespace fwdemo
