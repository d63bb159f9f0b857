#pragma once

#include "catalogue/VMNode.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class VMCatalogueReading;
class VMProductItem;

// One version of a single product. Fields hold the catalogue's values as read; the Boolean and the
// counts are read by their catalogue value rules.
class VMVersionItem : public VMNode
{
public:
    // Reads a version dictionary. Never fails: an element that is not a dictionary is logged and keeps
    // the construction values (release date now, "1.0", "10.15", host versions "FCP X" 10.1 and
    // "Motion" 5.5, counts 0, authentication required).
    static std::shared_ptr<VMVersionItem> initWithDict(const QVariant& dict);
    // The same within a reading of a whole catalogue.
    static std::shared_ptr<VMVersionItem> initWithDict(const QVariant& dict, VMCatalogueReading& reading);

    // -1, 0 or +1 by the version key of productVersion (none, or a value that is not a string, has key 0).
    int compare(const VMVersionItem& other) const;
    // True when one of the comma- or space-separated tags equals the tag exactly.
    bool containsTag(const QString& tag) const;
    // "downloadURL", "arguments" (only when present) and "requiresAuthentication"; an empty map when the
    // version's download URL is missing or an empty string.
    QVariantMap installerSettings() const;
    // The installed version of this version's plug-in, or a null string; defined with the engine.
    QString checkInstalledPluginVersion() const;

    // productVersion, followed by " (internalComment)" when the comment is a non-empty string.
    QVariant title() const override;

    // The product whose versions hold this one; empty when it has let the version go.
    std::shared_ptr<VMProductItem> productItem() const { return m_productItem.lock(); }
    void setProductItem(const std::weak_ptr<VMProductItem>& productItem) { m_productItem = productItem; }

    bool versionInstallerRequiresAuthentication() const { return m_versionInstallerRequiresAuthentication; }
    void setVersionInstallerRequiresAuthentication(bool value)
    {
        m_versionInstallerRequiresAuthentication = value;
    }
    // Invalid when none (the text did not parse).
    QDateTime releaseDate() const { return m_releaseDate; }
    void setReleaseDate(const QDateTime& value) { m_releaseDate = value; }
    QVariant productVersion() const { return m_productVersion; }
    void setProductVersion(const QVariant& value);
    // The ordering key of productVersion (VMUtils::versionKey).
    qint64 versionKey() const { return m_versionKey; }
    QString productVersionString() const { return stringValue(m_productVersion); }
    QVariant osXVersion() const { return m_osXVersion; }
    void setOsXVersion(const QVariant& value) { m_osXVersion = value; }
    QVariant hostVersions() const { return m_hostVersions; }
    void setHostVersions(const QVariant& value) { m_hostVersions = value; }
    quint64 newFeatures() const { return m_newFeatures; }
    void setNewFeatures(quint64 value) { m_newFeatures = value; }
    quint64 bugFixes() const { return m_bugFixes; }
    void setBugFixes(quint64 value) { m_bugFixes = value; }
    QVariant featuresText() const { return m_featuresText; }
    void setFeaturesText(const QVariant& value) { m_featuresText = value; }
    QVariant bugFixesText() const { return m_bugFixesText; }
    void setBugFixesText(const QVariant& value) { m_bugFixesText = value; }
    QVariant internalComment() const { return m_internalComment; }
    void setInternalComment(const QVariant& value) { m_internalComment = value; }
    QVariant versionDownloadURL() const { return m_versionDownloadURL; }
    void setVersionDownloadURL(const QVariant& value) { m_versionDownloadURL = value; }
    QVariant versionInstallerArguments() const { return m_versionInstallerArguments; }
    void setVersionInstallerArguments(const QVariant& value) { m_versionInstallerArguments = value; }
    // This version's own values; falling back to the product's is up to the caller.
    QVariant productIdentifier() const { return m_productIdentifier; }
    void setProductIdentifier(const QVariant& value) { m_productIdentifier = value; }
    QVariant productCheckInstalledDirectory() const { return m_productCheckInstalledDirectory; }
    void setProductCheckInstalledDirectory(const QVariant& value)
    {
        m_productCheckInstalledDirectory = value;
    }
    QVariant productUninstallScriptURL() const { return m_productUninstallScriptURL; }
    void setProductUninstallScriptURL(const QVariant& value) { m_productUninstallScriptURL = value; }
    QVariant versionTags() const { return m_versionTags; }
    void setVersionTags(const QVariant& value) { m_versionTags = value; }

    // The construction values only, dated now or at the given time.
    VMVersionItem();
    explicit VMVersionItem(const QDateTime& now);

private:
    void read(const QVariantMap& dict, VMCatalogueReading& reading);

    bool m_versionInstallerRequiresAuthentication = true;
    std::weak_ptr<VMProductItem> m_productItem;
    QDateTime m_releaseDate;
    QVariant m_productVersion;
    qint64 m_versionKey = 0;
    QVariant m_osXVersion;
    QVariant m_hostVersions;
    quint64 m_newFeatures = 0;
    quint64 m_bugFixes = 0;
    QVariant m_featuresText;
    QVariant m_bugFixesText;
    QVariant m_internalComment;
    QVariant m_versionDownloadURL;
    QVariant m_versionInstallerArguments;
    QVariant m_productIdentifier;
    QVariant m_productCheckInstalledDirectory;
    QVariant m_productUninstallScriptURL;
    QVariant m_versionTags;
};
