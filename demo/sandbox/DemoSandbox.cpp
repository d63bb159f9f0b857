#include "demo/sandbox/DemoSandbox.h"

#include "catalogue/VMUtils.h"
#include "demo/sandbox/DemoArtwork.h"
#include "demo/sandbox/DemoCatalogue.h"
#include "demo/sandbox/DemoPackages.h"
#include "demo/sandbox/DemoWebServer.h"
#include "platform/ChildProcess.h"
#include "platform/PropertyList.h"
#include "platform/Settings.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <functional>

namespace fwdemo {

namespace {

// The system version that the application is told it runs on: recent enough for every tool, older than
// what one product's latest version asks for, so that its row shows a requirement.
const char* const demoOSVersion = "13.6.0";

// Stand-ins for the two editing hosts, found by their bundle identifiers.
const struct
{
    // The name also becomes the host's "<name>.app" folder. collectFacts() reads the entries by
    // position, the first as the Final Cut version and the second as the Motion version, so their
    // order is fixed.
    const char* name;
    const char* identifier;
    const char* version;
} demoHosts[] = {
    {"Editing Host", "com.apple.FinalCut", "10.6.5"},
    {"Graphics Host", "com.apple.motionapp", "5.6.5"},
};

// A product is "New" for this many days after its latest version's release.
constexpr int newProductDays = 14;

// Makes missing parent folders and replaces an existing file. The result of mkpath() can be
// ignored, since opening the file fails if its folder is missing. A write that takes fewer bytes
// than given counts as a failure.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size())
        return true;
    if (error)
        *error = QStringLiteral("could not write ") + path + QStringLiteral(": ") + f.errorString();
    return false;
}

// Folders that already exist count as made, so the list may overlap. It stops at the first failure
// and leaves the earlier folders in place.
bool makeFolders(const QString& base, const QStringList& folders, QString* error)
{
    for (const QString& f : folders)
        if (!QDir().mkpath(base + QLatin1Char('/') + f)) {
            if (error)
                *error = QStringLiteral("could not make the folder ") + base + QLatin1Char('/') + f;
            return false;
        }
    return true;
}

// Goes through writeFile(), so an existing target is replaced, where QFile::copy() would refuse.
// The bytes carry no permissions, so the executable bit is set afterwards, for the owner only.
bool copyExecutable(const QString& from, const QString& to, QString* error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("could not read the stand-in ") + from;
        return false;
    }
    if (!writeFile(to, source.readAll(), error))
        return false;
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// Members below a folder of their own: the wrapper as it lies in the vendor folder, moved elsewhere.
bool writeMembers(const QString& folder, const QString& stripPrefix, const QList<DemoMember>& members,
                  QString* error)
{
    for (const DemoMember& m : members) {
        // Only the length of the prefix is used, so every member must really start with it.
        // Cutting the 22 characters of "Applications/Fernwick/" from
        // "Applications/Fernwick/Vorbex.app/Contents" leaves "Vorbex.app/Contents".
        const QString path = folder + QLatin1Char('/') + m.path.mid(stripPrefix.size());
        if (m.folder) {
            // makeFolders() joins a base and a name; "." stands for the base itself.
            if (!makeFolders(path, {QStringLiteral(".")}, error))
                return false;
            continue;
        }
        if (!writeFile(path, m.data, error))
            return false;
        if (m.executable)
            QFile::setPermissions(path,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return true;
}

// Every text of the tree, depth first.
void collectStrings(const QVariant& value, QStringList* out)
{
    // Map keys, numbers and dates are passed over, and so is a QStringList, which is a type of its
    // own and not a QVariantList.
    if (value.typeId() == QMetaType::QString)
        out->append(value.toString());
    else if (value.typeId() == QMetaType::QVariantMap)
        for (const QVariant& v : value.toMap())
            collectStrings(v, out);
    else if (value.typeId() == QMetaType::QVariantList)
        for (const QVariant& v : value.toList())
            collectStrings(v, out);
}

// Turns the last part of a path into a heading: "/support/hc/en-gb/articles/removing-by-hand"
// gives "Removing by hand". A path that ends in a slash gives an empty title, and the check keeps
// name[0] off an empty text.
QString pageTitle(const QString& path)
{
    QString name = path.section(QLatin1Char('/'), -1).replace(QLatin1Char('-'), QLatin1Char(' '));
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

// Keeps overwriting the match, so the last one wins, which is the newest because versions are
// ascending: 1.5 for Sorrel. Null when the product has no such build. The pointer leads into the
// product's own list.
const DemoVersion* latestFxPlug3(const DemoProduct& product)
{
    const DemoVersion* found = nullptr;
    for (const DemoVersion& v : product.versions)
        if (v.fxPlug3)
            found = &v;
    return found;
}

// The counterpart for FxPlug 4 builds, by the same rule: 2.1 for Sorrel.
const DemoVersion* latestFxPlug4(const DemoProduct& product)
{
    const DemoVersion* found = nullptr;
    for (const DemoVersion& v : product.versions)
        if (!v.fxPlug3)
            found = &v;
    return found;
}

} // namespace

// Null for an unknown ID. The pointer leads into the facts and is good only while their product
// list is unchanged.
const DemoProductFacts* DemoFacts::product(const QString& productID) const
{
    for (const DemoProductFacts& p : products)
        if (p.productID == productID)
            return &p;
    return nullptr;
}

DemoSandbox::DemoSandbox(const QString& folder) : m_folder(folder) {}

// Also runs when build() gave up before there was a server, which stopServer() allows for.
DemoSandbox::~DemoSandbox()
{
    stopServer();
}

// Returns null and sets the error on failure. Whatever build() had written by then stays in the
// folder, so another attempt needs that folder emptied or a different one.
std::unique_ptr<DemoSandbox> DemoSandbox::create(const QString& folder, QString* error)
{
    QString why;
    QDir dir(folder);
    // Hidden and system entries count too, so a folder that holds nothing but a dot file is
    // refused. One that does not exist yet passes and is made next.
    if (dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (error)
            *error = QStringLiteral("the folder ") + folder + QStringLiteral(" is not empty");
        return nullptr;
    }
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("could not make the folder ") + folder;
        return nullptr;
    }
    // The canonical path of a missing folder is empty, so this must follow mkpath(). All later
    // paths are built on it, and it stays right if the working directory changes.
    std::unique_ptr<DemoSandbox> sandbox(new DemoSandbox(QFileInfo(folder).canonicalFilePath()));
    if (!sandbox->build(&why)) {
        if (error)
            *error = why;
        return nullptr;
    }
    return sandbox;
}

QString DemoSandbox::home() const
{
    return m_folder + QStringLiteral("/home");
}

QString DemoSandbox::sandboxRoot() const
{
    return m_folder + QStringLiteral("/root");
}

QString DemoSandbox::applicationsFolder() const
{
    return sandboxRoot() + QStringLiteral("/Applications");
}

QString DemoSandbox::webFolder() const
{
    return m_folder + QStringLiteral("/web");
}

QString DemoSandbox::toolsFolder() const
{
    return m_folder + QStringLiteral("/bin");
}

// Stops at the first step that fails and passes its error on.
bool DemoSandbox::build(QString* error)
{
    // These names are repeated in the path functions and in variables(), so a renamed folder must
    // change there too. Parents such as "home" come into being with their subfolders.
    if (!makeFolders(m_folder,
                     {QStringLiteral("home/.config"), QStringLiteral("home/.local/share"),
                      QStringLiteral("home/.cache"), QStringLiteral("home/Downloads"),
                      QStringLiteral("home/Desktop"), QStringLiteral("home/Documents"),
                      QStringLiteral("home/Applications"), QStringLiteral("root/Applications/Fernwick"),
                      QStringLiteral("bin"), QStringLiteral("tmp"), QStringLiteral("runtime"),
                      QStringLiteral("volumes"), QStringLiteral("web")},
                     error))
        return false;
    // The per-user temporary folder lies in here and must be private.
    QFile::setPermissions(m_folder + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The macro must expand to a string literal, since it is joined to "/" at compile time. The
    // copies keep their names, under which the installs, the scripts and variables() look for
    // them.
    for (const char* tool : {"installer", "pluginkit"})
        if (!copyExecutable(QStringLiteral(FW_DEMO_STANDINS_DIR "/") + QLatin1String(tool),
                            toolsFolder() + QLatin1Char('/') + QLatin1String(tool), error))
            return false;

    // The port goes into every address of the catalogue, so the server comes first; nobody asks it for
    // anything before the folder is complete.
    m_server = std::make_unique<DemoWebServer>(webFolder());
    if (!m_server->start()) {
        if (error)
            *error = QStringLiteral("the local web server could not listen on 127.0.0.1");
        return false;
    }
    // The order counts: installAtStart() unpacks packages that writeWebFolder() has written, and
    // the first failure skips the rest.
    if (!writeWebFolder(error) || !installAtStart(error) || !installHosts(error))
        return false;
    // Comes last, as it needs the running server, and adds to the facts in which installAtStart()
    // has already noted the stray copy.
    collectFacts();
    return true;
}

// Fills the folder that the server serves. File paths come from the same DemoAddresses functions
// as the web addresses, so that a file lies where its address points.
bool DemoSandbox::writeWebFolder(QString* error)
{
    const DemoProductLine& line = demoProductLine();
    const DemoAddresses addresses(m_server->url(), applicationsFolder());
    const QString web = webFolder();
    const QDate today = QDate::currentDate();

    // Kept after it is written, because the page step near the end searches it for addresses.
    const QVariantMap catalogue = demoCatalogue(line, addresses, today);
    if (!writeFile(web + DemoAddresses::cataloguePath(), platform::PropertyList::serialize(catalogue), error))
        return false;

    // Packages of every version, and the diagnostics archive.
    QList<DemoArchive> archives;
    // Older versions and FxPlug 3 builds get packages as well, not just the latest;
    // installAtStart() needs Vorbex 2.0, for one.
    for (const DemoProduct& product : line.products)
        for (const DemoVersion& version : product.versions)
            archives.append({web + DemoAddresses::packagePath(product, version), DemoArchive::Package,
                             wrapperMembers(product, version)});
    const QString diagnostics = QStringLiteral("FW_GatherDiagnostics.app");
    // Goes into the same job as the packages, so python is started once for everything. As with
    // the wrappers, each folder is listed before its contents.
    archives.append(
        {web + DemoAddresses::diagnosticsPath(),
         DemoArchive::Zip,
         {{diagnostics, true, {}, false},
          {diagnostics + QStringLiteral("/Contents"), true, {}, false},
          {diagnostics + QStringLiteral("/Contents/Info.plist"), false,
           platform::PropertyList::serialize(QVariantMap{
               {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.tandrel.FW-GatherDiagnostics")},
               {QStringLiteral("CFBundleExecutable"), QStringLiteral("FW_GatherDiagnostics")},
               {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")}}),
           false},
          {diagnostics + QStringLiteral("/Contents/MacOS"), true, {}, false},
          {diagnostics + QStringLiteral("/Contents/MacOS/FW_GatherDiagnostics"), false,
           QByteArrayLiteral(
               "#!/bin/sh\n# The diagnostics tool of the Fernwick Manager demo: it has nothing to "
               "gather.\necho \"This demo's diagnostics tool gathers nothing.\"\n"),
           true}}});
    // Must precede writeArchives(), since python opens the archive files without making folders.
    // The parent, which takes the diagnostics archive, is made along with it.
    QDir().mkpath(web + QStringLiteral("/VM_installers/packages"));
    if (!writeArchives(archives, error))
        return false;

    // Uninstall scripts: one per build kind of each product, and the two remove-all scripts.
    const QString root = sandboxRoot();
    // The tool's full path is written into every script, as is the root, so the scripts fit only
    // this sandbox folder.
    const QString pluginkit = toolsFolder() + QStringLiteral("/pluginkit");
    QStringList removeAll, removeFxPlug3;
    for (const DemoProduct& product : line.products) {
        // One script serves all versions of a kind. Member paths depend on the application name
        // and not on the version number, so the latest build's list also matches an older one that
        // is installed.
        for (bool fxPlug3 : {false, true}) {
            const DemoVersion* build = fxPlug3 ? latestFxPlug3(product) : latestFxPlug4(product);
            // A product without a build of this kind gets no script for it; only Sorrel has both.
            if (!build)
                continue;
            const QString name = product.applicationNameFor(*build);
            const QString commands = removalCommands(name, root, pluginkit, wrapperMembers(product, *build));
            const QByteArray script = uninstallScript(
                QStringLiteral("Removes ") + name +
                    QStringLiteral(
                        " from the Fernwick Manager demo: its plug-in registration and exactly the "
                        "files\nand folders that its package installed."),
                {commands});
            if (!writeFile(web + DemoAddresses::uninstallScriptPath(product, fxPlug3), script, error))
                return false;
            // The same commands are collected for the remove-all scripts. There a file that cannot
            // be removed ends the script, and the products after it stay installed.
            removeAll.append(commands);
            if (fxPlug3)
                removeFxPlug3.append(commands);
        }
    }
    // The names of the two scripts are fixed texts here, appended to the folder whose address
    // variables() hands out as FERNWICK_UNINSTALLERS_URL.
    const QString uninstallers = web + DemoAddresses::uninstallersPath();
    if (!writeFile(
            uninstallers + QStringLiteral("/TotalRemoveAllProducts.bash"),
            uninstallScript(QStringLiteral("Removes every product of the Fernwick Manager demo."), removeAll),
            error) ||
        !writeFile(
            uninstallers + QStringLiteral("/TotalRemoveAllFxPlug3.bash"),
            uninstallScript(QStringLiteral("Removes the FxPlug 3 builds of the Fernwick Manager demo's "
                                           "products."),
                            removeFxPlug3),
            error))
        return false;

    // Pictures.
    for (const DemoProduct& product : line.products)
        if (!writeFile(web + DemoAddresses::iconPath(product.productID),
                       productIcon(product.colour, product.motif), error))
            return false;
    // The icon is drawn from the colours of the members in the order the bundle lists them. IDs
    // that name no product are left out.
    for (const DemoBundle& bundle : line.bundles) {
        QList<QColor> colours;
        for (const QString& id : bundle.memberIDs)
            if (const DemoProduct* member = line.product(id))
                colours.append(member->colour);
        if (!writeFile(web + DemoAddresses::iconPath(bundle.productID), bundleIcon(colours), error))
            return false;
    }
    // The position selects the file name and is passed to the drawing as well. The height is the
    // shared constant that the news entries also announce, so the two cannot drift apart.
    for (int i = 0; i < line.news.size(); ++i)
        if (!writeFile(web + DemoAddresses::newsPicturePath(i),
                       newsPicture(line.news[i].colour, i, 500, demoNewsPictureHeight), error))
            return false;

    // The licence agreement, an update feed that offers nothing newer, and a page for every other address
    // of the catalogue and of the sites.
    if (!writeFile(web + DemoAddresses::licenseAgreementPath(), licenseAgreementRtf(), error))
        return false;
    // One item, at the application's own version: the check finds nothing newer.
    const QString version = platform::Settings::bundleVersion().toHtmlEscaped();
    // The version is put into element text and attributes, hence the HTML escaping before it is
    // used. The enclosure leads to the "/www" page, not to a download.
    const QByteArray feed =
        (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                        "<rss version=\"2.0\" xmlns:fw=\"urn:fernwick-demo:update-feed\">\n"
                        "<channel><title>Fernwick Manager</title>\n<item><title>Fernwick Manager ") +
         version +
         QStringLiteral("</title><description>The version you have.</description><enclosure url=\"") +
         addresses.serverURL() + QStringLiteral("/www\" fw:version=\"") + version +
         QStringLiteral("\" fw:shortVersionString=\"") + version +
         QStringLiteral("\" type=\"application/octet-stream\"/></item>\n</channel></rss>\n"))
            .toUtf8();
    if (!writeFile(web + DemoAddresses::feedPath(), feed, error))
        return false;
    // These pages must exist whether or not the catalogue mentions them.
    QStringList pages = {
        QStringLiteral("/www"), QStringLiteral("/www/pages/level-2-tech-support"),
        QStringLiteral("/www/pages/what-are-the-fxplug3-versions-of-products-do-i-still-need-them"),
        QStringLiteral("/support"), QStringLiteral("/support/hc/en-gb/search")};
    QStringList texts;
    collectStrings(catalogue, &texts);
    const QString server = addresses.serverURL();
    // Takes the addresses on this server whose last part has no suffix; those with one, such as
    // ".png", are files and not pages. The slash after the server address keeps a longer port
    // number with the same first digits from matching.
    for (const QString& text : texts)
        if (text.startsWith(server + QLatin1Char('/')) && QFileInfo(QUrl(text).path()).suffix().isEmpty())
            pages.append(QUrl(text).path());
    pages.removeDuplicates();
    // Each page becomes a folder with an index.html, so "/www" can be a page and still hold
    // "/www/pages" below it.
    for (const QString& page : pages) {
        // A single slash means the start page of a site, such as "/www" or "/support"; deeper
        // pages get a title from their path.
        const QString title =
            page.count(QLatin1Char('/')) == 1 ? QStringLiteral("Fernwick") : pageTitle(page);
        if (!writeFile(
                web + page + QStringLiteral("/index.html"),
                webPage(title, QStringLiteral("This page belongs to the Fernwick Manager demo. It is served "
                                              "from this computer; nothing of the demo leaves it.")),
                error))
            return false;
    }
    return true;
}

bool DemoSandbox::installAtStart(QString* error)
{
    const DemoProductLine& line = demoProductLine();
    // The tools learn of the sandbox through these two variables alone: the target passed below is
    // "/", which says nothing about the sandbox's root.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FERNWICK_SANDBOX_ROOT"), sandboxRoot());
    environment.insert(QStringLiteral("FERNWICK_SANDBOX_HOME"), home());
    std::vector<std::string> variables;
    for (const QString& entry : environment.toStringList())
        variables.push_back(entry.toStdString());

    // Runs one tool and waits for it. False means that it could not be started or did not exit
    // with status 0; if the start failed, the output is left as it was.
    const auto run = [&](const QStringList& arguments, QString* output) {
        platform::ChildProcess child;
        platform::ChildProcess::Options options;
        for (const QString& a : arguments)
            options.arguments.push_back(QFile::encodeName(a).toStdString());
        options.environment = variables;
        options.output = platform::ChildProcess::Stream::pipe();
        std::string text;
        if (child.start(options) != 0)
            return false;
        // The pieces are gathered as bytes and converted only once, at the end, so a UTF-8
        // character split between two pieces is not damaged.
        const platform::ChildProcess::Ending ending =
            child.collect({[&](const char* data, size_t length) { text.append(data, length); },
                           {},
                           1 << 20,
                           platform::ChildProcess::unlimited,
                           60000});
        *output = QString::fromStdString(text);
        return ending.exited && ending.exitStatus == 0;
    };

    for (const DemoProduct& product : line.products) {
        if (product.installedVersion.isEmpty())
            continue;
        // A version text that matches no entry installs nothing and raises no error, so
        // installedVersion has to repeat an entry's text exactly.
        const DemoVersion* installed = nullptr;
        for (const DemoVersion& v : product.versions)
            if (v.version == product.installedVersion)
                installed = &v;
        if (!installed)
            continue;
        // The way the application installs: the stand-in installer on the package, then the registration.
        QString output;
        // Read straight from the web folder, not through the server.
        const QString package = webFolder() + DemoAddresses::packagePath(product, *installed);
        // Exit status 0 is not enough: the output must also contain "successful".
        if (!run({toolsFolder() + QStringLiteral("/installer"), QStringLiteral("-pkg"), package,
                  QStringLiteral("-target"), QStringLiteral("/")},
                 &output) ||
            !output.contains(QStringLiteral("successful"))) {
            if (error)
                *error = QStringLiteral("the stand-in installer could not install ") + package +
                         QStringLiteral(": ") + output.trimmed();
            return false;
        }
        // The registration names the installed bundle, so this path has to agree with where the
        // package put it: the sandbox root followed by the member path.
        const QString plugin =
            sandboxRoot() + QLatin1Char('/') + pluginPath(product.applicationNameFor(*installed));
        if (!run({toolsFolder() + QStringLiteral("/pluginkit"), QStringLiteral("-a"), plugin}, &output)) {
            if (error)
                *error = QStringLiteral("the stand-in registry tool could not register ") + plugin;
            return false;
        }
    }

    // A stray copy of the first installed product's wrapper, as an old download left it, for the tool
    // that finds such copies.
    for (const DemoProduct& product : line.products) {
        // The first product with an installed version is Vorbex; the copy is made from its first
        // version, 2.0.
        if (product.installedVersion.isEmpty())
            continue;
        // Without this prefix the wrapper lies directly in Downloads, as "Downloads/Vorbex.app".
        const QString prefix = QStringLiteral("Applications/Fernwick/");
        if (!writeMembers(home() + QStringLiteral("/Downloads"), prefix,
                          wrapperMembers(product, product.versions.first()), error))
            return false;
        // Uses the title as the folder name, which is right only while the first version is an
        // FxPlug 4 build; an FxPlug 3 build is named by fxPlug3Title().
        m_facts.strayCopyPath =
            home() + QStringLiteral("/Downloads/") + product.title + QStringLiteral(".app");
        // One copy is enough, and the facts have room for a single path.
        break;
    }
    return true;
}

// A host consists of its Info.plist alone, with identifier, name and version; there is no program
// to start.
bool DemoSandbox::installHosts(QString* error)
{
    for (const auto& host : demoHosts) {
        const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QLatin1String(host.identifier)},
                               {QStringLiteral("CFBundleName"), QLatin1String(host.name)},
                               {QStringLiteral("CFBundleShortVersionString"), QLatin1String(host.version)}};
        if (!writeFile(applicationsFolder() + QLatin1Char('/') + QLatin1String(host.name) +
                           QStringLiteral(".app/Contents/Info.plist"),
                       platform::PropertyList::serialize(info), error))
            return false;
    }
    return true;
}

// Describes the finished sandbox for its callers: addresses, versions, and for each situation of
// interest the ID of a product that shows it. An ID stays empty when no product fits.
void DemoSandbox::collectFacts()
{
    const DemoProductLine& line = demoProductLine();
    const QDate today = QDate::currentDate();
    m_facts.port = m_server->port();
    m_facts.serverURL = m_server->url();
    m_facts.catalogueURL = m_facts.serverURL + DemoAddresses::cataloguePath();
    m_facts.licenseAgreementURL = m_facts.serverURL + DemoAddresses::licenseAgreementPath();
    m_facts.osVersion = QLatin1String(demoOSVersion);
    // The positions follow the order of demoHosts.
    m_facts.finalCutVersion = QLatin1String(demoHosts[0].version);
    m_facts.motionVersion = QLatin1String(demoHosts[1].version);
    for (const DemoProduct& product : line.products) {
        DemoProductFacts p;
        p.productID = product.productID;
        p.title = product.title;
        p.pluginIdentifier = product.pluginIdentifier;
        for (const DemoVersion& v : product.versions)
            p.versions.append(v.version);
        p.latestVersion = product.latest().version;
        // Turns an empty text into a null one, because an installedVersion built from "" is empty
        // but not null, and the test further down asks isNull().
        p.installedVersion = product.installedVersion.isEmpty() ? QString() : product.installedVersion;
        if (const DemoVersion* fx = latestFxPlug3(product))
            p.fxPlug3Version = fx->version;
        p.discontinued = product.discontinued;
        // Tesk's 3 days are below 14, so it is new; Tallowfin's 21 are not.
        p.isNew = product.latest().daysAgo < newProductDays;
        m_facts.products.append(p);

        const DemoVersion& latest = product.latest();
        // One requirement above the sandbox's versions is enough. Pellora 1.2 exceeds all three:
        // 14.0 against 13.6.0, 10.8 against 10.6.5 and 5.8 against 5.6.5. This ID has no check for
        // an earlier match, so the last fitting product would win, whereas the IDs below keep the
        // first.
        if (VMUtils::compareVersion(latest.osVersion, m_facts.osVersion) > 0 ||
            VMUtils::compareVersion(latest.fcpVersion, m_facts.finalCutVersion) > 0 ||
            VMUtils::compareVersion(latest.motionVersion, m_facts.motionVersion) > 0)
            m_facts.requirementProductID = p.productID;
        if (p.discontinued && m_facts.discontinuedProductID.isEmpty())
            m_facts.discontinuedProductID = p.productID;
        if (!p.fxPlug3Version.isNull() && m_facts.fxPlug3ProductID.isEmpty())
            m_facts.fxPlug3ProductID = p.productID;
        // Sorts each product by its install state and keeps the first of each kind: Tesk is not
        // installed, Vorbex is older with 2.0 against 2.2, and Hollowpin is at its latest, 1.1. A
        // discontinued product is not taken as the one not installed.
        if (p.installedVersion.isNull()) {
            if (!p.discontinued && m_facts.notInstalledProductID.isEmpty())
                m_facts.notInstalledProductID = p.productID;
        } else if (VMUtils::compareVersion(p.installedVersion, p.latestVersion) < 0) {
            if (m_facts.olderInstalledProductID.isEmpty())
                m_facts.olderInstalledProductID = p.productID;
        } else if (m_facts.latestInstalledProductID.isEmpty()) {
            m_facts.latestInstalledProductID = p.productID;
        }
    }
    for (const DemoBundle& b : line.bundles)
        m_facts.bundles.append({b.productID, b.title, b.memberIDs});
    // Tesk 3.1, 3 days old and shown for 14, ends 11 days from now and is listed as shown. With
    // equal numbers the end would be the start of today, already past, so the entry would count as
    // hidden.
    for (const DemoNews& n : line.news) {
        // Shown while the start of its release day plus its days lies ahead.
        const QDateTime end = today.addDays(n.showDays - n.daysAgo).startOfDay();
        (n.showDays >= 1 && end > QDateTime::currentDateTime() ? m_facts.shownNewsTitles
                                                               : m_facts.hiddenNewsTitles)
            .append(n.title);
    }
    for (const DemoHelp& h : line.help)
        m_facts.helpTitles.append(h.title);
}

// Before the server exists its address is empty, and the URLs below shrink to bare paths; callers
// should ask after build().
QMap<QString, QString> DemoSandbox::variables() const
{
    const QString server = m_server ? m_server->url() : QString();
    const QString h = home();
    // Some names look alike but differ: FERNWICK_APPLICATIONS_DIR is the folder below the sandbox
    // root where products are installed, while FERNWICK_APPLICATION_PATH is the one in the
    // sandbox's home. The search path separates its three folders with colons.
    return {
        {QStringLiteral("HOME"), h},
        {QStringLiteral("XDG_CONFIG_HOME"), h + QStringLiteral("/.config")},
        {QStringLiteral("XDG_DATA_HOME"), h + QStringLiteral("/.local/share")},
        {QStringLiteral("XDG_CACHE_HOME"), h + QStringLiteral("/.cache")},
        {QStringLiteral("XDG_RUNTIME_DIR"), m_folder + QStringLiteral("/runtime")},
        {QStringLiteral("TMPDIR"), m_folder + QStringLiteral("/tmp")},
        {QStringLiteral("FERNWICK_DOWNLOAD_SERVER"), server},
        {QStringLiteral("FERNWICK_CATALOGUE_URL"), server + DemoAddresses::cataloguePath()},
        {QStringLiteral("FERNWICK_FEED_URL"), server + DemoAddresses::feedPath()},
        {QStringLiteral("FERNWICK_UNINSTALLERS_URL"), server + DemoAddresses::uninstallersPath()},
        {QStringLiteral("FERNWICK_WEB_SITE"), server + QStringLiteral("/www")},
        {QStringLiteral("FERNWICK_SUPPORT_SITE"), server + QStringLiteral("/support")},
        {QStringLiteral("FERNWICK_APPLICATIONS_DIR"), applicationsFolder()},
        {QStringLiteral("FERNWICK_APPLICATION_PATH"), h + QStringLiteral("/Applications")},
        {QStringLiteral("FERNWICK_EXPENDABLE_SEARCH_PATH"), h + QStringLiteral("/Downloads:") + h +
                                                                QStringLiteral("/Desktop:") + h +
                                                                QStringLiteral("/Documents")},
        {QStringLiteral("FERNWICK_VOLUME_ROOTS"), m_folder + QStringLiteral("/volumes")},
        {QStringLiteral("FERNWICK_INSTALLER_TOOL"), toolsFolder() + QStringLiteral("/installer")},
        {QStringLiteral("FERNWICK_PLUGINKIT_TOOL"), toolsFolder() + QStringLiteral("/pluginkit")},
        {QStringLiteral("FERNWICK_AUTHORIZATION"), QStringLiteral("user")},
        {QStringLiteral("FERNWICK_OS_VERSION"), QLatin1String(demoOSVersion)},
        {QStringLiteral("FERNWICK_SANDBOX_ROOT"), sandboxRoot()},
        {QStringLiteral("FERNWICK_SANDBOX_HOME"), h},
    };
}

// Starts from the caller's environment, so that things like PATH and the display carry over, and
// then lays the sandbox's variables on top. The two display cases must read the base values, since
// HOME and XDG_RUNTIME_DIR are replaced at the end.
QProcessEnvironment DemoSandbox::applicationEnvironment(const QProcessEnvironment& base) const
{
    QProcessEnvironment environment = base;
    // Drops the caller's own FERNWICK_ settings, including those that variables() does not set and
    // so would not overwrite.
    for (const QString& key : base.keys())
        if (key.startsWith(QLatin1String("FERNWICK_")))
            environment.remove(key);
    // A relative socket name is looked up in XDG_RUNTIME_DIR, which will point into the sandbox.
    // It is therefore made absolute: "wayland-0" with "/run/user/1000" becomes
    // "/run/user/1000/wayland-0". A name that is already absolute stays as it is.
    const QString wayland = base.value(QStringLiteral("WAYLAND_DISPLAY"));
    const QString runtime = base.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!wayland.isEmpty() && !wayland.startsWith(QLatin1Char('/')) && !runtime.isEmpty())
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), runtime + QLatin1Char('/') + wayland);
    // X clients look for this file in HOME by default, which is about to change. The real file is
    // named outright, unless XAUTHORITY is already set or the file does not exist.
    const QString authority = base.value(QStringLiteral("HOME")) + QStringLiteral("/.Xauthority");
    if (!base.contains(QStringLiteral("XAUTHORITY")) && base.contains(QStringLiteral("HOME")) &&
        QFileInfo::exists(authority))
        environment.insert(QStringLiteral("XAUTHORITY"), authority);
    // Inserted last, so that the sandbox's values win over the caller's.
    const QMap<QString, QString> own = variables();
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

// An empty list while there is no server.
QStringList DemoSandbox::requestedPaths() const
{
    return m_server ? m_server->requestedPaths() : QStringList();
}

bool DemoSandbox::serverRunning() const
{
    return m_server && m_server->isRunning();
}

// Does nothing without a server. The server object is kept after the stop, so requestedPaths() and
// variables() still have it to ask.
void DemoSandbox::stopServer()
{
    if (m_server)
        m_server->stop();
}

} // namespace fwdemo
