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

inline QVariant list(const QVariantList& elements)
{
    return QVariant(elements);
}

} // namespace cattest
