/*
 * Holds the process-wide cache of bundle details and empties it under a lock, as runs may end
 * while other threads work.
 */
#include "engine/InstalledVersionDetection.h"

#include <QHash>

#include <mutex>

namespace {
std::mutex bundleIdentifierCacheLock;
QHash<QString, QVariantMap>& bundleIdentifierCache()
{
    // Built on first use.
    static QHash<QString, QVariantMap> cache;
    return cache;
}
} // namespace

void InstalledVersionDetection::clearBundleIdentifierCache()
{
    std::lock_guard<std::mutex> lock(bundleIdentifierCacheLock);
    bundleIdentifierCache().clear();
}
