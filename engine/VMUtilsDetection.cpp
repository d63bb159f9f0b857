// The installed-version operations of VMUtils; the work is done by InstalledVersionDetection.
#include "catalogue/VMUtils.h"

#include "engine/InstalledVersionDetection.h"

// Hands the detection's answer back unchanged, so callers need only the VMUtils header.
QString VMUtils::checkInstalledBundleVersion(const QString& bundleIdentifier)
{
    return InstalledVersionDetection::checkInstalledBundleVersion(bundleIdentifier);
}

bool VMUtils::checkInstallDirectory(const QString& path)
{
    return InstalledVersionDetection::checkInstallDirectory(path);
}

// The two classes spell this name differently, so a search for one spelling misses the other.
QString VMUtils::xpcPathForBundleIndentifier(const QString& bundleIdentifier)
{
    return InstalledVersionDetection::xpcPathForBundleIdentifier(bundleIdentifier);
}

QString VMUtils::pathToWrapperAppForBundleIndentifier(const QString& bundleIdentifier)
{
    return InstalledVersionDetection::pathToWrapperApp(bundleIdentifier);
}

// Passes the map on unread; which keys count is settled in the detection class.
void VMUtils::launchWrapperApp(const QVariantMap& options)
{
    InstalledVersionDetection::launchWrapperApp(options);
}
