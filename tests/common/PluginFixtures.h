#pragma once

#include "platform/PropertyList.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// Builds the installed side of a machine for detection tests: application bundles, and the vendor's
// wrapper applications with their "pluginkit" plug-in bundles.
namespace fwtest {

using PlistForm = platform::PropertyList::Format;

// Writes an Info.plist of the dictionary into the folder, in XML or binary form; answers its path.
QString writeInfoPlist(const QString& folder, const QVariantMap& info, PlistForm form = PlistForm::Xml);

// An application bundle folder/<name>.app with Contents/Info.plist (CFBundleIdentifier and, when given,
// CFBundleShortVersionString). When script is given it becomes the executable Contents/MacOS/<name>
// (made executable, CFBundleExecutable set). Answers the bundle's path.
QString makeApplication(const QString& folder, const QString& name, const QString& bundleIdentifier,
                        const QString& shortVersion = QString(), const QByteArray& script = QByteArray(),
                        PlistForm form = PlistForm::Xml);

struct WrapperLayout
{
    QString folder;                             // where the wrapper goes; the vendor folder when empty
    QString applicationName;                    // <applicationName>.app
    QString applicationIdentifier;              // the wrapper's own CFBundleIdentifier; none when empty
    QString pluginName;                         // Contents/PlugIns/<pluginName>.pluginkit
    QString pluginIdentifier;                   // CFBundleIdentifier of the plug-in bundle
    QString pluginVersion;                      // CFBundleVersion; none when null
    std::optional<QVariantMap> productVersions; // "Product Versions"
    PlistForm form = PlistForm::Xml;
    bool infoPlistAtTop = false; // the plug-in's Info.plist at its top instead of in Contents
};

// A wrapper application carrying one plug-in bundle. Answers the plug-in bundle's path.
QString makeWrapperApplication(const WrapperLayout& layout);

// The vendor folder of the running test (its applications folder plus "Fernwick").
QString vendorFolder();

} // namespace fwtest
