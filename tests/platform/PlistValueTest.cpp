#include "platform/PlistValue.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <limits>

using platform::PlistValue;
using namespace Qt::StringLiterals;

// The two integer rules side by side: they agree on everything but Booleans, which an integer field reads
// as 0 and the number rule of stored settings as the number they are.
TEST(PlistValue, TheTwoIntegerRulesDifferOnlyForBooleans)
{
    struct Row
    {
        QVariant value;
        qint64 field;
        qint64 number;
    };
    const Row rows[] = {
        {QVariant(true), 0, 1},
        {QVariant(false), 0, 0},
        {QVariant(qint64(-42)), -42, -42},
        {QVariant(7), 7, 7},
        {QVariant(-2.7), -2, -2},
        {QVariant(1e30), std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
        {QVariant(u" 12 days"_s), 12, 12},
        {QVariant(u"YES"_s), 0, 0},
        {QVariant(), 0, 0},
        {QVariant(QVariantMap{{u"a"_s, 1}}), 0, 0},
        {QVariant(QVariantList{1}), 0, 0},
        {QVariant(QByteArray("5")), 0, 0},
        {QVariant(QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC)), 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.typeName() ? row.value.typeName() : "invalid");
        EXPECT_EQ(PlistValue::integerValue(row.value), row.field);
        EXPECT_EQ(PlistValue::numberIntegerValue(row.value), row.number);
    }
}
