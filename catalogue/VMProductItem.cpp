/*
 * Holds what the product kinds have in common: the property store, the product ID and the first
 * stage of reading an entry. The makeFromDict template calls readBaseDict before the kind's own
 * reader and drops the entry if that fails. The failure text then goes to the caller's sink, or to
 * the log through reportUnabsorbedFailure.
 */
#include "catalogue/VMProductItem.h"

#include "base/VMLogger.h"
#include "catalogue/VMCatalogueValue.h"

void VMProductItem::setProperty(const QVariant& value, const QString& key)
{
    FW_OPERATION("-[VMProductItem setProperty:forKey:]");
    if (key.isNull()) {
        FW_LOG(QStringLiteral("key = nil"));
        return;
    }
    if (!value.isValid())
        m_properties.remove(key);
    else
        m_properties.insert(key, value);
}

QVariant VMProductItem::propertyForKey(const QString& key) const
{
    FW_OPERATION("-[VMProductItem propertyForKey:]");
    if (key.isNull()) {
        FW_LOG(QStringLiteral("key = nil"));
        return {};
    }
    return m_properties.value(key);
}

bool VMProductItem::readBaseDict(const QVariant& dict, QString* failure)
{
    // The failure text is written without a null check, so the pointer must be valid; makeFromDict
    // passes a local string for this.
    if (!VMCatalogueValue::isDictionary(dict)) {
        *failure =
            QStringLiteral("Product entry is %1, not a dictionary").arg(VMCatalogueValue::kindPhrase(dict));
        return false;
    }
    const QVariantMap map = dict.toMap();
    const QVariant properties = map.value(QStringLiteral("Properties"));
    // A missing "Properties" is no failure and leaves the store empty.
    if (properties.isValid()) {
        if (!VMCatalogueValue::isDictionary(properties)) {
            *failure = QStringLiteral("\"Properties\" of a product entry is %1, not a dictionary")
                           .arg(VMCatalogueValue::kindPhrase(properties));
            return false;
        }
        // The entry is new and its store empty: it takes the catalogue's dictionary as it is, so that one
        // that many entries share costs nothing until an entry writes to its store.
        m_properties = properties.toMap();
    }
    m_productID = map.value(QStringLiteral("Product ID"));
    return true;
}

void VMProductItem::reportUnabsorbedFailure(const QString& failure, const char* operation)
{
    // The operation name is handed in so that the message names the factory that failed, not this
    // helper.
    VMLogger::logMessage(VMLogger::convention(failure, operation, __LINE__));
}
