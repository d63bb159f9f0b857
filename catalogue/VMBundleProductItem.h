#pragma once

#include "catalogue/VMProductItem.h"

#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class VMProductsCollection;
class VMSingleProductItem;

// A bundle: a title, an icon and web pages over member products named by their product IDs.
class VMBundleProductItem : public VMProductItem
{
public:
    // Reads a bundle dictionary; fails like VMSingleProductItem::initWithDict.
    static std::shared_ptr<VMBundleProductItem> initWithDict(const QVariant& dict,
                                                             QString* failure = nullptr);

    QVariant title() const override { return m_title; }

    // "Included Product IDs" split at every single space (two spaces give an empty ID); empty when the
    // value is missing or not a string.
    QStringList includedProductIDList() const;
    // The single products among the collection's entries for includedProductIDList(), in list order and,
    // per ID, in catalogue order; bundles and unknown IDs are skipped, repeated IDs repeat. At most twice
    // as many members as the list names IDs, and no more than the collection has entries: the rest are
    // left out, and one log line says how many.
    std::vector<std::shared_ptr<VMSingleProductItem>>
    memberItems(const VMProductsCollection& collection) const;

    bool bundleDiscontinued() const { return m_bundleDiscontinued; }
    void setBundleDiscontinued(bool value) { m_bundleDiscontinued = value; }
    void setTitle(const QVariant& value) { m_title = value; }
    QVariant bundleDescription() const { return m_bundleDescription; }
    void setBundleDescription(const QVariant& value) { m_bundleDescription = value; }
    QVariant bundleIncludedProductIDs() const { return m_bundleIncludedProductIDs; }
    void setBundleIncludedProductIDs(const QVariant& value) { m_bundleIncludedProductIDs = value; }
    QVariant bundleIconURL() const { return m_bundleIconURL; }
    void setBundleIconURL(const QVariant& value) { m_bundleIconURL = value; }
    QVariant bundleDocsURL() const { return m_bundleDocsURL; }
    void setBundleDocsURL(const QVariant& value) { m_bundleDocsURL = value; }
    QVariant bundleInfoURL() const { return m_bundleInfoURL; }
    void setBundleInfoURL(const QVariant& value) { m_bundleInfoURL = value; }
    QVariant bundleBuyURL() const { return m_bundleBuyURL; }
    void setBundleBuyURL(const QVariant& value) { m_bundleBuyURL = value; }

    VMBundleProductItem() = default;

private:
    void read(const QVariantMap& dict);

    bool m_bundleDiscontinued = false;
    QVariant m_title;
    QVariant m_bundleDescription;
    QVariant m_bundleIncludedProductIDs;
    QVariant m_bundleIconURL;
    QVariant m_bundleDocsURL;
    QVariant m_bundleInfoURL;
    QVariant m_bundleBuyURL;
};
