// The installed-version class operations of the manager; the work is done by InstalledVersionDetection.
#include "window/FWInstallManager.h"

#include "catalogue/InstalledVersionDetection.h"

// Each function passes its arguments on unchanged to the InstalledVersionDetection function of the
// same name and hands its result back as it is. No member of the manager is read or written here,
// so a change to the lookup, the cache or the registration belongs in that class.
void FWInstallManager::clearBundleIdentifierCache()
{
    InstalledVersionDetection::clearBundleIdentifierCache();
}

std::optional<QVariantMap> FWInstallManager::checkProductVersionsInBundle(const QString& bundleIdentifier)
{
    return InstalledVersionDetection::checkProductVersionsInBundle(bundleIdentifier);
}

QString FWInstallManager::filePathToBundle(const QString& bundleIdentifier)
{
    return InstalledVersionDetection::filePathToBundle(bundleIdentifier);
}

QString FWInstallManager::findXPCBundle(const QString& bundleIdentifier, const QString& folder)
{
    return InstalledVersionDetection::findXPCBundle(bundleIdentifier, folder);
}

bool FWInstallManager::registerPluginkitBundle(const QString& path)
{
    return InstalledVersionDetection::registerPluginkitBundle(path);
}
