/*
 * Supplies environment settings, executable files and packages for tests that start outside tools.
 * ScopedEnvironment saves a variable before its first change and puts it back in its destructor.
 * Packages are written by a short Python script that gets the member list as JSON on its standard
 * input.
 */
#include "tests/common/EngineFixtures.h"

#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fwtest {

// A variable that was not set before is unset again, not left empty, since a program can tell the
// two apart.
ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto& [name, value] : m_previous) {
        if (value)
            qputenv(name.c_str(), *value);
        else
            qunsetenv(name.c_str());
    }
}

void ScopedEnvironment::remember(const char* name)
{
    // Only the first value is kept. With A before the test, setting B and then C must still
    // restore A and not B.
    if (m_previous.count(name))
        return;
    if (qEnvironmentVariableIsSet(name))
        m_previous[name] = qgetenv(name);
    else
        m_previous[name] = std::nullopt;
}

void ScopedEnvironment::set(const char* name, const QString& value)
{
    remember(name);
    qputenv(name, value.toUtf8());
}

void ScopedEnvironment::unset(const char* name)
{
    remember(name);
    qunsetenv(name);
}

void useShortDelays()
{
    // This does not go through ScopedEnvironment, so the setting stays for the rest of the
    // process.
    qputenv("FERNWICK_TIME_SCALE", "0.05");
}

bool writeExecutable(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as a failure, as half a script could still be started.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::ExeOther);
}

// Returns false if Python did not start, ended with an error or left no file at the path.
bool makePackage(const QString& path, const QList<PackageMember>& members)
{
    // Python's tarfile writes any member we ask for, the hostile ones included.
    static const char* const script = R"(
import io, json, sys, tarfile
layout = json.load(sys.stdin)
kinds = {"file": tarfile.REGTYPE, "folder": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE,
         "hardlink": tarfile.LNKTYPE, "fifo": tarfile.FIFOTYPE}
with tarfile.open(layout["path"], "w:gz") as archive:
    for m in layout["members"]:
        info = tarfile.TarInfo(m["name"])
        info.type = kinds[m["type"]]
        info.mode = 0o755 if m["type"] == "folder" else 0o644
        data = m["data"].encode("latin-1")
        if m["type"] == "file":
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
        else:
            info.linkname = m["link"]
            archive.addfile(info)
)";
    // The names are picked by the enum value, so their order must be that of PackageMember::Type,
    // and they must match the keys of the script's table.
    static const char* const kinds[] = {"file", "folder", "symlink", "hardlink", "fifo"};
    QJsonArray list;
    for (const PackageMember& m : members) {
        QJsonObject o;
        o[QStringLiteral("name")] = m.name;
        o[QStringLiteral("type")] = QLatin1String(kinds[m.type]);
        // Latin-1 turns each byte into one character, and the script turns it back, so binary
        // content survives the JSON text, which could not hold raw bytes.
        o[QStringLiteral("data")] = QString::fromLatin1(m.data);
        o[QStringLiteral("link")] = m.linkName;
        list.append(o);
    }
    QJsonObject layout;
    layout[QStringLiteral("path")] = path;
    layout[QStringLiteral("members")] = list;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const platform::ProcessResult run =
        platform::Process::run(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(script)},
                               QJsonDocument(layout).toJson(QJsonDocument::Compact), 30000);
    return run.started && run.exitStatus == 0 && QFileInfo::exists(path);
}

QString standInInstaller()
{
    // FW_SOURCE_DIR is a string literal joined to the path at compile time, so the result does not
    // depend on the working directory.
    return QStringLiteral(FW_SOURCE_DIR "/demo/standins/installer");
}

QString testAuthorizationHelper()
{
    return QStringLiteral(FW_BINARY_DIR "/privhelper/fw-test-authorization-helper");
}

} // namespace fwtest
