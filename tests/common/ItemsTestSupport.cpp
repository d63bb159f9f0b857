/*
 * Builds catalogue items directly through their setters and provides a sandbox in which they can
 * be downloaded and installed. ItemsSandbox points the engine's environment variables at the
 * test's own folders and tools, then starts a local HTTP server. Tests add routes with serve or
 * serveWith while it runs, and answer looks them up on the server's threads, so a lock guards the
 * routes and the request counts. The wrapper methods create an application either as a package to
 * serve or as one already installed. Both the constructor and installWrapper clear the identifier
 * cache, as results from an earlier state would be wrong.
 */
#include "tests/common/ItemsTestSupport.h"

#include "catalogue/InstalledVersionDetection.h"
#include "platform/Paths.h"
#include "tests/common/PluginFixtures.h"
#include "tests/common/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>

#include <gtest/gtest.h>

namespace fwtest {

namespace {

// An empty field becomes an invalid value, the same as a key missing from a catalogue, and not an
// empty text.
QVariant optionalString(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QString testRootFolder()
{
    // The applications folder of the test lies directly in its root.
    return QFileInfo(applicationsDir()).path();
}

} // namespace

// No dictionary is read here, so the fields reach the item as they are, without the checks and log
// lines of initWithDict.
std::shared_ptr<VMSingleProductItem> makeProduct(const ProductFields& fields)
{
    auto product = std::make_shared<VMSingleProductItem>();
    product->setProductID(optionalString(fields.productID));
    product->setTitle(optionalString(fields.title));
    product->setProductIdentifier(optionalString(fields.identifier));
    product->setProductDescription(optionalString(fields.description));
    product->setProductIconURL(optionalString(fields.iconURL));
    product->setProductInfoURL(optionalString(fields.infoURL));
    product->setProductDocsURL(optionalString(fields.docsURL));
    product->setProductBuyURL(optionalString(fields.buyURL));
    product->setProductDownloadURL(optionalString(fields.downloadURL));
    product->setProductUninstallScriptURL(optionalString(fields.uninstallURL));
    product->setProductDiscontinued(fields.discontinued);
    VMVersionItemList versions;
    for (const VersionFields& v : fields.versions) {
        auto version = std::make_shared<VMVersionItem>(
            v.releaseDate.isValid() ? v.releaseDate : QDateTime::currentDateTimeUtc());
        // The version text is passed on even when empty, unlike the optional fields around it.
        version->setProductVersion(v.version);
        version->setVersionDownloadURL(optionalString(v.downloadURL));
        version->setVersionTags(optionalString(v.tags));
        version->setProductIdentifier(optionalString(v.identifier));
        version->setProductUninstallScriptURL(optionalString(v.uninstallURL));
        // A null text leaves the value from construction alone, while an empty text that is not
        // null is set. That lets a test tell "no features given" from "features given but empty".
        if (!v.featuresText.isNull())
            version->setFeaturesText(v.featuresText);
        if (!v.bugFixesText.isNull())
            version->setBugFixesText(v.bugFixesText);
        // For these two fields an empty value also means that the construction value stays.
        if (!v.osXVersion.isEmpty())
            version->setOsXVersion(v.osXVersion);
        if (!v.hostVersions.isEmpty())
            version->setHostVersions(v.hostVersions);
        version->setVersionInstallerRequiresAuthentication(v.requiresAuthentication);
        versions.push_back(version);
    }
    // Handing over the list also links each version to this product, so it is done once the
    // versions are complete.
    product->setVersionItems(versions);
    return product;
}

std::shared_ptr<VMBundleProductItem> makeBundle(const QString& productID, const QString& title,
                                                const QStringList& memberIDs, bool discontinued)
{
    auto bundle = std::make_shared<VMBundleProductItem>();
    bundle->setProductID(productID);
    bundle->setTitle(title);
    // The member IDs travel as one text with spaces between them, so an ID must not contain a
    // space itself.
    bundle->setBundleIncludedProductIDs(memberIDs.join(QLatin1Char(' ')));
    bundle->setBundleDiscontinued(discontinued);
    return bundle;
}

std::shared_ptr<VMProductsCollection> makeCollection(const VMProductItemList& entries)
{
    auto collection = std::make_shared<VMProductsCollection>();
    collection->setProductItems(entries);
    return collection;
}

// The environment is set up before the server starts, and m_environment puts the old values back
// when the sandbox goes.
ItemsSandbox::ItemsSandbox()
{
    useShortDelays();
    const QString root = testRootFolder();
    m_environment.set("FERNWICK_SANDBOX_ROOT", root);
    // A home folder inherited from outside could lead out of the test's root, so the variable is
    // removed and not just left as it is.
    m_environment.unset("FERNWICK_SANDBOX_HOME");
    m_environment.set("FERNWICK_INSTALLER_TOOL", standInInstaller());
    m_environment.set("FERNWICK_PLUGINKIT_TOOL",
                      QStringLiteral(FW_SOURCE_DIR) + QStringLiteral("/demo/standins/pluginkit"));
    m_environment.set("FERNWICK_AUTHORIZATION", QStringLiteral("test-grant"));
    // What an earlier test found installed is not installed here.
    InstalledVersionDetection::clearBundleIdentifierCache();
    // One route for every path, set before the server runs: the server's own route list must not change
    // under its threads, so what a test serves later goes into our table instead.
    m_server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    });
    EXPECT_TRUE(m_server.start());
}

ItemsSandbox::~ItemsSandbox() = default;

// Serving a path again replaces its route but keeps its request count. The body is sent in pieces
// only if chunks is above 1 and pauseMs above 0.
void ItemsSandbox::serve(const QString& path, const QByteArray& body, int status, int chunks, int pauseMs,
                         const QString& contentType)
{
    std::lock_guard<std::mutex> lock(m_routesLock);
    m_routes.insert(path, Route{body.toStdString(), status, chunks, pauseMs, contentType.toStdString(), {}});
}

// A route with a handler leaves status, body and pauses to that handler.
void ItemsSandbox::serveWith(const QString& path, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_routesLock);
    Route route;
    route.handler = std::move(handler);
    m_routes.insert(path, std::move(route));
}

// Runs on a server thread. The route is copied under the lock and used after it is released, so a
// slow handler or download does not block serve or requestCount, and a handler may call them
// itself.
void ItemsSandbox::answer(const httplib::Request& request, httplib::Response& response)
{
    const QString path = QString::fromStdString(request.path);
    Route route;
    {
        std::lock_guard<std::mutex> lock(m_routesLock);
        const auto found = m_routes.constFind(path);
        // A path without a route gives 404 and is not counted, so requestCount stays 0 for it.
        if (found == m_routes.constEnd()) {
            response.status = 404;
            return;
        }
        route = found.value();
        ++m_requestCounts[path];
    }
    if (route.handler) {
        route.handler(request, response);
        return;
    }
    response.status = route.status;
    if (route.chunks <= 1 || route.pauseMs <= 0) {
        response.set_content(route.content, route.type);
        return;
    }
    const std::string content = route.content;
    const size_t size = content.size();
    // The division rounds down, so there can be one piece more than asked for: 10 bytes in 3
    // chunks give a step of 3 and the pieces 3, 3, 3 and 1. The minimum of 1 keeps a body shorter
    // than the chunk count moving.
    const size_t step = std::max<size_t>(1, size / size_t(route.chunks));
    const int pauseMs = route.pauseMs;
    // The provider is called after this method has returned, so it holds its own copy of the
    // content and not a reference to the local route.
    response.set_content_provider(
        size, route.type,
        [this, content, size, step, pauseMs](size_t offset, size_t, httplib::DataSink& sink) {
            // The first piece goes out at once and the pause comes before each later one. If the
            // pause reports false, the transfer is broken off.
            if (offset > 0 && !m_server.pause(pauseMs))
                return false;
            const size_t length = std::min(step, size - offset);
            sink.write(content.data() + offset, length);
            return true;
        });
}

// A path that was not requested yet gives 0, the default of the map's value call.
int ItemsSandbox::requestCount(const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_routesLock);
    return m_requestCounts.value(path);
}

// Returns the bytes of the package, ready to be passed to serve as a body.
QByteArray ItemsSandbox::wrapperPackage(const QString& applicationName, const QString& pluginIdentifier,
                                        const QString& version)
{
    // Build the wrapper in a scratch folder laid out like the target, then pack what is there.
    const QString stage =
        scratchDir(QStringLiteral("package-") + applicationName + QLatin1Char('-') + version);
    const QString vendor = stage + QStringLiteral("/Applications/Fernwick");
    WrapperLayout layout;
    layout.folder = vendor;
    layout.applicationName = applicationName;
    layout.applicationIdentifier = InstalledVersionDetection::wrapperApplicationIdentifier(pluginIdentifier);
    layout.pluginName = applicationName;
    layout.pluginIdentifier = pluginIdentifier;
    layout.pluginVersion = version;
    makeWrapperApplication(layout);
    QList<PackageMember> members;
    for (QDirIterator it(stage, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        // Names are relative to the scratch folder, so they begin with "Applications" and can be
        // unpacked below another root.
        const QString name = QDir(stage).relativeFilePath(path);
        if (it.fileInfo().isDir())
            members.append({name, PackageMember::Folder, {}, {}});
        else
            members.append({name, PackageMember::File, readFile(path), {}});
    }
    // The directory iterator gives no fixed order. Sorted by name, a folder comes before its
    // content, as "Applications" is a prefix of "Applications/Fernwick", and the archive is
    // written in this order.
    std::sort(members.begin(), members.end(),
              [](const PackageMember& a, const PackageMember& b) { return a.name < b.name; });
    // The package lies beside the scratch folder and not in it, so it cannot become one of its own
    // members.
    const QString file = stage + QStringLiteral(".pkg");
    EXPECT_TRUE(makePackage(file, members));
    return readFile(file);
}

// The layout's folder keeps its default here, unlike in wrapperPackage, which sends the
// application to a scratch folder.
void ItemsSandbox::installWrapper(const QString& applicationName, const QString& pluginIdentifier,
                                  const QString& version)
{
    WrapperLayout layout;
    layout.applicationName = applicationName;
    layout.applicationIdentifier = InstalledVersionDetection::wrapperApplicationIdentifier(pluginIdentifier);
    layout.pluginName = applicationName;
    layout.pluginIdentifier = pluginIdentifier;
    layout.pluginVersion = version;
    makeWrapperApplication(layout);
    // A lookup made before this call may have stored that nothing is installed, and the new
    // application would then stay unseen.
    InstalledVersionDetection::clearBundleIdentifierCache();
}

QStringList ItemsSandbox::pluginkitRegistrations() const
{
    const QString text =
        QString::fromUtf8(readFile(testRootFolder() + QStringLiteral("/pluginkit-registrations")));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Hidden files and subfolders are included, so leftovers show up wherever they lie. The names are
// relative and sorted, which lets a test compare them with a fixed list.
QStringList ItemsSandbox::temporaryFiles()
{
    QStringList files;
    const QString folder = platform::Paths::temporaryDirectory();
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

QByteArray redPicturePng(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    // The picture is encoded into memory, and the buffer must be open for writing before save is
    // called.
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

} // namespace fwtest
