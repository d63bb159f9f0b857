// Installed-version detection on fixture bundles: the bundle search, the "Product Versions" rules, the
// bundle-identifier cache, host applications, the plug-in registry tool and the wrapper launch.
#include "catalogue/InstalledVersionDetection.h"
#include "tests/common/PluginFixtures.h"
#include "tests/common/TestEnvironment.h"

#include "base/FWPreferences.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Detection = InstalledVersionDetection;
using fwtest::PlistForm;
using fwtest::WrapperLayout;

// Each test builds real bundles on disk through `install()` and then asks the detection about
// them. As answers are cached by identifier, a test that changes a bundle must either clear the
// cache or use an identifier not yet looked up.
class DetectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cache lives for the whole process; every test starts from a cold one in its own folders.
        Detection::clearBundleIdentifierCache();
        // Tests that read log lines switch this on themselves.
        FWPreferences::sharedPreferences()->useExtendedLogging(false);
    }
    // Cleared again so that answers about this test's folders don't reach a later test with
    // another fixture in the same process.
    void TearDown() override { Detection::clearBundleIdentifierCache(); }

    // Returns the path of the plug-in bundle, not of the application around it. One name serves
    // for both, and calling it again with the same name rewrites the bundle in place. Leaving out
    // `productVersions` means a plug-in without that entry, and a null version means one without a
    // version of its own.
    static QString install(const QString& application, const QString& identifier, const QString& version,
                           std::optional<QVariantMap> productVersions = std::nullopt,
                           PlistForm form = PlistForm::Xml, bool infoPlistAtTop = false)
    {
        WrapperLayout layout;
        layout.applicationName = application;
        layout.pluginName = application;
        layout.pluginIdentifier = identifier;
        layout.pluginVersion = version;
        layout.productVersions = std::move(productVersions);
        layout.form = form;
        layout.infoPlistAtTop = infoPlistAtTop;
        return fwtest::makeWrapperApplication(layout);
    }
};

// Lets the expected dictionaries be written inline in the tables. If a key is repeated, the later
// value wins, as `insert` replaces.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    QVariantMap m;
    for (const auto& [key, value] : pairs)
        m.insert(key, value);
    return m;
}

// The bundle's own version is answered under "XPC_", cut before the first blank followed by a
// parenthesis. The entries of "Product Versions" are then laid over it.
TEST_F(DetectionTest, ProductVersionsOfABundleFollowTheOwnVersionAndProductVersionsRules)
{
    struct Case
    {
        const char* name;
        QString bundleVersion;
        std::optional<QVariantMap> productVersions;
        QVariantMap expected;
    };
    // A null string stands for a bundle that has no version of its own, which must leave "XPC_"
    // out of the answer.
    const QString none;
    // Worked through: "2.0.1 (45)" gives "2.0.1", and "1.0 (1) (2)" gives "1.0" because the first
    // note already cuts. "1.4.2(311)" stays whole, having no blank before the parenthesis. In the
    // fifth case the bundle's own "5.0" is replaced by the "6.0" which "Product Versions" holds
    // under the same key.
    const std::vector<Case> cases{
        {"BuildNote", QStringLiteral("2.0.1 (45)"), std::nullopt,
         map({{QStringLiteral("XPC_"), QStringLiteral("2.0.1")}})},
        {"FirstNoteOnly", QStringLiteral("1.0 (1) (2)"), std::nullopt,
         map({{QStringLiteral("XPC_"), QStringLiteral("1.0")}})},
        {"NoBlankNoCut", QStringLiteral("1.4.2(311)"), std::nullopt,
         map({{QStringLiteral("XPC_"), QStringLiteral("1.4.2(311)")}})},
        {"ProductVersionsOnTop", QStringLiteral("5.0"),
         map({{QStringLiteral("A"), QStringLiteral("1.1")}, {QStringLiteral("B"), QStringLiteral("3.0")}}),
         map({{QStringLiteral("XPC_"), QStringLiteral("5.0")},
              {QStringLiteral("A"), QStringLiteral("1.1")},
              {QStringLiteral("B"), QStringLiteral("3.0")}})},
        {"ProductVersionsReplaceOwn", QStringLiteral("5.0 (9)"),
         map({{QStringLiteral("XPC_"), QStringLiteral("6.0")}}),
         map({{QStringLiteral("XPC_"), QStringLiteral("6.0")}})},
        {"NoOwnVersion", none, map({{QStringLiteral("A"), QStringLiteral("1.1")}}),
         map({{QStringLiteral("A"), QStringLiteral("1.1")}})},
        {"NothingToRead", none, std::nullopt, QVariantMap()},
    };
    // Every case in both property-list forms and both places of the plug-in's Info.plist.
    int n = 0;
    for (const Case& c : cases) {
        for (PlistForm form : {PlistForm::Xml, PlistForm::Binary}) {
            for (bool atTop : {false, true}) {
                // Seven cases in two forms and two places make 28 bundles. The number is raised
                // for each, giving every bundle a fresh identifier and folder, so no lookup can be
                // answered from the cache or by an earlier bundle.
                const QString identifier = QStringLiteral("com.tandrel.FxPlug.Case%1").arg(++n);
                install(QStringLiteral("Case %1").arg(n), identifier, c.bundleVersion, c.productVersions,
                        form, atTop);
                const std::optional<QVariantMap> versions =
                    Detection::checkProductVersionsInBundle(identifier);
                // Even a bundle with nothing to read gives a value, an empty dictionary. No value
                // at all is kept for a missing identifier.
                ASSERT_TRUE(versions.has_value()) << c.name;
                EXPECT_EQ(*versions, c.expected)
                    << c.name << (form == PlistForm::Binary ? " binary" : " xml") << (atTop ? " top" : "");
            }
        }
    }
}

TEST_F(DetectionTest, VersionForAProductFallsBackToTheBundlesOwnVersion)
{
    install(
        QStringLiteral("Multi"), QStringLiteral("com.tandrel.FxPlug.Multi"), QStringLiteral("5.0"),
        map({{QStringLiteral("A"), QStringLiteral("1.1")}, {QStringLiteral("B"), QStringLiteral("3.0")}}));
    // A and B have entries of their own. C has none and gets the "5.0" stored under "XPC_", and so
    // does a null product name.
    const auto versions = Detection::checkProductVersionsInBundle(QStringLiteral("com.tandrel.FxPlug.Multi"));
    EXPECT_EQ(Detection::versionForProduct(versions, QStringLiteral("A")), QStringLiteral("1.1"));
    EXPECT_EQ(Detection::versionForProduct(versions, QStringLiteral("B")), QStringLiteral("3.0"));
    EXPECT_EQ(Detection::versionForProduct(versions, QStringLiteral("C")), QStringLiteral("5.0"));
    EXPECT_EQ(Detection::versionForProduct(versions, QString()), QStringLiteral("5.0"));
    // With no "XPC_" entry to fall back on, the answer is a null string, whether the dictionary is
    // empty or absent.
    EXPECT_TRUE(Detection::versionForProduct(QVariantMap(), QStringLiteral("A")).isNull());
    EXPECT_TRUE(Detection::versionForProduct(std::nullopt, QStringLiteral("A")).isNull());
}

TEST_F(DetectionTest, NoIdentifierAnswersNoneAndAnAbsentBundleAnEmptyDictionary)
{
    // Null and empty identifiers are treated alike. Callers can tell "nothing was asked" (no
    // value) from "asked, but not installed" (an empty dictionary).
    EXPECT_FALSE(Detection::checkProductVersionsInBundle(QString()).has_value());
    EXPECT_FALSE(Detection::checkProductVersionsInBundle(QStringLiteral("")).has_value());
    const auto absent = Detection::checkProductVersionsInBundle(QStringLiteral("com.tandrel.FxPlug.Absent"));
    ASSERT_TRUE(absent.has_value());
    EXPECT_TRUE(absent->isEmpty());
}

TEST_F(DetectionTest, SearchTakesTheFirstPluginkitBundleInListingOrderAndIgnoresEverythingElse)
{
    // Shared by three of the bundles below, so the version found tells which one was taken: 9.0,
    // 1.0 or 2.0. The digits at the start of the names fix the listing order.
    const QString id = QStringLiteral("com.tandrel.FxPlug.Twice");
    const QString vendor = fwtest::vendorFolder();
    // Noise first in the listing: a plain file, an extension that is not exactly "pluginkit", a bundle
    // without plug-ins.
    fwtest::writeFile(vendor + QStringLiteral("/0 readme.txt"), "not a bundle");
    const QString appex = install(QStringLiteral("1 Other"), id, QStringLiteral("9.0"));
    // This bundle has the right identifier and comes before the others, so a looser test of the
    // extension would answer 9.0. The path is copied first because `replace` changes the string it
    // is called on.
    QDir().rename(appex, QString(appex).replace(QStringLiteral(".pluginkit"), QStringLiteral(".pluginkitx")));
    // An application without a plug-in folder must be passed over without ending the search.
    QDir().mkpath(vendor + QStringLiteral("/2 Empty.app/Contents"));
    // A plug-in without an identifier. It also gives the searches for a null or empty identifier
    // below something they could wrongly match.
    install(QStringLiteral("2 Unnamed"), QString(), QStringLiteral("8.0"));
    const QString first = install(QStringLiteral("3 First"), id, QStringLiteral("1.0"));
    install(QStringLiteral("4 Second"), id, QStringLiteral("2.0"));

    EXPECT_EQ(Detection::filePathToBundle(id), first);
    // The direct search and the path lookup must agree, and the version read next must come from
    // that same bundle.
    EXPECT_EQ(Detection::findXPCBundle(id, vendor), first);
    EXPECT_EQ(Detection::checkProductVersionsInBundle(id)->value(QStringLiteral("XPC_")),
              QStringLiteral("1.0"));
    EXPECT_TRUE(Detection::findXPCBundle(QStringLiteral("com.tandrel.Nothing"), vendor).isNull());

    // A wrapper in the flat layout keeps its plug-ins at its top.
    const QString flat = vendor + QStringLiteral("/5 Flat.app/PlugIns/Flat.pluginkit");
    // Built by hand, without a Contents folder in either the application or the plug-in; the
    // Info.plist lies directly in the plug-in bundle.
    QDir().mkpath(flat);
    fwtest::writeInfoPlist(flat,
                           {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.tandrel.FxPlug.Flat")},
                            {QStringLiteral("CFBundleVersion"), QStringLiteral("7.0")}});
    EXPECT_EQ(Detection::findXPCBundle(QStringLiteral("com.tandrel.FxPlug.Flat"), vendor), flat);
    // Missing input and a folder that doesn't exist all end in a null path, the same answer as for
    // a bundle that isn't there.
    EXPECT_TRUE(Detection::findXPCBundle(QString(), vendor).isNull());
    EXPECT_TRUE(Detection::findXPCBundle(QStringLiteral(""), vendor).isNull());
    EXPECT_TRUE(Detection::findXPCBundle(id, QString()).isNull());
    EXPECT_TRUE(Detection::findXPCBundle(id, vendor + QStringLiteral("/missing")).isNull());
    // Only the vendor folder is searched by the bundle path.
    EXPECT_TRUE(Detection::filePathToBundle(QStringLiteral("com.tandrel.Elsewhere")).isNull());
}

TEST_F(DetectionTest, CacheAnswersUntilClearedAndTheClearMakesTheNextLookupReadTheDisk)
{
    const QString id = QStringLiteral("com.tandrel.FxPlug.Cached");
    const QString plugin = install(QStringLiteral("Cached"), id, QStringLiteral("1.0"));
    EXPECT_EQ(Detection::checkProductVersionsInBundle(id)->value(QStringLiteral("XPC_")),
              QStringLiteral("1.0"));

    install(QStringLiteral("Cached"), id, QStringLiteral("2.0")); // rewritten in place
    // The disk now says 2.0, but the first answer is kept. The same holds below after the bundle
    // has been removed.
    EXPECT_EQ(Detection::checkProductVersionsInBundle(id)->value(QStringLiteral("XPC_")),
              QStringLiteral("1.0"));
    QDir(plugin).removeRecursively();
    EXPECT_EQ(Detection::checkProductVersionsInBundle(id)->value(QStringLiteral("XPC_")),
              QStringLiteral("1.0"));

    Detection::clearBundleIdentifierCache();
    // The first lookup after the clear reads the disk, where the plug-in is gone, and this empty
    // answer is stored in turn. That is why version 3.0, installed next, stays unseen until the
    // second clear.
    EXPECT_TRUE(Detection::checkProductVersionsInBundle(id)->isEmpty());
    install(QStringLiteral("Cached"), id, QStringLiteral("3.0"));
    // The empty answer of an absent bundle is cached like any other.
    EXPECT_TRUE(Detection::checkProductVersionsInBundle(id)->isEmpty());
    Detection::clearBundleIdentifierCache();
    EXPECT_EQ(Detection::checkProductVersionsInBundle(id)->value(QStringLiteral("XPC_")),
              QStringLiteral("3.0"));
}

TEST_F(DetectionTest, FirstLookupOfAnIdentifierSeesTheDiskAsItIsThenEvenAfterOtherLookups)
{
    const QString kept = QStringLiteral("com.tandrel.FxPlug.Kept");
    const QString changed = QStringLiteral("com.tandrel.FxPlug.Changed");
    install(QStringLiteral("Kept"), kept, QStringLiteral("1.0"));
    install(QStringLiteral("Changed"), changed, QStringLiteral("1.0"));
    // This lookup happens while "Changed" is still at 1.0. Had it stored what it saw of the other
    // bundles too, the later answer for `changed` would be the old one.
    ASSERT_EQ(Detection::checkProductVersionsInBundle(kept)->value(QStringLiteral("XPC_")),
              QStringLiteral("1.0"));

    // Changes after other identifiers were looked up: a bundle rewritten, one added, one removed.
    install(QStringLiteral("Changed"), changed, QStringLiteral("1.5"),
            map({{QStringLiteral("P"), QStringLiteral("1.6")}}));
    const QString added = QStringLiteral("com.tandrel.FxPlug.Added");
    install(QStringLiteral("Added"), added, QStringLiteral("4.0"));
    const QString removed = QStringLiteral("com.tandrel.FxPlug.Removed");
    const QString removedPath = install(QStringLiteral("Removed"), removed, QStringLiteral("2.0"));
    // Asked while the "Removed" bundle is still on disk, so this search may pass it. Its own first
    // lookup comes after the removal and must find nothing.
    ASSERT_FALSE(Detection::checkProductVersionsInBundle(added)->isEmpty());
    QDir(removedPath).removeRecursively();

    // This is the first question about `changed`, so it gets the rewritten version and the product
    // entry, without any clear of the cache.
    EXPECT_EQ(
        *Detection::checkProductVersionsInBundle(changed),
        map({{QStringLiteral("XPC_"), QStringLiteral("1.5")}, {QStringLiteral("P"), QStringLiteral("1.6")}}));
    EXPECT_EQ(Detection::checkProductVersionsInBundle(added)->value(QStringLiteral("XPC_")),
              QStringLiteral("4.0"));
    EXPECT_TRUE(Detection::checkProductVersionsInBundle(removed)->isEmpty());
}

TEST_F(DetectionTest, LookupsAndClearsFromManyThreadsAllSeeTheSameDisk)
{
    QStringList identifiers;
    // The build note "(2)" has to be cut off, so identifier 3 must answer "1.3". The seventh
    // identifier, added after the loop, has no bundle.
    for (int i = 0; i < 6; ++i) {
        identifiers.append(QStringLiteral("com.tandrel.FxPlug.Thread%1").arg(i));
        install(QStringLiteral("Thread %1").arg(i), identifiers.last(), QStringLiteral("1.%1 (2)").arg(i));
    }
    identifiers.append(QStringLiteral("com.tandrel.FxPlug.ThreadAbsent"));
    // The threads only count wrong answers; the one check is made on the test's own thread after
    // they have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 150; ++n) {
                // Each thread starts at a different identifier and walks round all seven, so that
                // first lookups and cached answers overlap.
                const int i = (n + t) % int(identifiers.size());
                // One thread clears the cache in every tenth of its 150 rounds, 15 times in all.
                // The disk doesn't change meanwhile, so a clear may cost a new search but must
                // never change an answer.
                if (t == 0 && n % 10 == 0)
                    Detection::clearBundleIdentifierCache();
                const auto versions = Detection::checkProductVersionsInBundle(identifiers[i]);
                const QString expected = i < 6 ? QStringLiteral("1.%1").arg(i) : QString();
                // The absent bundle must still give a dictionary. Its missing "XPC_" turns into an
                // empty string, which Qt treats as equal to the null string expected.
                if (!versions || versions->value(QStringLiteral("XPC_")).toString() != expected)
                    ++wrong;
            }
        });
    }
    // Joined before the count is read, and before the locals that the threads refer to go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(DetectionTest, VendorFolderFollowsTheApplicationsFolderSetting)
{
    const QString id = QStringLiteral("com.tandrel.FxPlug.Moved");
    install(QStringLiteral("Moved"), id, QStringLiteral("1.0"));
    EXPECT_EQ(Detection::vendorFolder(), fwtest::vendorFolder());
    ASSERT_FALSE(Detection::checkProductVersionsInBundle(id)->isEmpty());

    const QString other = fwtest::scratchDir(QStringLiteral("OtherApplications"));
    // The setting is read again at the lookup. The clear after it is needed as well, or the cache
    // would still answer from the old folder.
    qputenv("FERNWICK_APPLICATIONS_DIR", other.toUtf8());
    Detection::clearBundleIdentifierCache();
    EXPECT_TRUE(Detection::checkProductVersionsInBundle(id)->isEmpty());
    // The environment belongs to the whole process, so the test's usual folder is put back.
    qputenv("FERNWICK_APPLICATIONS_DIR", fwtest::applicationsDir().toUtf8());
}

TEST_F(DetectionTest, CheckInstallDirectoryTestsThePathExactlyAsWritten)
{
    const QString home = fwtest::homeDir();
    // With this file in place both its folder and the file itself exist, and the check accepts
    // either.
    fwtest::writeFile(home + QStringLiteral("/Library/Plug-in/file.bin"), "x");
    struct Case
    {
        QString path;
        bool expected;
    };
    // The path with "~" names a folder that does exist under the home folder, yet the answer is
    // false because the tilde isn't expanded. Empty and null paths count as missing.
    const std::vector<Case> cases{
        {home + QStringLiteral("/Library/Plug-in"), true},
        {home + QStringLiteral("/Library/Plug-in/file.bin"), true},
        {home + QStringLiteral("/Library/Missing"), false},
        {QStringLiteral("~/Library/Plug-in"), false},
        {QStringLiteral(""), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Detection::checkInstallDirectory(c.path), c.expected) << c.path.toStdString();
}

TEST_F(DetectionTest, WrapperIdentifierRule)
{
    // A final ".pluginkit" becomes ".app"; otherwise "XPC" is taken out wherever it stands, which
    // leaves two dots in "com.tandrel..Orbit". Both are matched exactly: "xpc" in lower case and
    // ".pluginkit2" leave the identifier unchanged.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("com.tandrel.FxPlug.Pellora.pluginkit"),
         QStringLiteral("com.tandrel.FxPlug.Pellora.app")},
        {QStringLiteral("com.tandrel.FxPlug.OrbitXPC"), QStringLiteral("com.tandrel.FxPlug.Orbit")},
        {QStringLiteral("com.tandrel.XPC.OrbitXPC"), QStringLiteral("com.tandrel..Orbit")},
        {QStringLiteral("com.tandrel.FxPlug.Orbit"), QStringLiteral("com.tandrel.FxPlug.Orbit")},
        {QStringLiteral("com.tandrel.FxPlug.Orbitxpc"), QStringLiteral("com.tandrel.FxPlug.Orbitxpc")},
        {QStringLiteral("com.tandrel.FxPlug.Pellora.pluginkit2"),
         QStringLiteral("com.tandrel.FxPlug.Pellora.pluginkit2")},
    };
    for (const auto& [plugin, wrapper] : cases)
        EXPECT_EQ(Detection::wrapperApplicationIdentifier(plugin), wrapper) << plugin.toStdString();
}

TEST_F(DetectionTest, WrapperApplicationAndItsExtensionAreFoundThroughTheRegistry)
{
    // The application and its plug-in have different names here, so neither can be found by
    // guessing from the other's name.
    WrapperLayout layout;
    layout.applicationName = QStringLiteral("Orbit");
    layout.applicationIdentifier = QStringLiteral("com.tandrel.FxPlug.Orbit");
    layout.pluginName = QStringLiteral("Orbit Effect");
    layout.pluginIdentifier = QStringLiteral("com.tandrel.FxPlug.OrbitXPC");
    layout.pluginVersion = QStringLiteral("1.0");
    const QString plugin = fwtest::makeWrapperApplication(layout);
    const QString application = fwtest::vendorFolder() + QStringLiteral("/Orbit.app");

    // "OrbitXPC" is first turned into "Orbit", the identifier of the application, and the
    // extension is then looked for inside that application.
    EXPECT_EQ(Detection::pathToWrapperApp(QStringLiteral("com.tandrel.FxPlug.OrbitXPC")), application);
    EXPECT_EQ(Detection::xpcPathForBundleIdentifier(QStringLiteral("com.tandrel.FxPlug.OrbitXPC")), plugin);
    EXPECT_TRUE(Detection::pathToWrapperApp(QString()).isNull());
    EXPECT_TRUE(Detection::xpcPathForBundleIdentifier(QStringLiteral("com.tandrel.FxPlug.NoneXPC")).isNull());

    // The extension is the first entry whose name contains "pluginkit", whatever else it is called.
    QDir(plugin).removeRecursively();
    // The wrapper is still there, but holds no extension any more.
    EXPECT_TRUE(
        Detection::xpcPathForBundleIdentifier(QStringLiteral("com.tandrel.FxPlug.OrbitXPC")).isNull());
    // An empty folder with no Info.plist is enough here. The bundle search would refuse this name,
    // since its extension isn't exactly "pluginkit".
    const QString renamed = application + QStringLiteral("/Contents/PlugIns/Orbit.pluginkit-old");
    QDir().mkpath(renamed);
    EXPECT_EQ(Detection::xpcPathForBundleIdentifier(QStringLiteral("com.tandrel.FxPlug.OrbitXPC")), renamed);
}

TEST_F(DetectionTest, HostVersionsComeFromApplicationsInTheConfiguredFoldersAndOneLevelBelow)
{
    // Both the applications folder and the one in the user's home are searched. The binary
    // Info.plist of the first host shows that this form is read here too.
    const QString applications = fwtest::applicationsDir();
    const QString userApplications = fwtest::homeDir() + QStringLiteral("/Applications");
    fwtest::makeApplication(applications, QStringLiteral("Final Cut Pro"),
                            QStringLiteral("com.apple.FinalCut"), QStringLiteral("10.6.5"), QByteArray(),
                            PlistForm::Binary);
    // "Editing" is the one level below that is still searched; "/A/B" further down is one too
    // many.
    fwtest::makeApplication(userApplications + QStringLiteral("/Editing"), QStringLiteral("Motion"),
                            QStringLiteral("com.apple.motionapp"), QStringLiteral("5.6"));
    // Too deep, inside another application, or without a short version: not answered.
    fwtest::makeApplication(applications + QStringLiteral("/A/B"), QStringLiteral("Deep"),
                            QStringLiteral("com.example.deep"), QStringLiteral("1.0"));
    fwtest::makeApplication(applications + QStringLiteral("/Host.app/Contents"), QStringLiteral("Inner"),
                            QStringLiteral("com.example.inner"), QStringLiteral("1.0"));
    // Created without a version, so the application can be found but has nothing to answer.
    fwtest::makeApplication(applications, QStringLiteral("Plain"), QStringLiteral("com.example.plain"));

    EXPECT_EQ(Detection::checkInstalledBundleVersion(QStringLiteral("com.apple.FinalCut")),
              QStringLiteral("10.6.5"));
    EXPECT_EQ(Detection::checkInstalledBundleVersion(QStringLiteral("com.apple.motionapp")),
              QStringLiteral("5.6"));
    EXPECT_TRUE(Detection::checkInstalledBundleVersion(QStringLiteral("com.example.deep")).isNull());
    EXPECT_TRUE(Detection::checkInstalledBundleVersion(QStringLiteral("com.example.inner")).isNull());
    EXPECT_TRUE(Detection::checkInstalledBundleVersion(QStringLiteral("com.example.plain")).isNull());
    EXPECT_TRUE(Detection::checkInstalledBundleVersion(QStringLiteral("com.example.none")).isNull());
    EXPECT_TRUE(Detection::checkInstalledBundleVersion(QString()).isNull());

    // Never cached: an update of the host is seen at once.
    fwtest::makeApplication(applications, QStringLiteral("Final Cut Pro"),
                            QStringLiteral("com.apple.FinalCut"), QStringLiteral("10.7"));
    EXPECT_EQ(Detection::checkInstalledBundleVersion(QStringLiteral("com.apple.FinalCut")),
              QStringLiteral("10.7"));
}

class PluginkitTest : public DetectionTest
{
protected:
    // The base fixture is set up first and torn down last, so the cache and logging rules hold
    // here too.
    void SetUp() override
    {
        DetectionTest::SetUp();
        m_sandbox = fwtest::scratchDir(QStringLiteral("sandbox"));
        qputenv("FERNWICK_SANDBOX_ROOT", m_sandbox.toUtf8());
        // `FW_SOURCE_DIR` is a string literal joined to the path at compile time, so the tool is
        // found whatever the working folder.
        qputenv("FERNWICK_PLUGINKIT_TOOL", FW_SOURCE_DIR "/demo/standins/pluginkit");
    }
    void TearDown() override
    {
        qunsetenv("FERNWICK_SANDBOX_ROOT");
        qunsetenv("FERNWICK_PLUGINKIT_TOOL");
        DetectionTest::TearDown();
    }
    // One call of the tool gives one line. The file is read again each time, so a test can compare
    // before and after a call.
    QStringList registrations() const
    {
        return QString::fromUtf8(fwtest::readFile(m_sandbox + QStringLiteral("/pluginkit-registrations")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Kept in a member because `registrations()` must still find the folder after a test has unset
    // the variable that names it.
    QString m_sandbox;
};

TEST_F(PluginkitTest, RegistrationRunsTheToolWithAddAndThePathAndLogsItsOutput)
{
    FWPreferences::sharedPreferences()->useExtendedLogging(true);
    // The blank, the quotes and "$HOME" would be changed by a shell. Finding them unaltered in the
    // record shows that the path reaches the tool as one plain argument.
    const QString plugin = install(QStringLiteral("Pellora 'Pro' $HOME"),
                                   QStringLiteral("com.tandrel.FxPlug.Pellora"), QStringLiteral("1.0"));
    EXPECT_TRUE(Detection::registerPluginkitBundle(plugin));
    EXPECT_EQ(registrations(), QStringList{QStringLiteral("-a ") + plugin});
    ASSERT_TRUE(fwtest::waitUntil([&] {
        return fwtest::logContains(QStringLiteral("'Register with Pluginkit: %1 result: ' in "
                                                  "+[FWInstallManager registerPluginkitBundle:] line")
                                       .arg(plugin));
    }));

    // Nothing to register, or a tool that cannot be started: NO, and nothing recorded.
    EXPECT_FALSE(Detection::registerPluginkitBundle(QString()));
    qputenv("FERNWICK_PLUGINKIT_TOOL", (m_sandbox + QStringLiteral("/no-such-tool")).toUtf8());
    EXPECT_FALSE(Detection::registerPluginkitBundle(plugin));
    EXPECT_EQ(registrations().size(), 1);
}

TEST_F(PluginkitTest, ToolOutputIsDecodedAsNonLossyASCII)
{
    FWPreferences::sharedPreferences()->useExtendedLogging(true);
    struct Case
    {
        // Backslashes are halved twice, by C++ and by `printf`. Four before "u00e9" in the source
        // become two in the script and one in the output, which is then decoded to "é". Eight
        // become four, then two, and decoding leaves one. The octal pair in the last case prints
        // two bytes outside ASCII, which can't be decoded, so "(null)" is logged.
        QByteArray printed; // printf format of the fake tool
        QString logged;
    };
    const std::vector<Case> cases{
        {"registered", QStringLiteral("registered")},
        {"caf\\\\u00e9 \\\\\\\\ done", QStringLiteral("caf\u00e9 \\ done")},
        {"caf\\303\\251", QStringLiteral("(null)")},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new tool for each case, its number repeated in the path, so that a line logged for an
        // earlier case can't satisfy the wait.
        const QString tool = m_sandbox + QStringLiteral("/tool%1").arg(++n);
        fwtest::writeFile(tool, "#!/bin/sh\nprintf '" + c.printed + "'\n");
        QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("FERNWICK_PLUGINKIT_TOOL", tool.toUtf8());
        const QString path = QStringLiteral("/plug/%1.pluginkit").arg(n);
        // Output that can't be decoded doesn't make the registration fail.
        EXPECT_TRUE(Detection::registerPluginkitBundle(path));
        // Both values are put in by a single `arg` call, so a percent sign in one of them isn't
        // taken for a placeholder.
        const QString line =
            QStringLiteral("'Register with Pluginkit: %1 result: %2' in").arg(path, c.logged);
        EXPECT_TRUE(fwtest::waitUntil([&] { return fwtest::logContains(line); })) << line.toStdString();
    }
}

TEST_F(PluginkitTest, StandInRefusesToRunOutsideASandbox)
{
    qunsetenv("FERNWICK_SANDBOX_ROOT");
    const QString plugin =
        install(QStringLiteral("Lost"), QStringLiteral("com.tandrel.FxPlug.Lost"), QStringLiteral("1.0"));
    // The tool starts (registration answers YES: it is judged by the start alone) but records
    // nothing.
    EXPECT_TRUE(Detection::registerPluginkitBundle(plugin));
    EXPECT_TRUE(registrations().isEmpty());
}

TEST_F(DetectionTest, NoLogLinesWithoutExtendedLogging)
{
    // This test uses the plain fixture, so it sets the tool and its sandbox itself and removes
    // both at the end.
    qputenv("FERNWICK_PLUGINKIT_TOOL", FW_SOURCE_DIR "/demo/standins/pluginkit");
    qputenv("FERNWICK_SANDBOX_ROOT", fwtest::scratchDir(QStringLiteral("sandbox")).toUtf8());
    Detection::registerPluginkitBundle(fwtest::scratchDir(QStringLiteral("p.pluginkit")));
    // Together with the registration before it and the launch after it, this covers three calls
    // that log when extended logging is on.
    Detection::installedVersion(QStringLiteral("com.tandrel.FxPlug.Absent"), fwtest::homeDir(),
                                QStringLiteral("A"), "-[VMSingleProductItem checkInstalledPluginVersion]");
    Detection::launchWrapperApp(
        {{QStringLiteral("optionBundleIdentifier"), QStringLiteral("com.tandrel.None")}});
    // Lines may be written after the call has returned, so an immediate look would prove nothing.
    fwtest::expectNothingFor(100);
    // A check that doesn't stop the test, so the variables are still unset below when it fails.
    EXPECT_TRUE(fwtest::loggedLines().isEmpty())
        << fwtest::loggedLines().join(QLatin1Char('\n')).toStdString();
    qunsetenv("FERNWICK_PLUGINKIT_TOOL");
    qunsetenv("FERNWICK_SANDBOX_ROOT");
}

TEST_F(DetectionTest, InstalledVersionOfOneEntryLogsWhatItFinds)
{
    FWPreferences::sharedPreferences()->useExtendedLogging(true);
    const QString id = QStringLiteral("com.tandrel.FxPlug.Logged");
    install(QStringLiteral("Logged"), id, QStringLiteral("1.2 (7)"));
    const QString present = fwtest::scratchDir(QStringLiteral("Plug-in Folder"));
    // Never created, so it serves as the missing install folder.
    const QString absent = present + QStringLiteral("-missing");
    // The caller's name is passed in and appears in each line as its origin, in place of the
    // detection's own name.
    const char* op = "-[VMVersionItem checkInstalledPluginVersion]";

    // These four calls log five lines. The first gives two, for the folder and the version "1.2".
    // With the folder missing, the second stops after one line and answers null although the
    // plug-in is installed. The last two have no folder, so that check is skipped and only the
    // missing version is logged.
    EXPECT_EQ(Detection::installedVersion(id, present, QStringLiteral("A"), op), QStringLiteral("1.2"));
    EXPECT_TRUE(Detection::installedVersion(id, absent, QStringLiteral("A"), op).isNull());
    EXPECT_TRUE(
        Detection::installedVersion(QStringLiteral("com.tandrel.Other"), QString(), QStringLiteral("A"), op)
            .isNull());
    EXPECT_TRUE(Detection::installedVersion(QString(), QString(), QStringLiteral("A"), op).isNull());
    const QStringList expected{
        QStringLiteral("'Install Directory found: %1, %2' in %3 line").arg(id, present, QLatin1String(op)),
        QStringLiteral("'Installed Version found: %1, 1.2' in %2 line").arg(id, QLatin1String(op)),
        QStringLiteral("'Install Directory NOT found: %1, %2' in %3 line").arg(id, absent, QLatin1String(op)),
        QStringLiteral("'No Installed Version found: 'com.tandrel.Other'' in %1 line").arg(QLatin1String(op)),
        QStringLiteral("'No Installed Version found: '(null)'' in %1 line").arg(QLatin1String(op)),
    };
    // Waits for at least the expected number; the exact count checked next also catches a line too
    // many, and keeps the loop within the list.
    ASSERT_TRUE(fwtest::waitUntil([&] { return fwtest::loggedLines().size() >= expected.size(); }));
    const QStringList lines = fwtest::loggedLines();
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(QLatin1Char('\n')).toStdString();
    // Compared by position, so the lines must come in the order of the calls, the folder before
    // the version.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(lines[i].contains(expected[i]))
            << lines[i].toStdString() << "\n  vs " << expected[i].toStdString();
}

} // namespace
