// The bundle row and its members at rest: creation, the status aggregated from the members and how both
// rows show it, the menu, the children, the titles, the icons, assistive technology, and the question
// asked before incompatible versions are installed on Apple silicon.
#include "tests/items/BundleTestSupport.h"

#include "platform/Settings.h"
#include "platform/Workspace.h"
#include "widgets/AttributedString.h"
#include "widgets/FWInstallItemTitleField.h"
#include "widgets/SystemColors.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>

#include <gtest/gtest.h>

using namespace fwtest;
using namespace fwtest::bundle;

namespace {

// The type cannot be deduced from the arguments, so a call names the widget class it expects as
// well as the outlet. Bundle rows and member rows name their title outlets differently
// ("titleField" and "titleTextField"), so the name has to fit the view that is passed.
template <typename T>
T* find(QWidget* view, const char* name)
{
    return widgets::outlet<T>(view, name);
}

// Pictures are compared by the name kept in a dynamic property, not by their pixels. A null widget
// or an unset property gives a null string, which turns into a failed comparison with the expected
// name instead of a crash.
QString imageName(QObject* widget)
{
    return widget ? widget->property("imageName").toString() : QString();
}

// What a member is made to be doing when the bundle's status is read.
enum class State { NotInstalled, Latest, Update, Downloading, Waiting };

// The cases of a test share its applications folder: every member gets a product of its own.
Member memberIn(State state)
{
    // The counter is static and is not reset between cases, so the IDs run on as m1, m2, m3
    // through the whole table. Starting again at m1 would let a case find the product that an
    // earlier one installed in the shared folder.
    static int made = 0;
    Member m{.id = QStringLiteral("m%1").arg(++made)};
    // The version on disk settles two of the states: 2.0 equals the latest version of a test
    // member, 1.0 is behind it. The remaining states leave it null, as nothing is installed;
    // Downloading and Waiting are reached later, when the test starts the member's download.
    if (state == State::Latest)
        m.installed = QStringLiteral("2.0");
    else if (state == State::Update)
        m.installed = QStringLiteral("1.0");
    return m;
}

// Records what the desktop was asked to open.
struct OpenedURLs
{
    // The handler keeps a pointer to this object, so the recorder has to stay where it was built
    // and live as long as addresses may be opened. The tests create it on the stack inside the
    // case that uses it.
    OpenedURLs()
    {
        platform::Workspace::setTestOpenHandler([this](const QUrl& url) { urls.append(url.toString()); });
    }
    ~OpenedURLs()
    {
        // A handler that does nothing takes the place of the recording one, so an address opened
        // after the test does not write into a list that has been destroyed. Whatever handler was
        // set before the recorder is not brought back.
        platform::Workspace::setTestOpenHandler([](const QUrl&) {});
    }
    QStringList urls;
};

} // namespace

// The order of the bundle's own ID list has to win over the order of the collection. The two
// differ on purpose here: the collection holds glow before beam, the bundle names beam before
// glow.
TEST(BundleRow, TakesTheSingleProductsOfItsBundleInListOrderAndRefusesMissingArguments)
{
    ItemsSandbox sandbox;
    auto glow = memberProduct(sandbox, {.id = QStringLiteral("glow"), .installed = QStringLiteral("1.0")});
    auto beam = memberProduct(sandbox, {.id = QStringLiteral("beam")});
    auto other = makeBundle(QStringLiteral("other"), QStringLiteral("Other"), {QStringLiteral("glow")});
    // Of the four IDs, "other" leads to a bundle and "nothing" to no entry in the collection, so
    // both drop out. What remains is beam at index 0 and glow at index 1, without gaps where the
    // others stood.
    auto entry = makeBundle(
        QStringLiteral("trio"), QStringLiteral("Trio"),
        {QStringLiteral("beam"), QStringLiteral("other"), QStringLiteral("nothing"), QStringLiteral("glow")});
    auto collection = makeCollection({glow, beam, other, entry});

    auto row = FWBundleInstallItem::installItemWithBundleProductItem(entry, collection);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->productInstallItems().size(), 2) << "the other bundle and the unknown ID are no members";
    EXPECT_EQ(row->productInstallItems()[0]->productItem(), beam);
    EXPECT_EQ(row->productInstallItems()[1]->productItem(), glow);
    // Members refer back to the bundle row that made them. The end of this test depends on that
    // reference not owning the row, as row and members would otherwise keep each other alive.
    for (const auto& member : row->productInstallItems())
        EXPECT_EQ(member->installItem(), row);
    EXPECT_EQ(row->productInstallItems()[1]->installedVersion(), QStringLiteral("1.0"));
    EXPECT_EQ(row->description(), QStringLiteral("Trio"));

    // A missing argument gives a null row and a log line that names the argument. The two calls
    // leave out one argument at a time, so each check is seen to work without help from the other.
    EXPECT_FALSE(FWBundleInstallItem::installItemWithBundleProductItem(nullptr, collection));
    EXPECT_TRUE(logContains(QStringLiteral("'bundleProductItem = nil' in +[FWBundleInstallItem "
                                           "installItemWithBundleProductItem:productsCollection:]")));
    EXPECT_FALSE(FWBundleInstallItem::installItemWithBundleProductItem(entry, nullptr));
    EXPECT_TRUE(logContains(QStringLiteral("'productsCollection = nil'")));

    // A member never reaches a bundle that has gone.
    std::shared_ptr<FWBundleProductInstallItem> member = row->productInstallItems()[0];
    // The test holds the last owner of the row and a separate owner of one member, so the reset
    // destroys the bundle and leaves the member. Its back reference then reads null, and
    // updateStatus() has to return normally without a bundle to report to.
    row.reset();
    EXPECT_FALSE(member->installItem());
    member->updateStatus();
}

TEST(BundleRow, AggregatesTheMembersStatusesAndShowsThem)
{
    // A case lists what the members are doing and, next to it, what the bundle row must make of
    // that: the status, the text, the picture and the state of its one button. The button either
    // offers the download, stops it, stops nothing because it is disabled, or is hidden.
    struct Case
    {
        const char* name;
        QList<State> members;
        FWInstallStatus status;
        QString text;
        QString statusImage; // empty: not checked (left as it was)
        enum { Download, StopEnabled, StopDisabled, Hidden } button;
    };
    // The table fixes how mixed members add up. One downloading member outweighs two finished
    // ones; latest plus waiting reads as installing, while waiting members alone read as waiting
    // to install. Two members with updates count as partially installed, not as an update. A
    // bundle without members reads the same as one whose members all wait.
    const QList<Case> cases = {
        {"no members",
         {},
         FWInstallStatusWaitingToInstall,
         QStringLiteral("Installing..."),
         {},
         Case::StopDisabled},
        {"latest and update",
         {State::Latest, State::Update},
         FWInstallStatusPartiallyInstalled,
         QStringLiteral("Bundle not fully installed"),
         QStringLiteral("NSStatusPartiallyAvailable"),
         Case::Download},
        {"only updates",
         {State::Update, State::Update},
         FWInstallStatusPartiallyInstalled,
         QStringLiteral("Bundle not fully installed"),
         QStringLiteral("NSStatusPartiallyAvailable"),
         Case::Download},
        {"one downloading",
         {State::Latest, State::Latest, State::Downloading},
         FWInstallStatusDownloading,
         QStringLiteral("Downloading"),
         {},
         Case::StopEnabled},
        {"latest and waiting",
         {State::Latest, State::Waiting},
         FWInstallStatusInstalling,
         QStringLiteral("Installing..."),
         {},
         Case::StopDisabled},
        {"all waiting",
         {State::Waiting, State::Waiting},
         FWInstallStatusWaitingToInstall,
         QStringLiteral("Installing..."),
         {},
         Case::StopDisabled},
        {"all latest",
         {State::Latest, State::Latest},
         FWInstallStatusLatestInstalled,
         QStringLiteral("Latest versions installed"),
         QStringLiteral("NSStatusAvailable"),
         Case::Hidden},
        {"none installed",
         {State::NotInstalled, State::NotInstalled},
         FWInstallStatusNotInstalled,
         QStringLiteral("Not yet installed"),
         QStringLiteral("NSStatusNone"),
         Case::Download},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemsSandbox sandbox;
        QList<Member> members;
        // The packages are put on the server before the row exists. A member that must stay
        // downloading gets 64 KiB sent slowly, so it is still under way when the checks run; a
        // member that must end up waiting gets a real package at full speed.
        for (int i = 0; i < c.members.size(); ++i) {
            members.append(memberIn(c.members[i]));
            if (c.members[i] == State::Downloading)
                sandbox.serve(packagePath(members.last().id), QByteArray(64 * 1024, 'x'), 200, 64, 100);
            else if (c.members[i] == State::Waiting)
                sandbox.serve(packagePath(members.last().id), packageOf(members.last().id));
        }
        auto row = makeBundleRow(sandbox, members);
        ASSERT_TRUE(row);
        QWidget* view = row->view();
        ASSERT_TRUE(view);
        for (int i = 0; i < c.members.size(); ++i) {
            const auto& member = row->productInstallItems()[i];
            // The view is asked for before the download starts, because the checks further down
            // read what this member's row displayed at the end of its download.
            member->view();
            if (c.members[i] != State::Downloading && c.members[i] != State::Waiting)
                continue;
            // The member is started directly and not through the bundle's startDownload(), so no
            // bundle run follows the download. A finished member therefore stays at waiting to
            // install, which gives the test a steady state to read.
            ASSERT_TRUE(member->startDownloadingLatestVersion());
            const FWInstallStatus wanted =
                c.members[i] == State::Waiting ? FWInstallStatusWaitingToInstall : FWInstallStatusDownloading;
            // Members are brought to their states one after the other in list order. The wait ends
            // before the next member starts, so when the loop is done the states of the case hold
            // at the same time and the bundle's status can be checked.
            ASSERT_TRUE(waitUntil([&] { return member->installStatus() == wanted; }, 30000));
            if (wanted == FWInstallStatusWaitingToInstall) {
                // A member waiting for the bundle's install run keeps what its row showed at the end of its
                // download: no status text (as while downloading), no progress bar.
                EXPECT_TRUE(find<QLabel>(member->view(), "statusTextField")->isHidden());
                EXPECT_TRUE(find<QProgressBar>(member->view(), "downloadProgressBar")->isHidden());
                EXPECT_TRUE(QFileInfo::exists(member->downloadFilePath()));
            }
        }

        EXPECT_EQ(row->installStatus(), c.status) << FWInstallStatusName(row->installStatus());
        auto* text = find<QLabel>(view, "statusTextField");
        EXPECT_EQ(text->text(), c.text);
        EXPECT_FALSE(text->isHidden());
        if (!c.statusImage.isEmpty()) {
            EXPECT_EQ(imageName(find<QPushButton>(view, "statusButton")), c.statusImage);
        }
        auto* button = find<QPushButton>(view, "downloadButton");
        EXPECT_EQ(button->isHidden(), c.button == Case::Hidden);
        if (c.button == Case::Download) {
            EXPECT_EQ(imageName(button), QStringLiteral("NSTouchBarDownloadTemplate"));
            EXPECT_EQ(button->toolTip(), QStringLiteral("Download & Install"));
            EXPECT_TRUE(button->isEnabled());
        } else if (c.button != Case::Hidden) {
            EXPECT_EQ(imageName(button), QStringLiteral("NSStopProgressFreestandingTemplate"));
            // The stop picture is shown for downloading as well as for installing and waiting, but
            // it can be pressed only while something downloads. The tooltip is checked just for
            // the enabled form.
            EXPECT_EQ(button->isEnabled(), c.button == Case::StopEnabled);
        }
        if (c.button == Case::StopEnabled) {
            EXPECT_EQ(button->toolTip(), QStringLiteral("Cancel Download"));
        }
        auto* bar = find<QProgressBar>(view, "downloadProgressBar");
        // The bar follows the bundle's status alone: it is visible for downloading and hidden in
        // the other cases, also while members wait to be installed.
        EXPECT_EQ(bar->isHidden(), c.status != FWInstallStatusDownloading);
        if (c.status == FWInstallStatusDownloading) {
            // In Qt a progress bar whose minimum and maximum are both 0 shows a busy indicator
            // instead of a share. A member's own bar differs: its maximum stays above 0 because it
            // shows the progress of one download.
            EXPECT_EQ(bar->maximum(), 0) << "indeterminate while the bundle downloads";
        }

        // The cancel goes to the waiting members too, not just to those still downloading. Their
        // finished package is still on disk at this point, and the check for temporary files after
        // the wait fails if cancelling leaves it there.
        for (const auto& member : row->productInstallItems())
            member->cancelDownloading();
        ASSERT_TRUE(waitUntil([&] { return !row->isDownloading(); }, 30000));
        EXPECT_TRUE(ItemsSandbox::temporaryFiles().isEmpty())
            << ItemsSandbox::temporaryFiles().join(u' ').toStdString();
    }
}

TEST(BundleMemberRow, ComputesItsStatusFromTheInstalledVersion)
{
    struct Case
    {
        QString installed;
        QString latest;
        FWInstallStatus status;
    };
    // The case without an installed version comes first, because the cases install the same
    // product, Glow, into the folder they share. After another case the wrapper would already be
    // there and the member would not read as not installed.
    const QList<Case> cases = {
        {QString(), QStringLiteral("1.3.0"), FWInstallStatusNotInstalled},
        {QStringLiteral("1.2.0"), QStringLiteral("1.3.0"), FWInstallStatusUpdateAvailable},
        {QStringLiteral("1.3.0"), QStringLiteral("1.3.0"), FWInstallStatusLatestInstalled},
        // Not listed in the catalogue, newer than its latest version.
        {QStringLiteral("1.4.0"), QStringLiteral("1.3.0"), FWInstallStatusLatestInstalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed.toStdString());
        ItemsSandbox sandbox;
        if (!c.installed.isNull())
            ItemsSandbox::installWrapper(QStringLiteral("Glow"), QStringLiteral("com.tandrel.glow"),
                                         c.installed);
        // The catalogue entries are 1.2.0 and 1.3.0 in all four cases, so 1.4.0 matches neither.
        // It still counts as the latest installed, which shows that the versions are compared by
        // order and not just looked up in the list.
        auto product =
            makeProduct({.productID = QStringLiteral("glow"),
                         .title = QStringLiteral("Glow"),
                         .identifier = QStringLiteral("com.tandrel.glow"),
                         .versions = {{.version = QStringLiteral("1.2.0")}, {.version = c.latest}}});
        auto member = FWBundleProductInstallItem::installItemWithProductItem(product);
        ASSERT_TRUE(member);
        EXPECT_EQ(member->installStatus(), c.status) << FWInstallStatusName(member->installStatus());
    }
    EXPECT_FALSE(FWBundleProductInstallItem::installItemWithProductItem(nullptr));
}

TEST(BundleMemberRow, ShowsTheStatusesOfASingleProductAndLeavesItsRowAsItWasInTheOthers)
{
    ItemsSandbox sandbox;
    auto member = FWBundleProductInstallItem::installItemWithProductItem(
        memberProduct(sandbox, {.id = QStringLiteral("glow"), .installed = QStringLiteral("2.0")}));
    QWidget* view = member->view();
    ASSERT_TRUE(view);
    auto* text = find<QLabel>(view, "statusTextField");
    auto* light = find<QLabel>(view, "statusIndicatorImageView");
    auto* bar = find<QProgressBar>(view, "downloadProgressBar");

    // A null text stands for a hidden label, so the checks use isNull() and not isEmpty(). The
    // light is given in each case, also where the status is expected to leave it alone.
    struct Case
    {
        FWInstallStatus status;
        QString text; // null: hidden
        QString light;
        bool barShown;
    };
    // Each case starts from the row of an up-to-date member.
    const QString latestText = QStringLiteral("Latest version installed");
    const QString latestLight = QStringLiteral("NSStatusAvailable");
    // Three kinds of effect are covered. Not installed, latest and update set both text and light.
    // Installing changes the text and leaves the light; downloading hides the text and shows the
    // bar. Partially installed and waiting to install change nothing, so the row still shows what
    // it did before the call.
    const QList<Case> cases = {
        {FWInstallStatusNotInstalled, QStringLiteral("Not yet installed"), QStringLiteral("NSStatusNone"),
         false},
        {FWInstallStatusLatestInstalled, latestText, latestLight, false},
        {FWInstallStatusUpdateAvailable, QStringLiteral("Update available"),
         QStringLiteral("NSStatusPartiallyAvailable"), false},
        {FWInstallStatusPartiallyInstalled, latestText, latestLight, false},
        {FWInstallStatusDownloading, QString(), latestLight, true},
        {FWInstallStatusInstalling, QStringLiteral("Installing..."), latestLight, false},
        {FWInstallStatusWaitingToInstall, latestText, latestLight, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FWInstallStatusName(c.status));
        // The member is installed at 2.0, so updateStatus() brings the row back to the up-to-date
        // look. Without this, a status that leaves the row alone would show the remains of the
        // case before it, and the expected texts would depend on the order of the table.
        member->updateStatus();
        ASSERT_EQ(text->text(), latestText);
        // The bar gets a value that is not 0 first. The later check for 0 then proves that showing
        // the download status started the bar again, and not that it had been at 0 all along.
        bar->setValue(40);
        member->showInstallStatus(c.status);
        EXPECT_EQ(text->isHidden(), c.text.isNull());
        if (!c.text.isNull()) {
            EXPECT_EQ(text->text(), c.text);
            EXPECT_EQ(text->accessibleName(), c.text);
        }
        EXPECT_EQ(imageName(light), c.light);
        EXPECT_EQ(!bar->isHidden(), c.barShown);
        if (c.barShown) {
            EXPECT_EQ(bar->value(), 0);
            EXPECT_GT(bar->maximum(), 0) << "a member's bar shows its own download's progress";
        }
    }
}

TEST(BundleRow, MenuEntriesFollowTheStatusAndTheBundlesPages)
{
    struct Case
    {
        const char* name;
        QList<Member> members;
        bool downloading; // a download run under way
        QString first;
        bool firstEnabled;
        bool uninstallEnabled;
    };
    // The first entry reads Reinstall when all members are at the latest version, and Install
    // otherwise. Uninstall is refused for a different reason in each of three cases: nothing is
    // installed, no installed member has a script, or a download is running although glow has
    // both.
    const QList<Case> cases = {
        {"not installed",
         {{.id = QStringLiteral("glow"), .uninstallScript = true}},
         false,
         QStringLiteral("Install"),
         true,
         false},
        {"all latest",
         {{.id = QStringLiteral("glow"), .installed = QStringLiteral("2.0"), .uninstallScript = true},
          {.id = QStringLiteral("beam"), .installed = QStringLiteral("2.0")}},
         false,
         QStringLiteral("Reinstall"),
         true,
         true},
        {"partly installed, no script",
         {{.id = QStringLiteral("glow"), .installed = QStringLiteral("1.0")}, {.id = QStringLiteral("beam")}},
         false,
         QStringLiteral("Install"),
         true,
         false},
        {"downloading",
         {{.id = QStringLiteral("glow"), .installed = QStringLiteral("1.0"), .uninstallScript = true},
          {.id = QStringLiteral("beam")}},
         true,
         QStringLiteral("Install"),
         false,
         false},
    };
    for (int index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        ItemsSandbox sandbox;
        // The cases share the test's applications folder: each has products of its own.
        QList<Member> members = c.members;
        // The case number is added to the ID, so glow becomes glow0 in the first case and glow3 in
        // the last. The packages are served slowly to keep the last case downloading while its
        // menu is read.
        for (Member& m : members) {
            m.id += QString::number(index);
            sandbox.serve(packagePath(m.id), QByteArray(64 * 1024, 'x'), 200, 64, 100);
        }
        auto row = makeBundleRow(sandbox, members);
        row->bundleProductItem()->setBundleInfoURL(QStringLiteral("https://www.tandrel.example/trio"));
        // The buy address is present but is not a web address. This separates two rules that are
        // checked below: an entry is enabled as soon as there is an address, and what is behind it
        // is looked at when the entry is triggered.
        row->bundleProductItem()->setBundleBuyURL(QStringLiteral("file:///etc/passwd"));
        if (c.downloading) {
            row->startDownload();
            ASSERT_TRUE(waitUntil([&] { return row->installStatus() == FWInstallStatusDownloading; }, 30000));
        }
        QMenu menu;
        // The menu is opened twice on the same QMenu before it is read. The second call must
        // replace the entries of the first; if it added to them, the list below would have sixteen
        // entries instead of eight.
        row->menuWillOpen(&menu);
        row->menuWillOpen(&menu);
        QStringList titles;
        for (QAction* entry : menu.actions())
            titles.append(entry->isSeparator() ? QStringLiteral("-") : entry->text());
        // The menu begins with an entry that has no text, and separators count as entries too.
        // That is why the checks below use index 1 for Install or Reinstall, 3 for Uninstall, 5
        // for More Info, 6 for Documentation and 7 for Buy.
        EXPECT_EQ(titles, (QStringList{QString(), c.first, QStringLiteral("-"), QStringLiteral("Uninstall"),
                                       QStringLiteral("-"), QStringLiteral("More Info..."),
                                       QStringLiteral("Documentation..."), QStringLiteral("Buy...")}));
        const QList<QAction*> entries = menu.actions();
        EXPECT_EQ(entries[1]->isEnabled(), c.firstEnabled);
        EXPECT_EQ(entries[3]->isEnabled(), c.uninstallEnabled);
        EXPECT_TRUE(entries[5]->isEnabled());
        // No documentation address is set in this test, so the entry is there but disabled. The
        // entries stay in the menu either way, which keeps the positions of the ones after them.
        EXPECT_FALSE(entries[6]->isEnabled());
        EXPECT_TRUE(entries[7]->isEnabled()) << "a buy address is present, even if it is no web page";

        OpenedURLs opened;
        entries[5]->trigger();
        entries[7]->trigger();
        EXPECT_EQ(opened.urls, QStringList{QStringLiteral("https://www.tandrel.example/trio")})
            << "only web pages are handed to the desktop";

        // The cancel is sent in the cases without a run as well, where it must do nothing. Waiting
        // for the run's end here keeps a download from reaching past the sandbox it was started
        // in.
        row->cancelDownload();
        ASSERT_TRUE(waitUntil([&] { return !row->isRunUnderWay(); }, 30000));
    }
}

TEST(BundleRow, TitlesMarkDiscontinuedEntriesAndChildrenLeaveThemOutUnlessShown)
{
    ItemsSandbox sandbox;
    auto glow = memberProduct(sandbox, {.id = QStringLiteral("glow")});
    auto beam = memberProduct(sandbox, {.id = QStringLiteral("beam"), .discontinued = true});
    auto ray = memberProduct(sandbox, {.id = QStringLiteral("ray")});
    auto entry = makeBundle(QStringLiteral("trio"), QStringLiteral("Trio"),
                            {QStringLiteral("glow"), QStringLiteral("beam"), QStringLiteral("ray")}, true);
    auto row = FWBundleInstallItem::installItemWithBundleProductItem(
        entry, makeCollection({glow, beam, ray, entry}));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->shouldExpand());
    EXPECT_TRUE(row->shouldSelect());
    EXPECT_TRUE(row->discontinued());

    // The children of a bundle row are member rows, which is what makes the unchecked cast valid.
    // The lambda must not be used on nodes of another kind.
    auto titles = [](const FWUINodeList& nodes) {
        QStringList list;
        for (const auto& node : nodes)
            list.append(std::static_pointer_cast<FWBundleProductInstallItem>(node)->title());
        return list;
    };
    // The setting belongs to the manager class and not to this row, so it outlives the test. The
    // value found is put back after the two checks, to leave later tests the setting they started
    // with.
    const bool before = FWInstallManager::showDiscontinuedProducts();
    FWInstallManager::setShowDiscontinuedProducts(false);
    // The same row gives two children and then three without being built again, so the filter is
    // applied when childItems() is called. productInstallItems() is not filtered: beam is found at
    // its index 1 further down whatever the setting is.
    EXPECT_EQ(titles(row->childItems()), (QStringList{QStringLiteral("Glow"), QStringLiteral("Ray")}));
    FWInstallManager::setShowDiscontinuedProducts(true);
    EXPECT_EQ(titles(row->childItems()),
              (QStringList{QStringLiteral("Glow"), QStringLiteral("Beam"), QStringLiteral("Ray")}));
    FWInstallManager::setShowDiscontinuedProducts(before);

    // Title and mark are compared as attributed strings, so font and colours count as well as the
    // words. In the bundle row the mark follows the title on the same line after a space; in the
    // member row it begins a second line.
    const QFont bold = widgets::AttributedString::font(QStringLiteral("Helvetica"), 13, true);
    widgets::AttributedString expectedBundle(QStringLiteral("Trio"), bold, Qt::white);
    expectedBundle.append(QStringLiteral(" Discontinued"), bold, widgets::SystemColors::systemYellow());
    auto* bundleTitle = find<FWInstallItemTitleField>(row->view(), "titleField");
    ASSERT_TRUE(bundleTitle && bundleTitle->attributedStringValue());
    EXPECT_TRUE(*bundleTitle->attributedStringValue() == expectedBundle)
        << bundleTitle->accessibleTitle().toStdString();

    // A member is a leaf of the tree: it can be selected, but it neither expands nor collapses and
    // has no children. The bundle row above it is the one that expands.
    const auto& beamRow = row->productInstallItems()[1];
    EXPECT_FALSE(beamRow->shouldExpand());
    EXPECT_FALSE(beamRow->shouldCollapse());
    EXPECT_TRUE(beamRow->shouldSelect());
    EXPECT_TRUE(beamRow->childItems().isEmpty());
    auto* memberTitle = find<FWInstallItemTitleField>(beamRow->view(), "titleTextField");
    ASSERT_TRUE(memberTitle && memberTitle->attributedStringValue());
    widgets::AttributedString expectedMember(QStringLiteral("Beam"), bold, Qt::white);
    expectedMember.append(QStringLiteral("\nDiscontinued"), bold, widgets::SystemColors::systemYellow());
    EXPECT_TRUE(*memberTitle->attributedStringValue() == expectedMember);
    auto* plainTitle = find<FWInstallItemTitleField>(row->productInstallItems()[0]->view(), "titleTextField");
    EXPECT_EQ(plainTitle->accessibleTitle(), QStringLiteral("Glow"));
}

TEST(BundleRow, AssistiveTechnologyReadsTheTitleTheStatusAndTheButtons)
{
    ItemsSandbox sandbox;
    sandbox.serve(packagePath(QStringLiteral("glow")), QByteArray(64 * 1024, 'x'), 200, 64, 100);
    auto row = makeBundleRow(sandbox, {{.id = QStringLiteral("glow")}});
    QWidget* view = row->view();
    ASSERT_TRUE(view);
    // The name is taken from the accessibility interface, the way a screen reader gets it, and not
    // from the widget's own property. A widget without an interface gives a text that fits no
    // expectation, so the failure message says what was wrong.
    auto name = [&](const char* outlet) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find<QWidget>(view, outlet));
        return a ? a->text(QAccessible::Name) : QStringLiteral("(no interface)");
    };
    EXPECT_EQ(name("titleField"), QStringLiteral("Trio"));
    EXPECT_EQ(name("statusTextField"), QStringLiteral("Not yet installed"));
    // The names include the bundle's title although the tooltip is just "Download & Install". Read
    // aloud without the surrounding row, buttons of several bundles could not be told apart
    // otherwise.
    EXPECT_EQ(name("downloadButton"), QStringLiteral("Download & Install Trio"));
    EXPECT_EQ(name("popUpButton"), QStringLiteral("Actions for Trio"));
    EXPECT_EQ(name("downloadProgressBar"), QStringLiteral("Download progress"));

    find<QPushButton>(view, "downloadButton")->click();
    ASSERT_TRUE(waitUntil([&] { return row->installStatus() == FWInstallStatusDownloading; }, 30000));
    EXPECT_EQ(name("statusTextField"), QStringLiteral("Downloading"));
    EXPECT_EQ(name("downloadButton"), QStringLiteral("Cancel Download of Trio"));
    // The same button stops the download.
    find<QPushButton>(view, "downloadButton")->click();
    // The text is read after the run has ended, as the click only asks for the stop. The row must
    // then be back at its first text, and a stop that the user chose must not raise an alert.
    ASSERT_TRUE(waitUntil([&] { return !row->isRunUnderWay(); }, 30000));
    EXPECT_EQ(name("statusTextField"), QStringLiteral("Not yet installed"));
    EXPECT_TRUE(alertMessages().isEmpty());
}

TEST(BundleRow, IconsComeFromTheCacheOrAreDownloadedOnce)
{
    ItemsSandbox sandbox;
    // The picture cache is shared by all rows, and the request counts below depend on starting
    // without it. It is cleared again at the end, so the small test pictures do not stay behind
    // for other tests.
    FWInstallManager::clearImageCache();
    sandbox.serve(QStringLiteral("/bundle.png"), redPicturePng(4, 4));
    sandbox.serve(QStringLiteral("/glow.png"), redPicturePng(4, 4));
    sandbox.serve(QStringLiteral("/broken.png"), QByteArray("no image"), 404);
    auto glow = memberProduct(sandbox, {.id = QStringLiteral("glow")});
    glow->setProductIconURL(sandbox.urlString(QStringLiteral("/glow.png")));
    auto beam = memberProduct(sandbox, {.id = QStringLiteral("beam")});
    beam->setProductIconURL(sandbox.urlString(QStringLiteral("/broken.png")));
    auto entry = makeBundle(QStringLiteral("trio"), QStringLiteral("Trio"),
                            {QStringLiteral("glow"), QStringLiteral("beam")});
    entry->setBundleIconURL(sandbox.urlString(QStringLiteral("/bundle.png")));
    auto collection = makeCollection({glow, beam, entry});

    // A missing label and a label without a picture both give a null pixmap, so the waits below go
    // on until a picture is really there.
    auto pixmapOf = [](QWidget* view) {
        auto* label = find<QLabel>(view, "productIconImageView");
        return label ? label->pixmap() : QPixmap();
    };
    auto first = FWBundleInstallItem::installItemWithBundleProductItem(entry, collection);
    QWidget* bundleView = first->view();
    QWidget* glowView = first->productInstallItems()[0]->view();
    QWidget* beamView = first->productInstallItems()[1]->view();
    ASSERT_TRUE(
        waitUntil([&] { return !pixmapOf(bundleView).isNull() && !pixmapOf(glowView).isNull(); }, 30000));
    // The request count shows that the server was asked, not that the answer has been handled. The
    // quiet time after it lets the 404 arrive, so that the empty icon is checked after the failure
    // and not before it.
    ASSERT_TRUE(waitUntil([&] { return sandbox.requestCount(QStringLiteral("/broken.png")) == 1; }, 30000));
    expectNothingFor(100);
    EXPECT_TRUE(pixmapOf(beamView).isNull());
    EXPECT_FALSE(
        FWInstallManager::cachedIconForURL(sandbox.urlString(QStringLiteral("/bundle.png"))).isNull());

    // A second row of the same bundle shows the cached icons at once.
    auto second = FWBundleInstallItem::installItemWithBundleProductItem(entry, collection);
    // There is no wait between building the second row and reading its pictures, so an icon that
    // came from a new download would be too late. The counts after the quiet time also catch a
    // request that was sent although the cache had the picture.
    EXPECT_FALSE(pixmapOf(second->view()).isNull());
    EXPECT_FALSE(pixmapOf(second->productInstallItems()[0]->view()).isNull());
    expectNothingFor(100);
    EXPECT_EQ(sandbox.requestCount(QStringLiteral("/bundle.png")), 1);
    EXPECT_EQ(sandbox.requestCount(QStringLiteral("/glow.png")), 1);
    FWInstallManager::clearImageCache();
}

TEST(BundleRow, AsksBeforeDownloadingIncompatibleVersionsOnAppleSilicon)
{
    struct Case
    {
        const char* name;
        QString machine;
        QString tags; // of the up-to-date member's latest version
        bool asks;
    };
    // The question needs both conditions: an arm64 machine and the FxPlug3 tag. The second case
    // has the machine without the tag, the third the tag without the machine. In the first case
    // the tag stands in a list with another one, so it has to be found among several.
    const QList<Case> cases = {
        {"Apple silicon, tagged", QStringLiteral("arm64"), QStringLiteral("FxPlug3,FxPlug4"), true},
        {"Apple silicon, not tagged", QStringLiteral("arm64"), QStringLiteral("FxPlug4"), false},
        {"Intel, tagged", QStringLiteral("x86_64"), QStringLiteral("FxPlug3"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemsSandbox sandbox;
        // Both values are set before the row is made. The first decides which machine the row
        // believes it runs on, the second is the beginning of the address that More Info opens.
        sandbox.environment().set("FERNWICK_MACHINE", c.machine);
        sandbox.environment().set("FERNWICK_WEB_SITE", QStringLiteral("https://www.tandrel.example"));
        sandbox.serve(packagePath(QStringLiteral("beam")), QByteArray(64 * 1024, 'x'), 200, 64, 100);
        auto row = makeBundleRow(
            sandbox,
            {{.id = QStringLiteral("glow"), .installed = QStringLiteral("2.0"), .latestTags = c.tags},
             {.id = QStringLiteral("beam")}});
        OpenedURLs opened;
        row->checkAndStartDownloadAction();
        if (c.asks) {
            // The alert is expected right after the call, without a wait. The tagged member is the
            // one already installed, and beam is given no tags, so a single tagged member is
            // enough to raise the question for the whole bundle.
            ASSERT_EQ(alertMessages(), QStringList{QStringLiteral("Install incompatible Version?")});
            widgets::Alert* alert = widgets::Alert::visibleAlerts().first();
            EXPECT_EQ(alert->informativeText(),
                      QStringLiteral("Some products in this bundle cannot be run natively "
                                     "on your hardware, see here for details."));
            EXPECT_EQ(alert->buttonTitles(), (QStringList{QStringLiteral("Install"), QStringLiteral("Cancel"),
                                                          QStringLiteral("More Info")}));
            // Buttons are pressed by their index in the list checked above: 0 is Install, 1 is
            // Cancel and 2 is More Info. The alert is fetched again before the later presses
            // instead of reusing the pointer.
            alert->pressButton(2);
            expectNothingFor(20);
            EXPECT_EQ(alertMessages().size(), 1) << "More Info leaves the question open";
            EXPECT_EQ(opened.urls,
                      QStringList{QStringLiteral("https://www.tandrel.example/pages/"
                                                 "what-are-the-fxplug3-versions-of-products-do-i-"
                                                 "still-need-them")});
            widgets::Alert::visibleAlerts().first()->pressButton(1);
            expectNothingFor(200);
            EXPECT_TRUE(alertMessages().isEmpty());
            EXPECT_FALSE(row->isRunUnderWay()) << "Cancel starts nothing";
            EXPECT_EQ(sandbox.requestCount(packagePath(QStringLiteral("beam"))), 0);

            // Asking a second time must bring the question back, so an earlier Cancel is not
            // remembered as an answer. Install is then pressed, and from here the case goes on
            // like the two that were not asked.
            row->checkAndStartDownloadAction();
            ASSERT_EQ(alertMessages().size(), 1);
            widgets::Alert::visibleAlerts().first()->pressButton(0);
        }
        EXPECT_TRUE(alertMessages().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return row->installStatus() == FWInstallStatusDownloading; }, 30000));
        // The stop button cancels without asking again.
        row->checkAndStartDownloadAction();
        // The same action starts a run when none is under way and stops the one that is. In the
        // tagged case this shows that the question belongs to starting alone.
        EXPECT_TRUE(alertMessages().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !row->isRunUnderWay(); }, 30000));
        closeAlerts();
    }
}
