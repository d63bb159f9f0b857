#pragma once

#include "catalogue/VMNode.h"

#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <vector>

class VMNewsItem;

using VMNewsItemList = std::vector<std::shared_ptr<VMNewsItem>>;

class VMCatalogueReading;

// The news section in file order.
class VMNewsCollection : public VMNode
{
public:
    // Builds the entries from "News", or "Announcements" when "News" is missing. Never null; a section
    // that is not a dictionary or an array value that is not an array is logged and leaves it empty.
    static std::shared_ptr<VMNewsCollection> initWithDict(const QVariant& dict);
    // The same within a reading of the catalogue (its time stands for every missing release date).
    static std::shared_ptr<VMNewsCollection> initWithDict(const QVariant& dict, VMCatalogueReading& reading);
    // The news section of a catalogue's top level: "News", or "Announcements" when "News" is missing
    // (invalid when both are).
    static QVariant newsSectionOfCatalogue(const QVariantMap& catalogue);

    QVariant title() const override;
    bool isExpandable() const override { return true; }
    VMNodeList children() const override;

    const VMNewsItemList& newsItems() const { return m_newsItems; }
    void setNewsItems(const VMNewsItemList& newsItems) { m_newsItems = newsItems; }

    VMNewsCollection() = default;

private:
    VMNewsItemList m_newsItems;
};
