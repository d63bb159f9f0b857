// What a product row shows: its status, description, title, child row height, menu and accessible names.
#include "base/VMLogger.h"
#include "items/FWMoreInfoSingleInstallItem.h"
#include "items/FWSingleInstallItem.h"
#include "platform/NotificationCenter.h"
#include "platform/TextLayoutBounds.h"
#include "platform/Workspace.h"
#include "tests/common/DocumentShape.h"
#include "tests/common/PluginFixtures.h"
#include "tests/items/SingleInstallItemTestHelpers.h"
#include "widgets/SystemColors.h"
#include "window/FWInstallManager.h"

#include <QAccessible>
#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QtMath>

#include <gtest/gtest.h>

using namespace fwtest;
using platform::TextLayoutBounds;

namespace {

// Only the version string is set and the order is kept, so the other fields stay at their
// defaults.
QList<VersionFields> versionList(const QStringList& versions)
{
    QList<VersionFields> list;
    for (const QString& v : versions)
        list.append({.version = v});
    return list;
}

// The running system and the host applications meet every requirement of the construction values, so
// that no requirement line takes room in the description.
void meetRequirements(ScopedEnvironment& environment)
{
    // The environment object belongs to the caller, so the setting lasts for the caller's scope
    // and not just for this call. It has to be in place before a row is built, because the
    // description text depends on it.
    environment.set("FERNWICK_OS_VERSION", QStringLiteral("14.0.0"));
    makeApplication(applicationsDir(), QStringLiteral("Final Cut Pro"), QStringLiteral("com.apple.FinalCut"),
                    QStringLiteral("10.6"));
    makeApplication(applicationsDir(), QStringLiteral("Motion"), QStringLiteral("com.apple.motionapp"),
                    QStringLiteral("5.6"));
}

// Stands in for an uninstall started from some other row: the product travels as the
// notification's object, and rows showing it detect their installed version again.
void postUninstallOf(const std::shared_ptr<VMSingleProductItem>& product)
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("productUninstallCompleted"), product);
}

// Every accessible name in the tree below the interface, depth first.
void collectNames(QAccessibleInterface* node, QStringList* names, int depth = 0)
{
    // The depth limit bounds the recursion: nodes from level 13 on are ignored, so a name nested
    // that deeply would be missing from the list. A null child ends its branch here too.
    if (!node || depth > 12)
        return;
    const QString name = node->text(QAccessible::Name);
    if (!name.isEmpty())
        names->append(name);
    for (int i = 0; i < node->childCount(); ++i)
        collectNames(node->child(i), names, depth + 1);
}

// The menu as text: an entry's title, "(off)" after a disabled one, "--" for a separator.
QStringList describeMenu(QMenu* menu)
{
    QStringList entries;
    for (QAction* action : menu->actions()) {
        // The first action of a row's menu is the button's face, which has an empty text and does
        // not belong in the description. Skipping invisible actions keeps it out.
        if (!action->isVisible())
            continue;
        if (action->isSeparator())
            entries.append(QStringLiteral("--"));
        else
            entries.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    return entries;
}

} // namespace

// Each case installs a product version, or none, before building the row, then checks that status,
// text, image and download button agree. The status comes from comparing the installed version
// with the newest listed one: 1.0 against 2.0 is an update, 3.1 against 2.0 is not.
TEST(SingleInstallItemDisplay, StatusFollowsTheInstalledVersionAndTheControlsShowIt)
{
    struct Case
    {
        const char* name;
        QString installed; // none when null
        QStringList versions;
        FWInstallStatus status;
        QString text;
        QString image;
        bool downloadButton;
    };
    const QStringList listed{QStringLiteral("1.0"), QStringLiteral("1.5"), QStringLiteral("2.0")};
    // Version 1.2 is not in the list, which shows that the installed version need not be a listed
    // one to count as older. With no versions listed there is nothing newer to offer, so an
    // installed product counts as up to date.
    const Case cases[] = {
        {"not installed", QString(), listed, FWInstallStatusNotInstalled, QStringLiteral("Not yet installed"),
         QStringLiteral("NSStatusNone"), true},
        {"older installed", QStringLiteral("1.0"), listed, FWInstallStatusUpdateAvailable,
         QStringLiteral("Update available"), QStringLiteral("NSStatusPartiallyAvailable"), true},
        {"older and unlisted", QStringLiteral("1.2"), listed, FWInstallStatusUpdateAvailable,
         QStringLiteral("Update available"), QStringLiteral("NSStatusPartiallyAvailable"), true},
        {"latest installed", QStringLiteral("2.0"), listed, FWInstallStatusLatestInstalled,
         QStringLiteral("Latest version installed"), QStringLiteral("NSStatusAvailable"), false},
        {"newer than listed", QStringLiteral("3.1"), listed, FWInstallStatusLatestInstalled,
         QStringLiteral("Latest version installed"), QStringLiteral("NSStatusAvailable"), false},
        {"installed, no versions listed",
         QStringLiteral("1.0"),
         {},
         FWInstallStatusLatestInstalled,
         QStringLiteral("Latest version installed"),
         QStringLiteral("NSStatusAvailable"),
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh identifier for each case, such as com.tandrel.case2 for the second, keeps the
        // wrapper installed by one case from being detected in the next.
        const QString identifier = QStringLiteral("com.tandrel.case%1").arg(++n);
        // A null string means not installed, so the wrapper is left out altogether instead of
        // being written with an empty version.
        if (!c.installed.isNull())
            ItemsSandbox::installWrapper(QStringLiteral("Case%1").arg(n), identifier, c.installed);
        ProductFields fields = glowFields(versionList(c.versions));
        fields.identifier = identifier;
        std::shared_ptr<FWSingleInstallItem> row = shownRow(makeProduct(fields));
        ASSERT_NE(row->statusTextField(), nullptr);
        EXPECT_EQ(row->installStatus(), c.status);
        EXPECT_EQ(row->statusTextField()->text(), c.text);
        // isHidden() asks for the widget's own flag, whereas isVisible() would also depend on
        // whether its parents are on screen.
        EXPECT_FALSE(row->statusTextField()->isHidden());
        EXPECT_EQ(row->statusTextField()->accessibleName(), c.text);
        EXPECT_EQ(FWSingleInstallItem::imageNameOf(row->statusButton()), c.image);
        // The button is offered only while there is something to download. Its image, tool tip and
        // accessible name are checked only then.
        EXPECT_EQ(!row->downloadButton()->isHidden(), c.downloadButton);
        if (c.downloadButton) {
            EXPECT_TRUE(row->downloadButton()->isEnabled());
            EXPECT_EQ(FWSingleInstallItem::imageNameOf(row->downloadButton()),
                      QStringLiteral("NSTouchBarDownloadTemplate"));
            EXPECT_EQ(row->downloadButton()->toolTip(), QStringLiteral("Download & Install"));
            EXPECT_EQ(row->downloadButton()->accessibleName(), QStringLiteral("Download & Install Glow"));
        }
        EXPECT_TRUE(row->downloadProgressBar()->isHidden());
    }
}

// Reports are tied to a change of status, not to each evaluation of it. The row is asked for its
// status in several ways, yet the manager may hear of it once, and a later re-detection counts
// only if it brings a different result.
TEST(SingleInstallItemDisplay, TheManagerHearsOfEachRealChangeOnce)
{
    ItemsSandbox sandbox;
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    auto product = makeProduct(glowFields(versionList({QStringLiteral("1.0"), QStringLiteral("2.0")})));
    std::shared_ptr<FWSingleInstallItem> row = FWSingleInstallItem::installItemWithSingleProductItem(product);
    // The spy is connected before the row gets its manager, so a report sent during
    // setInstallManager() is counted as well.
    QSignalSpy reports(manager, &FWInstallManager::installStatusChanged);
    row->setInstallManager(manager);

    EXPECT_EQ(row->installStatus(), FWInstallStatusNotInstalled);
    // An explicit update with unchanged surroundings finds the same status again and must not send
    // a second report.
    row->updateStatus();
    ASSERT_NE(row->view(), nullptr); // its creation shows the status again
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.at(0).at(0).toUInt(), quint32(FWInstallStatusNotInstalled));
    EXPECT_EQ(reports.at(0).at(1).value<FWInstallItem*>(), row.get());

    // Another row uninstalled the product, and its re-detection finds the latest version installed now.
    ItemsSandbox::installWrapper(QStringLiteral("Glow"), glowIdentifier, QStringLiteral("2.0"));
    postUninstallOf(product);
    // The first post takes the row from not installed to latest installed and brings the count to
    // 2. The second finds the same version once more, so the count must stay there.
    postUninstallOf(product);
    ASSERT_EQ(reports.count(), 2);
    EXPECT_EQ(reports.at(1).at(0).toUInt(), quint32(FWInstallStatusLatestInstalled));
    // The manager is shared and outlives this test, so the row is detached from it before the row
    // is destroyed.
    row->setInstallManager(nullptr);
}

TEST(SingleInstallItemDisplay, NotesOfTheVersionsAfterTheInstalledOneInVersionOrder)
{
    // Every note carries its version number, so a wrong selection or order shows up directly in
    // the compared text.
    auto versions = [] {
        QList<VersionFields> list;
        for (const char* v : {"1.0", "1.5", "2.0"}) {
            const QString version = QString::fromLatin1(v);
            list.append({.version = version,
                         .featuresText = QStringLiteral("feature ") + version,
                         .bugFixesText = QStringLiteral("fix ") + version});
        }
        return list;
    };
    struct Case
    {
        const char* name;
        QString installed;
        FWInstallStatus status;
        QString notes; // the text after the description
    };
    const Case cases[] = {
        {"not installed", QString(), FWInstallStatusNotInstalled,
         QStringLiteral("\nFeatures:\n\u2022 feature 2.0\nBug Fixes:\n\u2022 fix 2.0")},
        {"older installed", QStringLiteral("1.0"), FWInstallStatusUpdateAvailable,
         QStringLiteral("\nFeatures:\n\u2022 feature 1.5\n\u2022 feature 2.0\nBug Fixes:\n\u2022 fix "
                        "1.5\n\u2022 fix 2.0")},
        {"latest installed", QStringLiteral("2.0"), FWInstallStatusLatestInstalled, QString()},
        {"newer than listed", QStringLiteral("2.5"), FWInstallStatusLatestInstalled,
         QStringLiteral("\nFeatures:\n\u2022 feature 2.0\nBug Fixes:\n\u2022 fix 2.0")},
    };
    ScopedEnvironment environment;
    // The whole description is compared below, so a requirement line would make every case fail.
    // The requirements must therefore be met before the first row is built.
    meetRequirements(environment);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString identifier = QStringLiteral("com.tandrel.notes%1").arg(++n);
        if (!c.installed.isNull())
            ItemsSandbox::installWrapper(QStringLiteral("Notes%1").arg(n), identifier, c.installed);
        ProductFields fields = glowFields(versions());
        fields.identifier = identifier;
        fields.description = QStringLiteral("Soft light.");
        std::shared_ptr<FWSingleInstallItem> row = shownRow(makeProduct(fields));
        EXPECT_EQ(row->installStatus(), c.status);
        ASSERT_NE(row->descriptionTextView(), nullptr);
        // An exact comparison also proves that nothing follows the notes, and that the headings
        // are missing when there are no notes to list.
        EXPECT_EQ(row->descriptionTextView()->toPlainText(), QStringLiteral("Soft light.") + c.notes);
    }
}

// Only unmet needs are named, separated by commas. The product wants OS X 10.15, FCP X 10.4 and
// Motion 5.5, so system 10.14.6 with Motion 5.4 gives both of those names, while Final Cut Pro
// 10.6 is enough and stays out of the line. A missing host application counts as unmet.
TEST(SingleInstallItemDisplay, RequirementLineNamesWhatTheLatestVersionNeedsInOrange)
{
    struct Case
    {
        const char* name;
        QString system;
        QString finalCut; // none: not installed
        QString motion;
        QString line; // none: no requirement line
    };
    const Case cases[] = {
        {"everything is there", QStringLiteral("12.1.0"), QStringLiteral("10.6"), QStringLiteral("5.6"),
         QString()},
        {"no Final Cut Pro", QStringLiteral("12.1.0"), QString(), QStringLiteral("5.6"),
         QStringLiteral("This update requires FCP X 10.4, please update")},
        {"old system and old Motion", QStringLiteral("10.14.6"), QStringLiteral("10.6"),
         QStringLiteral("5.4"), QStringLiteral("This update requires OS X 10.15, Motion 5.5, please update")},
    };
    ScopedEnvironment environment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        environment.set("FERNWICK_OS_VERSION", c.system);
        // The applications folder is kept from case to case. Without this removal, the second case
        // would still find the Final Cut Pro 10.6 that the first one made. Motion needs no removal
        // because every case writes its own version of it.
        QDir(applicationsDir() + QStringLiteral("/Final Cut Pro.app")).removeRecursively();
        if (!c.finalCut.isNull())
            makeApplication(applicationsDir(), QStringLiteral("Final Cut Pro"),
                            QStringLiteral("com.apple.FinalCut"), c.finalCut);
        makeApplication(applicationsDir(), QStringLiteral("Motion"), QStringLiteral("com.apple.motionapp"),
                        c.motion);
        auto product =
            makeProduct(glowFields({{.version = QStringLiteral("1.0"),
                                     .osXVersion = QStringLiteral("10.15"),
                                     .hostVersions = {{QStringLiteral("FCP X"), QStringLiteral("10.4")},
                                                      {QStringLiteral("Motion"), QStringLiteral("5.5")}}}}));
        std::shared_ptr<FWSingleInstallItem> row = shownRow(product);
        QTextDocument* document = row->descriptionTextView()->document();
        // A default-constructed block is invalid, so if no paragraph starts with the searched
        // words, isValid() stays false and stands for "no requirement line".
        QTextBlock requirement;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            if (block.text().startsWith(QStringLiteral("This update requires")))
                requirement = block;
        // The case without a line ends here, because an invalid block has no fragment whose format
        // could be read.
        if (c.line.isNull()) {
            EXPECT_FALSE(requirement.isValid()) << requirement.text().toStdString();
            continue;
        }
        ASSERT_TRUE(requirement.isValid()) << document->toPlainText().toStdString();
        EXPECT_EQ(requirement.text(), c.line);
        // The format is taken from the first fragment of the paragraph, so colour, weight and size
        // are checked where the line begins.
        const QTextCharFormat format = requirement.begin().fragment().charFormat();
        EXPECT_EQ(format.foreground().color(), widgets::SystemColors::systemOrange());
        EXPECT_TRUE(format.font().bold());
        EXPECT_EQ(format.font().pixelSize(), 12);
    }
}

// The marker depends on the age of the release and on the discontinued flag, and newness wins: a
// product three days old that is also discontinued reads "Glow New" without the word
// "Discontinued". At twenty days the product no longer counts as new, so the flag shows on a line
// of its own.
TEST(SingleInstallItemDisplay, TitleMarksNewProductsInRedAndDiscontinuedOnesInYellow)
{
    struct Case
    {
        const char* name;
        int releasedDaysAgo;
        bool discontinued;
        QString title;
        QColor markerColor; // invalid: no marker
    };
    const Case cases[] = {
        {"three days old", 3, false, QStringLiteral("Glow New"), widgets::SystemColors::systemRed()},
        {"twenty days old", 20, false, QStringLiteral("Glow"), QColor()},
        {"old and discontinued", 20, true, QStringLiteral("Glow\nDiscontinued"),
         widgets::SystemColors::systemYellow()},
        {"new and discontinued", 3, true, QStringLiteral("Glow New"), widgets::SystemColors::systemRed()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The release date is reckoned back from the current time, so a case keeps its age
        // whenever the test runs.
        ProductFields fields =
            glowFields({{.version = QStringLiteral("1.0"),
                         .releaseDate = QDateTime::currentDateTime().addDays(-c.releasedDaysAgo)}});
        fields.discontinued = c.discontinued;
        std::shared_ptr<FWSingleInstallItem> row = shownRow(makeProduct(fields));
        ASSERT_NE(row->titleField(), nullptr);
        const std::optional<widgets::AttributedString> title = row->titleField()->attributedStringValue();
        ASSERT_TRUE(title.has_value());
        EXPECT_EQ(title->string(), c.title);
        const QList<widgets::AttributedString::Run>& runs = title->runs();
        // One run means the plain title, two mean title and marker. The count is asserted because
        // first() and last() need a list that is not empty, and with a single run last() would be
        // the title itself.
        ASSERT_EQ(runs.size(), c.markerColor.isValid() ? 2 : 1);
        EXPECT_EQ(runs.first().color, QColor(Qt::white));
        EXPECT_TRUE(runs.first().font.bold());
        if (c.markerColor.isValid()) {
            EXPECT_EQ(runs.last().color, c.markerColor);
        }
    }
}

// The view's height follows its text but is held between 76 and 316. One case sits on each bound
// and one lies strictly between them, where the exact relation to the text's height can be
// checked.
TEST(SingleInstallItemDisplay, ChildRowGrowsWithItsTextBetweenTheBounds)
{
    auto lines = [](int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(QStringLiteral("Line %1 of the description").arg(i));
        return list.join(QLatin1Char('\n'));
    };
    struct Case
    {
        const char* name;
        QString description;
        // Equal values mean that the height must be exactly that bound. The later checks use this
        // to tell the clamped cases from the free one.
        int lowest, highest; // of the more-info view's height
    };
    const Case cases[] = {
        {"one word", QStringLiteral("Glow"), 76, 76},
        {"a few lines", lines(5), 77, 315},
        {"very long", lines(200), 316, 316},
    };
    // A requirement line would add to the text's height and could lift the one-word case off the
    // lower bound.
    ScopedEnvironment environment;
    meetRequirements(environment);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductFields fields = glowFields({{.version = QStringLiteral("1.0")}});
        fields.description = c.description;
        std::shared_ptr<FWSingleInstallItem> row = shownRow(makeProduct(fields));
        // The child row is where the description lives, and a product row has exactly one of them.
        // Its view has to be the same widget that the row itself hands out.
        ASSERT_EQ(row->childItems().size(), 1);
        QWidget* moreInfo = row->childItems().first()->view();
        ASSERT_NE(moreInfo, nullptr);
        EXPECT_EQ(moreInfo, row->moreInfoView());
        EXPECT_GE(moreInfo->height(), c.lowest);
        EXPECT_LE(moreInfo->height(), c.highest);
        // Shown, the text fits its view exactly when it was not cut down to the largest height.
        moreInfo->show();
        // Showing the view only queues its layout and paint events. They have to run before the
        // document's height and the scroll bar's visibility mean anything.
        pump(20);
        QTextBrowser* text = row->descriptionTextView();
        const qreal used = text->document()->size().height();
        // A lowest height of 316 marks the case that was cut off at the upper bound, the only one
        // in which the text has to scroll.
        EXPECT_EQ(text->verticalScrollBar()->isVisible(), c.lowest == 316);
        // Between the bounds the height is the text's height rounded up plus 36: a text 100.4 high
        // would give 101 + 36 = 137. At a bound the sum no longer holds, so those cases are left
        // out.
        if (c.lowest != c.highest) {
            EXPECT_EQ(moreInfo->height(), qCeil(used) + 36);
        }
        // Below the upper bound the text has to fit completely. In the cut-off case it is taller
        // than the viewport by design.
        if (c.lowest != 316) {
            EXPECT_LE(used, text->viewport()->height());
        }
        moreInfo->hide();
    }
}

// The two texts strain different limits: the first is one huge paragraph, testing the length
// allowed per paragraph, and the second has very many short ones, testing their number. In both
// cases the beginning must survive and the shortening must be logged exactly once.
TEST(SingleInstallItemDisplay, DescriptionsBeyondTheLayoutBoundsAreShownInPartWithOneLogLine)
{
    const struct
    {
        const char* name;
        QString description;
    } cases[] = {
        {"2,000,000 characters without a space", QString(2000000, u'x')},
        {"200,000 lines", QStringLiteral("line\n").repeated(200000)},
    };
    ScopedEnvironment environment;
    meetRequirements(environment);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the title Glow and so log the same message. Without clearing the log, the
        // second would also count the first one's line.
        VMLogger::sharedLogger()->clearText();
        ProductFields fields = glowFields({{.version = QStringLiteral("1.0")}});
        fields.description = c.description;
        std::shared_ptr<FWSingleInstallItem> row = shownRow(makeProduct(fields));
        QWidget* moreInfo = row->moreInfoView();
        ASSERT_NE(moreInfo, nullptr);
        moreInfo->show();
        moreInfo->grab(); // lays the description out and paints it
        const QTextDocument* shown = row->descriptionTextView()->document();
        EXPECT_LE(shown->blockCount(), TextLayoutBounds::maximumParagraphs + 1);
        EXPECT_LE(fwtest::longestBlock(*shown), TextLayoutBounds::maximumParagraphLength);
        // The paragraph limits alone do not bound the height, as many paragraphs may each wrap
        // over many lines, so the worst-case height is checked separately.
        EXPECT_LE(TextLayoutBounds::worstCaseHeight(shown), TextLayoutBounds::maximumTextHeight);
        // Comparing the first 256 characters shows that the text is cut at its end and not
        // replaced or shortened from the front.
        EXPECT_TRUE(shown->toPlainText().startsWith(c.description.left(256)));
        int logged = 0;
        for (const QString& line : loggedLines())
            logged += line.contains(u"The description of 'Glow' is shown in part: ") ? 1 : 0;
        // The view has been created, shown and painted by now, so this also proves that laying the
        // text out repeatedly does not log again.
        EXPECT_EQ(logged, 1);
        moreInfo->hide();
    }
}

// The child may outlive its row and must not keep it alive. While the row exists the child leads
// back to it, and afterwards it answers with null instead of a dangling pointer.
TEST(SingleInstallItemDisplay, ChildRowLeadsBackToItsRowUntilTheRowGoes)
{
    auto product = makeProduct(glowFields({{.version = QStringLiteral("1.0")}}));
    std::shared_ptr<FWSingleInstallItem> row = FWSingleInstallItem::installItemWithSingleProductItem(product);
    // value(0) gives a null pointer when the list is empty, which the cast passes on, so a missing
    // child ends in the assertion below and not in an out-of-range access.
    std::shared_ptr<FWUINode> child = row->childItems().value(0);
    auto* moreInfo = dynamic_cast<FWMoreInfoSingleInstallItem*>(child.get());
    ASSERT_NE(moreInfo, nullptr);
    EXPECT_EQ(moreInfo->installItem(), row.get());
    EXPECT_TRUE(child->childItems().isEmpty());
    // The child is a leaf that can be neither opened, closed nor selected, while its row allows
    // all three.
    EXPECT_FALSE(child->shouldExpand() || child->shouldCollapse() || child->shouldSelect());
    EXPECT_TRUE(row->shouldExpand() && row->shouldCollapse() && row->shouldSelect());
    // Asking for the child's view first loads the row's.
    QPointer<QWidget> view = child->view();
    ASSERT_FALSE(view.isNull());
    EXPECT_NE(row->headlineView(), nullptr);
    // This drops the test's only reference to the row. The child is still held here, so the row
    // can go only if the child has no owning reference back to it.
    row.reset();
    EXPECT_EQ(moreInfo->installItem(), nullptr);
    // The QPointer turns null when its widget is deleted, which shows that the child's view went
    // together with the row although the child itself is still alive.
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(child->view(), nullptr);
    // The factory refuses a null product by returning null and logging the reason, so callers have
    // to check its result.
    EXPECT_EQ(FWSingleInstallItem::installItemWithSingleProductItem(nullptr), nullptr);
    EXPECT_TRUE(logContains(QStringLiteral("'productItem = nil'")));
}

// The entries are checked as complete lists, with order, separators and disabled state. The first
// entry's wording follows the status: Install, Reinstall or Install Latest Version. The entries
// for the FxPlug 3 build appear only when the catalogue lists such a version, and installing and
// uninstalling it exclude each other by whether it is present.
TEST(SingleInstallItemDisplay, MenuEntriesAndTheirStatesFollowTheStatus)
{
    ItemsSandbox sandbox;
    const QString fx3Folder = scratchDir(QStringLiteral("fx3-installed"));
    struct Case
    {
        const char* name;
        QString installed;   // the current build's version; none: not installed
        bool fxPlug3Present; // the older FxPlug 3 build is on disk
        // The flag also decides whether the product has an FxPlug 3 version at all, so the case
        // without links is the one without the two FxPlug3 entries.
        bool withLinks;
        QStringList entries;
    };
    const Case cases[] = {
        {"not installed",
         QString(),
         false,
         true,
         {QStringLiteral("Install"), QStringLiteral("Install FxPlug3 Version"), QStringLiteral("--"),
          QStringLiteral("Uninstall (off)"), QStringLiteral("Uninstall FxPlug3 Version (off)"),
          QStringLiteral("--"), QStringLiteral("More Info..."), QStringLiteral("Documentation..."),
          QStringLiteral("Buy..."), QStringLiteral("--"), QStringLiteral("Download Installer Manually...")}},
        {"latest installed, FxPlug 3 build too",
         QStringLiteral("2.0"),
         true,
         true,
         {QStringLiteral("Reinstall"), QStringLiteral("Install FxPlug3 Version (off)"), QStringLiteral("--"),
          QStringLiteral("Uninstall"), QStringLiteral("Uninstall FxPlug3 Version"), QStringLiteral("--"),
          QStringLiteral("More Info..."), QStringLiteral("Documentation..."), QStringLiteral("Buy..."),
          QStringLiteral("--"), QStringLiteral("Download Installer Manually...")}},
        {"update available, no links",
         QStringLiteral("1.5"),
         false,
         false,
         {QStringLiteral("Install Latest Version"), QStringLiteral("--"), QStringLiteral("Uninstall"),
          QStringLiteral("--"), QStringLiteral("More Info... (off)"),
          QStringLiteral("Documentation... (off)"), QStringLiteral("Buy... (off)"), QStringLiteral("--"),
          QStringLiteral("Download Installer Manually... (off)")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString identifier = QStringLiteral("com.tandrel.menu%1").arg(++n);
        if (!c.installed.isNull())
            ItemsSandbox::installWrapper(QStringLiteral("Menu%1").arg(n), identifier, c.installed);
        // The older build has its own identifier, so that its presence is detected independently
        // of the current build's.
        const QString fx3Identifier = identifier + QStringLiteral(".fx3");
        if (c.fxPlug3Present)
            ItemsSandbox::installWrapper(QStringLiteral("Menu%1Fx3").arg(n), fx3Identifier,
                                         QStringLiteral("1.0"));
        ProductFields fields;
        fields.productID = QStringLiteral("menu%1").arg(n);
        fields.title = QStringLiteral("Menu");
        fields.identifier = identifier;
        if (c.withLinks) {
            fields.infoURL = QStringLiteral("https://www.tandrel.example/glow");
            fields.docsURL = QStringLiteral("https://www.tandrel.example/glow/docs");
            fields.buyURL = QStringLiteral("https://www.tandrel.example/glow/buy");
            fields.uninstallURL = sandbox.urlString(QStringLiteral("/uninstall-product.sh"));
            fields.versions = {{.version = QStringLiteral("1.0"),
                                .downloadURL = sandbox.urlString(QStringLiteral("/Glow-fx3.pkg")),
                                .tags = QStringLiteral("FxPlug3"),
                                .identifier = fx3Identifier,
                                .uninstallURL = sandbox.urlString(QStringLiteral("/uninstall-fx3.sh"))},
                               {.version = QStringLiteral("2.0"),
                                .downloadURL = sandbox.urlString(QStringLiteral("/Glow.pkg")),
                                .tags = QStringLiteral("FxPlug3")}};
        } else {
            // The product itself has no uninstall script here, but the installed version 1.5
            // brings one, and so Uninstall stays enabled while all the link entries are off.
            fields.versions = {{.version = QStringLiteral("1.5"),
                                .uninstallURL = sandbox.urlString(QStringLiteral("/u.sh"))},
                               {.version = QStringLiteral("2.0")}};
        }
        auto product = makeProduct(fields);
        // The FxPlug 3 build lives in a folder of its own, by which it is told apart from the current one.
        if (c.withLinks)
            product->versionItems().front()->setProductCheckInstalledDirectory(fx3Folder);
        // All cases share this folder, so each one creates or removes it anew. This has to happen
        // before the row is built, because the row's menu depends on which build is found on disk.
        if (!c.fxPlug3Present)
            QDir(fx3Folder).removeRecursively();
        else
            QDir().mkpath(fx3Folder);

        std::shared_ptr<FWSingleInstallItem> row = shownRow(product);
        QMenu* menu = openRowMenu(*row);
        ASSERT_NE(menu, nullptr);
        ASSERT_FALSE(menu->actions().isEmpty());
        // This action is invisible and therefore missing from the described entries, so it has to
        // be checked on its own.
        EXPECT_TRUE(menu->actions().first()->text().isEmpty()); // the button's face
        EXPECT_EQ(describeMenu(menu), c.entries);
        // The entry carries the addresses of the scripts to run. Version 2.0 names no script and
        // adds nothing, so the product's script and that of version 1.0 make up the whole list of
        // two.
        if (c.withLinks && !c.installed.isNull()) {
            // The product's script, then each version's, as the catalogue lists them.
            EXPECT_EQ(menuEntry(menu, QStringLiteral("Uninstall"))->data().toStringList(),
                      QStringList({sandbox.urlString(QStringLiteral("/uninstall-product.sh")),
                                   sandbox.urlString(QStringLiteral("/uninstall-fx3.sh"))}));
            // Removing only the older build must run just that version's script, without the
            // product's own.
            EXPECT_EQ(menuEntry(menu, QStringLiteral("Uninstall FxPlug3 Version"))->data().toStringList(),
                      QStringList({sandbox.urlString(QStringLiteral("/uninstall-fx3.sh"))}));
        }
        closeRowMenu(menu);
    }
}

// Closing the menu discards its actions and the next opening creates them again, so entries can
// follow a status that changed in between. Pointers to a menu's actions must therefore not be kept
// past its closing.
TEST(SingleInstallItemDisplay, MenuIsBuiltAfreshOnEveryOpeningAndEmptiedAfterClosing)
{
    std::shared_ptr<FWSingleInstallItem> row =
        shownRow(makeProduct(glowFields({{.version = QStringLiteral("1.0")}})));
    QMenu* menu = openRowMenu(*row);
    ASSERT_NE(menu, nullptr);
    const QStringList first = describeMenu(menu);
    // This counts all actions, including the invisible face that the description leaves out, so a
    // face added twice on reopening would be noticed.
    const qsizetype count = menu->actions().size();
    closeRowMenu(menu);
    EXPECT_TRUE(menu->actions().isEmpty());
    menu = openRowMenu(*row);
    // The count would be doubled here if the second opening added to old entries instead of
    // starting from an empty menu.
    EXPECT_EQ(menu->actions().size(), count);
    EXPECT_EQ(describeMenu(menu), first);
    EXPECT_EQ(first.first(), QStringLiteral("Install"));
    closeRowMenu(menu);
    EXPECT_TRUE(menu->actions().isEmpty());
}

// Each address is checked when it is about to be opened. Four pages are asked for, but only the
// info page and the help page come through: the documentation has a file address, and the address
// for buying is not a web address.
TEST(SingleInstallItemDisplay, WebPagesOpenOnlyForWebAddresses)
{
    QList<QUrl> opened;
    // The handler refers to the local list, so it must be replaced before this function ends. It
    // also keeps the test from starting a real browser.
    platform::Workspace::setTestOpenHandler([&](const QUrl& url) { opened.append(url); });
    // The help page has no address in the catalogue and is built from this site, with "/pages/"
    // and the page's name appended.
    ScopedEnvironment site("FERNWICK_WEB_SITE", QStringLiteral("https://www.tandrel.example"));
    ProductFields fields = glowFields({{.version = QStringLiteral("1.0")}});
    fields.infoURL = QStringLiteral("https://www.tandrel.example/glow");
    fields.docsURL = QStringLiteral("file:///etc/passwd");
    fields.buyURL = QStringLiteral("not a url at all");
    std::shared_ptr<FWSingleInstallItem> row = shownRow(makeProduct(fields));
    row->moreInfoButton()->click();
    row->showDocumentation();
    row->buy();
    row->showHelpOnUninstallingDiscontinuedVersions();
    // An empty handler takes over, so that a later opening neither touches the destroyed list nor
    // reaches the desktop.
    platform::Workspace::setTestOpenHandler([](const QUrl&) {});
    // Comparing the whole list checks the order as well, and shows that the two refused addresses
    // did not reach the handler in any form.
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://www.tandrel.example/glow")),
                                   QUrl(QStringLiteral(
                                       "https://www.tandrel.example/pages/"
                                       "what-are-the-fxplug3-versions-of-products-do-i-still-need-them"))}));
    // Both buttons stay enabled, although the address for buying is refused: having some address
    // is enough to enable a button, and whether it is acceptable is decided on the click.
    EXPECT_TRUE(row->moreInfoButton()->isEnabled());
    EXPECT_TRUE(row->buyButton()->isEnabled());
}

TEST(SingleInstallItemDisplay, AssistiveTechnologyReadsTitleStatusAndControls)
{
    // Released long ago: the title carries no marker.
    std::shared_ptr<FWSingleInstallItem> row = shownRow(makeProduct(glowFields(
        {{.version = QStringLiteral("1.0"), .releaseDate = QDateTime::currentDateTime().addDays(-30)}})));
    QStringList names;
    // The tree is flattened into a single list, so the test does not depend on how the widgets are
    // nested, only on the names being reachable from the row's view.
    collectNames(QAccessible::queryAccessibleInterface(row->view()), &names);
    // Entries are matched as whole strings, so "Glow" must be a name of its own and is not
    // satisfied by "Actions for Glow".
    for (const char* expected :
         {"Glow", "Not yet installed", "Download & Install Glow", "Actions for Glow", "Download progress"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(expected)))
            << expected << " in " << names.join(QStringLiteral(", ")).toStdString();
}

// The first row downloads the icon and fills the cache, and the second takes it from there without
// another request. Data that cannot be decoded leaves both the row and the cache without a
// picture.
TEST(SingleInstallItemDisplay, IconIsDownloadedOnceAndSharedThroughTheManagersCache)
{
    ItemsSandbox sandbox;
    // The cache is static and not tied to any row, so it is emptied here and again at the end to
    // keep pictures from passing between tests.
    FWInstallManager::clearImageCache();
    const QByteArray png = redPicturePng(8, 8);
    ASSERT_FALSE(png.isEmpty());
    sandbox.serve(QStringLiteral("/glow.png"), png);
    sandbox.serve(QStringLiteral("/broken.png"), QByteArrayLiteral("not a picture"));

    auto productWithIcon = [&](const QString& path) {
        ProductFields fields = glowFields({{.version = QStringLiteral("1.0")}});
        fields.iconURL = sandbox.urlString(path);
        return makeProduct(fields);
    };
    std::shared_ptr<FWSingleInstallItem> first = shownRow(productWithIcon(QStringLiteral("/glow.png")));
    // The download runs asynchronously, so the first row's picture has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !first->iconImageView()->pixmap().isNull(); }));
    EXPECT_EQ(first->iconImageView()->pixmap().toImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_FALSE(FWInstallManager::cachedIconForURL(sandbox.urlString(QStringLiteral("/glow.png"))).isNull());
    std::shared_ptr<FWSingleInstallItem> second = shownRow(productWithIcon(QStringLiteral("/glow.png")));
    // There is deliberately no wait before this check: a cached picture has to be in place as soon
    // as the row is shown.
    EXPECT_FALSE(second->iconImageView()->pixmap().isNull());
    // With two rows showing the same address, a count of 2 would mean that the second had bypassed
    // the cache.
    EXPECT_EQ(sandbox.requestCount(QStringLiteral("/glow.png")), 1);

    std::shared_ptr<FWSingleInstallItem> broken = shownRow(productWithIcon(QStringLiteral("/broken.png")));
    // The request's arrival at the server shows only that the download began. Its result may still
    // be on the way.
    ASSERT_TRUE(waitUntil([&] { return sandbox.requestCount(QStringLiteral("/broken.png")) == 1; }));
    // A missing picture gives no event to wait for, so the answer gets 200 ms in which a wrongly
    // accepted picture could still turn up.
    expectNothingFor(200);
    EXPECT_TRUE(broken->iconImageView()->pixmap().isNull());
    EXPECT_TRUE(
        FWInstallManager::cachedIconForURL(sandbox.urlString(QStringLiteral("/broken.png"))).isNull());
    FWInstallManager::clearImageCache();
}
