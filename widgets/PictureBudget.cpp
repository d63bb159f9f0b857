#include "widgets/PictureBudget.h"

#include <atomic>

namespace widgets {

namespace {

std::atomic<qint64> inUse{0};

// What a counted picture keeps alive: the decoded pixels and the size of its reservation.
struct CountedPixels
{
    QImage pixels;
    qint64 bytes;
};

void releaseCountedPixels(void* info)
{
    auto* counted = static_cast<CountedPixels*>(info);
    PictureBudget::release(counted->bytes);
    delete counted;
}

} // namespace

qint64 PictureBudget::bytesInUse()
{
    return inUse.load();
}

bool PictureBudget::reserve(qint64 bytes)
{
    if (bytes < 0 || bytes > LimitBytes)
        return false;
    qint64 current = inUse.load();
    do {
        if (current > LimitBytes - bytes)
            return false;
    } while (!inUse.compare_exchange_weak(current, current + bytes));
    return true;
}

void PictureBudget::release(qint64 bytes)
{
    inUse.fetch_sub(bytes);
}

QImage PictureBudget::counted(QImage&& image, qint64 bytes)
{
    if (image.isNull()) {
        release(bytes);
        return QImage();
    }
    auto* holder = new CountedPixels{std::move(image), bytes};
    QImage& pixels = holder->pixels;
    // The writable constructor: a read-only image would copy itself (uncounted) on the first change of
    // its device pixel ratio, and a pixmap made from it would not share the pixels.
    QImage shared(pixels.bits(), pixels.width(), pixels.height(), pixels.bytesPerLine(), pixels.format(),
                  releaseCountedPixels, holder);
    shared.setDevicePixelRatio(pixels.devicePixelRatio());
    if (!pixels.colorTable().isEmpty())
        shared.setColorTable(pixels.colorTable());
    return shared;
}

} // namespace widgets
