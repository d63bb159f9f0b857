// Golden catalogues: every folder under fixtures/catalogue/golden is one case, holding its catalogue as
// catalogue.xml and/or catalogue.bplist (each form must give the same model) and the model it must give,
// expected.txt. Lines of expected.txt that start with "#" say what the case is about and are not
// compared. With FW_UPDATE_GOLDEN=1 the test writes what the readers give into expected.txt (keeping those
// comment lines), so that a new case is a new folder with its catalogue; a file with a "# frozen:" line
// holds a hand-set expectation and is never rewritten.
#include "tests/catalogue/CatalogueModelDump.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <vector>

namespace {

const QString kGoldenDir = QStringLiteral(FW_FIXTURES_DIR "/catalogue/golden");
const QString kExpectedName = QStringLiteral("expected.txt");

// A zone with daylight saving time, whose clocks once skipped midnight, and far from UTC: a reader that
// used UTC, or midnight where there was none, gives other dates.
constexpr const char* kZone = "America/Sao_Paulo";

// The moment at which the news entries are asked whether they are shown. It lies an hour before the
// local end of a 17-day period that starts on 21.03.15, and two hours after the end of that period had
// it started at midnight UTC.
QDateTime showTime()
{
    return QDateTime(QDate(2021, 4, 1), QTime(2, 0), Qt::UTC);
}

struct Input
{
    QString fileName;
    QByteArray magic; // the first bytes that make sure the file is in the form its name says
};

const Input kInputs[] = {
    {QStringLiteral("catalogue.xml"), QByteArrayLiteral("<?xml")},
    {QStringLiteral("catalogue.bplist"), QByteArrayLiteral("bplist00")},
};

QStringList caseNames()
{
    return QDir(kGoldenDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

std::vector<std::string> caseParameters()
{
    std::vector<std::string> names;
    for (const QString& name : caseNames())
        names.push_back(name.toStdString());
    return names;
}

QStringList linesOf(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines that take part in the comparison.
QStringList comparedLines(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        if (!line.startsWith(QLatin1Char('#')))
            out << line;
    return out;
}

QStringList commentLines(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        if (line.startsWith(QLatin1Char('#')))
            out << line;
    return out;
}

// A line diff by the longest common subsequence, printed with two lines of context around each change.
QString diff(const QStringList& expected, const QStringList& actual)
{
    const qsizetype n = expected.size();
    const qsizetype m = actual.size();
    std::vector<std::vector<int>> common(size_t(n + 1), std::vector<int>(size_t(m + 1), 0));
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            common[size_t(i)][size_t(j)] =
                expected[i] == actual[j]
                    ? common[size_t(i + 1)][size_t(j + 1)] + 1
                    : std::max(common[size_t(i + 1)][size_t(j)], common[size_t(i)][size_t(j + 1)]);
    struct Row
    {
        QChar mark;
        QString text;
    };
    std::vector<Row> rows;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && expected[i] == actual[j]) {
            rows.push_back({QLatin1Char(' '), expected[i]});
            ++i;
            ++j;
        } else if (i < n &&
                   (j == m || common[size_t(i + 1)][size_t(j)] >= common[size_t(i)][size_t(j + 1)])) {
            rows.push_back({QLatin1Char('-'), expected[i++]});
        } else {
            rows.push_back({QLatin1Char('+'), actual[j++]});
        }
    }
    constexpr size_t context = 2;
    QString out = QStringLiteral("--- expected\n+++ actual\n");
    size_t lastShown = 0;
    bool anyShown = false;
    for (size_t r = 0; r < rows.size(); ++r) {
        bool nearChange = false;
        for (size_t k = r >= context ? r - context : 0; k < std::min(rows.size(), r + context + 1); ++k)
            nearChange = nearChange || rows[k].mark != QLatin1Char(' ');
        if (!nearChange)
            continue;
        if (anyShown && r > lastShown + 1)
            out += QStringLiteral("...\n");
        out += rows[r].mark + rows[r].text + QLatin1Char('\n');
        lastShown = r;
        anyShown = true;
    }
    return out;
}

bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size();
}

class CatalogueGolden : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        m_env.set("TZ", QString::fromLatin1(kZone));
        tzset();
    }

    // Declared before the environment, so that it goes after it: the C library then sees the zone that
    // the environment has been given back.
    struct ZoneReset
    {
        ~ZoneReset() { tzset(); }
    } m_zoneReset;
    fwtest::ScopedEnvironment m_env;
};

} // namespace

TEST(CatalogueGoldenCases, EveryCaseFolderHasACatalogueAndAnExpectation)
{
    const QStringList names = caseNames();
    ASSERT_FALSE(names.isEmpty()) << kGoldenDir.toStdString();
    const bool updating = qEnvironmentVariable("FW_UPDATE_GOLDEN") == QLatin1String("1");
    for (const QString& name : names) {
        const QDir dir(kGoldenDir + QLatin1Char('/') + name);
        bool anyInput = false;
        for (const Input& input : kInputs)
            anyInput = anyInput || dir.exists(input.fileName);
        EXPECT_TRUE(anyInput) << name.toStdString() << " holds no catalogue";
        if (!updating) {
            EXPECT_TRUE(dir.exists(kExpectedName))
                << name.toStdString() << " holds no " << kExpectedName.toStdString();
        }
        for (const QString& file : dir.entryList(QDir::Files)) {
            bool known = file == kExpectedName;
            for (const Input& input : kInputs)
                known = known || file == input.fileName;
            EXPECT_TRUE(known) << name.toStdString() << "/" << file.toStdString()
                               << " is not read by the test";
        }
    }
}

TEST_P(CatalogueGolden, ReadsAsExpected)
{
    const QString folder = kGoldenDir + QLatin1Char('/') + QString::fromStdString(GetParam());
    const QString expectedPath = folder + QLatin1Char('/') + kExpectedName;
    const QStringList expectedFile = linesOf(QString::fromUtf8(fwtest::readFile(expectedPath)));
    const QStringList expected = comparedLines(expectedFile);
    const bool frozen = std::any_of(expectedFile.begin(), expectedFile.end(), [](const QString& l) {
        return l.startsWith(QLatin1String("# frozen:"));
    });
    const bool updating = qEnvironmentVariable("FW_UPDATE_GOLDEN") == QLatin1String("1");
    const QTimeZone zone(kZone);
    ASSERT_TRUE(zone.isValid()) << kZone;

    QStringList first;
    for (const Input& input : kInputs) {
        const QString path = folder + QLatin1Char('/') + input.fileName;
        if (!QFileInfo::exists(path))
            continue;
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = fwtest::readFile(path);
        ASSERT_TRUE(bytes.startsWith(input.magic)) << "not in the form its name says";
        const QStringList actual = linesOf(cattest::dumpCatalogue(bytes, zone, showTime()));

        if (updating && !frozen) {
            if (first.isEmpty()) {
                first = actual;
                if (actual != expected) {
                    const QStringList comments = commentLines(expectedFile);
                    ASSERT_TRUE(writeText(expectedPath,
                                          (comments + actual).join(QLatin1Char('\n')) + QLatin1Char('\n')));
                    std::cout << "rewrote " << expectedPath.toStdString() << "\n";
                }
            } else {
                EXPECT_TRUE(actual == first) << "the forms give different models:\n"
                                             << diff(first, actual).toStdString();
            }
            continue;
        }
        EXPECT_TRUE(actual == expected)
            << (frozen ? "(the expectation is hand-set, see its \"# frozen:\" line)\n" : "")
            << diff(expected, actual).toStdString()
            << "Run with FW_UPDATE_GOLDEN=1 to take the readers' answer as the expectation.";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CatalogueGolden, ::testing::ValuesIn(caseParameters()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CatalogueGolden);
