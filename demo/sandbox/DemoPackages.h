#pragma once

#include "demo/sandbox/DemoProductLine.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the demo's installer packages hold and how they are written and removed again.
namespace fwdemo {

// One member of a package or archive: a file (with its bytes) or a folder, its path relative to the
// install target.
struct DemoMember
{
    QString path;
    bool folder = false;
    QByteArray data;
    bool executable = false;
};

// The wrapper application of one build of a product, as the stand-in installer lays it out below the
// target: "Applications/Fernwick/<name>.app" with a small executable and, in Contents/PlugIns, the
// "<name>.pluginkit" plug-in bundle that carries the version (CFBundleVersion "<version> (<build>)").
// Folders come before what they hold.
QList<DemoMember> wrapperMembers(const DemoProduct& product, const DemoVersion& version);
// The wrapper's folder below the target, and the plug-in bundle's.
QString wrapperPath(const QString& applicationName);
QString pluginPath(const QString& applicationName);

struct DemoArchive
{
    enum Format { Package, Zip }; // Package: a gzip-compressed tar archive, as the stand-in installer reads
    QString path;
    Format format = Package;
    QList<DemoMember> members;
};

// Writes the archives with Python's tarfile and zipfile modules (one run of python3 for all of them).
// Answers false, with what went wrong, when any could not be written.
bool writeArchives(const QList<DemoArchive>& archives, QString* error);

// A path as one word for sh: in single quotes, each single quote inside written as '\''.
QString shellQuoted(const QString& text);

// Shell commands that undo the install of the members below root: the plug-in's registration is removed
// with the registry tool, then the member files, then the member folders, deepest first, each only when
// it is empty. A file that cannot be removed makes the script print why and stop.
QString removalCommands(const QString& title, const QString& root, const QString& pluginkitTool,
                        const QList<DemoMember>& members);
// A whole uninstall script: the comment, the commands, and "0" on a line at the end, which the
// application reads as success.
QByteArray uninstallScript(const QString& comment, const QStringList& commands);

} // namespace fwdemo
