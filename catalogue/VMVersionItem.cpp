/*
 * Builds one catalogue version from a dictionary and answers questions about its order, tags,
 * installer settings and installed state. An item starts with construction values; read then
 * replaces them in one walk over the dictionary, and an entry that is not a dictionary skips that
 * step. Values are mostly kept as raw QVariants and interpreted when asked for, except the dates,
 * counts and authentication flag, which are converted while reading. The sort key is derived from
 * the product version and has to change together with it, which setProductVersion takes care of.
 * The product is held weakly and consulted only when looking for the installed version.
 */
#include "catalogue/VMVersionItem.h"

#include "catalogue/VMProductItem.h"

#include "base/FWPreferences.h"
#include "base/VMLogger.h"
#include "catalogue/InstalledVersionDetection.h"
#include "catalogue/VMCatalogueReading.h"
#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMUtils.h"

namespace {

// Built once, on the first call, and shared by later items, so the host names are not looked up
// again for each version constructed.
const QVariant& constructionHostVersions()
{
    static const QVariant hostVersions(QVariantMap{
        {VMUtils::stringForHostApp(VMUtils::HostAppFinalCutPro), QStringLiteral("10.1")},
        {VMUtils::stringForHostApp(VMUtils::HostAppMotion), QStringLiteral("5.5")},
    });
    return hostVersions;
}

} // namespace

VMVersionItem::VMVersionItem() : VMVersionItem(VMUtils::currentDate()) {}

// The key is set here directly, without setProductVersion, so it must match the "1.0" beside it: 1
// * 10000 = 10000. Change both together.
VMVersionItem::VMVersionItem(const QDateTime& now)
    : m_releaseDate(now), m_productVersion(QStringLiteral("1.0")),
      m_versionKey(VMUtils::versionKey({1, 0, 0})), m_osXVersion(QStringLiteral("10.15")),
      m_hostVersions(constructionHostVersions())
{}

// For a single entry outside a catalogue: the reading lives for this call only and supplies the
// item's initial date.
std::shared_ptr<VMVersionItem> VMVersionItem::initWithDict(const QVariant& dict)
{
    VMCatalogueReading reading;
    return initWithDict(dict, reading);
}

std::shared_ptr<VMVersionItem> VMVersionItem::initWithDict(const QVariant& dict, VMCatalogueReading& reading)
{
    FW_OPERATION("-[VMVersionItem initWithDict:]");
    // The initial date comes from the reading, not from a separate look at the clock; it stays
    // when the entry has no "Release Date".
    auto item = std::make_shared<VMVersionItem>(reading.time());
    if (!VMCatalogueValue::isDictionary(dict)) {
        FW_LOG(
            QStringLiteral("Version entry is %1, not a dictionary").arg(VMCatalogueValue::kindPhrase(dict)));
        return item;
    }
    item->read(dict.toMap(), reading);
    return item;
}

namespace {

enum class VersionKey {
    Unknown,
    ReleaseDate,
    ProductVersion,
    OSXVersion,
    HostVersions,
    NewFeatures,
    BugFixes,
    NewFeaturesDescription,
    BugFixesDescription,
    InternalComment,
    DownloadURL,
    InstallerRequiresAuthentication,
    InstallerArguments,
    Identifier,
    CheckInstalledDirectory,
    UninstallScript,
    VersionTags,
};

// The length picks the few candidates before any text is compared, so most keys cost one
// comparison at most; "Release Date" is one of four names with 12 characters. A new key must go
// under its exact length, or it is taken as Unknown. Matching is exact, including case and blanks.
VersionKey versionKeyNamed(const QString& key)
{
    const auto is = [&key](const char* name) { return key == QLatin1String(name); };
    switch (key.size()) {
    case 9:
        return is("Bug Fixes") ? VersionKey::BugFixes : VersionKey::Unknown;
    case 10:
        return is("Identifier") ? VersionKey::Identifier : VersionKey::Unknown;
    case 11:
        return is("OSX Version") ? VersionKey::OSXVersion : VersionKey::Unknown;
    case 12:
        if (is("Release Date"))
            return VersionKey::ReleaseDate;
        if (is("New Features"))
            return VersionKey::NewFeatures;
        if (is("Download URL"))
            return VersionKey::DownloadURL;
        return is("Version Tags") ? VersionKey::VersionTags : VersionKey::Unknown;
    case 13:
        return is("Host Versions") ? VersionKey::HostVersions : VersionKey::Unknown;
    case 15:
        return is("Product Version") ? VersionKey::ProductVersion : VersionKey::Unknown;
    case 16:
        if (is("Internal Comment"))
            return VersionKey::InternalComment;
        return is("Uninstall Script") ? VersionKey::UninstallScript : VersionKey::Unknown;
    case 19:
        return is("Installer Arguments") ? VersionKey::InstallerArguments : VersionKey::Unknown;
    case 21:
        return is("Bug Fixes Description") ? VersionKey::BugFixesDescription : VersionKey::Unknown;
    case 24:
        return is("New Features Description") ? VersionKey::NewFeaturesDescription : VersionKey::Unknown;
    case 25:
        return is("Check Installed Directory") ? VersionKey::CheckInstalledDirectory : VersionKey::Unknown;
    case 33:
        return is("Installer Requires Authentication") ? VersionKey::InstallerRequiresAuthentication
                                                       : VersionKey::Unknown;
    default:
        return VersionKey::Unknown;
    }
}

} // namespace

// Meant for a freshly constructed item: the texts, URLs, arguments, identifier and tags are not
// reset here, so on a used item a missing key would leave the earlier value in place.
void VMVersionItem::read(const QVariantMap& dict, VMCatalogueReading& reading)
{
    // Every key is read, so a missing one gives absent, 0 or its default; only a missing "Release Date"
    // keeps the time of reading. The dictionary is walked once instead of looking up every key, since
    // versions make up most of a catalogue.
    setProductVersion(QVariant());
    m_osXVersion = QVariant();
    m_hostVersions = QVariant();
    m_newFeatures = 0;
    m_bugFixes = 0;
    // A missing key means authentication is required; a present one is decided by its truth value.
    m_versionInstallerRequiresAuthentication = true;
    for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
        const QVariant& value = it.value();
        switch (versionKeyNamed(it.key())) {
        case VersionKey::ReleaseDate:
            // A date that is present but does not parse replaces the initial time with an invalid
            // date, so it can be told from a missing one.
            m_releaseDate = reading.dateFromString(value, QCalendar(QCalendar::System::Gregorian));
            // Asked before the text is built, so that ordinary reading does not pay for describing
            // every date.
            if (FWPreferences::usesExtendedLoggingNow())
                VMLogger::logMessage(
                    QStringLiteral("Release date: %1").arg(VMCatalogueValue::describeDate(m_releaseDate)));
            break;
        case VersionKey::ProductVersion:
            setProductVersion(value);
            break;
        case VersionKey::OSXVersion:
            m_osXVersion = value;
            break;
        case VersionKey::HostVersions:
            m_hostVersions = value;
            break;
        case VersionKey::NewFeatures:
            m_newFeatures = quint64(VMCatalogueValue::integerValue(value));
            break;
        case VersionKey::BugFixes:
            m_bugFixes = quint64(VMCatalogueValue::integerValue(value));
            break;
        case VersionKey::NewFeaturesDescription:
            m_featuresText = value;
            break;
        case VersionKey::BugFixesDescription:
            m_bugFixesText = value;
            break;
        case VersionKey::InternalComment:
            m_internalComment = value;
            break;
        case VersionKey::DownloadURL:
            m_versionDownloadURL = value;
            break;
        case VersionKey::InstallerRequiresAuthentication:
            m_versionInstallerRequiresAuthentication = VMCatalogueValue::truthValue(value);
            break;
        case VersionKey::InstallerArguments:
            m_versionInstallerArguments = value;
            break;
        case VersionKey::Identifier:
            m_productIdentifier = value;
            break;
        case VersionKey::CheckInstalledDirectory:
            m_productCheckInstalledDirectory = value;
            break;
        case VersionKey::UninstallScript:
            m_productUninstallScriptURL = value;
            break;
        case VersionKey::VersionTags:
            m_versionTags = value;
            break;
        // Keys without a field are passed over without a log line.
        case VersionKey::Unknown:
            break;
        }
    }
}

// The value is kept as given, even when it is not a string; such a value has key 0 and sorts like
// version 0.0. Assigning m_productVersion elsewhere without this step would leave the order stale.
void VMVersionItem::setProductVersion(const QVariant& value)
{
    m_productVersion = value;
    // Sorting compares many times; the key is worked out once.
    m_versionKey = VMUtils::versionKey(VMUtils::versionInfoFromString(stringValue(value)));
}

// Compares rather than subtracts, since the difference of two wrapped keys could overflow. A
// result of 0 does not mean equal text: "1.2" and "1.2.0" share the key 10200.
int VMVersionItem::compare(const VMVersionItem& other) const
{
    if (m_versionKey > other.m_versionKey)
        return 1;
    if (m_versionKey < other.m_versionKey)
        return -1;
    return 0;
}

bool VMVersionItem::containsTag(const QString& tag) const
{
    const QString tags = stringValue(m_versionTags);
    if (tag.isNull() || tags.isNull())
        return false;
    // Plain spaces already split the tags, so this trims what can remain around a piece: tabs and
    // other space characters such as the no-break space. A tab between two words does not separate
    // them.
    const auto isBlank = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype start = 0;
    // "beta, new" gives "beta" (0 to 4), an empty piece between the comma and the space, then
    // "new" (6 to 9); start becomes 10 and the loop ends. The bound includes the size so that the
    // empty piece after a trailing separator is looked at too. An empty, non-null tag therefore
    // matches wherever such an empty piece occurs.
    while (start <= tags.size()) {
        qsizetype end = start;
        while (end < tags.size() && tags[end] != QLatin1Char(',') && tags[end] != QLatin1Char(' '))
            ++end;
        qsizetype first = start;
        qsizetype last = end;
        while (first < last && isBlank(tags[first]))
            ++first;
        while (last > first && isBlank(tags[last - 1]))
            --last;
        if (QStringView(tags).sliced(first, last - first) == tag)
            return true;
        start = end + 1;
    }
    return false;
}

QVariantMap VMVersionItem::installerSettings() const
{
    const QVariant url = m_versionDownloadURL;
    // The empty map is how a caller sees that the version has no settings of its own. A value of
    // another type than string passes as present.
    if (!url.isValid() || (url.typeId() == QMetaType::QString && url.toString().isEmpty()))
        return {};
    return makeInstallerSettings(url, m_versionInstallerArguments, m_versionInstallerRequiresAuthentication);
}

QVariant VMVersionItem::title() const
{
    const QString comment = stringValue(m_internalComment);
    // Without a comment the raw value is returned, which may be invalid or not a string; with one
    // the result is a string.
    if (comment.isEmpty())
        return m_productVersion;
    // Both arguments go in with one call, so a "%2" inside the version text is not replaced by the
    // comment.
    return QStringLiteral("%1 (%2)").arg(VMCatalogueValue::describe(m_productVersion), comment);
}

QString VMVersionItem::checkInstalledPluginVersion() const
{
    FW_OPERATION("-[VMVersionItem checkInstalledPluginVersion]");
    QString identifier = stringValue(productIdentifier());
    QString checkDirectory = stringValue(productCheckInstalledDirectory());
    // The version must bring at least one of the two values itself; the product only fills in the
    // other. With neither, the product is not asked at all.
    if (identifier.isNull() && checkDirectory.isNull())
        return QString();
    // Locked once, which keeps the product alive until the detection call returns. It may be null,
    // and then just the version's own values count.
    const std::shared_ptr<VMProductItem> product = productItem();
    // Tests for null, not for empty: an empty string of the version's own counts as set and keeps
    // the product's value out.
    if (identifier.isNull() && product)
        identifier = stringValue(product->productIdentifier());
    if (checkDirectory.isNull() && product)
        checkDirectory = stringValue(product->productCheckInstalledDirectory());
    // Only a version whose install folder is known reports anything: without that test a version would
    // simply repeat what its product's bundle says.
    if (identifier.isNull() || checkDirectory.isNull())
        return QString();
    return InstalledVersionDetection::installedVersion(
        identifier, checkDirectory, product ? product->productIDString() : QString(), fwOperation);
}
