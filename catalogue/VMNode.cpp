#include "catalogue/VMNode.h"

#include "catalogue/VMCatalogueValue.h"

QString VMNode::stringValue(const QVariant& value)
{
    return VMCatalogueValue::stringValue(value);
}
