/*
 * Checks how loosely typed catalogue values become integers, truth values and dates. Most tests
 * run a table of inputs through one conversion, and a failing row prints its kind and text through
 * show(). Where the century of a two-digit year matters, the date tests pass a fixed time as now,
 * so the result does not depend on the day the tests run. The calendar test also goes through
 * VMCatalogueReading, which carries the time of reading and answers repeated requests for the same
 * text.
 */
#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMCatalogueReading.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Reals and digit strings beyond 64 bits stop at these ends instead of wrapping: 1e30 gives kMax,
// -1e30 gives kMin.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// The first moment of the day that exists in the local zone, which is later than 00:00 on a day
// whose clocks skip midnight.
QDateTime localStart(int year, int month, int day)
{
    return QDate(year, month, day).startOfDay(Qt::LocalTime);
}

std::string show(const QVariant& value)
{
    return (VMCatalogueValue::kindName(value) + u" "_s + VMCatalogueValue::describe(value)).toStdString();
}

} // namespace

TEST(VMCatalogueValue, IntegerValueOfEveryKind)
{
    // Reals lose their fraction towards zero, so -3.9 gives -3, and NaN gives 0. Strings may start
    // with white space and a sign, and the digits end at the first other character: "  -12abc"
    // gives -12, but "- 5" gives 0 because a space follows the sign. A Boolean gives 0 even when
    // true, as do containers, bytes and a missing value.
    const std::pair<QVariant, qint64> cases[] = {
        {QVariant(qint64(42)), 42},
        {QVariant(-7), -7},
        {QVariant(3.9), 3},
        {QVariant(-3.9), -3},
        {QVariant(1e30), kMax},
        {QVariant(-1e30), kMin},
        {QVariant(std::nan("")), 0},
        {QVariant(true), 0},
        {QVariant(false), 0},
        {QVariant(u"  -12abc"_s), -12},
        {QVariant(u"\t+7"_s), 7},
        {QVariant(u"3.9"_s), 3},
        {QVariant(u"abc"_s), 0},
        {QVariant(u""_s), 0},
        {QVariant(u"- 5"_s), 0},
        {QVariant(u"99999999999999999999"_s), kMax},
        {QVariant(u"-99999999999999999999"_s), kMin},
        {QVariant(u"9223372036854775807"_s), kMax},
        {QVariant(u"-9223372036854775808"_s), kMin},
        {QVariant(), 0},
        {QVariant(QVariantMap{{u"a"_s, 1}}), 0},
        {QVariant(QVariantList{5}), 0},
        {QVariant(QByteArray("12")), 0},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(VMCatalogueValue::integerValue(value), expected) << show(value);
}

TEST(VMCatalogueValue, TruthValueOfEveryKind)
{
    // A string is true when it starts like YES or true in either case, or when a digit from 1 to 9
    // follows the white space, sign and zeros. "  +0001" passes its zeros and reaches the 1, while
    // "0x1" meets the x first and is false.
    const std::pair<QVariant, bool> cases[] = {
        {QVariant(true), true},
        {QVariant(false), false},
        {QVariant(0), false},
        {QVariant(qint64(-2)), true},
        {QVariant(0.0), false},
        {QVariant(0.25), true},
        {QVariant(u"YES"_s), true},
        {QVariant(u"yes"_s), true},
        {QVariant(u"true"_s), true},
        {QVariant(u"T"_s), true},
        {QVariant(u"NO"_s), false},
        {QVariant(u"no"_s), false},
        {QVariant(u"false"_s), false},
        {QVariant(u"0"_s), false},
        {QVariant(u"-0"_s), false},
        {QVariant(u"  +0001"_s), true},
        {QVariant(u" 9"_s), true},
        {QVariant(u"0x1"_s), false},
        {QVariant(u""_s), false},
        {QVariant(u"  "_s), false},
        {QVariant(u"on"_s), false},
        {QVariant(), false},
        {QVariant(QVariantMap{{u"a"_s, 1}}), false},
        {QVariant(QVariantList{1}), false},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(VMCatalogueValue::truthValue(value), expected) << show(value);

    // The second argument answers only for a missing value. A "NO" and even an empty dictionary
    // are present, so they stay false although the default is true.
    EXPECT_TRUE(VMCatalogueValue::truthValue(QVariant(), true));
    EXPECT_FALSE(VMCatalogueValue::truthValue(QVariant(u"NO"_s), true));
    EXPECT_FALSE(VMCatalogueValue::truthValue(QVariant(QVariantMap()), true));
}

TEST(VMCatalogueValue, DateIsTheLocalStartOfTheDay)
{
    const QCalendar gregorian(QCalendar::System::Gregorian);
    // Noon puts the start of 15 June 2046 inside the window that ends twenty years later, and the
    // start of 16 June, for "46.06.16", outside it.
    const QDateTime now = localStart(2026, 6, 15).addSecs(12 * 3600);
    const std::pair<QVariant, QDateTime> cases[] = {
        {QVariant(u"21.03.15"_s), localStart(2021, 3, 15)},
        {QVariant(u"00.01.01"_s), localStart(2000, 1, 1)},
        {QVariant(u"99.12.31"_s), localStart(1999, 12, 31)},
        // The hundred years end twenty years after now, to the day.
        {QVariant(u"46.06.15"_s), localStart(2046, 6, 15)},
        {QVariant(u"46.06.16"_s), localStart(1946, 6, 16)},
        {QVariant(u"47.01.01"_s), localStart(1947, 1, 1)},
        {QVariant(u"24.02.29"_s), localStart(2024, 2, 29)},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(VMCatalogueValue::dateFromString(value, gregorian, now), expected) << show(value);
}

TEST(VMCatalogueValue, DayWhoseMidnightIsSkippedStartsAtItsFirstHour)
{
    // Brazil moved its clocks from 00:00 to 01:00 on 4 November 2018.
    const QByteArray savedTz = qgetenv("TZ");
    // Both conversions must run while TZ is changed. The old value, or its absence, is restored
    // before the checks so that later tests keep their zone.
    qputenv("TZ", "America/Sao_Paulo");
    const QDateTime date =
        VMCatalogueValue::dateFromString(u"18.11.04"_s, QCalendar(QCalendar::System::Gregorian));
    const QDateTime expected = QDateTime(QDate(2018, 11, 4), QTime(3, 0), Qt::UTC); // 01:00 at UTC-2
    // The day before still has its midnight, at UTC-3, so both days start at 03:00 UTC, exactly 24
    // hours apart.
    const QDateTime dayBefore = VMCatalogueValue::dateFromString(u"18.11.03"_s, QCalendar());
    if (savedTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTz);
    EXPECT_EQ(date, expected);
    EXPECT_EQ(dayBefore, QDateTime(QDate(2018, 11, 3), QTime(3, 0), Qt::UTC)); // 00:00 at UTC-3
}

TEST(VMCatalogueValue, TextOutsideThePatternGivesNoDate)
{
    const QCalendar gregorian(QCalendar::System::Gregorian);
    // Two digits for each part, dots between them, nothing around them, and a day that exists:
    // "23.02.29" fails because 2023 has no leap day, while "24.02.29" is read above. Unlike the
    // integer reading, this one skips no white space, and a number is not taken as text.
    const QVariant cases[] = {
        QVariant(u"2021-03-15"_s), QVariant(u"21.3.15"_s),  QVariant(u"21.03.15 "_s),
        QVariant(u" 21.03.15"_s),  QVariant(u"21/03/15"_s), QVariant(u"21.13.01"_s),
        QVariant(u"21.00.10"_s),   QVariant(u"21.02.30"_s), QVariant(u"23.02.29"_s),
        QVariant(u"21.03.00"_s),   QVariant(u"2a.03.15"_s), QVariant(u""_s),
        QVariant(210315),          QVariant(QVariantMap()), QVariant(),
    };
    for (const auto& value : cases)
        EXPECT_FALSE(VMCatalogueValue::dateFromString(value, gregorian).isValid()) << show(value);
}

TEST(VMCatalogueValue, DateFollowsTheGivenCalendar)
{
    // In the Julian calendar 15 March 2021 is 28 March 2021 of the Gregorian one.
    const QDateTime now = localStart(2026, 6, 15);
    EXPECT_EQ(VMCatalogueValue::dateFromString(u"21.03.15"_s, QCalendar(QCalendar::System::Julian), now),
              localStart(2021, 3, 28));
    EXPECT_EQ(VMCatalogueValue::dateFromString(u"21.03.15"_s, QCalendar(), now), localStart(2021, 3, 15));

    // One reading remembers the dates it has read, but never across calendars.
    VMCatalogueReading reading(now);
    const QCalendar julian(QCalendar::System::Julian);
    const QCalendar gregorian(QCalendar::System::Gregorian);
    // The same text is asked for in turn under both calendars. A memory keyed by the text alone
    // would answer the Gregorian request with the Julian day, 28 March.
    EXPECT_EQ(reading.dateFromString(u"21.03.15"_s, julian), localStart(2021, 3, 28));
    EXPECT_EQ(reading.dateFromString(u"21.03.15"_s, gregorian), localStart(2021, 3, 15));
    EXPECT_EQ(reading.dateFromString(u"21.03.15"_s, julian), localStart(2021, 3, 28));
    // Asked twice, so that a failed reading stays a failure whether it is remembered or repeated.
    EXPECT_FALSE(reading.dateFromString(u"21.02.30"_s, gregorian).isValid());
    EXPECT_FALSE(reading.dateFromString(u"21.02.30"_s, gregorian).isValid());
    EXPECT_EQ(reading.time(), now);
}

TEST(VMCatalogueValue, DatesInLogLinesAreWrittenInUtc)
{
    const QDateTime date(QDate(2021, 3, 15), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(VMCatalogueValue::describeDate(date), u"2021-03-15 00:00:00 +0000"_s);
    EXPECT_EQ(VMCatalogueValue::describeDate(QDateTime()), u"(null)"_s);
}
