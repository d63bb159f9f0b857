#pragma once

#include <QImage>
#include <QtGlobal>

namespace widgets {

// The memory that decoded pictures from the network may hold together. Every picture that the picture
// decoder hands out is counted from its decoding until the last copy of it is gone: the icon cache, a row's
// or a view's copy and a pixmap made from it without conversion all share the one counted buffer. A decode
// that would pass the limit is refused before it allocates.
//
// Any thread: the count is atomic, and a picture's last copy may go on any thread.
class PictureBudget
{
public:
    static constexpr qint64 LimitBytes = qint64(64) * 1024 * 1024;

    // The bytes of the decoded pictures alive now.
    static qint64 bytesInUse();

    // Counts the bytes when they fit under the limit, else counts nothing and answers false.
    static bool reserve(qint64 bytes);
    static void release(qint64 bytes);

    // A picture that shares the pixels of the image and carries the reservation of `bytes`, which it
    // releases when its last copy goes. The image must not be shared.
    static QImage counted(QImage&& image, qint64 bytes);
};

} // namespace widgets
