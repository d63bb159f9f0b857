#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

// The made-up product line that the demo sandbox publishes: products with their versions, bundles, news
// and help links. Dates are given in days before the day the sandbox is made, so that the news show and
// one product counts as new whenever the demo runs.
namespace fwdemo {

struct DemoVersion
{
    QString version;
    int daysAgo = 0;
    QString features;      // items of "New Features Description", one a line; none when empty
    QString bugFixes;      // items of "Bug Fixes Description", one a line; none when empty
    QString osVersion;     // "OSX Version"
    QString fcpVersion;    // "Host Versions" "FCP X"
    QString motionVersion; // "Host Versions" "Motion"
    // An FxPlug 3 build: tagged "FxPlug3", installed as a wrapper application of its own beside the
    // FxPlug 4 one, with its own plug-in identifier, check folder and uninstall script.
    bool fxPlug3 = false;
};

struct DemoProduct
{
    QString productID;
    QString title;            // also the name of the wrapper application and of its plug-in bundle
    QString pluginIdentifier; // of the FxPlug 4 plug-in; the FxPlug 3 build's is fxPlug3Identifier()
    QString description;
    bool discontinued = false;
    QList<DemoVersion> versions; // ascending
    QString installedVersion;    // installed when the sandbox is made; none when empty
    QColor colour;               // of its icon
    int motif = 0;               // the icon's figure

    const DemoVersion& latest() const { return versions.last(); }
    bool hasFxPlug3Build() const;
    // The FxPlug 3 build's plug-in identifier and application name.
    QString fxPlug3Identifier() const;
    QString fxPlug3Title() const;
    // The plug-in identifier and application name of a version's build.
    QString pluginIdentifierFor(const DemoVersion& version) const;
    QString applicationNameFor(const DemoVersion& version) const;
};

struct DemoBundle
{
    QString productID;
    QString title;
    QString description;
    QStringList memberIDs;
};

struct DemoNews
{
    QString title;
    QString headline;
    int daysAgo = 0;
    int showDays = 0;
    QString pagePath; // "More Info URL", on the web site
    QColor colour;    // of its picture
};

struct DemoHelp
{
    QString title;
    QString pageURLPath; // on the server, from its root
};

struct DemoProductLine
{
    QList<DemoProduct> products;
    QList<DemoBundle> bundles;
    QList<DemoNews> news;
    QList<DemoHelp> help;

    const DemoProduct* product(const QString& productID) const;
};

// The product line of the demo.
const DemoProductLine& demoProductLine();

} // namespace fwdemo
