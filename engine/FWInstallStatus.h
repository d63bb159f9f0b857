#pragma once

#include <QtGlobal>

// The install status of a row.
enum FWInstallStatus : quint32 {
    FWInstallStatusNotComputed = 0,
    FWInstallStatusNotInstalled = 1,
    FWInstallStatusLatestInstalled = 2,
    FWInstallStatusUpdateAvailable = 3,
    FWInstallStatusPartiallyInstalled = 4,
    FWInstallStatusDownloading = 5,
    FWInstallStatusInstalling = 6,
    FWInstallStatusWaitingToInstall = 7,
};

// The value's name ("FWInstallStatusDownloading"), for log lines and test output.
const char* FWInstallStatusName(FWInstallStatus status);
