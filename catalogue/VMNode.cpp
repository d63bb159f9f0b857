/*
 * Supplies two helpers to the nodes: reading a value as a string, and packing download details
 * under the VMInstallerOptions keys.
 */
#include "catalogue/VMNode.h"

#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMInstallerOptions.h"

QString VMNode::stringValue(const QVariant& value)
{
    return VMCatalogueValue::stringValue(value);
}

QVariantMap VMNode::makeInstallerSettings(const QVariant& downloadURL, const QVariant& arguments,
                                          bool requiresAuthentication)
{
    QVariantMap settings;
    settings.insert(VMInstallerOptions::downloadURL(), downloadURL);
    // Missing arguments leave their key out, while the other two keys are written whatever their
    // values.
    if (arguments.isValid())
        settings.insert(VMInstallerOptions::arguments(), arguments);
    settings.insert(VMInstallerOptions::requiresAuthentication(), requiresAuthentication);
    return settings;
}
