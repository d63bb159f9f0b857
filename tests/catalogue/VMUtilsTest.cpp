/*
 * Checks the version arithmetic, system queries and temporary files of VMUtils. A version text is
 * read into three numbers, which are combined into one key, and comparing two versions means
 * comparing their keys. The tables therefore include texts that differ but compare as equal. The
 * system and machine tests replace the real values through environment variables and must unset
 * them afterwards, or later tests in the same process would see them.
 */
#include "catalogue/VMUtils.h"
#include "platform/Paths.h"
#include "tests/catalogue/CatalogueTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A component too large or too small for 64 bits is held at these limits.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

struct InfoCase
{
    QString text;
    VMVersionInfo expected;
};

struct CompareCase
{
    QString a;
    QString b;
    // The sign of a compared with b. The test also swaps the two and expects the negated value.
    int expected;
};

} // namespace

TEST(VMUtils, VersionInfoReadsEachComponentByItsLeadingNumber)
{
    // Each component gives the number it starts with, or 0 if there is none: "x1.2" is 0.2.0, and
    // "1.2b3" loses "b3". Leading space is skipped, and a fourth component is ignored.
    const InfoCase cases[] = {
        {QString(), {0, 0, 0}},  {u""_s, {0, 0, 0}},
        {u"x1.2"_s, {0, 2, 0}},  {u"1..3"_s, {1, 0, 3}},
        {u" 2.0"_s, {2, 0, 0}},  {u"-1.0"_s, {-1, 0, 0}},
        {u"1.2b3"_s, {1, 2, 0}}, {u"4.2.1.9"_s, {4, 2, 1}},
        {u"10"_s, {10, 0, 0}},   {u"99999999999999999999.-99999999999999999999.7"_s, {kMax, kMin, 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VMUtils::versionInfoFromString(c.text), c.expected) << c.text.toStdString();
}

// The minor number stays even when it is 0, so "1.0.0" becomes "1.0" and not "1".
TEST(VMUtils, VersionStringDropsAZeroMaintenance)
{
    EXPECT_EQ(VMUtils::versionStringFromInfo({4, 2, 0}), u"4.2"_s);
    EXPECT_EQ(VMUtils::versionStringFromInfo({4, 2, 1}), u"4.2.1"_s);
    EXPECT_EQ(VMUtils::versionStringFromInfo(VMUtils::versionInfoFromString(u"1.0.0"_s)), u"1.0"_s);
    EXPECT_EQ(VMUtils::versionStringFromInfo({-1, 0, 3}), u"-1.0.3"_s);
}

TEST(VMUtils, CompareVersionUsesTheSingleKey)
{
    // Each component may spill into the next: 1.99.100 is 10000 + 9900 + 100 = 20000, the key of
    // 2.0. A fourth number has no weight, and a null text counts as 0.0.0.
    const CompareCase cases[] = {
        {u"10.15.7"_s, u"10.15"_s, 1}, {u"1.2"_s, u"1.2.0"_s, 0}, {u"1.2b3"_s, u"1.2"_s, 0},
        {QString(), u"1.0"_s, -1},     {QString(), QString(), 0}, {QString(), u"0.0.0"_s, 0},
        {u"1.2.3.4"_s, u"1.2.3"_s, 0}, {u"1.10"_s, u"1.9"_s, 1},  {u"1.100"_s, u"2.0"_s, 0},
        {u"1.99.100"_s, u"2.0"_s, 0},  {u"01.2"_s, u"1.2"_s, 0},  {u"0.0.1"_s, u"0.0.0"_s, 1},
        {u"-1.0"_s, u"0.0"_s, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VMUtils::compareVersion(c.a, c.b), c.expected)
            << c.a.toStdString() << " vs " << c.b.toStdString();
        EXPECT_EQ(VMUtils::compareVersion(c.b, c.a), -c.expected)
            << c.b.toStdString() << " vs " << c.a.toStdString();
    }
}

TEST(VMUtils, SaturatedComponentsWrapTheKeyAround)
{
    // kMax * 10000 wraps to -10000 in 64-bit two's complement, so the huge version sorts below 0.0.
    EXPECT_EQ(VMUtils::versionKey({kMax, 0, 0}), qint64(-10000));
    // The lowest value times an even factor wraps to 0, so just the maintenance part, which is not
    // multiplied, is left.
    EXPECT_EQ(VMUtils::versionKey({kMin, kMin, kMin}), kMin);
    EXPECT_EQ(VMUtils::versionKey({1, 2, 3}), 10203);
    EXPECT_EQ(VMUtils::compareVersion(u"99999999999999999999"_s, u"0"_s), -1);
    // The maintenance part has the factor 1 and does not wrap, so this version stays above 1.0,
    // whose key is 10000.
    EXPECT_EQ(VMUtils::compareVersion(u"0.0.99999999999999999999"_s, u"1"_s), 1);
}

TEST(VMUtils, OsVersionIsPaddedToThreeNumbers)
{
    // Missing numbers are filled with 0, a fourth is cut off, and a text without a number gives
    // 0.0.0.
    const std::pair<const char*, QString> cases[] = {
        {"13.4", u"13.4.0"_s},   {"10.15.7", u"10.15.7"_s}, {"12", u"12.0.0"_s},
        {"unknown", u"0.0.0"_s}, {"14.1.2.9", u"14.1.2"_s},
    };
    for (const auto& [setting, expected] : cases) {
        qputenv("FERNWICK_OS_VERSION", setting);
        EXPECT_EQ(VMUtils::checkOSXVersion(), expected) << setting;
    }
    // From here on the real system is asked, whose version is unknown to the test, so just the
    // form and the first number are checked.
    qunsetenv("FERNWICK_OS_VERSION");
    const QString running = VMUtils::checkOSXVersion();
    EXPECT_TRUE(QRegularExpression(u"^-?\\d+\\.-?\\d+\\.-?\\d+$"_s).match(running).hasMatch())
        << running.toStdString();
    const QStringList reported = QSysInfo::productVersion().split(u'.');
    EXPECT_EQ(running.split(u'.').first().toLongLong(), reported.first().toLongLong());
}

TEST(VMUtils, HostAppNamesAndTheUnknownCode)
{
    EXPECT_EQ(VMUtils::stringForHostApp(1), u"FCP X"_s);
    EXPECT_EQ(VMUtils::stringForHostApp(2), u"Motion"_s);
    EXPECT_TRUE(VMUtils::stringForHostApp(0).isNull());
    EXPECT_TRUE(VMUtils::stringForHostApp(3).isNull());
    EXPECT_EQ(cattest::logCount(u"'Host App not recognized': 0 in +[VMUtils stringForHostApp:] line "_s), 1);
    EXPECT_EQ(cattest::logCount(u"'Host App not recognized': 3 in +[VMUtils stringForHostApp:] line "_s), 1);
    // The two unknown codes account for both lines, so the known ones logged nothing.
    EXPECT_EQ(cattest::logCount(u"Host App not recognized"_s), 2);
}

// Linux names the same 64-bit ARM machines "aarch64".
TEST(VMUtils, Arm64IsAMachineNameContainingArm64OrAarch64)
{
    // The check looks for a part of the name, so variants such as "arm64e" count too. "armv7l" is
    // ARM but 32-bit and must give false.
    const std::pair<const char*, bool> cases[] = {{"arm64", true},      {"arm64e", true},  {"aarch64", true},
                                                  {"aarch64_be", true}, {"x86_64", false}, {"armv7l", false},
                                                  {"i386", false}};
    for (const auto& [machine, expected] : cases) {
        qputenv("FERNWICK_MACHINE", machine);
        EXPECT_EQ(VMUtils::isArm64(), expected) << machine;
    }
    qunsetenv("FERNWICK_MACHINE");
}

TEST(VMUtils, TempFileHoldsTheDataUnderAnUpperCaseUuid)
{
    const QString folder = platform::Paths::temporaryDirectory();
    ASSERT_FALSE(folder.isEmpty());

    // No data at all is different from empty data: it gives a null path and leaves no file behind.
    EXPECT_TRUE(VMUtils::tempFilePathWithData(std::nullopt, u"sh"_s).isNull());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    const QByteArray data("#!/bin/sh\necho 0\n");
    const QString first = VMUtils::tempFilePathWithData(data, u"sh"_s);
    const QString second = VMUtils::tempFilePathWithData(data, u"sh"_s);
    const QString bare = VMUtils::tempFilePathWithData(QByteArray(), QString());
    const QString emptyExtension = VMUtils::tempFilePathWithData(data, u""_s);
    ASSERT_FALSE(first.isNull());
    EXPECT_NE(first, second);

    // The pattern has no end mark, so each check below can add the extension or the end of the
    // name itself. Lower-case digits would fail.
    const QRegularExpression uuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"_s);
    const QFileInfo info(first);
    EXPECT_EQ(info.absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(uuid.pattern() + u"\\.sh$"_s).match(info.fileName()).hasMatch())
        << info.fileName().toStdString();
    EXPECT_EQ(fwtest::readFile(first), data);
    EXPECT_EQ(fwtest::readFile(second), data);

    // Empty data is still data; an empty extension leaves no trailing full stop.
    ASSERT_FALSE(bare.isNull());
    EXPECT_TRUE(QFileInfo::exists(bare));
    EXPECT_EQ(QFileInfo(bare).size(), 0);
    EXPECT_TRUE(QRegularExpression(uuid.pattern() + u"$"_s).match(QFileInfo(bare).fileName()).hasMatch());
    EXPECT_TRUE(
        QRegularExpression(uuid.pattern() + u"$"_s).match(QFileInfo(emptyExtension).fileName()).hasMatch());
}
