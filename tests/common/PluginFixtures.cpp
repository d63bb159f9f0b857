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
    if (!shortVersion.isNull())
        info.insert(QStringLiteral("CFBundleShortVersionString"), shortVersion);
    if (!script.isNull()) {
        info.insert(QStringLiteral("CFBundleExecutable"), name);
        const QString executable = bundle + QStringLiteral("/Contents/MacOS/") + name;
        writeFile(executable, script);
        QFile::setPermissions(executable,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QDir().mkpath(bundle + QStringLiteral("/Contents"));
    writeInfoPlist(bundle + QStringLiteral("/Contents"), info, form);
    return bundle;
}

QString makeWrapperApplication(const WrapperSpec& spec)
{
    const QString folder = spec.folder.isEmpty() ? vendorFolder() : spec.folder;
    const QString application = folder + QLatin1Char('/') + spec.applicationName + QStringLiteral(".app");
    QVariantMap applicationInfo;
    if (!spec.applicationIdentifier.isEmpty())
        applicationInfo.insert(QStringLiteral("CFBundleIdentifier"), spec.applicationIdentifier);
    QDir().mkpath(application + QStringLiteral("/Contents"));
    writeInfoPlist(application + QStringLiteral("/Contents"), applicationInfo, spec.form);

    const QString plugin =
        application + QStringLiteral("/Contents/PlugIns/") + spec.pluginName + QStringLiteral(".pluginkit");
    QVariantMap info;
    if (!spec.pluginIdentifier.isNull())
        info.insert(QStringLiteral("CFBundleIdentifier"), spec.pluginIdentifier);
    if (!spec.pluginVersion.isNull())
        info.insert(QStringLiteral("CFBundleVersion"), spec.pluginVersion);
    if (spec.productVersions)
        info.insert(QStringLiteral("Product Versions"), *spec.productVersions);
    const QString infoFolder = spec.infoPlistAtTop ? plugin : plugin + QStringLiteral("/Contents");
    QDir().mkpath(infoFolder);
    writeInfoPlist(infoFolder, info, spec.form);
    return plugin;
}

QString vendorFolder()
{
    return applicationsDir() + QStringLiteral("/Fernwick");
}

} // namespace fwtest
