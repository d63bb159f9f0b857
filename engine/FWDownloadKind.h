#pragma once

#include <QtGlobal>

// What a download is for, so that a delegate that runs several downloads can tell their reports apart.
// One list for the whole application: two kinds never share a value.
enum class FWDownloadKind : quint8 {
    Unspecified = 0,
    Catalogue,
    Icon,
    NewsPicture,
    InstallerPackage,
    // An installer package saved where the user chose, not installed.
    ManualDownload,
    UninstallScript,
    // The application's own licence agreement, checked at launch, and the one the user asked to see.
    LicenseCheck,
    LicenseRequest,
    // The diagnostics tool's archive.
    DiagnosticTool,
};
