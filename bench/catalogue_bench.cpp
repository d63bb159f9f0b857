// Reads and builds a large generated catalogue, in XML and binary form.
//
//   catalogue_bench [benchmark flags]         the Google Benchmark runs
//   catalogue_bench --write-catalogues DIR [PRODUCTS [VERSIONS]]
//                                             writes DIR/catalogue.xml and DIR/catalogue.bin (the large
//                                             catalogue, or a small one of the given shape)
//   catalogue_bench --time FILE [REPEATS]     full read-and-build of FILE; prints the best time in seconds
//   catalogue_bench --time-parse FILE [REPEATS]  the same for the parse alone
//                                             (both used by bench/compare_catalogue)
//   catalogue_bench --write-hostile DIR [REFERENCES [PRODUCTS REPEATS]]
//                                             writes DIR/shared-product.bin (8 MB: one product dictionary
//                                             referenced eight million times) and DIR/repeated-member.xml
//                                             (2,000 products of one ID and a bundle that lists it 20,000
//                                             times), or smaller ones of the same shapes
//   catalogue_bench --resolve FILE            one read-and-build of FILE that also resolves every
//                                             bundle's members; prints the counts and the time (run it
//                                             under /usr/bin/time -v for the peak memory)
//   catalogue_bench --entry-sizes             the heap that one built product, version and news entry
//                                             holds beyond the tree it was read from

#include "bench/CatalogueGenerator.h"

#include "catalogue/FWCatalogueReading.h"
#include "catalogue/VMBundleProductItem.h"
#include "catalogue/VMCatalogueReading.h"
#include "catalogue/VMHelpItemsCollection.h"
#include "catalogue/VMNewsCollection.h"
#include "catalogue/VMNewsItem.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMSingleProductItem.h"
#include "platform/PropertyList.h"
#include "platform/StandardStreams.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using platform::PropertyList;

using Catalogue = FWCatalogueContents;

// What loading a catalogue does: the application's reading, as it runs on a worker thread.
Catalogue readAndBuild(const QByteArray& bytes)
{
    return FWReadCatalogue(bytes);
}

bool complete(const Catalogue& c, const fwbench::CatalogueShape& shape)
{
    return c.products && c.news && c.help &&
           c.products->productItems().size() == size_t(shape.products + shape.bundles) &&
           c.news->newsItems().size() == size_t(shape.newsItems) &&
           c.help->helpItems().size() == size_t(shape.helpItems);
}

const QByteArray& catalogueBytes(PropertyList::Format format)
{
    static const QVariantMap tree = fwbench::catalogue();
    static const QByteArray xml = PropertyList::serialize(tree, PropertyList::Format::Xml);
    static const QByteArray binary = PropertyList::serialize(tree, PropertyList::Format::Binary);
    return format == PropertyList::Format::Xml ? xml : binary;
}

void readAndBuildBench(benchmark::State& state, PropertyList::Format format)
{
    const QByteArray& bytes = catalogueBytes(format);
    for (auto _ : state) {
        Catalogue c = readAndBuild(bytes);
        if (!complete(c, {})) {
            state.SkipWithError("the catalogue did not build completely");
            break;
        }
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void parseBench(benchmark::State& state, PropertyList::Format format)
{
    const QByteArray& bytes = catalogueBytes(format);
    for (auto _ : state) {
        QVariant root = PropertyList::parse(bytes);
        if (root.typeId() != QMetaType::QVariantMap) {
            state.SkipWithError("the catalogue did not parse");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

BENCHMARK_CAPTURE(readAndBuildBench, xml, PropertyList::Format::Xml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readAndBuildBench, binary, PropertyList::Format::Binary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseBench, xml, PropertyList::Format::Xml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseBench, binary, PropertyList::Format::Binary)->Unit(benchmark::kMillisecond);

int writeCatalogues(const QString& dir, const fwbench::CatalogueShape& shape)
{
    QDir().mkpath(dir);
    const QVariantMap tree = fwbench::catalogue(shape);
    for (auto [name, format] : {std::pair{"catalogue.xml", PropertyList::Format::Xml},
                                std::pair{"catalogue.bin", PropertyList::Format::Binary}}) {
        QFile file(QDir(dir).filePath(QString::fromLatin1(name)));
        const QByteArray bytes = PropertyList::serialize(tree, format);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        std::printf("%s %lld bytes\n", qPrintable(file.fileName()), static_cast<long long>(bytes.size()));
    }
    return 0;
}

int timeFile(const QString& path, int repeats, bool parseOnly)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    double best = -1;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (parseOnly) {
            QString error;
            if (!PropertyList::parse(bytes, &error).isValid()) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
                return 1;
            }
        } else {
            Catalogue c = readAndBuild(bytes);
            if (!c.products) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(path),
                             qPrintable(c.isDictionary ? QStringLiteral("no products section") : c.error));
                return 1;
            }
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (best < 0 || seconds < best)
            best = seconds;
    }
    std::printf("%.6f\n", best);
    return 0;
}

int writeHostile(const QString& dir, qint64 references, int products, int repeats)
{
    QDir().mkpath(dir);
    for (auto [name, bytes] :
         {std::pair{"shared-product.bin", fwbench::sharedProductCatalogue(references)},
          std::pair{"repeated-member.xml", fwbench::repeatedMemberCatalogue(products, repeats)}}) {
        QFile file(QDir(dir).filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        std::printf("%s %lld bytes\n", qPrintable(file.fileName()), static_cast<long long>(bytes.size()));
    }
    return 0;
}

int resolveFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    QElapsedTimer timer;
    timer.start();
    Catalogue c = readAndBuild(bytes);
    const double built = double(timer.nsecsElapsed()) / 1e9;
    size_t entries = 0, bundles = 0, members = 0;
    if (c.products) {
        entries = c.products->productItems().size();
        for (const auto& item : c.products->productItems()) {
            if (auto bundle = std::dynamic_pointer_cast<VMBundleProductItem>(item)) {
                ++bundles;
                members += bundle->memberItems(*c.products).size();
            }
        }
    }
    const double total = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%s: %lld bytes; %s; %zu product entries, %zu bundles, %zu members; %zu news, %zu help; "
                "read and built in %.3f s, members resolved by %.3f s\n",
                qPrintable(path), static_cast<long long>(bytes.size()),
                c.error.isEmpty() ? "read" : qPrintable(c.error), entries, bundles, members,
                c.news ? c.news->newsItems().size() : size_t(0),
                c.help ? c.help->helpItems().size() : size_t(0), built, total);
    return 0;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// What one entry costs: the heap that many built entries hold, less the tree they were built from, per
// entry. Every entry is built from its own copy of a typical dictionary, so nothing is shared between
// entries that a catalogue would not share too.
int entrySizes()
{
    constexpr int count = 20000;
    const auto measure = [](const char* name, const QVariantList& elements, auto build) {
        const size_t before = heapInUse();
        std::vector<std::shared_ptr<VMNode>> kept;
        kept.reserve(count);
        const size_t reserved = heapInUse();
        for (const QVariant& element : elements)
            kept.push_back(build(element));
        const size_t after = heapInUse();
        std::printf("%-8s %6.0f bytes per entry (vector %zu bytes)\n", name,
                    double(after - reserved) / double(elements.size()), reserved - before);
    };
    const QVariantMap tree = fwbench::catalogue({count, 1, 0, count, 0});
    const QVariantList products =
        tree.value(QStringLiteral("Products")).toMap().value(QStringLiteral("Products")).toList();
    QVariantList versions;
    for (const QVariant& p : products)
        versions.append(p.toMap().value(QStringLiteral("Versions")).toList().value(0));
    QVariantList bare;
    for (int i = 0; i < count; ++i)
        bare.append(QVariant(true));
    QVariantList productsWithoutVersions;
    for (const QVariant& p : products) {
        QVariantMap m = p.toMap();
        m.remove(QStringLiteral("Versions"));
        productsWithoutVersions.append(m);
    }
    const QVariantList news =
        tree.value(QStringLiteral("News")).toMap().value(QStringLiteral("News")).toList();
    measure("product", productsWithoutVersions,
            [](const QVariant& e) { return VMSingleProductItem::initWithDict(e); });
    VMCatalogueReading reading; // as in a catalogue: one reading shares the dates of all its entries
    measure("version", versions,
            [&reading](const QVariant& e) { return VMVersionItem::initWithDict(e, reading); });
    measure("bare", bare, [](const QVariant& e) { return VMVersionItem::initWithDict(e); });
    measure("news", news, [](const QVariant& e) { return VMNewsItem::initWithDict(e); });

    // A products collection also indexes its entries by product ID.
    const size_t before = heapInUse();
    const auto collection = VMProductsCollection::initWithDict(
        QVariantMap{{QStringLiteral("Products"), productsWithoutVersions}});
    std::printf("%-8s %6.0f bytes per entry, with the collection's index\n", "in list",
                double(heapInUse() - before) / double(collection->productItems().size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Entries log through the logger, whose lines go nowhere here, and a private configuration folder
    // keeps the user's logging preference out of the figures.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    platform::StandardStreams::setMutingEnabled(false); // the figures go to the standard output
    QCoreApplication app(argc, argv);
    platform::SystemLog::setTestSink([](const QString&) {});

    if (argc >= 3 && std::strcmp(argv[1], "--write-catalogues") == 0) {
        fwbench::CatalogueShape shape;
        if (argc >= 4) // a small catalogue, for seeds: products, versions each, bundles and news from it
            shape = {std::atoi(argv[3]), argc >= 5 ? std::atoi(argv[4]) : 3, 2, 3, 2};
        return writeCatalogues(QString::fromLocal8Bit(argv[2]), shape);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--write-hostile") == 0)
        return writeHostile(QString::fromLocal8Bit(argv[2]), argc >= 4 ? std::atoll(argv[3]) : 8000000,
                            argc >= 5 ? std::atoi(argv[4]) : 2000, argc >= 6 ? std::atoi(argv[5]) : 20000);
    if (argc >= 3 && std::strcmp(argv[1], "--resolve") == 0)
        return resolveFile(QString::fromLocal8Bit(argv[2]));
    if (argc >= 2 && std::strcmp(argv[1], "--entry-sizes") == 0)
        return entrySizes();
    const bool parseOnly = argc >= 3 && std::strcmp(argv[1], "--time-parse") == 0;
    if (argc >= 3 && (parseOnly || std::strcmp(argv[1], "--time") == 0))
        return timeFile(QString::fromLocal8Bit(argv[2]), argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5,
                        parseOnly);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
