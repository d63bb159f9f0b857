#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Finds which versions of the vendor's plug-ins and of the host applications are installed, and does
// the two things that follow a plug-in install: the registration with the plug-in registry tool and the
// one launch of the plug-in's wrapper application.
//
// Installed plug-ins are "pluginkit" bundles in Contents/PlugIns of the applications in the vendor
// folder. The product versions found per bundle identifier are cached for the whole process; the
// installer and uninstaller runs clear the cache when they end, so that the re-detection that follows
// reads the disk again. Any thread may call; the cache has one lock.
//
// These are the workings of the class operations of VMUtils, FWInstallManager and the catalogue entries,
// which forward here.
class InstalledVersionDetection
{
public:
    // The applications folder with "Fernwick" appended.
    static QString vendorFolder();

    // Empties the bundle-identifier cache (and what the search had learnt about the vendor folder).
    static void clearBundleIdentifierCache();

    // The versions that the plug-in bundle with this identifier carries: "XPC_" holds the bundle's own
    // version (its CFBundleVersion up to the first " ("), then every entry of its "Product Versions"
    // dictionary is added on top (so a "Product Versions" entry "XPC_" replaces the bundle's own version).
    // Empty when no such bundle is installed; none for an empty identifier. The first call for an
    // identifier after a clear looks at the disk; later calls answer the cached result.
    static std::optional<QVariantMap> checkProductVersionsInBundle(const QString& bundleIdentifier);

    // The path of the plug-in bundle with this identifier in the vendor folder, or a null string. Reads
    // the disk each time.
    static QString filePathToBundle(const QString& bundleIdentifier);
    // The same search in any folder; a null string when either argument is null.
    static QString findXPCBundle(const QString& bundleIdentifier, const QString& folder);

    // Registers a plug-in extension with the plug-in registry tool (Settings::pluginkitTool(), "-a PATH")
    // and waits for the tool. Answers whether the tool could be started; false for an empty path.
    static bool registerPluginkitBundle(const QString& path);

    // The CFBundleShortVersionString of the application with this identifier, or a null string when no
    // such application is found or it has no such string. Never cached.
    static QString checkInstalledBundleVersion(const QString& applicationIdentifier);

    // Whether anything exists at the path exactly as written (no "~" expansion); false for a null path.
    static bool checkInstallDirectory(const QString& path);

    // The bundle identifier of the application that carries a plug-in.
    static QString wrapperApplicationIdentifier(const QString& pluginIdentifier);
    // The path of the wrapper application of a plug-in, or a null string.
    static QString pathToWrapperApp(const QString& pluginIdentifier);
    // The path of the first entry of the wrapper application's Contents/PlugIns whose name contains
    // "pluginkit", or a null string.
    static QString xpcPathForBundleIdentifier(const QString& pluginIdentifier);

    // Launches the wrapper application of options["optionBundleIdentifier"] hidden, with the arguments
    // "DontShowLaunchWindow" and "DontShowWindow". Returns at once. The application is asked to quit
    // wrapperAppRunSeconds() after its start, whatever the logging setting.
    static void launchWrapperApp(const QVariantMap& options);
    static double wrapperAppRunSeconds();

    // The installed version of one catalogue entry as seen through one identifier and check folder:
    // none when the folder is given and absent, else versions[productID], falling back to
    // versions["XPC_"]. Writes the detection's log lines (with extended logging on) under operation.
    static QString installedVersion(const QString& bundleIdentifier, const QString& checkDirectory,
                                    const QString& productID, const char* operation);

    // versions[productID], else versions["XPC_"], as a string; a null string when neither is text.
    static QString versionForProduct(const std::optional<QVariantMap>& versions, const QString& productID);
};
