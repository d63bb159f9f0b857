// The status decision of a product row: a run under way first, then what is installed against what the
// catalogue offers.
#include "engine/FWProductStatus.h"

#include <gtest/gtest.h>

namespace {

// Builds the facts of each row, asks for the decision and compares it with the expected status. A
// run that is not idle decides alone, whatever is installed; an idle one falls through to the
// installed version and the catalogue.
TEST(ProductStatus, DecidesFromTheRunTheInstalledVersionAndTheCatalogue)
{
    using Run = FWProductRunState;
    // A null string means nothing is installed. It differs from the empty version in a later row,
    // although Qt treats the two as equal in a comparison, so the decision has to test for null.
    const QString none;
    const struct
    {
        const char* name;
        QString installed;
        // False does not yet mean outdated: with 2.1 installed and 2.0 on offer the versions are
        // compared and the result is still the latest.
        bool installedIsLatestEntry;
        // Without a value there is nothing to compare with, and an installed 1.0 is then expected
        // to show an update.
        std::optional<QString> latest;
        Run run;
        FWInstallStatus expected;
    } cases[] = {
        {"nothing installed", none, false, QStringLiteral("2.0"), Run::Idle, FWInstallStatusNotInstalled},
        {"the latest entry", QStringLiteral("2.0"), true, QStringLiteral("2.0"), Run::Idle,
         FWInstallStatusLatestInstalled},
        {"an older version", QStringLiteral("1.0"), false, QStringLiteral("2.0"), Run::Idle,
         FWInstallStatusUpdateAvailable},
        {"newer than the catalogue knows", QStringLiteral("2.1"), false, QStringLiteral("2.0"), Run::Idle,
         FWInstallStatusLatestInstalled},
        {"compared as versions, not as text", QStringLiteral("10.0"), false, QStringLiteral("9.0"), Run::Idle,
         FWInstallStatusLatestInstalled},
        {"a version the catalogue has no entry for, and no latest", QStringLiteral("1.0"), false,
         std::nullopt, Run::Idle, FWInstallStatusUpdateAvailable},
        {"an empty version counts as installed", QStringLiteral(""), false, QStringLiteral("2.0"), Run::Idle,
         FWInstallStatusUpdateAvailable},
        {"downloading wins over installed", QStringLiteral("2.0"), true, QStringLiteral("2.0"),
         Run::Downloading, FWInstallStatusDownloading},
        {"installing wins over not installed", none, false, QStringLiteral("2.0"), Run::Installing,
         FWInstallStatusInstalling},
        {"waiting to install", QStringLiteral("1.0"), false, QStringLiteral("2.0"), Run::WaitingToInstall,
         FWInstallStatusWaitingToInstall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FWProductStatus::Facts facts{c.installed, c.installedIsLatestEntry, c.latest, c.run};
        // Compares the names by their text, so a failure prints readable statuses instead of
        // numbers.
        EXPECT_STREQ(FWInstallStatusName(FWProductStatus::decide(facts)), FWInstallStatusName(c.expected));
    }
}

} // namespace
