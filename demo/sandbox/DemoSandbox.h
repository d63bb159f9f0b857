#pragma once

#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace fwdemo {

class DemoWebServer;

// One product of the demo catalogue as the sandbox made it.
struct DemoProductFacts
{
    QString productID;
    QString title;
    QString pluginIdentifier; // of its FxPlug 4 build, which installed-version detection looks for
    QStringList versions;     // ascending
    QString latestVersion;
    QString installedVersion; // installed when the sandbox was made; null when nothing is
    QString fxPlug3Version;   // its newest build tagged "FxPlug3"; null when it has none
    bool discontinued = false;
    bool isNew = false; // its latest version is younger than the 14 days during which a product is "New"
};

struct DemoBundleFacts
{
    QString productID;
    QString title;
    QStringList memberIDs;
};

// What the sandbox holds, for the tests that drive the application on it.
struct DemoFacts
{
    int port = 0;
    QString serverURL; // "http://127.0.0.1:<port>"
    QString catalogueURL;
    QString licenseAgreementURL;
    QString osVersion;                // the system version that the application is told it runs on
    QList<DemoProductFacts> products; // in catalogue order
    QList<DemoBundleFacts> bundles;   // in catalogue order, after the products
    QString olderInstalledProductID;  // installed below its latest version: "Update available"
    QString latestInstalledProductID; // installed at its latest version
    QString notInstalledProductID;    // not installed and downloadable: "Not yet installed"
    QString discontinuedProductID;    // hidden unless discontinued products are shown
    QString fxPlug3ProductID;         // the product with FxPlug 3 builds below its FxPlug 4 ones
    // The one product whose latest version asks for more than the sandbox has (a newer system, newer
    // hosts), so that its row names the requirements.
    QString requirementProductID;
    // The host applications installed in the sandbox, by their bundle identifiers, at these versions.
    QString finalCutVersion;      // "com.apple.FinalCut", the catalogue's "FCP X"
    QString motionVersion;        // "com.apple.motionapp", the catalogue's "Motion"
    QStringList shownNewsTitles;  // news titles whose showing period includes today, in order
    QStringList hiddenNewsTitles; // news titles whose period is over
    QStringList helpTitles;
    QString strayCopyPath; // a copy of a wrapper application in Downloads, for the search-and-delete tool

    const DemoProductFacts* product(const QString& productID) const;
};

// A complete, self-contained machine for the application: a home folder, an applications folder, the
// stand-in package installer and plug-in registry tool, and a web folder served on 127.0.0.1 with a
// generated catalogue, real packages for the stand-in installer for every version it offers, uninstall
// and remove-all scripts, the diagnostics archive, icons, news pictures, pages and the licence agreement.
// One product is installed at an older version, one at its latest, and the two editing hosts at versions
// that meet the requirements of every product but one.
//
// The application is pointed at it through environment variables only (applicationEnvironment()), and
// nothing it then does (installs, uninstalls, downloads, preferences, the Trash) reaches outside the
// folder; administrator rights are the "user" backend's, which elevates nothing.
//
// Layout of the folder: home/ (HOME, the XDG folders, Downloads), root/ (the stand-in installer's "/",
// with root/Applications the applications folder), bin/ (the stand-ins), tmp/ (TMPDIR), runtime/
// (XDG_RUNTIME_DIR), volumes/ (the volume roots), web/ (what the server serves).
class DemoSandbox
{
public:
    // Makes the sandbox in folder, which must be empty or not exist yet, and starts its server. Answers
    // null, with the reason in error, when any part could not be made; what was made stays in the folder.
    static std::unique_ptr<DemoSandbox> create(const QString& folder, QString* error = nullptr);
    // Stops the server. The folder stays: removing it is the caller's.
    ~DemoSandbox();
    DemoSandbox(const DemoSandbox&) = delete;
    DemoSandbox& operator=(const DemoSandbox&) = delete;

    const DemoFacts& facts() const { return m_facts; }

    QString folder() const { return m_folder; }
    QString home() const;
    QString sandboxRoot() const;
    QString applicationsFolder() const; // sandboxRoot()/Applications; the vendor folder is in it
    QString webFolder() const;
    QString toolsFolder() const; // the stand-in installer and plug-in registry tool

    // The variables that point the application at the sandbox: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
    // XDG_CACHE_HOME, XDG_RUNTIME_DIR, TMPDIR and the FERNWICK_* settings.
    QMap<QString, QString> variables() const;
    // The environment to start the application with: base without any FERNWICK_* variable, with
    // variables() on top. The display stays reachable: a relative WAYLAND_DISPLAY is made absolute
    // (XDG_RUNTIME_DIR changes), and without XAUTHORITY the X authority file of base's HOME is named.
    QProcessEnvironment
    applicationEnvironment(const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment()) const;

    // The server: its requests so far (paths, in order), and its end. stopServer() is idempotent.
    QStringList requestedPaths() const;
    bool serverRunning() const;
    void stopServer();

private:
    explicit DemoSandbox(const QString& folder);
    bool build(QString* error);
    bool writeWebFolder(QString* error);
    bool installAtStart(QString* error);
    bool installHosts(QString* error);
    void collectFacts();

    QString m_folder;
    std::unique_ptr<DemoWebServer> m_server;
    DemoFacts m_facts;
};

} // namespace fwdemo
