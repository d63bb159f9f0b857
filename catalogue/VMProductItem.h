#pragma once

#include "catalogue/VMNode.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// What single products and bundles share: the product ID and a property store seeded from "Properties".
// Fields hold the catalogue's values as read (a value of the wrong type stays as it is).
class VMProductItem : public VMNode
{
public:
    // Stores the value under the key (none removes it); a null key logs "key = nil" and changes nothing.
    void setProperty(const QVariant& value, const QString& key);
    // The stored value or none; a null key logs "key = nil".
    QVariant propertyForKey(const QString& key) const;
    const QVariantMap& properties() const { return m_properties; }

    // "Product ID" as read.
    QVariant productID() const { return m_productID; }
    void setProductID(const QVariant& productID) { m_productID = productID; }
    // productID() when it is a string, else a null QString.
    QString productIDString() const { return stringValue(m_productID); }

    // The plug-in's bundle identifier and install folder; none for the base and for bundles.
    virtual QVariant productIdentifier() const { return {}; }
    virtual QVariant productCheckInstalledDirectory() const { return {}; }

protected:
    VMProductItem() = default;
    // Reads "Properties" and "Product ID". A "Properties" value that is not a dictionary (or an entry that
    // is not a dictionary at all) is a failure the entry cannot absorb: answers false with its description,
    // and whoever walks the products gives up on the whole list.
    bool readBaseDict(const QVariant& dict, QString* failure);
    // Logs a failure of a factory that was called without a failure sink.
    static void reportUnabsorbedFailure(const QString& failure, const char* operation);

    // The factories' shared frame: the base keys first, then the kind's own keys through read.
    template <typename Item, typename Read>
    static std::shared_ptr<Item> makeFromDict(const QVariant& dict, QString* failure, const char* operation,
                                              Read read)
    {
        auto item = std::make_shared<Item>();
        QString why;
        if (!item->readBaseDict(dict, &why)) {
            if (failure)
                *failure = why;
            else
                reportUnabsorbedFailure(why, operation);
            return nullptr;
        }
        read(*item, dict.toMap());
        return item;
    }

private:
    QVariantMap m_properties;
    QVariant m_productID;
};
