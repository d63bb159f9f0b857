// The start-up offer to remove installed FxPlug 3 builds on Apple silicon.
#include "app/AppDelegate.h"
#include "catalogue/VMSingleProductItem.h"
#include "catalogue/VMVersionItem.h"
#include "platform/Workspace.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/common/TestEnvironment.h"
#include "tests/items/AlertTestSupport.h"
#include "tools/FWToolUninstallItem.h"
#include "window/FWInstallManager.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace fwtest;

// Runs AppDelegate's check against a hand-made catalogue of one product and reads the result from
// the alerts on screen, the links opened and the uninstall tool. The fixture puts the catalogue
// into the shared install manager, names the machine through the environment and serves a removal
// script that only exits with 0. Manager and tool are shared with the delegate under test, so a
// case has to set the state it starts from, and the manager is emptied again afterwards.
const QString kPromptMessage = QStringLiteral("Uninstall Older Versions?");

class FxPlug3Prompt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sandbox.environment().set("FERNWICK_UNINSTALLERS_URL", m_sandbox.urlString(QStringLiteral("/u")));
        m_sandbox.serve(QStringLiteral("/u/TotalRemoveAllFxPlug3.bash"), QByteArrayLiteral("exit 0\n"));
        // Links are collected in m_opened instead of being handed to the desktop. The handler
        // captures this, so TearDown has to replace it before the fixture goes.
        platform::Workspace::setTestOpenHandler([this](const QUrl& url) { m_opened.append(url); });
    }
    void TearDown() override
    {
        closeAlerts();
        platform::Workspace::setTestOpenHandler([](const QUrl&) {});
        FWInstallManager::sharedInstallManager()->setProductsCollection(nullptr);
    }

    // One product whose FxPlug 3 build is installed when asked, beside its current build.
    void catalogueWithFxPlug3Build(bool installed)
    {
        const QString fx3Identifier = QStringLiteral("com.tandrel.prompt.fx3");
        const QString fx3Folder = scratchDir(QStringLiteral("fx3-installed"));
        // Without a build the folder is removed, so nothing an earlier row may have left there can
        // count as installed.
        if (installed)
            ItemsSandbox::installWrapper(QStringLiteral("PromptFx3"), fx3Identifier, QStringLiteral("1.0"));
        else
            QDir(fx3Folder).removeRecursively();
        ProductFields fields;
        fields.productID = QStringLiteral("prompt");
        fields.title = QStringLiteral("Prompt");
        fields.identifier = QStringLiteral("com.tandrel.prompt");
        // The first entry carries the tag and an identifier of its own; the second has neither and
        // stands for the current build. The order matters, as front() below has to be the tagged
        // one.
        fields.versions = {{.version = QStringLiteral("1.0"),
                            .tags = QStringLiteral("FxPlug3"),
                            .identifier = fx3Identifier},
                           {.version = QStringLiteral("2.0")}};
        auto product = makeProduct(fields);
        product->versionItems().front()->setProductCheckInstalledDirectory(fx3Folder);
        FWInstallManager::sharedInstallManager()->setProductsCollection(makeCollection({product}));
    }

    ItemsSandbox m_sandbox;
    AppDelegate m_delegate;
    QList<QUrl> m_opened;
};

TEST_F(FxPlug3Prompt, OnlyAppleSiliconWithAnInstalledFxPlug3BuildIsAsked)
{
    struct Case
    {
        const char* name;
        const char* machine;
        bool catalogueApplied;
        bool installed;
        bool asked;
    };
    // The second row meets all the conditions, and the other rows each fail one of them. In the
    // last row no catalogue is set, so its installed value is not read.
    const Case cases[] = {
        {"Intel, installed", "x86_64", true, true, false},
        {"Apple silicon, installed", "arm64", true, true, true},
        {"Apple silicon, not installed", "arm64", true, false, false},
        {"Apple silicon, catalogue not applied yet", "arm64", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment machine("FERNWICK_MACHINE", QString::fromLatin1(c.machine));
        if (c.catalogueApplied)
            catalogueWithFxPlug3Build(c.installed);
        m_delegate.checkAppleSiliconFxPlug3();
        // An expected alert may take a while and is waited for; where none is expected, 50 ms pass
        // first, so that a late one is still seen by the comparison below.
        if (c.asked) {
            EXPECT_TRUE(waitUntil([] { return alertWithMessage(kPromptMessage) != nullptr; }));
        } else {
            expectNothingFor(50);
        }
        EXPECT_EQ(alertWithMessage(kPromptMessage) != nullptr, c.asked);
        closeAlerts();
        // The last row depends on this: it must find no catalogue left over from the row before.
        FWInstallManager::sharedInstallManager()->setProductsCollection(nullptr);
    }
}

TEST_F(FxPlug3Prompt, CancelDoesNothingMoreInfoKeepsTheAlertUninstallStartsTheFxPlug3Removal)
{
    ScopedEnvironment machine("FERNWICK_MACHINE", QStringLiteral("arm64"));
    ScopedEnvironment site("FERNWICK_WEB_SITE", QStringLiteral("https://www.tandrel.example"));
    catalogueWithFxPlug3Build(true);
    const std::shared_ptr<FWToolUninstallItem> tool = FWToolUninstallItem::tool();
    // Starts from a different option than the one Uninstall sets, so that Cancel leaving it alone
    // and Uninstall changing it can both be seen.
    tool->setUninstallOption(FWToolUninstallItem::RemoveAllProducts);

    m_delegate.checkAppleSiliconFxPlug3();
    // Read without waiting: the alert has to be up when the check returns.
    widgets::Alert* alert = alertWithMessage(kPromptMessage);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(
        alert->informativeText(),
        QStringLiteral("There are unneeded older and discontinued products installed, would you like to "
                       "remove them? You can re-install them later if needed. See here for details."));
    EXPECT_EQ(alert->buttonTitles(), QStringList({QStringLiteral("Uninstall"), QStringLiteral("Cancel"),
                                                  QStringLiteral("More Info")}));
    answerAlert(alert, QStringLiteral("Cancel"));
    EXPECT_EQ(alertWithMessage(kPromptMessage), nullptr);
    EXPECT_FALSE(tool->isRunning());
    EXPECT_EQ(tool->uninstallOption(), FWToolUninstallItem::RemoveAllProducts);

    // Asking again after Cancel shows that the refusal is not remembered within the run.
    m_delegate.checkAppleSiliconFxPlug3();
    alert = alertWithMessage(kPromptMessage);
    ASSERT_NE(alert, nullptr);
    answerAlert(alert, QStringLiteral("More Info"));
    EXPECT_EQ(alertWithMessage(kPromptMessage), alert) << "More Info leaves the question open";
    EXPECT_EQ(m_opened, QList<QUrl>({QUrl(QStringLiteral(
                            "https://www.tandrel.example/pages/"
                            "what-are-the-fxplug3-versions-of-products-do-i-still-need-them"))}));

    // Answers the same alert a second time, which works only because More Info did not close it.
    answerAlert(alert, QStringLiteral("Uninstall"));
    EXPECT_EQ(tool->uninstallOption(), FWToolUninstallItem::RemoveFxPlug3Versions);
    EXPECT_EQ(tool->delegate(), static_cast<FWToolUninstallDelegate*>(&m_delegate));
    // The run ends (state 5 or 6) and lets the application go as the tool's delegate.
    EXPECT_TRUE(waitUntil([&] { return !tool->isRunning() && tool->delegate() == nullptr; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !alertMessages().isEmpty(); }, 5000)) << "the tool reports its end";
}

} // namespace
