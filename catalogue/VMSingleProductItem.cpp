/*
 * Represents one product with its versions: reads both from the catalogue, answers questions about
 * the versions and supplies installer settings. The factory goes through makeFromDict, which reads
 * the base keys and then calls read; that sorts the versions and hands them to setVersionItems.
 * This setter also maintains the link from each version back to its product, which the destructor
 * clears. Several answers combine both levels, with the product's own values as a starting point
 * or a fallback to those of its versions.
 */
#include "catalogue/VMSingleProductItem.h"

#include "base/FWPreferences.h"
#include "base/VMLogger.h"
#include "catalogue/InstalledVersionDetection.h"
#include "catalogue/VMCatalogueReading.h"
#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMUtils.h"

#include <algorithm>

std::shared_ptr<VMSingleProductItem> VMSingleProductItem::initWithDict(const QVariant& dict, QString* failure)
{
    // A product read alone gets a reading of its own; within a catalogue the caller's reading is
    // passed on to the versions.
    VMCatalogueReading reading;
    return initWithDict(dict, reading, failure);
}

std::shared_ptr<VMSingleProductItem>
VMSingleProductItem::initWithDict(const QVariant& dict, VMCatalogueReading& reading, QString* failure)
{
    FW_OPERATION("-[VMSingleProductItem initWithDict:]");
    // makeFromDict creates the object in a shared_ptr before it runs this reader. setVersionItems
    // needs that order, because it obtains the owning pointer through weak_from_this.
    return makeFromDict<VMSingleProductItem>(
        dict, failure, fwOperation,
        [&reading](VMSingleProductItem& item, const QVariantMap& d) { item.read(d, reading); });
}

VMSingleProductItem::~VMSingleProductItem()
{
    // Versions are shared and may outlive the product, so their link back to it is cleared here.
    for (const auto& version : m_versionItems)
        if (version)
            version->setProductItem({});
}

void VMSingleProductItem::read(const QVariantMap& dict, VMCatalogueReading& reading)
{
    FW_OPERATION("-[VMSingleProductItem read::]");
    m_title = dict.value(QStringLiteral("Title"));
    m_productIdentifier = dict.value(QStringLiteral("Identifier"));
    m_productDescription = dict.value(QStringLiteral("Description"));
    m_productInfoURL = dict.value(QStringLiteral("Info URL"));
    m_productDocsURL = dict.value(QStringLiteral("Docs URL"));
    m_productBuyURL = dict.value(QStringLiteral("Buy URL"));
    m_productDownloadURL = dict.value(QStringLiteral("Download URL"));
    m_productCheckInstalledDirectory = dict.value(QStringLiteral("Check Installed Directory"));
    m_productInstallerRequiresAuthentication =
        VMCatalogueValue::truthValue(dict.value(QStringLiteral("Installer Requires Authentication")), true);
    m_productInstallerArguments = dict.value(QStringLiteral("Installer Arguments"));
    m_productIconURL = dict.value(QStringLiteral("Icon URL"));
    m_productUninstallScriptURL = dict.value(QStringLiteral("Uninstall Script"));

    const QVariant versions = dict.value(QStringLiteral("Versions"));
    // A missing "Versions" key is no error: reading goes on to "Discontinued" with an empty list.
    if (versions.isValid()) {
        if (!VMCatalogueValue::isArray(versions)) {
            // Reading ends here: the product keeps no versions and "Discontinued" its construction value.
            FW_LOG(QStringLiteral("\"Versions\" of product '%1' is %2, not an array")
                       .arg(VMCatalogueValue::describe(m_title), VMCatalogueValue::kindPhrase(versions)));
            return;
        }
        const QVariantList elements = versions.toList();
        VMVersionItemList collected;
        collected.reserve(size_t(elements.size()));
        for (const QVariant& element : elements)
            collected.push_back(VMVersionItem::initWithDict(element, reading));
        // Versions of the same key keep their file order.
        std::stable_sort(collected.begin(), collected.end(),
                         [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
        // The list is sorted before it is stored because latestVersionItem simply takes the last
        // element. Going through the setter also links the versions to this product.
        setVersionItems(collected);
    }

    m_productDiscontinued = VMCatalogueValue::truthValue(dict.value(QStringLiteral("Discontinued")));
}

VMNodeList VMSingleProductItem::children() const
{
    // A copy is sorted, because setVersionItems accepts a list in any order and this method must
    // not change the stored one.
    VMVersionItemList sorted = m_versionItems;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    return VMNodeList(sorted.begin(), sorted.end());
}

void VMSingleProductItem::setVersionItems(const VMVersionItemList& versionItems)
{
    // The old versions are unlinked before the new ones are linked. A version that is in both
    // lists thus ends up linked; the reverse order would clear its link again.
    for (const auto& version : m_versionItems)
        if (version)
            version->setProductItem({});
    m_versionItems = versionItems;
    // The lock gives a null pointer while no shared_ptr owns this product, and the versions would
    // then be linked to nothing. The cast is needed because weak_from_this yields a VMNode.
    const auto self = std::static_pointer_cast<VMProductItem>(weak_from_this().lock());
    for (const auto& version : m_versionItems)
        if (version)
            version->setProductItem(self);
}

std::shared_ptr<VMVersionItem> VMSingleProductItem::latestVersionItem() const
{
    if (m_versionItems.empty())
        return nullptr;
    // The last element is the latest only if the list is in ascending order. The reader ensures
    // this; other callers of setVersionItems have to sort for themselves.
    return m_versionItems.back();
}

std::shared_ptr<VMVersionItem>
VMSingleProductItem::versionItemForVersionString(const QString& versionString) const
{
    if (versionString.isNull())
        return nullptr;
    // Versions are matched by compareVersion, not by their text, and the first match in list order
    // wins.
    for (const auto& version : m_versionItems)
        if (version && VMUtils::compareVersion(version->productVersionString(), versionString) == 0)
            return version;
    // A failed search is reported only with extended logging on; a null version string has already
    // returned without a message.
    if (FWPreferences::usesExtendedLoggingNow())
        VMLogger::logError(QStringLiteral("No Version Item found for version string '%1' in product '%2'")
                               .arg(versionString, VMCatalogueValue::describe(m_title)));
    return nullptr;
}

VMVersionItemList VMSingleProductItem::versionItemsWithTag(const QString& tag) const
{
    VMVersionItemList tagged;
    // The matches keep the order of the stored list, and no match gives an empty list.
    for (const auto& version : m_versionItems)
        if (version && version->containsTag(tag))
            tagged.push_back(version);
    return tagged;
}

QStringList VMSingleProductItem::allProductIdentifiers() const
{
    QStringList identifiers;
    // The product's own identifier comes first, then those of the versions in list order.
    // Duplicates stay: a product "a" with a version that also names "a" gives "a" twice.
    if (const QString own = stringValue(m_productIdentifier); !own.isNull())
        identifiers.append(own);
    for (const auto& version : m_versionItems) {
        if (!version)
            continue;
        if (const QString identifier = stringValue(version->productIdentifier()); !identifier.isNull())
            identifiers.append(identifier);
    }
    return identifiers;
}

QVariantMap VMSingleProductItem::installerSettings() const
{
    // Without a download URL the map is empty, whatever arguments are set. An empty map thus means
    // that there is nothing to install.
    if (!m_productDownloadURL.isValid())
        return {};
    return makeInstallerSettings(m_productDownloadURL, m_productInstallerArguments,
                                 m_productInstallerRequiresAuthentication);
}

QVariantMap
VMSingleProductItem::installerSettingsForVersionItem(const std::shared_ptr<VMVersionItem>& versionItem) const
{
    if (versionItem) {
        const QVariantMap settings = versionItem->installerSettings();
        // The version's settings are taken whole and not merged with the product's: if the version
        // names no arguments, those of the product are not added. The product's settings serve
        // only when the version is null or its map is empty.
        if (!settings.isEmpty())
            return settings;
    }
    return installerSettings();
}

QString VMSingleProductItem::checkInstalledPluginVersion() const
{
    FW_OPERATION("-[VMSingleProductItem checkInstalledPluginVersion]");
    // The product's own plug-in gives the starting value, which stays null if no version is
    // reported for it.
    QString installed = InstalledVersionDetection::installedVersion(
        stringValue(productIdentifier()), stringValue(productCheckInstalledDirectory()), productIDString(),
        fwOperation);
    // A version entry may carry a plug-in of its own (an older build under another identifier); the
    // product counts as installed at the highest version any of them reports, the first of equals staying.
    for (const std::shared_ptr<VMVersionItem>& versionItem : versionItems()) {
        if (!versionItem)
            continue;
        const QString answer = versionItem->checkInstalledPluginVersion();
        if (answer.isNull())
            continue;
        // Only a result of 1, meaning newer, replaces the value held. If the product reports 1.2
        // and its versions report nothing, 1.4 and 1.3, the null answer is skipped, 1.4 replaces
        // 1.2, and 1.3 changes nothing.
        if (installed.isNull() || VMUtils::compareVersion(answer, installed) == 1)
            installed = answer;
    }
    // The result is null when neither the product nor a version reported anything.
    return installed;
}
