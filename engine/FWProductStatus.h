#pragma once

#include "engine/FWInstallStatus.h"

#include <QString>

#include <optional>

class VMSingleProductItem;

// What a product's run is doing now, as far as the status of its row is concerned.
enum class FWProductRunState {
    Idle,
    Downloading,
    // Downloaded; the install waits for its turn (a bundle installs its members together).
    WaitingToInstall,
    Installing,
};

// The status a product row shows, decided from what is installed, what the catalogue offers and what
// the product's run does. No widgets: the command-line tool decides with it too.
class FWProductStatus
{
public:
    struct Facts
    {
        // The installed version; null when the product is not installed.
        QString installedVersion;
        // Whether the catalogue's entry for the installed version is its latest one (also true when the
        // catalogue has no latest version and no entry for the installed one).
        bool installedIsLatestEntry = false;
        // The version string of the catalogue's latest entry; none when it has no entry.
        std::optional<QString> latestVersion;
        FWProductRunState run = FWProductRunState::Idle;
    };

    // A run under way wins (waiting, then downloading, then installing); then not installed; then the
    // latest installed when the installed version is the latest entry or newer than it; else an update.
    static FWInstallStatus decide(const Facts& facts);

    // The facts of a product of the catalogue with the installed version given (null: not installed).
    static Facts factsOf(const VMSingleProductItem& product, const QString& installedVersion,
                         FWProductRunState run);
};
