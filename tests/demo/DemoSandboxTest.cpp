// The demo sandbox: its catalogue reads with the catalogue classes and holds what its facts say, every
// address it names is served from inside it, every package installs with the stand-in installer and its
// uninstall script removes it again, and detection sees the products installed at the start.
#include "demo/sandbox/DemoSandbox.h"
#include "catalogue/InstalledVersionDetection.h"
#include "catalogue/VMBundleProductItem.h"
#include "catalogue/VMHelpItem.h"
#include "catalogue/VMHelpItemsCollection.h"
#include "catalogue/VMNewsCollection.h"
#include "catalogue/VMNewsItem.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMUtils.h"
#include "catalogue/VMVersionItem.h"
#include "platform/Process.h"
#include "platform/PropertyList.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include <QDirIterator>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

using fwdemo::DemoSandbox;

// Returns null after recording the error when creation fails, so each test asserts the result
// before using it.
std::unique_ptr<DemoSandbox> makeSandbox()
{
    QString error;
    auto sandbox = DemoSandbox::create(fwtest::scratchDir(QStringLiteral("demo")), &error);
    EXPECT_TRUE(sandbox) << error.toStdString();
    return sandbox;
}

// Reads the catalogue from the web folder directly, without the server. A root that is not a
// dictionary becomes an empty map, which the later comparisons with the facts then expose.
QVariantMap readCatalogue(const DemoSandbox& sandbox)
{
    return platform::PropertyList::parse(
               fwtest::readFile(sandbox.webFolder() +
                                QStringLiteral("/VM_installers/Product+Versions.plist")))
        .toMap();
}

struct Catalogue
{
    std::shared_ptr<VMProductsCollection> products;
    std::shared_ptr<VMNewsCollection> news;
    std::shared_ptr<VMHelpItemsCollection> help;
};

Catalogue readCollections(const DemoSandbox& sandbox)
{
    const QVariantMap top = readCatalogue(sandbox);
    // Products and help items are picked out by key, but the news section is chosen by the news
    // class itself from the whole dictionary.
    return {VMProductsCollection::initWithDict(top.value(QStringLiteral("Products"))),
            VMNewsCollection::initWithDict(VMNewsCollection::newsSectionOfCatalogue(top)),
            VMHelpItemsCollection::initWithDict(top.value(QStringLiteral("Help Items")))};
}

// Finds a product by ID and answers null when there is none. An entry with the right ID that is
// not a single product, such as a bundle, is passed over.
std::shared_ptr<VMSingleProductItem> singleProduct(const VMProductsCollection& products, const QString& id)
{
    for (const auto& entry : products.productItems())
        if (entry->productIDString() == id)
            if (auto single = std::dynamic_pointer_cast<VMSingleProductItem>(entry))
                return single;
    return nullptr;
}

// Points the engine at the sandbox: its FERNWICK_* settings (the test keeps its own home and folders).
void useSandboxSettings(const DemoSandbox& sandbox, fwtest::ScopedEnvironment& environment)
{
    const QMap<QString, QString> variables = sandbox.variables();
    // Variables such as HOME and TMPDIR are skipped here, so only the engine's own settings change
    // for as long as the environment object is in use.
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        if (it.key().startsWith(QLatin1String("FERNWICK_")))
            environment.set(it.key().toUtf8().constData(), it.value());
    // Bundle identifiers remembered from folders used earlier must not answer for the sandbox's
    // folders.
    InstalledVersionDetection::clearBundleIdentifierCache();
}

// Every file, folder and link below the folder, relative to it, sorted.
QStringList entriesBelow(const QString& folder)
{
    QStringList entries;
    // Hidden and System bring in dot files and broken links, which would otherwise be left out of
    // the comparison. Links are listed but not followed.
    for (QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        entries.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order, so sorting is what lets two listings be compared with ==.
    entries.sort();
    return entries;
}

// The file in the web folder that a catalogue address names.
QString servedFile(const DemoSandbox& sandbox, const QString& url)
{
    // Only the address's path is used; host, port and query fall away. An address ending in
    // /VM_installers/a.pkg becomes the web folder plus /VM_installers/a.pkg.
    return sandbox.webFolder() + QUrl(url).path();
}

platform::ProcessResult install(const DemoSandbox& sandbox, const QString& package)
{
    return platform::Process::run(
        sandbox.toolsFolder() + QStringLiteral("/installer"),
        {QStringLiteral("-pkg"), package, QStringLiteral("-target"), QStringLiteral("/")}, {}, 60000);
}

// Runs a script the way the uninstaller judges it: success is no output or exactly "0\n".
void runUninstallScript(const QString& script)
{
    // The script is an argument to the shell, so it needs no execute permission of its own.
    const platform::ProcessResult run =
        platform::Process::run(QStringLiteral("/bin/sh"), {script}, {}, 60000);
    // In a helper, ASSERT leaves only the helper; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.standardOutput.isEmpty() || run.standardOutput == "0\n")
        << script.toStdString() << " printed " << run.standardOutput.toStdString();
}

TEST(DemoSandbox, CatalogueReadsWithTheCatalogueClassesAndHoldsTheFacts)
{
    auto sandbox = makeSandbox();
    ASSERT_TRUE(sandbox);
    const fwdemo::DemoFacts& facts = sandbox->facts();
    const Catalogue catalogue = readCollections(*sandbox);
    // Products and bundles share one list, so their counts are added. Together with the lookups by
    // ID below, this catches entries that the facts do not mention.
    ASSERT_EQ(catalogue.products->productItems().size(),
              size_t(facts.products.size() + facts.bundles.size()));
    EXPECT_GE(facts.products.size(), 8);
    EXPECT_EQ(facts.bundles.size(), 2);

    // Taken once, so product ages and news dates are judged against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const fwdemo::DemoProductFacts& fact : facts.products) {
        SCOPED_TRACE(fact.productID.toStdString());
        const auto entry = singleProduct(*catalogue.products, fact.productID);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->title().toString(), fact.title);
        EXPECT_EQ(entry->productIdentifier().toString(), fact.pluginIdentifier);
        EXPECT_EQ(entry->productDiscontinued(), fact.discontinued);
        EXPECT_GE(fact.versions.size(), 2);
        QStringList versions;
        for (const auto& v : entry->versionItems()) {
            versions.append(v->productVersionString());
            // Either text may be empty, but a version with neither has nothing to show.
            EXPECT_FALSE(v->featuresText().toString().isEmpty() && v->bugFixesText().toString().isEmpty());
            EXPECT_FALSE(v->installerSettings().value(QStringLiteral("downloadURL")).toString().isEmpty());
        }
        // Compares the order as well as the contents.
        EXPECT_EQ(versions, fact.versions);
        ASSERT_TRUE(entry->latestVersionItem());
        EXPECT_EQ(entry->latestVersionItem()->productVersionString(), fact.latestVersion);
        // New means released less than 14 days ago, that is under 1,209,600 seconds. A release 13
        // days old gives 1,123,200 and counts as new; one of exactly 14 days does not.
        EXPECT_EQ(entry->latestVersionItem()->releaseDate().secsTo(now) < 14 * 86400, fact.isNew);
        // A null version means that the product has no FxPlug 3 build. Where there is one, it must
        // be an older version, because the latest must not carry the tag.
        if (!fact.fxPlug3Version.isNull()) {
            const auto fx = entry->versionItemForVersionString(fact.fxPlug3Version);
            ASSERT_TRUE(fx);
            EXPECT_TRUE(fx->containsTag(QStringLiteral("FxPlug3")));
            EXPECT_FALSE(entry->latestVersionItem()->containsTag(QStringLiteral("FxPlug3")));
        }
    }
    for (const fwdemo::DemoBundleFacts& fact : facts.bundles) {
        SCOPED_TRACE(fact.productID.toStdString());
        std::shared_ptr<VMBundleProductItem> bundle;
        // The cast leaves the pointer null if the entry with this ID is not a bundle, and the
        // assertion below then fails.
        for (const auto& entry : catalogue.products->productItems())
            if (entry->productIDString() == fact.productID)
                bundle = std::dynamic_pointer_cast<VMBundleProductItem>(entry);
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->title().toString(), fact.title);
        QStringList members;
        // Members are looked up in the collection, so this checks that they resolve to real
        // entries in the expected order, not just that their IDs are written down.
        for (const auto& member : bundle->memberItems(*catalogue.products))
            members.append(member->productIDString());
        EXPECT_EQ(members, fact.memberIDs);
    }

    // The roles that the statuses of the rows come from.
    const auto* older = facts.product(facts.olderInstalledProductID);
    const auto* latest = facts.product(facts.latestInstalledProductID);
    const auto* notInstalled = facts.product(facts.notInstalledProductID);
    const auto* discontinued = facts.product(facts.discontinuedProductID);
    const auto* fxPlug3 = facts.product(facts.fxPlug3ProductID);
    // The lookups give pointers, so all five are checked before any is dereferenced.
    ASSERT_TRUE(older && latest && notInstalled && discontinued && fxPlug3);
    // The older installed version must be one the catalogue lists and yet not the latest, so that
    // an update can be offered for it.
    EXPECT_TRUE(older->versions.contains(older->installedVersion));
    EXPECT_NE(older->installedVersion, older->latestVersion);
    EXPECT_EQ(latest->installedVersion, latest->latestVersion);
    // A null installed version stands for a product that is not installed.
    EXPECT_TRUE(notInstalled->installedVersion.isNull());
    EXPECT_FALSE(notInstalled->discontinued);
    EXPECT_TRUE(discontinued->discontinued);

    QStringList shown, hidden;
    // Each item goes into one of two lists according to the date, and both keep the catalogue's
    // order for the comparisons below.
    for (const auto& item : catalogue.news->newsItems()) {
        (item->isShownAt(now) ? shown : hidden).append(item->title().toString());
        EXPECT_FALSE(item->newsImageURL().toString().isEmpty());
        EXPECT_FALSE(item->moreInfoURL().toString().isEmpty());
        // A missing or non-numeric height converts to 0, so this also demands that the key is
        // present.
        EXPECT_GT(item->propertyForKey(QStringLiteral("imageHeight")).toLongLong(), 0);
    }
    EXPECT_EQ(shown, facts.shownNewsTitles);
    EXPECT_EQ(hidden, facts.hiddenNewsTitles);
    EXPECT_GE(shown.size(), 3);

    QStringList help;
    for (const auto& item : catalogue.help->helpItems()) {
        help.append(item->title().toString());
        EXPECT_FALSE(item->helpURL().toString().isEmpty());
    }
    EXPECT_EQ(help, facts.helpTitles);
    EXPECT_FALSE(help.isEmpty());
    EXPECT_EQ(readCatalogue(*sandbox).value(QStringLiteral("License Agreement URL")).toString(),
              facts.licenseAgreementURL);
}

// Collects every text of the tree.
void collectStrings(const QVariant& value, QStringList* out)
{
    // Follows dictionary values and list elements to any depth. Dictionary keys are not collected,
    // and numbers and dates add nothing. Titles and other plain texts do come along, so the caller
    // has to pick out the addresses.
    if (value.typeId() == QMetaType::QString)
        out->append(value.toString());
    for (const QVariant& v : value.toMap())
        collectStrings(v, out);
    for (const QVariant& v : value.toList())
        collectStrings(v, out);
}

TEST(DemoSandbox, EveryAddressItNamesIsServedFromInsideIt)
{
    auto sandbox = makeSandbox();
    ASSERT_TRUE(sandbox);
    const fwdemo::DemoFacts& facts = sandbox->facts();
    // The trailing slash matters for the prefix test: without it, a sibling folder whose name
    // merely begins with the sandbox's name would pass.
    const QString folder = sandbox->folder() + QLatin1Char('/');
    const QMap<QString, QString> variables = sandbox->variables();

    // Folders and tools lie in the sandbox; addresses lead to its server.
    QStringList addresses;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QString& value = it.value();
        if (value.startsWith(QLatin1String("http"))) {
            // Demanding equality or a following slash keeps a longer port from passing as a
            // prefix: an address on port 8080 begins with the same text as one on port 808.
            EXPECT_TRUE(value == facts.serverURL || value.startsWith(facts.serverURL + QLatin1Char('/')));
            // The server and the uninstallers' folder are prefixes; the files below them are asked for below.
            if (it.key() != QLatin1String("FERNWICK_DOWNLOAD_SERVER") &&
                it.key() != QLatin1String("FERNWICK_UNINSTALLERS_URL"))
                addresses.append(value);
        } else if (value.startsWith(QLatin1Char('/'))) {
            // Some settings may hold several folders separated by colons, so each part is checked
            // by itself.
            for (const QString& path : value.split(QLatin1Char(':')))
                EXPECT_TRUE(path.startsWith(folder)) << path.toStdString();
        }
    }
    // The loop above judges only the variables that are there; this one makes sure that none of
    // the expected ones is missing.
    for (const char* key :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR",
          "FERNWICK_APPLICATIONS_DIR", "FERNWICK_SANDBOX_ROOT", "FERNWICK_VOLUME_ROOTS",
          "FERNWICK_INSTALLER_TOOL", "FERNWICK_CATALOGUE_URL", "FERNWICK_UNINSTALLERS_URL",
          "FERNWICK_DOWNLOAD_SERVER", "FERNWICK_WEB_SITE", "FERNWICK_SUPPORT_SITE"})
        EXPECT_TRUE(variables.contains(QLatin1String(key))) << key;
    EXPECT_EQ(variables.value(QStringLiteral("FERNWICK_AUTHORIZATION")), QStringLiteral("user"));

    // Every address of the catalogue, and those the application forms from the settings.
    collectStrings(readCatalogue(*sandbox), &addresses);
    const QString uninstallers = variables.value(QStringLiteral("FERNWICK_UNINSTALLERS_URL"));
    const QString site = variables.value(QStringLiteral("FERNWICK_WEB_SITE"));
    // These addresses are put together from a setting and a fixed path, so searching the
    // catalogue's texts would not be enough to cover them.
    addresses << uninstallers + QStringLiteral("/TotalRemoveAllProducts.bash")
              << uninstallers + QStringLiteral("/TotalRemoveAllFxPlug3.bash")
              << facts.serverURL + QStringLiteral("/VM_installers/FW_GatherDiagnostics.app.zip")
              << site + QStringLiteral("/pages/level-2-tech-support")
              << site +
                     QStringLiteral("/pages/what-are-the-fxplug3-versions-of-products-do-i-still-need-them")
              << variables.value(QStringLiteral("FERNWICK_SUPPORT_SITE")) +
                     QStringLiteral("/hc/en-gb/search?utf8=&query=grain");
    // The time limits turn a server that hangs into a failed request. The client is used again
    // after the server has been stopped.
    httplib::Client client("127.0.0.1", facts.port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    int served = 0;
    for (const QString& address : addresses) {
        // Drops the titles, descriptions and version numbers that were collected along with the
        // addresses.
        if (!address.startsWith(QLatin1String("http")))
            continue;
        SCOPED_TRACE(address.toStdString());
        const QUrl url(address);
        EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(url.port(), facts.port);
        // The path is sent in its encoded form and without the query, so the support search is
        // asked for as a plain page.
        const auto response = client.Get(url.path(QUrl::FullyEncoded).toStdString());
        // The result is empty when no reply came, and the lines below dereference it.
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        const QByteArray body = QByteArray::fromStdString(response->body);
        EXPECT_FALSE(body.isEmpty());
        const QString suffix = QFileInfo(url.path()).suffix();
        // Decoding shows that the picture is a real image, which a matching status and a non-empty
        // body would not.
        if (suffix == QLatin1String("png")) {
            EXPECT_FALSE(QImage::fromData(body).isNull());
        }
        // Addresses with a file suffix must return the file in the web folder byte for byte. Pages
        // such as /pages/level-2-tech-support have no suffix and are checked only for status and
        // content.
        if (!suffix.isEmpty()) {
            EXPECT_EQ(body, fwtest::readFile(servedFile(*sandbox, address)));
        }
        ++served;
    }
    // Guards against a loop that passes because it found hardly any addresses.
    EXPECT_GT(served, 40);

    // The application's environment: the sandbox's settings win over any of the caller's, and the display
    // stays reachable although the runtime folder moves.
    QProcessEnvironment base;
    // A made-up caller's environment: two settings that must not get through, and the variables
    // that locate the display.
    base.insert(QStringLiteral("FERNWICK_TIME_SCALE"), QStringLiteral("0.05"));
    base.insert(QStringLiteral("FERNWICK_APPLICATIONS_DIR"), QStringLiteral("/Applications"));
    base.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1"));
    base.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/1000"));
    base.insert(QStringLiteral("DISPLAY"), QStringLiteral(":5"));
    const QProcessEnvironment environment = sandbox->applicationEnvironment(base);
    // The sandbox has no value of its own for this setting, so the caller's must be removed, not
    // merely overridden.
    EXPECT_FALSE(environment.contains(QStringLiteral("FERNWICK_TIME_SCALE")));
    EXPECT_EQ(environment.value(QStringLiteral("FERNWICK_APPLICATIONS_DIR")), sandbox->applicationsFolder());
    // A relative Wayland socket name is resolved against XDG_RUNTIME_DIR. As that folder changes,
    // the name has to become a full path built from the caller's old folder.
    EXPECT_EQ(environment.value(QStringLiteral("WAYLAND_DISPLAY")),
              QStringLiteral("/run/user/1000/wayland-1"));
    EXPECT_EQ(environment.value(QStringLiteral("XDG_RUNTIME_DIR")),
              variables.value(QStringLiteral("XDG_RUNTIME_DIR")));
    EXPECT_EQ(environment.value(QStringLiteral("DISPLAY")), QStringLiteral(":5"));

    sandbox->stopServer();
    EXPECT_FALSE(sandbox->serverRunning());
    // The same client and path as before must now get no reply at all, which shows that the port
    // was really closed.
    EXPECT_FALSE(client.Get("/VM_installers/Product+Versions.plist"));
}

TEST(DemoSandbox, DetectionSeesTheProductsAndHostsInstalledAtTheStart)
{
    auto sandbox = makeSandbox();
    ASSERT_TRUE(sandbox);
    fwtest::ScopedEnvironment environment;
    // Must come before any detection, which would otherwise look in the test's own folders.
    useSandboxSettings(*sandbox, environment);
    const Catalogue catalogue = readCollections(*sandbox);
    for (const fwdemo::DemoProductFacts& fact : sandbox->facts().products) {
        SCOPED_TRACE(fact.productID.toStdString());
        const auto entry = singleProduct(*catalogue.products, fact.productID);
        ASSERT_TRUE(entry);
        // Products that are not installed are covered too: their fact is null, and detection has
        // to find nothing.
        EXPECT_EQ(entry->checkInstalledPluginVersion(), fact.installedVersion);
    }

    // The system and host versions that the application sees meet every latest version's requirements
    // but one product's.
    const fwdemo::DemoFacts& facts = sandbox->facts();
    const QString system = VMUtils::checkOSXVersion();
    const QString finalCut = VMUtils::checkInstalledBundleVersion(QStringLiteral("com.apple.FinalCut"));
    const QString motion = VMUtils::checkInstalledBundleVersion(QStringLiteral("com.apple.motionapp"));
    EXPECT_EQ(system, facts.osVersion);
    EXPECT_EQ(finalCut, facts.finalCutVersion);
    EXPECT_EQ(motion, facts.motionVersion);
    // Gathers the products whose latest version needs more than the sandbox offers. One of the
    // three requirements being too high is enough.
    QStringList demanding;
    for (const fwdemo::DemoProductFacts& fact : facts.products) {
        // The lookup is not checked again, because the loop above has already asserted that each
        // of these products is found.
        const auto latest = singleProduct(*catalogue.products, fact.productID)->latestVersionItem();
        const QVariantMap hosts = latest->hostVersions().toMap();
        if (VMUtils::compareVersion(latest->osXVersion().toString(), system) > 0 ||
            VMUtils::compareVersion(hosts.value(QStringLiteral("FCP X")).toString(), finalCut) > 0 ||
            VMUtils::compareVersion(hosts.value(QStringLiteral("Motion")).toString(), motion) > 0)
            demanding.append(fact.productID);
    }
    // Comparing the whole list catches both a second demanding product and the absence of the
    // intended one.
    EXPECT_EQ(demanding, QStringList{facts.requirementProductID});
}

TEST(DemoSandbox, EveryPackageInstallsAndItsUninstallScriptRemovesWhatItInstalled)
{
    auto sandbox = makeSandbox();
    ASSERT_TRUE(sandbox);
    fwtest::ScopedEnvironment environment;
    useSandboxSettings(*sandbox, environment);
    const QString vendor = sandbox->applicationsFolder() + QStringLiteral("/Fernwick");
    const QString uninstallers = sandbox->webFolder() + QStringLiteral("/VM_installers/uninstallers/");
    const Catalogue catalogue = readCollections(*sandbox);
    // Taken before the first installation, as the state that the FxPlug 3 removal has to restore.
    // It records names, not file contents.
    const QStringList atStart = entriesBelow(sandbox->sandboxRoot());
    // Something must be installed at the start, or the later checks for an empty vendor folder
    // would prove nothing about the full removal.
    ASSERT_FALSE(entriesBelow(vendor).isEmpty());

    // The FxPlug 3 removal takes exactly the FxPlug 3 build; the full removal takes every product, and
    // leaves what lies outside the applications folder (the stray copy in Downloads).
    const auto fxProduct = singleProduct(*catalogue.products, sandbox->facts().fxPlug3ProductID);
    ASSERT_TRUE(fxProduct);
    const auto fxVersion = fxProduct->versionItemForVersionString(
        sandbox->facts().product(fxProduct->productIDString())->fxPlug3Version);
    ASSERT_TRUE(fxVersion);
    // The package is read from the web folder through its catalogue address, so the address and
    // the file are tested together.
    const auto fxInstall = install(
        *sandbox,
        servedFile(*sandbox, fxVersion->installerSettings().value(QStringLiteral("downloadURL")).toString()));
    ASSERT_EQ(fxInstall.exitStatus, 0) << fxInstall.standardOutput.toStdString();
    // The installer has just changed the disk, so remembered bundle identifiers are dropped before
    // detection is asked again. The same is done after each later change.
    InstalledVersionDetection::clearBundleIdentifierCache();
    EXPECT_EQ(fxVersion->checkInstalledPluginVersion(), fxVersion->productVersionString());
    // Shows that the installation left something behind; otherwise the equality after the removal
    // would hold without the script doing any work.
    EXPECT_NE(entriesBelow(sandbox->sandboxRoot()), atStart);
    runUninstallScript(uninstallers + QStringLiteral("TotalRemoveAllFxPlug3.bash"));
    EXPECT_EQ(entriesBelow(sandbox->sandboxRoot()), atStart);
    // Besides being a test of its own, this empties the vendor folder, which the loop over single
    // versions relies on.
    runUninstallScript(uninstallers + QStringLiteral("TotalRemoveAllProducts.bash"));
    EXPECT_TRUE(entriesBelow(vendor).isEmpty()) << entriesBelow(vendor).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(sandbox->facts().strayCopyPath));
    InstalledVersionDetection::clearBundleIdentifierCache();
    for (const auto& fact : sandbox->facts().products)
        EXPECT_TRUE(
            singleProduct(*catalogue.products, fact.productID)->checkInstalledPluginVersion().isNull());

    // Each version on its own: installed, seen by detection at its version, removed by its uninstall
    // script (the version's own, else the product's) without a trace in the vendor folder.
    int packages = 0;
    for (const fwdemo::DemoProductFacts& fact : sandbox->facts().products) {
        const auto entry = singleProduct(*catalogue.products, fact.productID);
        ASSERT_TRUE(entry);
        // Each round starts and must end with an empty vendor folder, so what is found in between
        // comes from this one version.
        for (const auto& version : entry->versionItems()) {
            SCOPED_TRACE((fact.productID + QLatin1Char(' ') + version->productVersionString()).toStdString());
            const QString package = servedFile(
                *sandbox, version->installerSettings().value(QStringLiteral("downloadURL")).toString());
            const platform::ProcessResult run = install(*sandbox, package);
            // Stops at a failed installation, as the checks after it would only repeat the same
            // failure.
            ASSERT_EQ(run.exitStatus, 0) << run.standardOutput.toStdString();
            EXPECT_TRUE(run.standardOutput.contains("The install was successful."));
            EXPECT_FALSE(entriesBelow(vendor).isEmpty());
            InstalledVersionDetection::clearBundleIdentifierCache();
            // The product is asked, not the version, so detection has to tell by itself which of
            // the product's versions is present.
            EXPECT_EQ(entry->checkInstalledPluginVersion(), version->productVersionString());

            // A version's own script comes first; the product's is used when the version names
            // none.
            const QString script = version->productUninstallScriptURL().isValid()
                                       ? version->productUninstallScriptURL().toString()
                                       : entry->productUninstallScriptURL().toString();
            runUninstallScript(servedFile(*sandbox, script));
            // Leftover files would show here, and they could also make the next version's
            // detection give a wrong answer.
            EXPECT_TRUE(entriesBelow(vendor).isEmpty())
                << entriesBelow(vendor).join(QLatin1Char(' ')).toStdString();
            InstalledVersionDetection::clearBundleIdentifierCache();
            EXPECT_TRUE(entry->checkInstalledPluginVersion().isNull());
            ++packages;
        }
    }
    // Eight products with two versions each, the least that the catalogue test accepts, make 16
    // packages.
    EXPECT_GE(packages, 16);
    // The registry tool heard of every registration's removal.
    EXPECT_TRUE(fwtest::readFile(sandbox->sandboxRoot() + QStringLiteral("/pluginkit-registrations"))
                    .contains("-r "));
}

} // namespace
