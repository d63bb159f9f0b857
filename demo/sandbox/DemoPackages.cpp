/*
 * Composes the wrapper applications that the demo's packages hold, has python3 write them as
 * archives, and builds the shell scripts that undo their install. The member list from
 * wrapperMembers() serves both ends: writeArchives() packs it, and removalCommands() turns the
 * same paths into rm and rmdir calls, so a change to the layout reaches package and script
 * together. Member paths stay relative until removalCommands() puts a root before them. The
 * functions keep no state between calls.
 */
#include "demo/sandbox/DemoPackages.h"

#include "catalogue/InstalledVersionDetection.h"
#include "catalogue/VMUtils.h"
#include "platform/Process.h"
#include "platform/PropertyList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace fwdemo {

namespace {

// The name lands in a shell comment, so it must hold no line break: what follows the break would
// run as a command.
QByteArray wrapperExecutable(const QString& name)
{
    return QByteArrayLiteral("#!/bin/sh\n# The wrapper application of ") + name.toUtf8() +
           QByteArrayLiteral(" in the Fernwick Manager demo. It is started once after an install, hidden; "
                             "it has\n# nothing to set up here and ends at once.\nexit 0\n");
}

// Writes every archive of the job that python reads on its standard input.
const char* const archiveWriter = R"(
import base64, io, json, sys, tarfile, time, zipfile
job = json.load(sys.stdin)
now = time.time()
for archive in job:
    members = archive["members"]
    if archive["format"] == "package":
        with tarfile.open(archive["path"], "w:gz") as tar:
            for m in members:
                info = tarfile.TarInfo(m["path"])
                info.mtime = now
                if m["folder"]:
                    info.type = tarfile.DIRTYPE
                    info.mode = 0o755
                    tar.addfile(info)
                else:
                    data = base64.b64decode(m["data"])
                    info.size = len(data)
                    info.mode = 0o755 if m["executable"] else 0o644
                    tar.addfile(info, io.BytesIO(data))
    else:
        with zipfile.ZipFile(archive["path"], "w", zipfile.ZIP_DEFLATED) as z:
            stamp = time.localtime(now)[:6]
            for m in members:
                if m["folder"]:
                    info = zipfile.ZipInfo(m["path"] + "/", stamp)
                    info.external_attr = (0o40755 << 16) | 0x10
                    z.writestr(info, b"")
                else:
                    info = zipfile.ZipInfo(m["path"], stamp)
                    info.external_attr = (0o100755 if m["executable"] else 0o100644) << 16
                    info.compress_type = zipfile.ZIP_DEFLATED
                    z.writestr(info, base64.b64decode(m["data"]))
)";

} // namespace

// Has no leading slash, so that it can serve as an archive member and can also be joined to a
// root. DemoSandbox::installAtStart() spells the folder part out again as the prefix it cuts off,
// so the two must change together.
QString wrapperPath(const QString& applicationName)
{
    return QStringLiteral("Applications/Fernwick/") + applicationName + QStringLiteral(".app");
}

// For "Vorbex" this gives "Applications/Fernwick/Vorbex.app/Contents/PlugIns/Vorbex.pluginkit".
// removalCommands() recognises the bundle by that ending.
QString pluginPath(const QString& applicationName)
{
    return wrapperPath(applicationName) + QStringLiteral("/Contents/PlugIns/") + applicationName +
           QStringLiteral(".pluginkit");
}

QList<DemoMember> wrapperMembers(const DemoProduct& product, const DemoVersion& version)
{
    const QString name = product.applicationNameFor(version);
    const QString identifier = product.pluginIdentifierFor(version);
    // The build number is computed from the version text, so the same version yields the same
    // build in both property lists.
    const QString build =
        QString::number(VMUtils::versionKey(VMUtils::versionInfoFromString(version.version)));
    const QString app = wrapperPath(name);
    const QString plugin = pluginPath(name);

    // The wrapper's identifier is derived from the plug-in's by the catalogue code's own function,
    // so that it is not spelled a second time here.
    const QVariantMap appInfo{
        {QStringLiteral("CFBundleIdentifier"),
         InstalledVersionDetection::wrapperApplicationIdentifier(identifier)},
        {QStringLiteral("CFBundleName"), name},
        {QStringLiteral("CFBundleExecutable"), name},
        {QStringLiteral("CFBundleShortVersionString"), version.version},
        {QStringLiteral("CFBundleVersion"),
         version.version + QStringLiteral(" (") + build + QLatin1Char(')')},
    };
    const QVariantMap pluginInfo{
        {QStringLiteral("CFBundleIdentifier"), identifier},
        {QStringLiteral("CFBundleName"), name},
        {QStringLiteral("CFBundleShortVersionString"), version.version},
        {QStringLiteral("CFBundleVersion"),
         version.version + QStringLiteral(" (") + build + QLatin1Char(')')},
    };
    const auto folder = [](const QString& path) { return DemoMember{path, true, {}, false}; };
    // The list starts at the .app folder itself. "Applications" and "Applications/Fernwick" are
    // not members, so a removal leaves them in place for other products.
    return {
        folder(app),
        folder(app + QStringLiteral("/Contents")),
        {app + QStringLiteral("/Contents/Info.plist"), false, platform::PropertyList::serialize(appInfo),
         false},
        folder(app + QStringLiteral("/Contents/MacOS")),
        {app + QStringLiteral("/Contents/MacOS/") + name, false, wrapperExecutable(name), true},
        folder(app + QStringLiteral("/Contents/PlugIns")),
        folder(plugin),
        folder(plugin + QStringLiteral("/Contents")),
        {plugin + QStringLiteral("/Contents/Info.plist"), false,
         platform::PropertyList::serialize(pluginInfo), false},
    };
}

// Hands python one JSON job on its standard input. The folders of the archive paths must exist
// beforehand, as the script only opens files. After a failure, archives written earlier in the job
// stay on disk.
bool writeArchives(const QList<DemoArchive>& archives, QString* error)
{
    QJsonArray job;
    for (const DemoArchive& archive : archives) {
        QJsonArray members;
        // JSON cannot carry raw bytes, so file contents travel as Base64 and the script decodes
        // them again. Folders send an empty text.
        for (const DemoMember& m : archive.members)
            members.append(QJsonObject{{QStringLiteral("path"), m.path},
                                       {QStringLiteral("folder"), m.folder},
                                       {QStringLiteral("executable"), m.executable},
                                       {QStringLiteral("data"), QString::fromLatin1(m.data.toBase64())}});
        job.append(QJsonObject{{QStringLiteral("path"), archive.path},
                               {QStringLiteral("format"), archive.format == DemoArchive::Package
                                                              ? QStringLiteral("package")
                                                              : QStringLiteral("zip")},
                               {QStringLiteral("members"), members}});
    }
    const platform::ProcessResult run = platform::Process::run(
        QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(archiveWriter)},
        QJsonDocument(job).toJson(QJsonDocument::Compact), 60000);
    // An exception in the script ends python with a non-zero status, and its traceback then
    // becomes part of the error text.
    if (run.started && run.exitStatus == 0)
        return true;
    if (error)
        *error = run.started ? QStringLiteral("python3 could not write the packages: ") +
                                   QString::fromUtf8(run.standardError).trimmed()
                             : QStringLiteral("python3 could not be started; it writes the demo's packages");
    return false;
}

// sh knows no escapes inside single quotes, so each quote closes the word, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
QString shellQuoted(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString removalCommands(const QString& title, const QString& root, const QString& pluginkitTool,
                        const QList<DemoMember>& members)
{
    QStringList files;
    QList<QString> folders;
    QString plugin;
    for (const DemoMember& m : members) {
        const QString path = root + QLatin1Char('/') + m.path;
        if (!m.folder)
            files.append(shellQuoted(path));
        else if (m.path.endsWith(QStringLiteral(".pluginkit")))
            plugin = path;
        if (m.folder)
            folders.append(path);
    }
    // Deepest first, so that each folder is empty when its turn comes.
    std::stable_sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
        // The root is the same for all, so the number of slashes measures depth: below it the
        // plug-in's Contents folder has 6 and the .app folder 2. Folders of equal depth keep their
        // list order.
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    QStringList quotedFolders;
    for (const QString& f : folders)
        quotedFolders.append(shellQuoted(f));

    QString commands;
    // Output and status of the registry tool are dropped, so a plug-in that is not registered does
    // not stop the removal.
    if (!plugin.isEmpty())
        commands += shellQuoted(pluginkitTool) + QStringLiteral(" -r ") + shellQuoted(plugin) +
                    QStringLiteral(" >/dev/null 2>&1\n");
    // With -f a file that is already gone is no error, so the script can run twice. The exit on
    // failure also keeps the closing "echo 0" from being reached.
    commands +=
        QStringLiteral("rm -f -- ") + files.join(QLatin1Char(' ')) + QStringLiteral(" || { echo ") +
        shellQuoted(QStringLiteral("Some files of ") + title + QStringLiteral(" could not be removed.")) +
        QStringLiteral("; exit 1; }\n");
    // A folder that still holds something else makes rmdir fail; that is ignored, and the folder
    // stays.
    commands +=
        QStringLiteral("rmdir -- ") + quotedFolders.join(QLatin1Char(' ')) + QStringLiteral(" 2>/dev/null\n");
    return commands;
}

QByteArray uninstallScript(const QString& comment, const QStringList& commands)
{
    QString script = QStringLiteral("#!/bin/sh\n");
    // Every line gets its own "# ", so a comment of several lines cannot spill into the commands.
    for (const QString& line : comment.split(QLatin1Char('\n')))
        script += QStringLiteral("# ") + line + QLatin1Char('\n');
    // Commands are joined as they are, so each must bring its own line end, as those of
    // removalCommands() do. An exit in one of them also skips all that follow.
    for (const QString& c : commands)
        script += c;
    script += QStringLiteral("echo 0\n");
    return script.toUtf8();
}

} // namespace fwdemo
