#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <string>

// What the installer, uninstaller and authorization tests share: environment settings that are put back,
// small fake tools, packages for the stand-in installer, and the paths of the stand-ins.
namespace fwtest {

// Sets (or unsets) environment variables and restores each one's previous value when it goes.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const char* name, const QString& value) { set(name, value); }
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* name, const QString& value);
    void unset(const char* name);

private:
    void remember(const char* name);
    std::map<std::string, std::optional<QByteArray>> m_previous;
};

// Shortens every product delay (FERNWICK_TIME_SCALE 0.05). The scale is read once per program, so call it
// before anything is delayed; tests compute their expectations from platform::delayScale().
void useShortDelays();

// Writes an executable file.
bool writeExecutable(const QString& path, const QByteArray& content);

struct PackageMember
{
    enum Type { File, Folder, SymbolicLink, HardLink, Fifo };
    QString name;
    Type type = File;
    QByteArray data;  // a file's content
    QString linkName; // a link's target
};

// Writes a package for the stand-in installer: a gzip tar archive of the members, in order. Members may
// be anything a tar archive can hold, also the unsafe ones that the stand-in must refuse.
bool makePackage(const QString& path, const QList<PackageMember>& members);

// The stand-in package installer in demo/standins.
QString standInInstaller();
// The privileged helper built around the stand-in installer and the build's shell (never installed).
QString testAuthorizationHelper();

} // namespace fwtest
