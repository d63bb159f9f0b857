// The installed version of catalogue products and versions: how a product's own check and its version
// entries' checks combine, and what each entry falls back to.
#include "catalogue/InstalledVersionDetection.h"
#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMUtils.h"
#include "catalogue/VMVersionItem.h"
#include "tests/common/PluginFixtures.h"
#include "tests/common/TestEnvironment.h"

#include "base/FWPreferences.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Installs throwaway plug-in bundles and checks which installed version the catalogue reports for
// them. Each test first puts bundles in place through install(), then builds a product from a
// dictionary with product() and version(), and finally calls checkInstalledPluginVersion() on the
// product or on one of its version entries. The last test asks VMUtils directly instead. Two
// paths, one that exists and one that does not, serve as check folders, so a test can switch a
// check on or off without touching the bundle. Detection keeps a bundle identifier cache between
// calls, so the fixture clears it before and after each test.
class DetectionCatalogueTest : public ::testing::Test
{
protected:
    // Gives each test the same start: an empty identifier cache, extended logging off and the two
    // check folder paths. Logging has to be reset here because the logging test turns it on and
    // TearDown leaves it as it is.
    void SetUp() override
    {
        InstalledVersionDetection::clearBundleIdentifierCache();
        FWPreferences::sharedPreferences()->useExtendedLogging(false);
        m_present = fwtest::scratchDir(QStringLiteral("installed"));
        // Derived from the existing folder's path and never created by these tests, so a check
        // folder set to it fails.
        m_absent = m_present + QStringLiteral("-missing");
    }
    // Identifiers looked up here must not be answered from the cache in whatever test runs next in
    // the same process.
    void TearDown() override { InstalledVersionDetection::clearBundleIdentifierCache(); }

    // Builds a wrapper application with one plug-in inside. Without productVersions the bundle
    // carries only its own version; with a map, the products listed in it get versions of their
    // own, keyed by product ID.
    static void install(const QString& identifier, const QString& version,
                        std::optional<QVariantMap> productVersions = std::nullopt)
    {
        fwtest::WrapperLayout layout;
        // The last part of the identifier names both application and plug-in:
        // com.tandrel.FxPlug.Suite gives Suite. Identifiers used within one test therefore need
        // different last parts, or their bundles would have the same name.
        layout.applicationName = identifier.section(QLatin1Char('.'), -1);
        layout.pluginName = layout.applicationName;
        layout.pluginIdentifier = identifier;
        layout.pluginVersion = version;
        layout.productVersions = std::move(productVersions);
        fwtest::makeWrapperApplication(layout);
    }

    // A version entry with the keys given (an invalid value leaves a key out).
    static QVariantMap version(const QString& productVersion, const QVariant& identifier = QVariant(),
                               const QVariant& checkDirectory = QVariant())
    {
        // The entry's catalogue version only places it among its siblings. What a check reports is
        // the version of the installed bundle, so an entry for 1.0 can report 2.0.
        QVariantMap v{{QStringLiteral("Product Version"), productVersion}};
        if (identifier.isValid())
            v.insert(QStringLiteral("Identifier"), identifier);
        if (checkDirectory.isValid())
            v.insert(QStringLiteral("Check Installed Directory"), checkDirectory);
        return v;
    }

    // Builds a product from the same kind of dictionary as version(): an invalid identifier or
    // check folder leaves its key out, which is a different case from a folder that is set but
    // absent. The product ID doubles as the title, and the list of versions is present even when
    // empty.
    static std::shared_ptr<VMSingleProductItem> product(const QString& productID, const QVariant& identifier,
                                                        const QVariant& checkDirectory,
                                                        const QVariantList& versions = {})
    {
        QVariantMap p{{QStringLiteral("Product ID"), productID},
                      {QStringLiteral("Title"), productID},
                      {QStringLiteral("Versions"), versions}};
        if (identifier.isValid())
            p.insert(QStringLiteral("Identifier"), identifier);
        if (checkDirectory.isValid())
            p.insert(QStringLiteral("Check Installed Directory"), checkDirectory);
        auto item = VMSingleProductItem::initWithDict(p);
        EXPECT_TRUE(item);
        return item;
    }

    // m_present is an existing scratch folder and m_absent a path beside it where nothing exists.
    QString m_present;
    QString m_absent;
};

// The suite's map has A and B, so those report 1.1 and 3.0. C is not in it and falls back to the
// bundle's 5.0 (12), reported as 5.0 without the build part. The single bundle has no map, so A
// gets 2.0.1 there, the same as D.
TEST_F(DetectionCatalogueTest, ProductsSharingABundleReportTheirProductVersionsElseTheBundlesOwn)
{
    const QString shared = QStringLiteral("com.tandrel.FxPlug.Suite");
    install(shared, QStringLiteral("5.0 (12)"),
            QVariantMap{{QStringLiteral("A"), QStringLiteral("1.1")},
                        {QStringLiteral("B"), QStringLiteral("3.0")}});
    install(QStringLiteral("com.tandrel.FxPlug.Single"), QStringLiteral("2.0.1 (45)"));
    struct Case
    {
        QString productID;
        QString identifier;
        QString expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("A"), shared, QStringLiteral("1.1")},
        {QStringLiteral("B"), shared, QStringLiteral("3.0")},
        {QStringLiteral("C"), shared, QStringLiteral("5.0")},
        {QStringLiteral("A"), QStringLiteral("com.tandrel.FxPlug.Single"), QStringLiteral("2.0.1")},
        {QStringLiteral("D"), QStringLiteral("com.tandrel.FxPlug.Single"), QStringLiteral("2.0.1")},
        {QStringLiteral("E"), QStringLiteral("com.tandrel.FxPlug.Absent"), QString()},
    };
    for (const Case& c : cases) {
        const auto item = product(c.productID, c.identifier, QVariant());
        const QString found = item->checkInstalledPluginVersion();
        EXPECT_EQ(found, c.expected) << c.productID.toStdString() << " " << c.identifier.toStdString();
        // QString compares a null string equal to an empty one, so the comparison above cannot
        // tell them apart. Nothing installed must give a null string.
        EXPECT_EQ(found.isNull(), c.expected.isNull());
    }
    // A product without an identifier has nothing to look up.
    EXPECT_TRUE(product(QStringLiteral("F"), QVariant(), QVariant())->checkInstalledPluginVersion().isNull());
}

// The product's own bundle is at 1.8 and competes with whatever its version entries find. The
// product has no check folder and still reports, whereas a version entry with no folder to use
// stays silent.
TEST_F(DetectionCatalogueTest, ProductReportsTheHighestVersionOverItselfAndItsVersionsTheFirstOfEqualsStaying)
{
    install(QStringLiteral("com.tandrel.FxPlug.Main"), QStringLiteral("1.8"));
    install(QStringLiteral("com.tandrel.FxPlug.Old"), QStringLiteral("1.5"));
    install(QStringLiteral("com.tandrel.FxPlug.New"), QStringLiteral("2.0"));
    install(QStringLiteral("com.tandrel.FxPlug.NewToo"), QStringLiteral("2.0.0"));
    install(QStringLiteral("com.tandrel.FxPlug.Newest"), QStringLiteral("1.100"));
    const QString main = QStringLiteral("com.tandrel.FxPlug.Main");

    struct Case
    {
        const char* name;
        QVariantList versions;
        QString expected;
    };
    // In the first case the product finds 1.8, the entry for 1.0 finds 1.5, which is lower and
    // ignored, and the entry for 2.0 finds 2.0, which replaces 1.8.
    const std::vector<Case> cases{
        {"HigherVersionWins",
         {version(QStringLiteral("1.0"), QStringLiteral("com.tandrel.FxPlug.Old"), m_present),
          version(QStringLiteral("2.0"), QStringLiteral("com.tandrel.FxPlug.New"), m_present)},
         QStringLiteral("2.0")},
        {"LowerVersionsIgnored",
         {version(QStringLiteral("1.0"), QStringLiteral("com.tandrel.FxPlug.Old"), m_present)},
         QStringLiteral("1.8")},
        // 2.0 and 2.0.0 compare equal: the one found first stays, in ascending version order.
        {"EqualKeepsFirst",
         {version(QStringLiteral("1.0"), QStringLiteral("com.tandrel.FxPlug.New"), m_present),
          version(QStringLiteral("2.0"), QStringLiteral("com.tandrel.FxPlug.NewToo"), m_present)},
         QStringLiteral("2.0")},
        {"EqualKeepsFirstOtherOrder",
         {version(QStringLiteral("2.0"), QStringLiteral("com.tandrel.FxPlug.New"), m_present),
          version(QStringLiteral("1.0"), QStringLiteral("com.tandrel.FxPlug.NewToo"), m_present)},
         QStringLiteral("2.0.0")},
        // 1.100 has the key of 2.0: not greater than 2.0, so it does not replace it.
        {"ComparedByTheSingleKey",
         {version(QStringLiteral("1.0"), QStringLiteral("com.tandrel.FxPlug.New"), m_present),
          version(QStringLiteral("2.0"), QStringLiteral("com.tandrel.FxPlug.Newest"), m_present)},
         QStringLiteral("2.0")},
        // A version entry without a check folder of its own or its product's reports nothing.
        {"VersionWithoutCheckFolderIsSilent",
         {version(QStringLiteral("2.0"), QStringLiteral("com.tandrel.FxPlug.New"))},
         QStringLiteral("1.8")},
        {"VersionWithAbsentCheckFolderIsSilent",
         {version(QStringLiteral("2.0"), QStringLiteral("com.tandrel.FxPlug.New"), m_absent)},
         QStringLiteral("1.8")},
    };
    for (const Case& c : cases) {
        // "EqualKeepsFirstOtherOrder" lists 2.0 first in the file; the product sorts its versions.
        const auto item = product(QStringLiteral("P"), main, QVariant(), c.versions);
        // Compared as text, so 2.0 and 2.0.0 differ here although detection ranks them equal. That
        // is how the test sees which of the two was kept.
        EXPECT_EQ(item->checkInstalledPluginVersion(), c.expected) << c.name;
    }
}

// A check folder gates only the check that uses it. The product's missing folder suppresses its
// own result, but its version entries are still asked.
TEST_F(DetectionCatalogueTest, AbsentCheckFolderSilencesTheProductButNotAVersionWithItsOwnFolder)
{
    const QString id = QStringLiteral("com.tandrel.FxPlug.Folder");
    install(id, QStringLiteral("3.0"));
    install(QStringLiteral("com.tandrel.FxPlug.FolderOld"), QStringLiteral("2.5"));

    // The bundle is installed at 3.0 both times; only the folder differs between this null result
    // and the 3.0 that follows.
    EXPECT_TRUE(product(QStringLiteral("P"), id, m_absent)->checkInstalledPluginVersion().isNull());
    EXPECT_EQ(product(QStringLiteral("P"), id, m_present)->checkInstalledPluginVersion(),
              QStringLiteral("3.0"));
    // The check folder may also be a plain file.
    fwtest::writeFile(m_present + QStringLiteral("/marker"), "x");
    EXPECT_EQ(product(QStringLiteral("P"), id, m_present + QStringLiteral("/marker"))
                  ->checkInstalledPluginVersion(),
              QStringLiteral("3.0"));

    const auto withVersion =
        product(QStringLiteral("P"), id, m_absent,
                {version(QStringLiteral("2.5"), QStringLiteral("com.tandrel.FxPlug.FolderOld"), m_present)});
    // The product's own 3.0 is held back by its absent folder, so the entry's 2.5 is the highest
    // result left, although a higher version is installed.
    EXPECT_EQ(withVersion->checkInstalledPluginVersion(), QStringLiteral("2.5"));
    // Only the identifier of its own: the version takes the product's absent folder and stays silent.
    const auto ownIdentifierOnly =
        product(QStringLiteral("P"), id, m_absent,
                {version(QStringLiteral("2.5"), QStringLiteral("com.tandrel.FxPlug.FolderOld"))});
    EXPECT_TRUE(ownIdentifierOnly->checkInstalledPluginVersion().isNull());
}

// An entry must bring at least one value of its own, identifier or folder, and borrows the other
// from its product. The product ID also comes from the product, and it picks 1.3 for A out of the
// bundle's map instead of the bundle's 4.0.
TEST_F(DetectionCatalogueTest, VersionEntryFallsBackToItsProductsIdentifierFolderAndProductID)
{
    const QString suite = QStringLiteral("com.tandrel.FxPlug.Pack");
    install(suite, QStringLiteral("4.0"), QVariantMap{{QStringLiteral("A"), QStringLiteral("1.3")}});

    struct Case
    {
        const char* name;
        QVariant productIdentifier;
        QVariant productFolder;
        QVariantMap version;
        QString expected;
    };
    // With neither value of its own the entry reports nothing, even though the product could
    // supply both. In the last case the entry's own absent folder takes precedence over the
    // product's existing one, so the result is null there too.
    const std::vector<Case> cases{
        {"NeitherOwnValue", suite, m_present, version(QStringLiteral("1.0")), QString()},
        {"OwnFolderProductIdentifier", suite, QVariant(),
         version(QStringLiteral("1.0"), QVariant(), m_present), QStringLiteral("1.3")},
        {"OwnIdentifierProductFolder", QVariant(), m_present, version(QStringLiteral("1.0"), suite),
         QStringLiteral("1.3")},
        {"OwnIdentifierNoFolderAnywhere", QVariant(), QVariant(), version(QStringLiteral("1.0"), suite),
         QString()},
        {"OwnFolderNoIdentifierAnywhere", QVariant(), QVariant(),
         version(QStringLiteral("1.0"), QVariant(), m_present), QString()},
        {"OwnFolderAbsent", suite, m_present, version(QStringLiteral("1.0"), suite, m_absent), QString()},
    };
    for (const Case& c : cases) {
        const auto item = product(QStringLiteral("A"), c.productIdentifier, c.productFolder, {c.version});
        // Guards front() below, which must not be called on an empty list.
        ASSERT_EQ(item->versionItems().size(), 1u);
        // Asks the version entry itself, since the product's answer would mix in its own check.
        const QString found = item->versionItems().front()->checkInstalledPluginVersion();
        EXPECT_EQ(found, c.expected) << c.name;
        EXPECT_EQ(found.isNull(), c.expected.isNull()) << c.name;
    }

    // A version that its product has let go reads the bundle's own version.
    std::shared_ptr<VMVersionItem> orphan;
    {
        // The entry carries both identifier and folder, so losing the product later takes away
        // nothing but the product ID.
        const auto item = product(QStringLiteral("A"), QVariant(), QVariant(),
                                  {version(QStringLiteral("1.0"), suite, m_present)});
        orphan = item->versionItems().front();
        EXPECT_EQ(orphan->checkInstalledPluginVersion(), QStringLiteral("1.3"));
    }
    // The entry does not keep its product alive: the block above held the last owning pointer, so
    // the link is now empty.
    ASSERT_FALSE(orphan->productItem());
    // Without a product ID there is no key into the map, so the same entry that reported 1.3 now
    // gives the bundle's 4.0.
    EXPECT_EQ(orphan->checkInstalledPluginVersion(), QStringLiteral("4.0"));
}

// The product logs its folder and version steps first, then its version entry does the same. That
// entry has no folder of its own and logs the product's, and its identifier is not installed,
// which gives the fourth line.
TEST_F(DetectionCatalogueTest, ProductDetectionLogsEachStepWithExtendedLogging)
{
    // Has to come after SetUp, which turns extended logging off.
    FWPreferences::sharedPreferences()->useExtendedLogging(true);
    install(QStringLiteral("com.tandrel.FxPlug.Seen"), QStringLiteral("1.0"));
    const auto item = product(QStringLiteral("P"), QStringLiteral("com.tandrel.FxPlug.Seen"), m_present,
                              {version(QStringLiteral("1.0"), QStringLiteral("com.tandrel.FxPlug.Unseen"))});
    EXPECT_EQ(item->checkInstalledPluginVersion(), QStringLiteral("1.0"));
    const QString op = QStringLiteral("-[VMSingleProductItem checkInstalledPluginVersion]");
    const QStringList expected{
        QStringLiteral("'Install Directory found: com.tandrel.FxPlug.Seen, %1' in %2 line")
            .arg(m_present, op),
        QStringLiteral("'Installed Version found: com.tandrel.FxPlug.Seen, 1.0' in %1 line").arg(op),
        QStringLiteral("'Install Directory found: com.tandrel.FxPlug.Unseen, %1' in "
                       "-[VMVersionItem checkInstalledPluginVersion] line")
            .arg(m_present),
        QStringLiteral("'No Installed Version found: 'com.tandrel.FxPlug.Unseen'' in "
                       "-[VMVersionItem checkInstalledPluginVersion] line"),
    };
    // Waits for the lines to arrive before they are read. The exact count checked next catches
    // surplus lines and keeps the indexed loop within both lists.
    ASSERT_TRUE(fwtest::waitUntil([&] { return fwtest::loggedLines().size() >= expected.size(); }));
    const QStringList lines = fwtest::loggedLines();
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(lines[i].contains(expected[i])) << lines[i].toStdString();
}

// The wrapper application and its plug-in have different identifiers, and both path lookups are
// given the plug-in's. One returns the enclosing application, the other the plug-in bundle itself.
TEST_F(DetectionCatalogueTest, VMUtilsOperationsAnswerThroughDetection)
{
    fwtest::makeApplication(fwtest::applicationsDir(), QStringLiteral("Motion"),
                            QStringLiteral("com.apple.motionapp"), QStringLiteral("5.6.1"));
    fwtest::WrapperLayout layout;
    layout.applicationName = QStringLiteral("Pellora");
    layout.applicationIdentifier = QStringLiteral("com.tandrel.FxPlug.Pellora.app");
    layout.pluginName = QStringLiteral("Pellora");
    layout.pluginIdentifier = QStringLiteral("com.tandrel.FxPlug.Pellora.pluginkit");
    layout.pluginVersion = QStringLiteral("1.0");
    const QString plugin = fwtest::makeWrapperApplication(layout);

    EXPECT_EQ(VMUtils::checkInstalledBundleVersion(QStringLiteral("com.apple.motionapp")),
              QStringLiteral("5.6.1"));
    // An identifier that no installed bundle has gives a null string.
    EXPECT_TRUE(VMUtils::checkInstalledBundleVersion(QStringLiteral("com.apple.FinalCut")).isNull());
    EXPECT_TRUE(VMUtils::checkInstallDirectory(fwtest::applicationsDir()));
    // A null path counts as no folder.
    EXPECT_FALSE(VMUtils::checkInstallDirectory(QString()));
    EXPECT_EQ(VMUtils::pathToWrapperAppForBundleIdentifier(layout.pluginIdentifier),
              fwtest::vendorFolder() + QStringLiteral("/Pellora.app"));
    EXPECT_EQ(VMUtils::xpcPathForBundleIdentifier(layout.pluginIdentifier), plugin);
}

} // namespace
