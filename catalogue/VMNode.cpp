#include "catalogue/VMNode.h"

#include "catalogue/VMCatalogueValue.h"

QString VMNode::stringValue(const QVariant& value)
{
    return VMCatalogueValue::stringValue(value);
}

QVariantMap VMNode::makeInstallerSettings(const QVariant& downloadURL, const QVariant& arguments,
                                          bool requiresAuthentication)
{
    QVariantMap settings;
    settings.insert(QStringLiteral("downloadURL"), downloadURL);
    if (arguments.isValid())
        settings.insert(QStringLiteral("arguments"), arguments);
    settings.insert(QStringLiteral("requiresAuthentication"), requiresAuthentication);
    return settings;
}
