/*
 * Holds the demo's made-up products, bundles, news and help links as constant data, and derives
 * the names and identifiers that differ between a product's FxPlug 3 and FxPlug 4 builds.
 * makeLine() fills the whole structure through small helpers, and demoProductLine() keeps the one
 * result for the life of the program. Ages are day counts rather than dates; the sandbox sets them
 * against the current day. Bundles refer to products by ID, and the order of versions and news
 * matters to the code that reads them.
 */
#include "demo/sandbox/DemoProductLine.h"

namespace fwdemo {

// Looks at every version, as a product may have moved on to FxPlug 4 and keep older FxPlug 3
// builds, as Sorrel does.
bool DemoProduct::hasFxPlug3Build() const
{
    for (const DemoVersion& v : versions)
        if (v.fxPlug3)
            return true;
    return false;
}

// Built from the title, unlike the FxPlug 4 identifier, which each product states in full: Sorrel
// gives "com.tandrel.FxPlug3.SorrelXPC".
QString DemoProduct::fxPlug3Identifier() const
{
    return QStringLiteral("com.tandrel.FxPlug3.") + title + QStringLiteral("XPC");
}

// The different name gives the FxPlug 3 wrapper a folder of its own, so both builds can be
// installed side by side.
QString DemoProduct::fxPlug3Title() const
{
    return title + QStringLiteral(" FxPlug3");
}

// This and applicationNameFor() branch on the same flag, so name and identifier belong to the same
// build.
QString DemoProduct::pluginIdentifierFor(const DemoVersion& version) const
{
    return version.fxPlug3 ? fxPlug3Identifier() : pluginIdentifier;
}

QString DemoProduct::applicationNameFor(const DemoVersion& version) const
{
    return version.fxPlug3 ? fxPlug3Title() : title;
}

// Searches products only, so a bundle's ID gives null, as an unknown one does. The pointer leads
// into the list and holds as long as the list is not changed.
const DemoProduct* DemoProductLine::product(const QString& productID) const
{
    for (const DemoProduct& p : products)
        if (p.productID == productID)
            return &p;
    return nullptr;
}

namespace {

// Builds an FxPlug 4 version. The trailing defaults are the requirements that most entries share,
// so an entry that needs another system version must also spell out its bug fixes, if only as "".
DemoVersion version(const char* number, int daysAgo, const char* features, const char* bugFixes = "",
                    const char* osVersion = "11.5", const char* fcp = "10.6", const char* motion = "5.6")
{
    DemoVersion v;
    v.version = QString::fromUtf8(number);
    v.daysAgo = daysAgo;
    v.features = QString::fromUtf8(features);
    v.bugFixes = QString::fromUtf8(bugFixes);
    v.osVersion = QString::fromUtf8(osVersion);
    v.fcpVersion = QString::fromUtf8(fcp);
    v.motionVersion = QString::fromUtf8(motion);
    return v;
}

// Works on its own copy, so it can be wrapped round a version() call inside an initialiser list.
DemoVersion fxPlug3(DemoVersion v)
{
    v.fxPlug3 = true;
    return v;
}

DemoProductLine makeLine()
{
    DemoProductLine line;
    // Appends straight to the line, so the order of the calls below is the order of the products.
    // Code that takes the first product of some kind depends on it.
    auto product = [&](const char* id, const char* title, const char* identifier, const char* description,
                       QList<DemoVersion> versions, const char* installed, QColor colour, int motif,
                       bool discontinued = false) {
        DemoProduct p;
        p.productID = QString::fromUtf8(id);
        p.title = QString::fromUtf8(title);
        p.pluginIdentifier = QString::fromUtf8(identifier);
        p.description = QString::fromUtf8(description);
        p.versions = std::move(versions);
        p.installedVersion = QString::fromUtf8(installed);
        p.colour = colour;
        p.motif = motif;
        p.discontinued = discontinued;
        line.products.append(p);
    };

    // Installed at an older version, so that its row offers the update.
    product("VORBEX", "Vorbex", "com.tandrel.FxPlug.VorbexXPC",
            "Volumetric light rays that stream from the brightest parts of the picture.",
            {version("2.0", 420, "Rays follow moving highlights\nColour from the source", "Faster preview"),
             version("2.1", 210, "Dust particles in the rays",
                     "Rays no longer flicker at cuts\n"
                     "Correct colours in HDR projects"),
             version("2.2", 45, "Presets for sunsets and stage lights\nSofter falloff control",
                     "Crash when the source clip was offline")},
            "2.0", QColor(0xE8, 0x70, 0x3A), 0);
    // Installed at its latest version.
    product("HOLLOWPIN", "Hollowpin", "com.tandrel.FxPlug.HollowpinXPC",
            "Lens blur with a focus plane that you place on the canvas.",
            {version("1.0", 520, "First release"),
             version("1.1", 95, "Bokeh shapes: circle, hexagon, anamorphic", "Edges of the focus plane")},
            "1.1", QColor(0x3A, 0x9B, 0xE8), 1);
    // Not installed yet; its latest version is younger than the new-product period.
    product("TESK", "Tesk", "com.tandrel.FxPlug.TeskXPC",
            "Titles that build up letter by letter, word by word or line by line.",
            {version("3.0", 310, "Word and line modes\nRandom order"),
             version("3.1", 3, "Easing presets\nBuild-up from the centre", "Kerning of accented letters",
                     "12.0", "10.6.5", "5.6.4")},
            "", QColor(0x5C, 0xC2, 0x6E), 2);
    // The only discontinued product. Its latest version is 720 days old and it is not installed,
    // so it is left out when the facts name a product that is not installed.
    product(
        "PLINTH", "Plinth", "com.tandrel.FxPlug.PlinthXPC",
        "Drop shadows that stand objects on a floor. No longer developed.",
        {version("1.0", 980, "First release", "", "10.13", "10.4", "5.4"),
         version("1.2", 720, "Soft contact shadows", "Shadow direction after reset", "10.14", "10.4", "5.4")},
        "", QColor(0x9A, 0x8C, 0x7A), 3, true);
    // FxPlug 3 builds below its FxPlug 4 versions.
    product("SORREL", "Sorrel", "com.tandrel.FxPlug.SorrelXPC",
            "Colour grading in three wheels, with looks that travel between projects.",
            {fxPlug3(version("1.0", 820, "First release", "", "10.14", "10.4.8", "5.4.6")),
             fxPlug3(version("1.5", 610, "Looks can be saved and shared", "Wheels reset on double click",
                             "10.14", "10.4.8", "5.4.6")),
             version("2.0", 230, "FxPlug 4: runs natively on Apple silicon\nNew curves panel"),
             version("2.1", 32, "Skin tone line in the vectorscope", "Looks imported from 1.x")},
            "", QColor(0xC2, 0x3B, 0x5A), 4);
    // The identifier follows a different pattern from those above, as do the next two products'
    // identifiers, so none can be derived from the title. Version 4.0.1 has no new features, which
    // leaves its features text empty.
    product("TALLOWFIN", "Tallowfin", "com.tandrel.FxPlug4.TallowfinXPC",
            "Film grain and gate weave, measured from real film stocks.",
            {version("4.0", 160, "Twelve film stocks\nGate weave"),
             version("4.0.1", 21, "", "Grain size in 4K projects\nGate weave with speed changes")},
            "", QColor(0xD9, 0xB2, 0x3C), 5);
    // Its latest version asks for a newer system than the demo's.
    product("PELLORA", "Pellora", "com.tandrel.FxPlug.Pellora.pluginkit",
            "Light leaks and lens flares that react to the beat of the music.",
            {version("1.0", 260, "First release"), version("1.1", 130, "Beat detection", "Flares at 60 fps"),
             version("1.2", 62, "Metal renderer\nTwenty new leaks", "Audio offset after trimming", "14.0",
                     "10.8", "5.8")},
            "", QColor(0x8E, 0x5C, 0xD6), 6);
    // Its latest version is 26 days old, past the 14-day limit for new products, so Tesk remains
    // the only new one.
    product("KINDLING", "Kindling", "com.tandrel.pellora.kindlingXPC",
            "Fire, sparks and embers that burn along masks and text.",
            {version("1.0", 75, "First release"),
             version("1.0.1", 26, "", "Sparks escaping the mask at the frame edge")},
            "", QColor(0xF0, 0x4E, 0x23), 7);

    // The member IDs must match the productID values above exactly. One that matches none is
    // skipped without an error when the bundle's icon collects its colours.
    line.bundles = {
        {QStringLiteral("STUDIO_BUNDLE"),
         QStringLiteral("Studio Bundle"),
         QStringLiteral("Light, focus, titles and colour in one download."),
         {QStringLiteral("VORBEX"), QStringLiteral("HOLLOWPIN"), QStringLiteral("TESK"),
          QStringLiteral("SORREL")}},
        {QStringLiteral("FILM_LOOK_BUNDLE"),
         QStringLiteral("Film Look Bundle"),
         QStringLiteral("Grain, leaks and fire for a picture that looks shot on film."),
         {QStringLiteral("TALLOWFIN"), QStringLiteral("PELLORA"), QStringLiteral("KINDLING")}},
    };

    // The two numbers are the entry's age and the days it is shown: Sorrel 2.1 has 60 - 32 = 28
    // days left, while the webinar ended 50 - 14 = 36 days ago. An entry's position also chooses
    // its picture file, so reordering moves pictures too.
    line.news = {
        {QStringLiteral("Welcome"),
         QStringLiteral("Welcome to the Fernwick Manager demo: everything you see here is served from this "
                        "computer."),
         0, 7, QStringLiteral("/news/welcome"), QColor(0x2E, 0x6F, 0xB5)},
        {QStringLiteral("Tesk 3.1"),
         QStringLiteral("Tesk 3.1 is here: titles that build up from the centre, with easing presets."), 3,
         14, QStringLiteral("/products/tesk"), QColor(0x3F, 0x9E, 0x52)},
        {QStringLiteral("Studio Bundle"),
         QStringLiteral("Vorbex, Hollowpin, Tesk and Sorrel together: the Studio Bundle."), 8, 30,
         QStringLiteral("/bundles/studio-bundle"), QColor(0xB5, 0x5A, 0x2E)},
        {QStringLiteral("Sorrel 2.1"),
         QStringLiteral(
             "Sorrel 2.1 runs natively on Apple silicon; its FxPlug 3 build stays in the row's menu."),
         32, 60, QStringLiteral("/products/sorrel"), QColor(0xA8, 0x2E, 0x4E)},
        // Its showing period is over: the news tab leaves it out.
        {QStringLiteral("Webinar"), QStringLiteral("Webinar recording: grading a short film with Sorrel."),
         50, 14, QStringLiteral("/news/webinar"), QColor(0x55, 0x55, 0x55)},
    };

    // The paths must end without a file suffix, because writeWebFolder() makes pages only for such
    // addresses. The two "/www/pages" paths are also listed there by hand.
    line.help = {
        {QStringLiteral("Installing and updating products"),
         QStringLiteral("/support/hc/en-gb/articles/installing-and-updating")},
        {QStringLiteral("Removing a product by hand"),
         QStringLiteral("/support/hc/en-gb/articles/removing-by-hand")},
        {QStringLiteral("FxPlug 3 and FxPlug 4 builds: which one do I need?"),
         QStringLiteral("/www/pages/what-are-the-fxplug3-versions-of-products-do-i-still-need-them")},
        {QStringLiteral(
             "Where the manager keeps its log, its preferences and the files it downloads, and how "
             "to send them to technical support"),
         QStringLiteral("/support/hc/en-gb/articles/logs-and-preferences")},
        {QStringLiteral("Contact technical support"), QStringLiteral("/www/pages/level-2-tech-support")},
    };
    return line;
}

} // namespace

// Built on the first call; the language makes that initialisation safe across threads. References
// and pointers into the line stay valid until the program ends.
const DemoProductLine& demoProductLine()
{
    static const DemoProductLine line = makeLine();
    return line;
}

} // namespace fwdemo
