// Feeds bytes to the keyed-archive decoder, as the plug-in command channel does with the payload it is
// sent, and checks what it answers: a failure with a description and no value, or a tree of plain
// property-list values, no deeper than the bound, whose copies weigh no more than the charge that stayed
// within the budget.
//
//   keyed_archive_fuzz -dict=fuzz/keyed_archive_fuzz.dict -timeout=10 CORPUS_DIR fuzz/corpus/keyed_archive

#include "platform/KeyedArchive.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <cstdlib>

namespace {

using platform::KeyedArchive;

template <typename T>
const T* valueAs(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<T>() ? static_cast<const T*>(value.constData()) : nullptr;
}

// What the value weighs with every shared part counted as a copy, or aborts when it holds anything but a
// plain value or nests too deep. level is the number of containers around it.
qint64 weigh(const QVariant& value, int level)
{
    qint64 w = KeyedArchive::valueCharge;
    if (const QString* text = valueAs<QString>(value)) {
        w += 2 * text->size();
    } else if (const QByteArray* data = valueAs<QByteArray>(value)) {
        w += data->size();
    } else if (const QVariantList* list = valueAs<QVariantList>(value)) {
        if (level + 1 > KeyedArchive::maximumDepth)
            std::abort();
        for (const QVariant& element : *list)
            w += weigh(element, level + 1);
    } else if (const QVariantMap* map = valueAs<QVariantMap>(value)) {
        if (level + 1 > KeyedArchive::maximumDepth)
            std::abort();
        for (auto it = map->cbegin(); it != map->cend(); ++it)
            w += KeyedArchive::valueCharge + 2 * it.key().size() + weigh(it.value(), level + 1);
    } else if (!valueAs<qint64>(value) && !valueAs<double>(value) && !valueAs<bool>(value) &&
               !valueAs<QDateTime>(value)) {
        std::abort(); // nil, a UID or anything else that is not a plain value
    }
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const KeyedArchive::Result result = KeyedArchive::decode(bytes);
    const qint64 budget = KeyedArchive::maximumCharge(bytes.size());
    if (!result.ok()) {
        // Nothing is answered beside the description, and a charge only when the budget stopped it.
        if (result.value.isValid() || (result.charged != 0 && result.charged <= budget))
            std::abort();
        return 0;
    }
    if (result.charged < 0 || result.charged > budget)
        std::abort();
    // A nil root is no value and costs nothing; anything else weighs at most its charge (equal keys of a
    // dictionary are charged but keep one entry).
    if (!result.value.isValid()) {
        if (result.charged != 0)
            std::abort();
        return 0;
    }
    if (weigh(result.value, 0) > result.charged)
        std::abort();
    return 0;
}
