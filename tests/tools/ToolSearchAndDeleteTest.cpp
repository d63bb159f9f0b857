// The search-and-delete tool: which copies of the vendor's applications are listed, the checks and
// buttons of the panel, the move into the Trash (by the user, and by one administrator script for the
// items the user may not move), and the failure alert.
#include "engine/FWUninstaller.h"
#include "platform/Authorization.h"
#include "platform/Paths.h"
#include "platform/TrashMover.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PluginFixtures.h"
#include "tests/common/TestEnvironment.h"
#include "tests/items/AlertTestSupport.h"
#include "tools/FWToolContainerView.h"
#include "tools/FWToolDeleteExpendableFilesItems.h"
#include "tools/FWToolSearchAndDelete.h"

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
        if (platform::Alert* alert = fwtest::alertWithMessage(message)) {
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

struct UninstallReport : FWUninstallerDelegate
{
    int completed = 0;
    int failed = 0;
    void uninstallStarted(FWUninstaller*) override {}
    void uninstallCompleted(FWUninstaller*) override { ++completed; }
    void uninstallFailed(FWUninstaller*) override { ++failed; }
};

// Runs the script with the shell as the current user and answers whether it succeeded.
bool runScript(const QByteArray& script, const QString& shell)
{
    fwtest::ScopedEnvironment environment("FERNWICK_AUTHORIZATION", QStringLiteral("user"));
    environment.set("FERNWICK_SHELL", shell);
    UninstallReport report;
    {
        const std::shared_ptr<FWUninstaller> uninstaller = FWUninstaller::uninstallerWithScript(script, {});
        EXPECT_NE(uninstaller, nullptr);
        if (!uninstaller)
            return false;
        uninstaller->setDelegate(&report);
        uninstaller->start();
    }
    EXPECT_TRUE(fwtest::waitUntil([&] { return report.completed + report.failed > 0; }, 20000));
    return report.completed == 1 && report.failed == 0;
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

TEST(ToolSearchAndDelete, TheMoveScriptMovesAnAwkwardPathAsOneItemAndReplacesNothingInTheTrash)
{
    EXPECT_TRUE(FWToolSearchAndDelete::moveItemsToTrashScript({}).isNull());
    for (const QString& shell : {QStringLiteral("/bin/sh"), QStringLiteral("/bin/bash")}) {
        SCOPED_TRACE(shell.toStdString());
        StrayCopies machine;
        const QString shellName = QFileInfo(shell).fileName();
        machine.environment().set("XDG_DATA_HOME", fwtest::scratchDir(QStringLiteral("data ") + shellName));
        const QString folder = fwtest::scratchDir(QStringLiteral("Downloads ") + shellName);
        const QString name = QStringLiteral("-a 'b' \"c\" $HOME `x` \\ *\nline2 \u00e9.app");
        const QString item = machine.app(folder, name.chopped(4), vorbex);
        // Words that a broken quoting would act on.
        ASSERT_TRUE(fwtest::writeFile(folder + QStringLiteral("/-a"), "decoy"));
        ASSERT_TRUE(fwtest::writeFile(folder + QStringLiteral("/line2 \u00e9.app"), "decoy"));
        // An item of the same name is in the Trash already, and one of the next name without an info file.
        const QString trash = platform::Paths::trash();
        ASSERT_TRUE(fwtest::writeFile(trash + QStringLiteral("/files/") + name, "earlier"));
        ASSERT_TRUE(fwtest::writeFile(trashedInfoPath(name), "[Trash Info]\nPath=/earlier\n"));
        ASSERT_TRUE(
            fwtest::writeFile(trash + QStringLiteral("/files/") + name + QStringLiteral(".2"), "stray"));

        const QByteArray script = FWToolSearchAndDelete::moveItemsToTrashScript({item});
        EXPECT_TRUE(script.startsWith("#!/bin/bash\n\n"));
        EXPECT_TRUE(script.endsWith("\necho $status"));
        ASSERT_TRUE(runScript(script, shell));

        EXPECT_FALSE(QFileInfo::exists(item));
        const QString moved = trash + QStringLiteral("/files/") + name + QStringLiteral(".3");
        EXPECT_TRUE(QFileInfo(moved + QStringLiteral("/Contents/Info.plist")).isFile());
        EXPECT_EQ(originalPathInInfo(name + QStringLiteral(".3")), item);
        EXPECT_EQ(fwtest::readFile(trash + QStringLiteral("/files/") + name), "earlier");
        EXPECT_EQ(fwtest::readFile(trash + QStringLiteral("/files/") + name + QStringLiteral(".2")), "stray");
        EXPECT_FALSE(QFileInfo::exists(trashedInfoPath(name + QStringLiteral(".2"))));
        EXPECT_EQ(originalPathInInfo(name), QStringLiteral("/earlier"));
        EXPECT_EQ(fwtest::readFile(folder + QStringLiteral("/-a")), "decoy");
        EXPECT_EQ(fwtest::readFile(folder + QStringLiteral("/line2 \u00e9.app")), "decoy");
        struct stat st
        {};
        ASSERT_EQ(stat(QFile::encodeName(moved + QStringLiteral("/Contents/Info.plist")).constData(), &st),
                  0);
        EXPECT_EQ(st.st_uid, getuid()) << "given to the Trash's owner";
        EXPECT_EQ(st.st_gid, getgid());
    }
}

TEST(ToolSearchAndDelete, AMoveScriptWithOneFailedMoveFailsAndKeepsNoInfoForIt)
{
    StrayCopies machine;
    const QString trash = platform::Paths::trash();
    ASSERT_TRUE(TrashMover::ensureTrashFolders(trash));
    // A folder cannot be moved into the Trash inside it, whoever runs the script; the item after it can.
    const QString container = QFileInfo(QFileInfo(trash).absolutePath()).absolutePath(); // ~/.local
    const QString item = machine.app(machine.downloads(), QStringLiteral("Vorbex"), vorbex);

    EXPECT_FALSE(runScript(FWToolSearchAndDelete::moveItemsToTrashScript({container, item}),
                           QStringLiteral("/bin/sh")));
    EXPECT_TRUE(QFileInfo(container).isDir());
    EXPECT_FALSE(QFileInfo::exists(trashedInfoPath(QFileInfo(container).fileName())));
    EXPECT_FALSE(QFileInfo::exists(item)) << "the later item is still moved";
    EXPECT_EQ(originalPathInInfo(QStringLiteral("Vorbex.app")), item);
}

TEST(ToolSearchAndDelete, ItemsTheUserMayNotMoveAreMovedByOneAdministratorRun)
{
    StrayCopies machine;
    machine.environment().set("FERNWICK_AUTHORIZATION", QStringLiteral("test-grant"));
    machine.environment().set("FERNWICK_SHELL", QStringLiteral("/bin/bash"));
    const QString protectedFolder = machine.downloads() + QStringLiteral("/Protected");
    const QString first = machine.app(protectedFolder, QStringLiteral("Vorbex"), vorbex);
    const QString second = machine.app(protectedFolder, QStringLiteral("Tesk"), tesk);
    const QString free = machine.app(machine.downloads(), QStringLiteral("Vorbex"), vorbex);

    FWToolSearchAndDelete tool;
    // The tests may run as root, who may move anything: the protected folder is made so here.
    QStringList tried;
    tool.setTrashMoveForTesting([&](const QString& path) {
        tried.append(path);
        if (path.startsWith(protectedFolder + QLatin1Char('/'))) {
            TrashMover::Result refused;
            refused.error = platform::Error::make(QStringLiteral("TrashMover"), TrashMover::NoPermission,
                                                  QStringLiteral("not permitted"));
            return refused;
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
    ASSERT_TRUE(fwtest::waitUntil([&] { return tool.files().isEmpty(); }, 20000)) << "searched again";

    EXPECT_EQ(platform::Authorization::testGrantRightRequests(), rightsBefore + 1) << "asked once for both";
    EXPECT_EQ(tried, (QStringList{free, first, second}));
    EXPECT_EQ(fwtest::systemLogLines().filter(QStringLiteral("fileSystemRepresentation: ")).size(), 2);
    EXPECT_EQ(originalPathInInfo(QStringLiteral("Vorbex.app")), free);
    EXPECT_EQ(originalPathInInfo(QStringLiteral("Vorbex.app.2")), first);
    EXPECT_EQ(originalPathInInfo(QStringLiteral("Tesk.app")), second);
    EXPECT_TRUE(fwtest::alertMessages().isEmpty());
    EXPECT_EQ(tool.searchResultInfo()->text(), QStringLiteral("0 files / applications found"));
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
    } table[] = {
        {"the item is gone", TrashMover::NoSuchFile, "test-grant", false},
        {"another reason", TrashMover::UnknownWriteError, "test-grant", true},
        {"the administrator right is refused", TrashMover::NoPermission, "test-deny", true},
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
        fwtest::pump(50);

        EXPECT_EQ(answered.count, row.alert ? 1 : 0);
        if (row.alert) {
            EXPECT_EQ(answered.informativeText,
                      QStringLiteral("One or more files could not be found or moved to the trash.\n"
                                     "Please move them manually in the Finder to the trash."));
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
