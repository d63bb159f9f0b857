/*
 * Keeps decoded images in one process-wide hash, with a single mutex held around every lookup and
 * change.
 */
#include "widgets/IconCache.h"

#include <QHash>

#include <mutex>

namespace widgets {

namespace {

std::mutex iconCacheLock;
// Returns a reference to the shared hash, created on first use; the caller must hold iconCacheLock
// for as long as it uses it.
QHash<QString, QImage>& icons()
{
    static QHash<QString, QImage> cache;
    return cache;
}

} // namespace

QImage IconCache::cachedIcon(const QString& url)
{
    if (url.isNull())
        return QImage();
    std::lock_guard<std::mutex> lock(iconCacheLock);
    return icons().value(url);
}

void IconCache::setCachedIcon(const QImage& image, const QString& url)
{
    if (url.isNull())
        return;
    std::lock_guard<std::mutex> lock(iconCacheLock);
    if (image.isNull())
        icons().remove(url);
    else
        icons().insert(url, image);
}

void IconCache::clear()
{
    std::lock_guard<std::mutex> lock(iconCacheLock);
    icons().clear();
}

} // namespace widgets
