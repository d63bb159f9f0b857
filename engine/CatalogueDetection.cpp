// The installed-version operations of the catalogue entries; the disk work is done by
// InstalledVersionDetection.
#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMUtils.h"
#include "catalogue/VMVersionItem.h"

#include "engine/InstalledVersionDetection.h"

QString VMSingleProductItem::checkInstalledPluginVersion() const
{
    QString installed = InstalledVersionDetection::installedVersion(
        stringValue(productIdentifier()), stringValue(productCheckInstalledDirectory()), productIDString(),
        "-[VMSingleProductItem checkInstalledPluginVersion]");
    // A version entry may carry a plug-in of its own (an older build under another identifier); the
    // product counts as installed at the highest version any of them reports, the first of equals staying.
    for (const std::shared_ptr<VMVersionItem>& versionItem : versionItems()) {
        if (!versionItem)
            continue;
        const QString answer = versionItem->checkInstalledPluginVersion();
        if (answer.isNull())
            continue;
        if (installed.isNull() || VMUtils::compareVersion(answer, installed) == 1)
            installed = answer;
    }
    return installed;
}

QString VMVersionItem::checkInstalledPluginVersion() const
{
    QString identifier = stringValue(productIdentifier());
    QString checkDirectory = stringValue(productCheckInstalledDirectory());
    if (identifier.isNull() && checkDirectory.isNull())
        return QString();
    const std::shared_ptr<VMProductItem> product = productItem();
    if (identifier.isNull() && product)
        identifier = stringValue(product->productIdentifier());
    if (checkDirectory.isNull() && product)
        checkDirectory = stringValue(product->productCheckInstalledDirectory());
    // Only a version whose install folder is known reports anything: without that test a version would
    // simply repeat what its product's bundle says.
    if (identifier.isNull() || checkDirectory.isNull())
        return QString();
    return InstalledVersionDetection::installedVersion(identifier, checkDirectory,
                                                       product ? product->productIDString() : QString(),
                                                       "-[VMVersionItem checkInstalledPluginVersion]");
}
