#pragma once

#include "catalogue/VMVersionInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// Version strings and a few facts about the machine. Class operations only; no state, any thread.
class VMUtils
{
public:
    VMUtils() = delete;

    // Host application codes, the keys of a version's "Host Versions".
    enum HostApp : quint64 { HostAppFinalCutPro = 1, HostAppMotion = 2 };

    // Splits at every "." and reads the first three components by the integer rule of catalogue values
    // (leading blanks, sign, digits, saturated); a null string gives three zeros.
    static VMVersionInfo versionInfoFromString(const QString& versionString);
    // "major.minor.maintenance", or "major.minor" when maintenance is 0.
    static QString versionStringFromInfo(const VMVersionInfo& info);
    // The ordering key major * 10000 + minor * 100 + maintenance, wrapping around like 64-bit
    // two's-complement arithmetic when the components are huge.
    static qint64 versionKey(const VMVersionInfo& info);
    // -1, 0 or +1 by the keys of the two strings; a null string has the key 0.
    static int compareVersion(const QString& version, const QString& otherVersion);

    // The running system's version as "%d.%d.%d" (FERNWICK_OS_VERSION overrides it).
    static QString checkOSXVersion();
    // "FCP X" for 1, "Motion" for 2; otherwise a null string and a log line.
    static QString stringForHostApp(quint64 hostApp);
    // True when the machine name (FERNWICK_MACHINE, else uname's) contains "arm64" or "aarch64".
    static bool isArm64();
    static QDateTime currentDate();
    // Writes the data to a fresh file named by an upper-case UUID (plus "." and the extension when the
    // extension is not empty) in the per-user temporary folder. Answers its path, or a null string when
    // there is no data or the file could not be written.
    static QString tempFilePathWithData(const std::optional<QByteArray>& data, const QString& extension);

    // Installed-version detection; defined with the engine.
    static QString checkInstalledBundleVersion(const QString& bundleIdentifier); // null QString = nil
    static bool checkInstallDirectory(const QString& path);
    static QString xpcPathForBundleIdentifier(const QString& bundleIdentifier);
    static QString pathToWrapperAppForBundleIdentifier(const QString& bundleIdentifier);
    static void launchWrapperApp(const QVariantMap& options);
};
