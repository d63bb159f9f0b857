#pragma once

#include "catalogue/VMProductItem.h"
#include "catalogue/VMVersionItem.h"

#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <vector>

class VMCatalogueReading;

using VMVersionItemList = std::vector<std::shared_ptr<VMVersionItem>>;

// A product of the catalogue with its versions in ascending version order.
class VMSingleProductItem : public VMProductItem
{
public:
    // Reads a product dictionary. Answers null (with the description in failure, or logged when failure
    // is null) when the entry is not a dictionary or its "Properties" is not one; the products collection
    // then drops every entry. Other faults are logged by the entry, which keeps what it read.
    static std::shared_ptr<VMSingleProductItem> initWithDict(const QVariant& dict,
                                                             QString* failure = nullptr);
    // The same within a reading of a whole catalogue.
    static std::shared_ptr<VMSingleProductItem> initWithDict(const QVariant& dict,
                                                             VMCatalogueReading& reading, QString* failure);

    ~VMSingleProductItem() override;

    QVariant title() const override { return m_title; }
    VMNodeList children() const override;

    // The last (highest) version, or null.
    std::shared_ptr<VMVersionItem> latestVersionItem() const;
    // The first version whose productVersion compares equal; null for a null string or when nothing
    // matches (then, with extended logging on, an error line names the string and the title).
    std::shared_ptr<VMVersionItem> versionItemForVersionString(const QString& versionString) const;
    VMVersionItemList versionItemsWithTag(const QString& tag) const;
    // The product's identifier, then each version's own, in version order; string values only,
    // duplicates kept.
    QStringList allProductIdentifiers() const;
    // "downloadURL", "arguments" (only when present) and "requiresAuthentication" of the product; an
    // empty map when its download URL is missing (an empty string counts as present).
    QVariantMap installerSettings() const;
    // The version's settings when it has them, else the product's.
    QVariantMap installerSettingsForVersionItem(const std::shared_ptr<VMVersionItem>& versionItem) const;
    // The installed version of the product, or a null string; defined with the engine.
    QString checkInstalledPluginVersion() const;

    // Lets the old versions go (their productItem is cleared) and links the new ones to this product.
    // The list is kept as passed.
    void setVersionItems(const VMVersionItemList& versionItems);
    const VMVersionItemList& versionItems() const { return m_versionItems; }

    bool productInstallerRequiresAuthentication() const { return m_productInstallerRequiresAuthentication; }
    void setProductInstallerRequiresAuthentication(bool value)
    {
        m_productInstallerRequiresAuthentication = value;
    }
    bool productDiscontinued() const { return m_productDiscontinued; }
    void setProductDiscontinued(bool value) { m_productDiscontinued = value; }
    void setTitle(const QVariant& value) { m_title = value; }
    QVariant productDescription() const { return m_productDescription; }
    void setProductDescription(const QVariant& value) { m_productDescription = value; }
    QVariant productIdentifier() const override { return m_productIdentifier; }
    void setProductIdentifier(const QVariant& value) { m_productIdentifier = value; }
    QVariant productInfoURL() const { return m_productInfoURL; }
    void setProductInfoURL(const QVariant& value) { m_productInfoURL = value; }
    QVariant productDocsURL() const { return m_productDocsURL; }
    void setProductDocsURL(const QVariant& value) { m_productDocsURL = value; }
    QVariant productBuyURL() const { return m_productBuyURL; }
    void setProductBuyURL(const QVariant& value) { m_productBuyURL = value; }
    QVariant productDownloadURL() const { return m_productDownloadURL; }
    void setProductDownloadURL(const QVariant& value) { m_productDownloadURL = value; }
    QVariant productCheckInstalledDirectory() const override { return m_productCheckInstalledDirectory; }
    void setProductCheckInstalledDirectory(const QVariant& value)
    {
        m_productCheckInstalledDirectory = value;
    }
    QVariant productInstallerArguments() const { return m_productInstallerArguments; }
    void setProductInstallerArguments(const QVariant& value) { m_productInstallerArguments = value; }
    QVariant productIconURL() const { return m_productIconURL; }
    void setProductIconURL(const QVariant& value) { m_productIconURL = value; }
    QVariant productUninstallScriptURL() const { return m_productUninstallScriptURL; }
    void setProductUninstallScriptURL(const QVariant& value) { m_productUninstallScriptURL = value; }

    VMSingleProductItem() = default;

private:
    void read(const QVariantMap& dict, VMCatalogueReading& reading);

    bool m_productInstallerRequiresAuthentication = false;
    bool m_productDiscontinued = false;
    QVariant m_title;
    VMVersionItemList m_versionItems;
    QVariant m_productDescription;
    QVariant m_productIdentifier;
    QVariant m_productInfoURL;
    QVariant m_productDocsURL;
    QVariant m_productBuyURL;
    QVariant m_productDownloadURL;
    QVariant m_productCheckInstalledDirectory;
    QVariant m_productInstallerArguments;
    QVariant m_productIconURL;
    QVariant m_productUninstallScriptURL;
};
