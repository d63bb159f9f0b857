// The search-and-delete tool: which copies of the vendor's applications are listed, the checks and
// buttons of the panel, the move into the Trash (by the user, and with administrator rights, under one
// authorization and off the main thread, for the items the user may not move), and the failure alert
// with what was not moved and why.
#include "platform/Authorization.h"
#include "platform/Paths.h"
#include "platform/TrashMover.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/OtherUser.h"
#include "tests/common/OtherVolume.h"
#include "tests/common/PluginFixtures.h"
#include "tests/common/TestEnvironment.h"
#include "tests/items/AlertTestSupport.h"
#include "tools/FWToolContainerView.h"
#include "tools/FWToolDeleteExpendableFilesItems.h"
#include "tools/FWToolSearchAndDelete.h"

#include <QAccessible>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using platform::TrashMover;

namespace {

const QString vorbex = QStringLiteral("com.tandrel.FxPlug.Vorbex");
const QString tesk = QStringLiteral("com.tandrel.FxPlug.Tesk");
const QString manager = QStringLiteral("com.tandrel.Fernwick-Manager");

// A machine with copies of the vendor's applications in every kind of place. The applications folder is
// moved away from its usual name, so that the regular place is recognised by the setting, and the volume
// roots lie in the test's folder.
class StrayCopies
{
public:
    StrayCopies() : m_root(QFileInfo(fwtest::homeDir()).absolutePath())
    {
        fwtest::useShortDelays();
        m_environment.set("FERNWICK_APPLICATIONS_DIR", m_root + QStringLiteral("/apps"));
        m_environment.set("FERNWICK_VOLUME_ROOTS",
                          m_root + QStringLiteral("/media:") + m_root + QStringLiteral("/mnt"));
        m_environment.unset("FERNWICK_EXPENDABLE_SEARCH_PATH"); // the default: Downloads, Desktop, Documents
    }
    ~StrayCopies() { fwtest::closeAlerts(); }

    QString root() const { return m_root; }
    QString home() const { return fwtest::homeDir(); }
    QString downloads() const { return home() + QStringLiteral("/Downloads"); }

    QString app(const QString& folder, const QString& name, const QString& identifier)
    {
        EXPECT_TRUE(QDir().mkpath(folder));
        return fwtest::makeApplication(folder, name, identifier);
    }

    fwtest::ScopedEnvironment& environment() { return m_environment; }

private:
    QString m_root;
    fwtest::ScopedEnvironment m_environment;
};

QStringList listedPaths(const FWToolSearchAndDelete& tool)
{
    QStringList paths;
    for (const FWToolSearchAndDelete::FoundItem& item : tool.files())
        paths.append(item.path);
    return paths;
}

// Checks or unchecks a row through the table, as a click on its check box does.
void setChecked(FWToolSearchAndDelete& tool, int row, bool checked)
{
    QAbstractItemModel* model = tool.tableView()->model();
    ASSERT_TRUE(
        model->setData(model->index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
}

// What the alert with the message showed when it was answered.
struct AnsweredAlert
{
    int count = 0;
    QString informativeText;
    bool hasIcon = false;
};

// Presses the first button of the alert with the message once it shows, from inside its modal run, for as
// long as the answering timer lives.
std::unique_ptr<QTimer> answerWhenShown(const QString& message, AnsweredAlert* answered)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer* raw = timer.get();
    QObject::connect(raw, &QTimer::timeout, raw, [raw, message, answered] {
        if (widgets::Alert* alert = fwtest::alertWithMessage(message)) {
            ++answered->count;
            answered->informativeText = alert->informativeText();
            answered->hasIcon = !alert->icon().isNull();
            raw->stop();
            alert->pressButton(0);
        }
    });
    timer->start();
    return timer;
}

QString trashedInfoPath(const QString& name)
{
    return platform::Paths::trash() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
}

QString originalPathInInfo(const QString& name)
{
    const QString info = QString::fromUtf8(fwtest::readFile(trashedInfoPath(name)));
    const qsizetype start = info.indexOf(QStringLiteral("\nPath="));
    if (start < 0)
        return QString();
    const qsizetype end = info.indexOf(QLatin1Char('\n'), start + 1);
    return QUrl::fromPercentEncoding(info.mid(start + 6, end - start - 6).toUtf8());
}

// The name in the Trash's files folder of the item whose info file gives that Path= (decoded); empty when
// there is none.
QString trashedNameWithPath(const QString& trash, const QString& path)
{
    const QString info = trash + QStringLiteral("/info");
    for (const QString& entry : QDir(info).entryList(QDir::Files | QDir::Hidden)) {
        const QString text = QString::fromUtf8(fwtest::readFile(info + QLatin1Char('/') + entry));
        const qsizetype start = text.indexOf(QStringLiteral("\nPath="));
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start + 1);
        if (start >= 0 && QUrl::fromPercentEncoding(text.mid(start + 6, end - start - 6).toUtf8()) == path)
            return entry.chopped(int(sizeof ".trashinfo" - 1));
    }
    return QString();
}

// The answer of the user's own move for an item the user may not move (the tests run as root, who may).
TrashMover::Result refusedMove()
{
    TrashMover::Result refused;
    refused.error = platform::Error::make(QStringLiteral("TrashMover"), TrashMover::NoPermission,
                                          QStringLiteral("not permitted"));
    return refused;
}

} // namespace

TEST(ToolSearchAndDelete, ListsCopiesOutsideTheirRegularPlaceTheTrashCloudFoldersAndVolumes)
{
    StrayCopies machine;
    const QString apps = machine.root() + QStringLiteral("/apps");
    machine.app(apps + QStringLiteral("/Fernwick"), QStringLiteral("Vorbex"), vorbex);
    machine.app(apps, QStringLiteral("Fernwick Manager"), manager);
    machine.app(platform::Paths::trash() + QStringLiteral("/files"), QStringLiteral("Vorbex"), vorbex);
    machine.app(machine.home() + QStringLiteral("/Documents/.Trash"), QStringLiteral("Tesk"), tesk);
    machine.app(machine.home() + QStringLiteral("/Documents/com~apple~CloudDocs"), QStringLiteral("Tesk"),
                tesk);
    machine.app(machine.root() + QStringLiteral("/media/USB"), QStringLiteral("Vorbex"), vorbex);
    machine.app(machine.root() + QStringLiteral("/mnt"), QStringLiteral("Vorbex"), vorbex);
    machine.app(machine.home() + QStringLiteral("/Desktop"), QStringLiteral("Other"),
                QStringLiteral("org.example.Other"));
    // Listed: copies of the plug-in applications and of the manager elsewhere, also one folder down and
    // in a folder that only looks like a volume root.
    const QString downloadsCopy = machine.app(machine.downloads(), QStringLiteral("Vorbex"), vorbex);
    const QString nestedCopy =
        machine.app(machine.downloads() + QStringLiteral("/media"), QStringLiteral("Tesk"), tesk);
    const QString managerCopy =
        machine.app(machine.home() + QStringLiteral("/Desktop"), QStringLiteral("Fernwick Manager"), manager);
    const QString userAppsCopy =
        machine.app(machine.home() + QStringLiteral("/Applications/Fernwick"), QStringLiteral("Tesk"), tesk);

    FWToolSearchAndDelete tool;
    ASSERT_NE(tool.panel(), nullptr);
    tool.searchButtonAction();

    // In the order of the identifiers, then of the folders searched.
    EXPECT_EQ(listedPaths(tool), (QStringList{downloadsCopy, userAppsCopy, nestedCopy, managerCopy}));
    EXPECT_EQ(tool.searchResultInfo()->text(), QStringLiteral("4 files / applications found"));
    EXPECT_EQ(tool.tableView()->model()->rowCount(), 4);
    EXPECT_EQ(tool.objectValue(QStringLiteral("nameID"), 0), QStringLiteral("Vorbex.app"));
    EXPECT_EQ(tool.objectValue(QStringLiteral("pathID"), 3), managerCopy);
    EXPECT_FALSE(tool.objectValue(QStringLiteral("otherID"), 0).isValid());
    EXPECT_FALSE(tool.objectValue(QStringLiteral("pathID"), 4).isValid());
    EXPECT_FALSE(tool.anyCheckedFiles());
    EXPECT_FALSE(tool.deleteFilesButton()->isEnabled());

    // Opening the panel starts empty and does not search; closing it forgets the list.
    tool.show();
    EXPECT_TRUE(tool.files().isEmpty());
    EXPECT_TRUE(tool.searchResultInfo()->text().isEmpty());
    tool.searchButtonAction();
    EXPECT_EQ(tool.files().size(), 4);
    tool.panel()->close();
    EXPECT_TRUE(tool.files().isEmpty());
}

TEST(ToolSearchAndDelete, ExclusionsFollowTheSettingsOfThisPlatform)
{
    StrayCopies machine;
    const QString root = machine.root();
    const QString trash = platform::Paths::trash();
    const struct
    {
        QString path;
        bool excluded;
    } table[] = {
        {root + QStringLiteral("/apps/Fernwick/Vorbex.app"), true},
        {root + QStringLiteral("/apps/Fernwick Manager.app"), true},
        {QStringLiteral("/Applications/Fernwick Manager.app"), false}, // not the applications folder here
        {machine.downloads() + QStringLiteral("/Fernwick Manager.app"), false},
        {machine.downloads() + QStringLiteral("/Fernwick/Vorbex.app"), false},
        {trash + QStringLiteral("/files/Vorbex.app"), true},
        {QStringLiteral("/media/.Trash-1000/files/Vorbex.app"), true},
        {machine.home() + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs/Vorbex.app"), true},
        {QStringLiteral("/Volumes/Disk/Vorbex.app"), true},
        {root + QStringLiteral("/media/USB/Vorbex.app"), true},
        {root + QStringLiteral("/mnt/Vorbex.app"), true},
        {root + QStringLiteral("/mntx/Vorbex.app"), false},
        {machine.downloads() + QStringLiteral("/mnt/Vorbex.app"), false},
    };
    for (const auto& row : table)
        EXPECT_EQ(FWToolSearchAndDelete::isExcludedPath(row.path), row.excluded) << row.path.toStdString();
}

TEST(ToolSearchAndDelete, ChecksEnableTheDeleteButtonAndOneSelectedRowShowInFinder)
{
    StrayCopies machine;
    machine.app(machine.downloads(), QStringLiteral("Vorbex"), vorbex);
    machine.app(machine.home() + QStringLiteral("/Desktop"), QStringLiteral("Tesk"), tesk);
    FWToolSearchAndDelete tool;
    tool.searchButtonAction();
    ASSERT_EQ(tool.files().size(), 2);
    QPushButton* deleteButton = tool.deleteFilesButton();
    EXPECT_FALSE(deleteButton->isEnabled());

    setChecked(tool, 0, true);
    EXPECT_TRUE(deleteButton->isEnabled());
    EXPECT_TRUE(tool.files().at(0).check);
    setChecked(tool, 1, true);
    setChecked(tool, 0, false);
    EXPECT_TRUE(deleteButton->isEnabled()) << "one is still checked";
    setChecked(tool, 1, false);
    EXPECT_FALSE(deleteButton->isEnabled());
    // Only the check column takes a value.
    QAbstractItemModel* model = tool.tableView()->model();
    EXPECT_FALSE(model->setData(model->index(0, 1), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(tool.anyCheckedFiles());

    QItemSelectionModel* selection = tool.tableView()->selectionModel();
    EXPECT_FALSE(tool.showInFinderButton()->isEnabled());
    selection->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(tool.showInFinderButton()->isEnabled());
    selection->select(model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_FALSE(tool.showInFinderButton()->isEnabled());
    selection->clearSelection();
    EXPECT_FALSE(tool.showInFinderButton()->isEnabled());
}

TEST(ToolSearchAndDelete, ItemsTheUserMayNotMoveAreMovedByOneAdministratorRun)
{
    StrayCopies machine;
    machine.environment().set("FERNWICK_AUTHORIZATION", QStringLiteral("test-grant"));
    // A name with blanks, quotes, a dollar sign and a backtick is still that one item.
    const QString protectedFolder = machine.downloads() + QStringLiteral("/Pro 'tected' \"$HOME\" `x`");
    const QString first = machine.app(protectedFolder, QStringLiteral("Vorbex"), vorbex);
    const QString second = machine.app(protectedFolder, QStringLiteral("Tesk"), tesk);
    const QString free = machine.app(machine.downloads(), QStringLiteral("Vorbex"), vorbex);

    FWToolSearchAndDelete tool;
    // The tests may run as root, who may move anything: the protected folder is made so here.
    QStringList tried;
    tool.setTrashMoveForTesting([&](const QString& path) {
        tried.append(path);
        if (path.startsWith(protectedFolder + QLatin1Char('/'))) {
            return refusedMove();
        }
        return TrashMover::moveToTrash(path);
    });
    tool.searchButtonAction();
    ASSERT_EQ(listedPaths(tool), (QStringList{free, first, second}));
    for (int row = 0; row < 3; ++row)
        setChecked(tool, row, true);

    const int rightsBefore = platform::Authorization::testGrantRightRequests();
    fwtest::clearSystemLog();
    tool.deleteButtonAction();
    // The move with the right runs on a thread of its own and reports back through the main thread.
    EXPECT_TRUE(tool.isMovingWithAdministratorRights());
    EXPECT_FALSE(tool.deleteFilesButton()->isEnabled());
    EXPECT_EQ(tool.files().size(), 3) << "not searched again before the move has ended";
    ASSERT_TRUE(fwtest::waitUntil([&] { return tool.files().isEmpty(); }, 20000)) << "searched again";
    EXPECT_FALSE(tool.isMovingWithAdministratorRights());

    EXPECT_EQ(platform::Authorization::testGrantRightRequests(), rightsBefore + 1) << "asked once for both";
    EXPECT_EQ(tried, (QStringList{free, first, second}));
    EXPECT_EQ(fwtest::systemLogLines().filter(QStringLiteral("fileSystemRepresentation: ")).size(), 2);
    EXPECT_EQ(originalPathInInfo(QStringLiteral("Vorbex.app")), free);
    EXPECT_EQ(originalPathInInfo(QStringLiteral("Vorbex.app.2")), first);
    EXPECT_EQ(originalPathInInfo(QStringLiteral("Tesk.app")), second);
    EXPECT_TRUE(fwtest::alertMessages().isEmpty());
    EXPECT_EQ(tool.searchResultInfo()->text(), QStringLiteral("0 files / applications found"));
}

// The polkit road end to end, with a stand-in for pkexec that names another user: the helper moves the
// found items as root into that user's Trash and hands them over; one whose info entry the user turned
// into a link to a file of root's is refused, and the alert says which and why.
TEST(ToolSearchAndDelete, TheHelperMovesForTheUserAndTheAlertNamesWhatItRefused)
{
    if (!fwtest::mayActForOtherUsers())
        GTEST_SKIP() << "needs root: the helper moves for another user";
    StrayCopies machine;
    machine.environment().set("FERNWICK_AUTHORIZATION", QStringLiteral("polkit"));
    const QString dir = fwtest::scratchDir(QStringLiteral("polkit"));
    const QString starts = dir + QStringLiteral("/starts");
    const QString launcher = dir + QStringLiteral("/pkexec");
    ASSERT_TRUE(fwtest::writeExecutable(launcher, QStringLiteral("#!/bin/sh\necho start >> '%1'\n"
                                                                 "PKEXEC_UID=%2 exec \"$@\"\n")
                                                      .arg(starts)
                                                      .arg(fwtest::otherUser)
                                                      .toUtf8()));
    platform::Authorization::setPolkitProgramsForTesting(launcher, fwtest::testAuthorizationHelper());
    struct ResetPrograms
    {
        ~ResetPrograms() { platform::Authorization::setPolkitProgramsForTesting(QString(), QString()); }
    } reset;

    // Root's bundles in a folder of root's in the user's Downloads.
    const QString protectedFolder = machine.downloads() + QStringLiteral("/Protected");
    const QString vorbexApp = machine.app(protectedFolder, QStringLiteral("Vorbex"), vorbex);
    const QString teskApp = machine.app(protectedFolder, QStringLiteral("Tesk"), tesk);
    const QString trash = platform::Paths::trash();
    ASSERT_TRUE(TrashMover::ensureTrashFolders(trash));
    const QString rootsFile = dir + QStringLiteral("/root's file");
    ASSERT_TRUE(fwtest::writeFile(rootsFile, "root's"));
    ASSERT_TRUE(QFile::link(rootsFile, trashedInfoPath(QStringLiteral("Tesk.app"))));
    ASSERT_TRUE(fwtest::chownTree(machine.home(), fwtest::otherUser, fwtest::otherGroup));
    ASSERT_TRUE(fwtest::chownTree(protectedFolder, 0, 0));
    const QString rootsBefore = fwtest::describeEntry(rootsFile);

    FWToolSearchAndDelete tool;
    // Root may move anything here; the user may not move what is in the protected folder.
    tool.setTrashMoveForTesting([&](const QString&) { return refusedMove(); });
    tool.searchButtonAction();
    ASSERT_EQ(listedPaths(tool), (QStringList{vorbexApp, teskApp}));
    setChecked(tool, 0, true);
    setChecked(tool, 1, true);
    AnsweredAlert answered;
    const std::unique_ptr<QTimer> answering =
        answerWhenShown(QStringLiteral("Failure moving Files to the Trash"), &answered);
    tool.deleteButtonAction();
    ASSERT_TRUE(fwtest::waitUntil(
        [&] { return answered.count == 1 && !tool.isMovingWithAdministratorRights(); }, 30000));

    EXPECT_EQ(fwtest::readFile(starts), "start\n") << "one password for both";
    const QString moved = trash + QStringLiteral("/files/Vorbex.app");
    EXPECT_TRUE(QFileInfo(moved + QStringLiteral("/Contents/Info.plist")).isFile());
    EXPECT_EQ(originalPathInInfo(QStringLiteral("Vorbex.app")), vorbexApp);
    EXPECT_TRUE(fwtest::entriesNotOwnedBy(moved, fwtest::otherUser, fwtest::otherGroup).isEmpty());
    EXPECT_TRUE(fwtest::entriesNotOwnedBy(trashedInfoPath(QStringLiteral("Vorbex.app")), fwtest::otherUser,
                                          fwtest::otherGroup)
                    .isEmpty());
    EXPECT_TRUE(QFileInfo(teskApp + QStringLiteral("/Contents/Info.plist")).isFile())
        << "refused, left in place";
    EXPECT_EQ(fwtest::describeEntry(rootsFile), rootsBefore);
    EXPECT_EQ(
        answered.informativeText,
        QStringLiteral("One or more files could not be found or moved to the trash.\n"
                       "Please move them manually in the Finder to the trash.\n") +
            teskApp +
            QStringLiteral(": the Trash's info entry \"Tesk.app.trashinfo\" is not a regular file of the "
                           "user's"));
    EXPECT_TRUE(fwtest::waitUntil([&] { return listedPaths(tool) == QStringList{teskApp}; }))
        << "searched again";
}

TEST(ToolSearchAndDelete, FailedMovesShowTheAlertAndAGoneItemDoesNot)
{
    const QString message = QStringLiteral("Failure moving Files to the Trash");
    const struct
    {
        const char* what;
        qint64 code;
        const char* authorization;
        bool alert;
        QString reason; // the alert's line for the item
    } table[] = {
        {"the item is gone", TrashMover::NoSuchFile, "test-grant", false, QString()},
        {"another reason", TrashMover::UnknownWriteError, "test-grant", true, QStringLiteral("refused")},
        {"the administrator right is refused", TrashMover::NoPermission, "test-deny", true,
         QStringLiteral("administrator rights were not granted")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        StrayCopies machine;
        machine.environment().set("FERNWICK_AUTHORIZATION", QString::fromLatin1(row.authorization));
        const QString item = machine.app(machine.downloads(), QStringLiteral("Vorbex"), vorbex);
        FWToolSearchAndDelete tool;
        tool.setTrashMoveForTesting([&](const QString&) {
            TrashMover::Result result;
            result.error =
                platform::Error::make(QStringLiteral("TrashMover"), row.code, QStringLiteral("refused"));
            return result;
        });
        tool.searchButtonAction();
        setChecked(tool, 0, true);
        AnsweredAlert answered;
        const std::unique_ptr<QTimer> answering = answerWhenShown(message, &answered);
        tool.deleteButtonAction();
        fwtest::waitUntil([&] { return !tool.files().isEmpty() && !tool.files().at(0).check; }, 20000);
        if (row.alert) {
            EXPECT_TRUE(fwtest::waitUntil([&] { return answered.count > 0; }));
        }
        fwtest::expectNothingFor(50); // and no second alert

        EXPECT_EQ(answered.count, row.alert ? 1 : 0);
        if (row.alert) {
            EXPECT_EQ(answered.informativeText,
                      QStringLiteral("One or more files could not be found or moved to the trash.\n"
                                     "Please move them manually in the Finder to the trash.\n") +
                          item + QStringLiteral(": ") + row.reason);
            EXPECT_TRUE(answered.hasIcon);
        }
        EXPECT_EQ(listedPaths(tool), QStringList{item}) << "searched again, nothing checked";
        EXPECT_TRUE(tool.failures().isEmpty());
        EXPECT_TRUE(fwtest::logContains(QStringLiteral("refused")));
    }
}

TEST(ToolSearchAndDelete, TheRowExistsFromSystemVersionTwelveAndOpensTheSharedPanel)
{
    fwtest::ScopedEnvironment environment;
    const struct
    {
        const char* version;
        bool available;
    } table[] = {{"11.7.2", false}, {"12", true}, {"13.1", true}};
    for (const auto& row : table) {
        environment.set("FERNWICK_OS_VERSION", QString::fromLatin1(row.version));
        EXPECT_EQ(FWToolDeleteExpendableFilesItems::tool() != nullptr, row.available) << row.version;
    }
    EXPECT_EQ(FWToolDeleteExpendableFilesItems::tool(), FWToolDeleteExpendableFilesItems::tool());
    EXPECT_EQ(FWToolSearchAndDelete::sharedManager(), FWToolSearchAndDelete::sharedManager());

    FWToolDeleteExpendableFilesItems row;
    ASSERT_NE(row.view(), nullptr);
    ASSERT_NE(row.searchButton(), nullptr);
    EXPECT_GE(row.view()->height(), 60);
    EXPECT_LE(row.view()->height(), 90);
    row.searchButton()->click();
    QDialog* panel = FWToolSearchAndDelete::sharedManager()->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(FWToolSearchAndDelete::sharedManager()->files().isEmpty());
    FWToolSearchAndDelete::sharedManager()->cancelButtonAction();
    EXPECT_FALSE(panel->isVisible());
}

TEST(ToolSearchAndDelete, TheCheckColumnIsNamedAndItsAccessibleActionChecksWithoutSelecting)
{
    StrayCopies machine;
    machine.app(machine.downloads(), QStringLiteral("Vorbex"), vorbex);
    machine.app(machine.home() + QStringLiteral("/Desktop"), QStringLiteral("Tesk"), tesk);
    FWToolSearchAndDelete tool;
    tool.searchButtonAction();
    ASSERT_EQ(tool.files().size(), 2);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(tool.tableView());
    ASSERT_TRUE(table && table->tableInterface());
    ASSERT_EQ(table->tableInterface()->rowCount(), 2);
    QAccessibleInterface* box = table->tableInterface()->cellAt(1, 0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(QAccessible::Name),
              QStringLiteral("Move %1 to the Trash").arg(tool.files().at(1).name));
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(table->tableInterface()->cellAt(1, 1)->text(QAccessible::Name), tool.files().at(1).name);
    // Qt's events number the cells after a row of column headers and a header column.
    EXPECT_EQ(table->indexOfChild(box), (1 + 1) * 4 + 0 + 1);
    EXPECT_EQ(table->child((1 + 1) * 4 + 0 + 1), box);

    ASSERT_TRUE(box->actionInterface());
    ASSERT_TRUE(box->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(tool.files().at(1).check);
    EXPECT_TRUE(box->state().checked);
    EXPECT_TRUE(tool.deleteFilesButton()->isEnabled());
    EXPECT_FALSE(tool.tableView()->selectionModel()->hasSelection()) << "checked, not selected";
    EXPECT_FALSE(tool.showInFinderButton()->isEnabled());
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(tool.files().at(1).check);
    EXPECT_FALSE(tool.deleteFilesButton()->isEnabled());

    // A name cell's action selects its row, which Show in File Manager needs.
    QAccessibleInterface* name = table->tableInterface()->cellAt(0, 1);
    name->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(tool.tableView()->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_TRUE(tool.showInFinderButton()->isEnabled());
}

// Copies on another file system than the home folder go into the user's Trash of that volume: the one the
// user may move by the user, the other with administrator rights; no failure alert.
TEST(ToolSearchAndDelete, CopiesOnAnotherFileSystemGoIntoThatVolumesTrashByBothRoads)
{
    StrayCopies machine;
    fwtest::OtherVolume volume;
    FW_REQUIRE_OTHER_VOLUME(volume);
    machine.environment().set("FERNWICK_AUTHORIZATION", QStringLiteral("test-grant"));
    machine.environment().set("FERNWICK_EXPENDABLE_SEARCH_PATH", volume.folder());
    const QString protectedFolder = volume.folder() + QStringLiteral("/Protected");
    const QString free = machine.app(volume.folder(), QStringLiteral("Vorbex"), vorbex);
    const QString locked = machine.app(protectedFolder, QStringLiteral("Tesk"), tesk);

    FWToolSearchAndDelete tool;
    // The tests may run as root, who may move anything: the protected folder is made so here.
    tool.setTrashMoveForTesting([&](const QString& path) {
        if (path.startsWith(protectedFolder + QLatin1Char('/'))) {
            return refusedMove();
        }
        return TrashMover::moveToTrash(path);
    });
    tool.searchButtonAction();
    ASSERT_EQ(listedPaths(tool), (QStringList{free, locked}));
    setChecked(tool, 0, true);
    setChecked(tool, 1, true);
    AnsweredAlert answered;
    const std::unique_ptr<QTimer> answering =
        answerWhenShown(QStringLiteral("Failure moving Files to the Trash"), &answered);
    const int rightsBefore = platform::Authorization::testGrantRightRequests();
    tool.deleteButtonAction();
    ASSERT_TRUE(fwtest::waitUntil(
        [&] {
            return answered.count > 0 || (!tool.isMovingWithAdministratorRights() && tool.files().isEmpty());
        },
        20000));

    EXPECT_EQ(answered.count, 0) << answered.informativeText.toStdString();
    EXPECT_EQ(platform::Authorization::testGrantRightRequests(), rightsBefore + 1)
        << "only for the locked one";
    for (const QString& item : {free, locked}) {
        SCOPED_TRACE(item.toStdString());
        EXPECT_FALSE(QFileInfo::exists(item));
        const QString name = trashedNameWithPath(volume.userTrash(), item.mid(volume.topdir().size() + 1));
        ASSERT_FALSE(name.isEmpty()) << "an info file with the path from the volume's top";
        EXPECT_TRUE(QFileInfo(volume.userTrash() + QStringLiteral("/files/") + name +
                              QStringLiteral("/Contents/Info.plist"))
                        .isFile());
    }
    EXPECT_TRUE(QDir(platform::Paths::trash() + QStringLiteral("/files")).isEmpty());
}

// A copy on a volume where no Trash of the user's can be made: the alert names it with the cause, no
// administrator rights are asked for (they would not mend it), and it stays listed.
TEST(ToolSearchAndDelete, ACopyOnAVolumeWithoutATrashIsNamedInTheAlertWithTheCause)
{
    StrayCopies machine;
    fwtest::OtherVolume volume;
    FW_REQUIRE_OTHER_VOLUME(volume);
    if (!volume.isOwn())
        GTEST_SKIP() << "needs a file system of the test's own, to make it read-only";
    machine.environment().set("FERNWICK_AUTHORIZATION", QStringLiteral("test-grant"));
    machine.environment().set("FERNWICK_EXPENDABLE_SEARCH_PATH", volume.folder());
    const QString item = machine.app(volume.folder(), QStringLiteral("Vorbex"), vorbex);
    ASSERT_TRUE(volume.makeReadOnly());

    FWToolSearchAndDelete tool;
    tool.searchButtonAction();
    ASSERT_EQ(listedPaths(tool), QStringList{item});
    setChecked(tool, 0, true);
    AnsweredAlert answered;
    const std::unique_ptr<QTimer> answering =
        answerWhenShown(QStringLiteral("Failure moving Files to the Trash"), &answered);
    const int rightsBefore = platform::Authorization::testGrantRightRequests();
    tool.deleteButtonAction();
    ASSERT_TRUE(fwtest::waitUntil([&] { return answered.count == 1 && !tool.files().isEmpty(); }, 20000));

    EXPECT_EQ(answered.informativeText,
              QStringLiteral("One or more files could not be found or moved to the trash.\n"
                             "Please move them manually in the Finder to the trash.\n") +
                  item + QStringLiteral(": the Trash folder \"") + volume.userTrash() +
                  QStringLiteral("\" cannot be made: ") + QString::fromLocal8Bit(std::strerror(EROFS)));
    EXPECT_EQ(platform::Authorization::testGrantRightRequests(), rightsBefore);
    EXPECT_TRUE(QFileInfo(item + QStringLiteral("/Contents/Info.plist")).isFile());
    EXPECT_EQ(listedPaths(tool), QStringList{item}) << "searched again";
}
