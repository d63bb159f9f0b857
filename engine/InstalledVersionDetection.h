#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Finds installed plug-in bundles in the vendor folder and reads their versions. The results per bundle
// identifier are cached for the whole process; the installer and uninstaller runs clear the cache when
// they end, so that the re-detection that follows reads the disk again.
class InstalledVersionDetection
{
public:
    // Empties the bundle-identifier cache.
    static void clearBundleIdentifierCache();
};
