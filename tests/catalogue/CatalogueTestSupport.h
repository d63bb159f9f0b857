#pragma once

#include "tests/common/TestEnvironment.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace cattest {

// How many lines of the log window contain the text.
inline int logCount(const QString& text)
{
    int count = 0;
    for (const QString& line : fwtest::loggedLines())
        if (line.contains(text))
            ++count;
    return count;
}

// The titles of catalogue nodes (entries of any kind), in order.
template <typename List>
QStringList titlesOf(const List& items)
{
    QStringList out;
    for (const auto& item : items)
        out << item->titleString();
    return out;
}

inline QVariant list(const QVariantList& elements)
{
    return QVariant(elements);
}

} // namespace cattest
