#pragma once

#include "catalogue/VMBundleProductItem.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMVersionItem.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/LocalHttpServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <QStringList>
#include <QUrl>
#include <functional>

#include <memory>
#include <mutex>

namespace fwtest {

// One version of a product for the tests, in the entry's own terms.
struct VersionFields
{
    QString version{};
    QString downloadURL{};      // none when empty
    QString tags{};             // "Version Tags"; none when empty
    QString identifier{};       // the version's own plug-in identifier; none when empty
    QString uninstallURL{};     // none when empty
    QString featuresText{};     // none when null
    QString bugFixesText{};     // none when null
    QDateTime releaseDate{};    // now when invalid
    QString osXVersion{};       // the construction value when empty
    QVariantMap hostVersions{}; // the construction value when empty
    bool requiresAuthentication = false;
};

struct ProductFields
{
    QString productID{};
    QString title{};
    QString identifier{}; // the product's plug-in identifier
    QString description{};
    QString iconURL{}, infoURL{}, docsURL{}, buyURL{}, downloadURL{}, uninstallURL{}; // none when empty
    bool discontinued = false;
    QList<VersionFields> versions{}; // ascending
};

// A product entry built with the entry's setters, its versions linked to it.
std::shared_ptr<VMSingleProductItem> makeProduct(const ProductFields& fields);
// A bundle entry; the IDs are joined with single blanks.
std::shared_ptr<VMBundleProductItem> makeBundle(const QString& productID, const QString& title,
                                                const QStringList& memberIDs, bool discontinued = false);
// A products collection holding the entries in order.
std::shared_ptr<VMProductsCollection> makeCollection(const VMProductItemList& entries);

// A red picture of the size as PNG bytes, for the icons and pictures that the test server serves.
QByteArray redPicturePng(int width, int height);

// A machine for row tests. Packages are installed by the stand-in installer into the test's own folder
// (its sandbox root), so that they land in the test's applications folder where detection looks; the
// stand-in registry tool records its registrations there; the right is granted by the test-grant backend
// unless a test picks another; delays are short. A local HTTP server serves what the test puts on it.
class ItemsSandbox
{
public:
    ItemsSandbox();
    ~ItemsSandbox();

    // Serves the body at the path with the status (and the content type); serving a path again replaces what
    // it answers. With a pause, the body goes out in chunks with that many milliseconds between them, so
    // that a test can act while the download runs. Any time, also while the server answers.
    void serve(const QString& path, const QByteArray& body, int status = 200, int chunks = 1, int pauseMs = 0,
               const QString& contentType = QStringLiteral("application/octet-stream"));
    // Answers the path with the handler, on the server's threads.
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    void serveWith(const QString& path, Handler handler);
    QUrl url(const QString& path) const { return m_server.url(path); }
    QString urlString(const QString& path) const { return url(path).toString(); }
    // How often the path was asked for.
    int requestCount(const QString& path) const;

    // A package that installs the wrapper application "<applicationName>.app" into the vendor folder,
    // carrying the plug-in with the identifier at the version. The wrapper has the bundle identifier by
    // which the plug-in's wrapper is found (for its registration and launch after an install).
    static QByteArray wrapperPackage(const QString& applicationName, const QString& pluginIdentifier,
                                     const QString& version);
    // Installs the same wrapper directly, as if an earlier install had run.
    static void installWrapper(const QString& applicationName, const QString& pluginIdentifier,
                               const QString& version);

    // The registry tool's records ("-a PATH"), in order.
    QStringList pluginkitRegistrations() const;
    // The files now in the per-user temporary folder, where downloads go.
    static QStringList temporaryFiles();

    ScopedEnvironment& environment() { return m_environment; }
    LocalHttpServer& server() { return m_server; }

private:
    struct Route
    {
        std::string content;
        int status = 200;
        int chunks = 1;
        int pauseMs = 0;
        std::string type;
        Handler handler; // answers instead of the fields above when set
    };
    void answer(const httplib::Request& request, httplib::Response& response);

    ScopedEnvironment m_environment;
    // Declared before the server, so that they outlive it: its handlers read them until it has stopped.
    mutable std::mutex m_routesLock; // guards m_routes and m_requestCounts, read on the server's threads
    QHash<QString, Route> m_routes;
    QHash<QString, int> m_requestCounts;
    LocalHttpServer m_server;
};

} // namespace fwtest
