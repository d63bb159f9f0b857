// Installed-version detection over a large vendor folder: 1,000 wrapper applications and a catalogue
// of 1,000 products. Detecting every product from a cold cache should cost no more than twice reading
// the 1,000 plug-in Info.plist files once. The last line is "ratio detection_cold_over_plist_reads X"
// (smaller is better; the goal is at most 2).
#include "catalogue/InstalledVersionDetection.h"
#include "catalogue/VMSingleProductItem.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// The split in buildFixture is written out in numbers: products 0 to 899 each take the identifier
// of the wrapper with the same index, so kWrappers must stay at 900 or more, and the 900/50/50
// split holds only for 1,000 products.
constexpr int kWrappers = 1000;
constexpr int kProducts = 1000;

// The folder tree on disk and the product items that the benchmarks share. The temporary folder is
// removed along with this object, so it has to outlive the last benchmark.
struct Fixture
{
    std::unique_ptr<QTemporaryDir> root;
    QStringList infoPlists;
    std::vector<std::shared_ptr<VMSingleProductItem>> catalogue;
    // Counted while the catalogue is built: 900 products with their own bundle plus 50 from
    // suites, 950 in all.
    int expectedInstalled = 0;
};

// The benchmarks are registered before main runs and take no argument for their data, so they
// reach it through this pointer. It is null until buildFixture has run.
Fixture* fixture = nullptr;

// Creates the parent folders first, since opening a file for writing does not make them. A short
// write counts as a failure as well.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Padded to four digits, so 7 gives com.tandrel.FxPlug.Effect0007. The plists and the catalogue
// both take their identifiers from here, which is what makes them match.
QString identifierOf(int i)
{
    return QStringLiteral("com.tandrel.FxPlug.Effect%1").arg(i, 4, 10, QLatin1Char('0'));
}

// A plug-in Info.plist with the keys a built extension carries, so that reading it costs what it does.
QVariantMap pluginInfo(int i)
{
    // The values vary with i so that no two plists are alike: for 123 the version is "2.3.4
    // (523)", from 123 % 10, 123 % 7 and 400 + 123, and the uuid begins with 0000007b.
    QVariantMap info{
        {QStringLiteral("CFBundleIdentifier"), identifierOf(i)},
        {QStringLiteral("CFBundleVersion"),
         QStringLiteral("2.%1.%2 (%3)").arg(i % 10).arg(i % 7).arg(400 + i)},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.%1.%2").arg(i % 10).arg(i % 7)},
        {QStringLiteral("CFBundleName"), QStringLiteral("Effect %1").arg(i)},
        {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Effect %1").arg(i)},
        {QStringLiteral("CFBundleExecutable"), QStringLiteral("Effect%1").arg(i)},
        {QStringLiteral("CFBundlePackageType"), QStringLiteral("XPC!")},
        {QStringLiteral("CFBundleInfoDictionaryVersion"), QStringLiteral("6.0")},
        {QStringLiteral("CFBundleDevelopmentRegion"), QStringLiteral("en")},
        {QStringLiteral("LSMinimumSystemVersion"), QStringLiteral("10.15")},
        {QStringLiteral("NSHumanReadableCopyright"),
         QStringLiteral("Copyright 2024 Tandrel. All rights reserved.")},
        {QStringLiteral("NSExtension"),
         QVariantMap{
             {QStringLiteral("NSExtensionPointIdentifier"), QStringLiteral("com.apple.FxPlug")},
             {QStringLiteral("NSExtensionPrincipalClass"), QStringLiteral("NSApplication")},
             {QStringLiteral("NSExtensionAttributes"),
              QVariantMap{{QStringLiteral("ProPlugPlugInList"),
                           QVariantList{QVariantMap{
                               {QStringLiteral("name"), QStringLiteral("Effect %1").arg(i)},
                               {QStringLiteral("uuid"), QStringLiteral("%1-0000-4000-8000-000000000000")
                                                            .arg(i, 8, 16, QLatin1Char('0'))}}}}}}}},
    };
    // Every tenth bundle carries a small suite of products.
    if (i % 10 == 0)
        info.insert(QStringLiteral("Product Versions"),
                    QVariantMap{{QStringLiteral("S%1a").arg(i), QStringLiteral("1.1")},
                                {QStringLiteral("S%1b").arg(i), QStringLiteral("1.2")}});
    return info;
}

// Lays out the wrappers on disk, then builds the catalogue that refers to them by identifier. The
// environment variables are set before the first call into the detection code, so that whatever it
// takes from them lies under the temporary root and not in the user's own folders.
void buildFixture()
{
    fixture = new Fixture;
    fixture->root = std::make_unique<QTemporaryDir>();
    const QString root = fixture->root->path();
    qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/home/.config")).toUtf8());
    qputenv("FERNWICK_APPLICATIONS_DIR", (root + QStringLiteral("/Applications")).toUtf8());
    const QString vendor = InstalledVersionDetection::vendorFolder();
    const QString checkFolder = root + QStringLiteral("/Library/Plug-Ins/FxPlug");
    QDir().mkpath(checkFolder);

    for (int i = 0; i < kWrappers; ++i) {
        // Odd wrappers are written in binary and even ones in XML, so both the plain reads and the
        // detection meet an equal mix of the two forms.
        const auto form =
            i % 2 ? platform::PropertyList::Format::Binary : platform::PropertyList::Format::Xml;
        const QString app = vendor + QStringLiteral("/Effect %1.app").arg(i, 4, 10, QLatin1Char('0'));
        // The wrapper gets an identifier of its own, such as com.tandrel.FxPlug.App0007, so that
        // it cannot be mistaken for the plug-in inside it, Effect0007.
        writeFile(app + QStringLiteral("/Contents/Info.plist"),
                  platform::PropertyList::serialize(
                      QVariantMap{{QStringLiteral("CFBundleIdentifier"),
                                   identifierOf(i).replace(QStringLiteral("Effect"), QStringLiteral("App"))}},
                      form));
        const QString info = app + QStringLiteral("/Contents/PlugIns/Effect.pluginkit/Contents/Info.plist");
        writeFile(info, platform::PropertyList::serialize(pluginInfo(i), form));
        // Only the plug-in's plist goes on the list. The wrapper's own plist is therefore not part
        // of the baseline that detection is measured against.
        fixture->infoPlists.append(info);
    }

    // The catalogue: 900 products of their own bundles (each fifth with a check folder, each seventh with an
    // older version of its own identifier), 50 products of suites, 50 products that are not installed.
    for (int p = 0; p < kProducts; ++p) {
        QVariantMap product;
        QVariantList versions{QVariantMap{{QStringLiteral("Product Version"), QStringLiteral("1.0")}},
                              QVariantMap{{QStringLiteral("Product Version"), QStringLiteral("2.5")}}};
        if (p < 900) {
            product.insert(QStringLiteral("Product ID"), QStringLiteral("P%1").arg(p));
            product.insert(QStringLiteral("Identifier"), identifierOf(p));
            ++fixture->expectedInstalled;
            if (p % 5 == 0)
                product.insert(QStringLiteral("Check Installed Directory"), checkFolder);
            // Product 7, for example, gets a version 0.9 under Effect0008, which is the identifier
            // of the next wrapper and of product 8. The highest index used this way is 897, still
            // within the wrappers.
            if (p % 7 == 0)
                versions.append(QVariantMap{{QStringLiteral("Product Version"), QStringLiteral("0.9")},
                                            {QStringLiteral("Identifier"), identifierOf(p + 1)},
                                            {QStringLiteral("Check Installed Directory"), checkFolder}});
        } else if (p < 950) {
            // Maps products 900 to 949 onto wrappers 0, 10, up to 490, which are among those given
            // "Product Versions" by pluginInfo. Product 912 becomes S120a, a key in wrapper 120,
            // and shares its identifier with product P120.
            const int suite = (p - 900) * 10;
            product.insert(QStringLiteral("Product ID"), QStringLiteral("S%1a").arg(suite));
            product.insert(QStringLiteral("Identifier"), identifierOf(suite));
            ++fixture->expectedInstalled;
        } else {
            // No plist carries these identifiers, so detection has to come back with a null
            // version for them, and they are left out of expectedInstalled.
            product.insert(QStringLiteral("Product ID"), QStringLiteral("N%1").arg(p));
            product.insert(QStringLiteral("Identifier"),
                           QStringLiteral("com.tandrel.FxPlug.NotInstalled%1").arg(p));
        }
        product.insert(QStringLiteral("Title"), QStringLiteral("Product %1").arg(p));
        product.insert(QStringLiteral("Versions"), versions);
        fixture->catalogue.push_back(VMSingleProductItem::initWithDict(product));
    }
}

// The baseline of the ratio: every plug-in plist is opened, read and parsed once per iteration,
// with no detection logic.
void BM_ReadPluginInfoPlists(benchmark::State& state)
{
    for (auto _ : state) {
        int dictionaries = 0;
        for (const QString& path : fixture->infoPlists) {
            QFile file(path);
            // A file that does not open is merely not counted. The total then falls short of
            // kWrappers, and the check below marks the run as failed.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QVariant root = platform::PropertyList::parse(file.readAll());
            dictionaries += root.typeId() == QMetaType::QVariantMap;
        }
        if (dictionaries != kWrappers)
            state.SkipWithError("Info.plist files missing");
        benchmark::DoNotOptimize(dictionaries);
    }
}

// The cache is cleared inside the timed loop, so every iteration starts cold and the clearing is
// part of the measured time. The count guards against a fast but wrong result: a mismatch marks
// the run as failed, which keeps it out of the ratio.
void BM_DetectEveryProductCold(benchmark::State& state)
{
    for (auto _ : state) {
        InstalledVersionDetection::clearBundleIdentifierCache();
        int installed = 0;
        for (const auto& product : fixture->catalogue)
            installed += !product->checkInstalledPluginVersion().isNull();
        if (installed != fixture->expectedInstalled)
            state.SkipWithError("detection found the wrong number of products");
    }
}

// The same loop without the clearing. The cache is left filled by the cold benchmark or, if that
// one was filtered out, by the first iteration here. This figure is printed but does not enter the
// ratio.
void BM_DetectEveryProductWarm(benchmark::State& state)
{
    for (auto _ : state) {
        int installed = 0;
        for (const auto& product : fixture->catalogue)
            installed += !product->checkInstalledPluginVersion().isNull();
        benchmark::DoNotOptimize(installed);
    }
}

// The names of the first two functions are looked up as strings in main, so renaming either one
// there or here alone leaves the ratio unmeasured.
BENCHMARK(BM_ReadPluginInfoPlists)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DetectEveryProductCold)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DetectEveryProductWarm)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Keeps the time per iteration of each run for the ratio line.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    // OO_Tabular without the colour option keeps escape codes out of the output.
    RecordingReporter() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The accumulated time is the total in seconds over all iterations, whatever unit is
        // displayed: 1.2 s over 8 iterations is stored as 0.15. The key is the bare function name,
        // without the minimum-time suffix that the printed name carries.
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                seconds[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
        // The base class prints the table, so without this call the results would be recorded but
        // not shown.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

// Initialize comes before the fixture so that the benchmark flags are taken in first, and the
// fixture must be complete before any benchmark runs.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    buildFixture();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto reads = reporter.seconds.find("BM_ReadPluginInfoPlists");
    const auto cold = reporter.seconds.find("BM_DetectEveryProductCold");
    int status = 0;
    // A filter or a failed run can leave either figure out, and then the exit status is 1. With
    // 0.30 s cold against 0.15 s of reads the line says 2.00. A ratio above the goal still exits
    // with 0.
    if (reads != reporter.seconds.end() && cold != reporter.seconds.end() && reads->second > 0) {
        std::printf("ratio detection_cold_over_plist_reads %.2f\n", cold->second / reads->second);
    } else {
        std::printf("ratio detection_cold_over_plist_reads unmeasured\n");
        status = 1;
    }
    benchmark::Shutdown();
    // Deleting the fixture also removes the temporary folder tree from disk.
    delete fixture;
    return status;
}
