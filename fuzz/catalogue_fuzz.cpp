// Feeds bytes through the application's catalogue reading (the step that runs on the worker threads:
// the property-list reader, then the three collections with their entries), and the look-ups that the rows
// make on what it built.
//
//   LSAN_OPTIONS=suppressions=fuzz/lsan.supp \
//       catalogue_fuzz -dict=fuzz/catalogue_fuzz.dict -timeout=10 CORPUS_DIR fuzz/corpus/catalogue

#include "catalogue/FWCatalogueReading.h"
#include "catalogue/VMBundleProductItem.h"
#include "catalogue/VMHelpItem.h"
#include "catalogue/VMHelpItemsCollection.h"
#include "catalogue/VMNewsCollection.h"
#include "catalogue/VMNewsItem.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMVersionItem.h"
#include "platform/StandardStreams.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The private home of this run, removed when the fuzzer exits.
std::string& privateHome()
{
    static std::string path;
    return path;
}

void removePrivateHome()
{
    if (!privateHome().empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(privateHome(), ignored);
    }
}

void exercise(const VMProductsCollection& products)
{
    for (const auto& item : products.productItems()) {
        if (auto single = std::dynamic_pointer_cast<VMSingleProductItem>(item)) {
            const auto latest = single->latestVersionItem();
            (void)single->installerSettings();
            (void)single->installerSettingsForVersionItem(latest);
            (void)single->allProductIdentifiers();
            (void)single->versionItemsWithTag(QStringLiteral("FxPlug3"));
            if (latest) {
                (void)single->versionItemForVersionString(latest->productVersionString());
                (void)latest->installerSettings();
            }
            (void)single->children();
        } else if (auto bundle = std::dynamic_pointer_cast<VMBundleProductItem>(item)) {
            // However often the IDs repeat, a bundle never has more members than the catalogue entries.
            if (bundle->memberItems(products).size() > products.productItems().size())
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A private home and configuration in the temporary folder, removed at exit, an application object
    // (no widgets: the model needs none), and a log that goes nowhere; libFuzzer's own reports must still
    // reach the terminal.
    std::string dirTemplate = QDir::tempPath().toStdString() + "/catalogue-fuzz-XXXXXX";
    if (const char* dir = mkdtemp(dirTemplate.data())) {
        privateHome() = dir;
        std::atexit(removePrivateHome);
        setenv("HOME", dir, 1);
        setenv("XDG_CONFIG_HOME", dir, 1);
        setenv("XDG_RUNTIME_DIR", dir, 1);
    }
    platform::StandardStreams::setMutingEnabled(false);
    static QCoreApplication app(*argc, *argv);
    platform::SystemLog::setTestSink([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const FWCatalogueContents contents = FWReadCatalogue(bytes);
    // Bytes that are no dictionary always say what is wrong.
    if (!contents.isDictionary && contents.error.isEmpty())
        std::abort();
    // Only a catalogue builds collections.
    if (!contents.isCatalogue()) {
        if (contents.products || contents.news || contents.help)
            std::abort();
        return 0;
    }
    if (contents.products)
        exercise(*contents.products);
    if (contents.news) {
        const QDateTime now = QDateTime::currentDateTime();
        for (const auto& item : contents.news->newsItems())
            (void)item->isShownAt(now);
    }
    if (contents.help) {
        for (const auto& item : contents.help->helpItems())
            (void)item->titleString();
    }
    return 0;
}
