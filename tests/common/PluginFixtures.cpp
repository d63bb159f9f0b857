/*
 * Builds macOS-style bundle folders on disk for tests to inspect. Both builders collect their
 * values in a dictionary and pass it to writeInfoPlist, which serializes it in the chosen form and
 * stores it with writeFile. makeWrapperApplication does this twice, once for the outer application
 * and once for the plug-in nested in it, and returns the inner path.
 */
#include "tests/common/PluginFixtures.h"

#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFile>

namespace fwtest {

QString writeInfoPlist(const QString& folder, const QVariantMap& info, PlistForm form)
{
    const QString path = folder + QStringLiteral("/Info.plist");
    writeFile(path, platform::PropertyList::serialize(info, form));
    return path;
}

QString makeApplication(const QString& folder, const QString& name, const QString& bundleIdentifier,
                        const QString& shortVersion, const QByteArray& script, PlistForm form)
{
    const QString bundle = folder + QLatin1Char('/') + name + QStringLiteral(".app");
    QVariantMap info{{QStringLiteral("CFBundleIdentifier"), bundleIdentifier}};
    // The test is for null, not empty: QString() leaves the key out, while an empty but non-null
    // string writes it with an empty value.
    if (!shortVersion.isNull())
        info.insert(QStringLiteral("CFBundleShortVersionString"), shortVersion);
    if (!script.isNull()) {
        info.insert(QStringLiteral("CFBundleExecutable"), name);
        const QString executable = bundle + QStringLiteral("/Contents/MacOS/") + name;
        writeFile(executable, script);
        // writeFile creates the file without asking for execute permission, so it is added once
        // the file exists.
        QFile::setPermissions(executable,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QDir().mkpath(bundle + QStringLiteral("/Contents"));
    writeInfoPlist(bundle + QStringLiteral("/Contents"), info, form);
    return bundle;
}

QString makeWrapperApplication(const WrapperLayout& layout)
{
    const QString folder = layout.folder.isEmpty() ? vendorFolder() : layout.folder;
    const QString application = folder + QLatin1Char('/') + layout.applicationName + QStringLiteral(".app");
    QVariantMap applicationInfo;
    if (!layout.applicationIdentifier.isEmpty())
        applicationInfo.insert(QStringLiteral("CFBundleIdentifier"), layout.applicationIdentifier);
    QDir().mkpath(application + QStringLiteral("/Contents"));
    writeInfoPlist(application + QStringLiteral("/Contents"), applicationInfo, layout.form);

    const QString plugin =
        application + QStringLiteral("/Contents/PlugIns/") + layout.pluginName + QStringLiteral(".pluginkit");
    QVariantMap info;
    if (!layout.pluginIdentifier.isNull())
        info.insert(QStringLiteral("CFBundleIdentifier"), layout.pluginIdentifier);
    if (!layout.pluginVersion.isNull())
        info.insert(QStringLiteral("CFBundleVersion"), layout.pluginVersion);
    // An engaged optional holding an empty map still writes the key, so a test can tell an empty
    // "Product Versions" from a missing one.
    if (layout.productVersions)
        info.insert(QStringLiteral("Product Versions"), *layout.productVersions);
    const QString infoFolder = layout.infoPlistAtTop ? plugin : plugin + QStringLiteral("/Contents");
    QDir().mkpath(infoFolder);
    writeInfoPlist(infoFolder, info, layout.form);
    return plugin;
}

QString vendorFolder()
{
    return applicationsDir() + QStringLiteral("/Fernwick");
}

} // namespace fwtest
