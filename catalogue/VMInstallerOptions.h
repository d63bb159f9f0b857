#pragma once

#include <QString>

// The keys of the installer options: the string-keyed dictionary that configures an installer run, an
// uninstall run and a wrapper launch. The catalogue entries fill the first three; the rows and tools add
// the authorization and the bundle identifier.
struct VMInstallerOptions
{
    // The package's address (a string).
    static QString downloadURL() { return QStringLiteral("downloadURL"); }
    // Extra arguments for the package installer, one string; present only when the catalogue names some.
    static QString arguments() { return QStringLiteral("arguments"); }
    // Whether the package is installed with administrator rights (a Boolean).
    static QString requiresAuthentication() { return QStringLiteral("requiresAuthentication"); }
    // A std::shared_ptr<platform::Authorization> that already holds the administrator right.
    static QString authorizationRef() { return QStringLiteral("optionAuthorizationRef"); }
    // The plug-in's bundle identifier, for the wrapper application's launch.
    static QString bundleIdentifier() { return QStringLiteral("optionBundleIdentifier"); }
};
