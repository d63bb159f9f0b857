/*
 * Decides which install status a product row shows. factsOf reduces a catalogue product, an
 * installed version and a run state to plain Facts, and decide works from those alone. Several
 * facts may hold at once, so the order of the tests in decide settles which one wins.
 */
#include "engine/FWProductStatus.h"

#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMUtils.h"
#include "catalogue/VMVersionItem.h"

const char* FWInstallStatusName(FWInstallStatus status)
{
    switch (status) {
    case FWInstallStatusNotComputed:
        return "FWInstallStatusNotComputed";
    case FWInstallStatusNotInstalled:
        return "FWInstallStatusNotInstalled";
    case FWInstallStatusLatestInstalled:
        return "FWInstallStatusLatestInstalled";
    case FWInstallStatusUpdateAvailable:
        return "FWInstallStatusUpdateAvailable";
    case FWInstallStatusPartiallyInstalled:
        return "FWInstallStatusPartiallyInstalled";
    case FWInstallStatusDownloading:
        return "FWInstallStatusDownloading";
    case FWInstallStatusInstalling:
        return "FWInstallStatusInstalling";
    case FWInstallStatusWaitingToInstall:
        return "FWInstallStatusWaitingToInstall";
    }
    // Reached by a value without a case above; leaving out a default label lets the compiler warn
    // about a missing one.
    return "FWInstallStatusUnknown";
}
FWInstallStatus FWProductStatus::decide(const Facts& facts)
{
    switch (facts.run) {
    case FWProductRunState::WaitingToInstall:
        return FWInstallStatusWaitingToInstall;
    case FWProductRunState::Downloading:
        return FWInstallStatusDownloading;
    case FWProductRunState::Installing:
        return FWInstallStatusInstalling;
    case FWProductRunState::Idle:
        break;
    }
    if (facts.installedVersion.isNull())
        return FWInstallStatusNotInstalled;
    // Must follow the null check: two missing entries compare equal in factsOf, so this flag can
    // be true for a product that is not installed.
    if (facts.installedIsLatestEntry)
        return FWInstallStatusLatestInstalled;
    // A version newer than the catalogue knows (a beta, say) needs no update.
    if (facts.latestVersion && VMUtils::compareVersion(facts.installedVersion, *facts.latestVersion) > 0)
        return FWInstallStatusLatestInstalled;
    // With 1.2 installed and 1.3 the latest, the comparison is not above zero and an update is
    // offered.
    return FWInstallStatusUpdateAvailable;
}

FWProductStatus::Facts FWProductStatus::factsOf(const VMSingleProductItem& product,
                                                const QString& installedVersion, FWProductRunState run)
{
    Facts facts;
    facts.installedVersion = installedVersion;
    facts.run = run;
    const std::shared_ptr<VMVersionItem> latest = product.latestVersionItem();
    if (latest)
        facts.latestVersion = latest->productVersionString();
    // Compares pointers, not version strings: both sides must be the same entry object, or both
    // null.
    facts.installedIsLatestEntry = product.versionItemForVersionString(installedVersion) == latest;
    return facts;
}
