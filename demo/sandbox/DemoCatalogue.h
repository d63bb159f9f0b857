#pragma once

#include "demo/sandbox/DemoProductLine.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

namespace fwdemo {

// Where the sandbox's server keeps what the catalogue names. Paths are the server's, from its root; the
// web folder holds each file at the same path.
class DemoAddresses
{
public:
    DemoAddresses(const QString& serverURL, const QString& applicationsFolder)
        : m_serverURL(serverURL), m_applicationsFolder(applicationsFolder)
    {}

    QString serverURL() const { return m_serverURL; }
    QString url(const QString& path) const { return m_serverURL + path; }
    // The vendor's web and support sites.
    QString webSite() const { return url(QStringLiteral("/www")); }
    QString supportSite() const { return url(QStringLiteral("/support")); }
    // The sandbox's applications folder: the catalogue's check folders lie in it.
    QString applicationsFolder() const { return m_applicationsFolder; }

    static QString cataloguePath() { return QStringLiteral("/VM_installers/Product+Versions.plist"); }
    static QString feedPath() { return QStringLiteral("/VM_installers/fw_manager_cast_1.xml"); }
    static QString uninstallersPath() { return QStringLiteral("/VM_installers/uninstallers"); }
    static QString diagnosticsPath() { return QStringLiteral("/VM_installers/FW_GatherDiagnostics.app.zip"); }
    static QString licenseAgreementPath() { return QStringLiteral("/www/legal/license-agreement.rtf"); }
    static QString packagePath(const DemoProduct& product, const DemoVersion& version);
    // The script that removes the product's FxPlug 4 build, or its FxPlug 3 build.
    static QString uninstallScriptPath(const DemoProduct& product, bool fxPlug3);
    static QString iconPath(const QString& productID);
    static QString newsPicturePath(int index);
    // The folder whose presence shows that the product's FxPlug 3 build is installed.
    QString fxPlug3CheckFolder(const DemoProduct& product) const;

private:
    QString m_serverURL;
    QString m_applicationsFolder;
};

// The height of the news pictures, which each news entry gives its row as "imageHeight".
constexpr int demoNewsPictureHeight = 180;

// The catalogue of the product line as a property-list tree, dated from today: a "YY.MM.dd" release date
// of today minus each entry's days.
QVariantMap demoCatalogue(const DemoProductLine& line, const DemoAddresses& addresses, const QDate& today);

// The date text of the day that lies the days before today.
QString demoDate(const QDate& today, int daysAgo);

} // namespace fwdemo
