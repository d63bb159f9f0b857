#pragma once

#include <QImage>
#include <QString>

namespace widgets {

// The rows' icons, decoded once and kept by the icon's address as the catalogue gives it, for every row
// of the process. From any thread.
class IconCache
{
public:
    // The icon kept for the address, or a null image.
    static QImage cachedIcon(const QString& url);
    // Keeps the image for the address; a null image forgets it.
    static void setCachedIcon(const QImage& image, const QString& url);
    static void clear();
};

} // namespace widgets
