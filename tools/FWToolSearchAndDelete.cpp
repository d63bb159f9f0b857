/*
 * Runs a panel that lists stray application copies and moves the checked ones to the Trash.
 * searchButtonAction() fills m_files, which the table model reads and writes through the
 * controller by row number and column identifier. deleteButtonAction() first tries each checked
 * item as the user; those refused for lack of permission go to a background move with
 * administrator rights, whose result comes back to the main thread in administratorMoveEnded().
 * Either way complete() ends the delete, shows the alert if something stayed behind and searches
 * again, so the list is built anew.
 */
#include "tools/FWToolSearchAndDelete.h"

#include "base/VMLogger.h"
#include "catalogue/InstalledVersionDetection.h"
#include "engine/FWInstaller.h"
#include "engine/FWRunAuthorization.h"
#include "platform/ApplicationRegistry.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"
#include "widgets/Alert.h"
#include "widgets/UiLoader.h"
#include "widgets/Windows.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <sys/stat.h>

namespace {

const QString checkID = QStringLiteral("checkID");
const QString nameID = QStringLiteral("nameID");
const QString pathID = QStringLiteral("pathID");

// Records the path together with the identity of what lies there now, which the administrator move
// later hands on with the path. The item starts unchecked.
FWToolSearchAndDelete::FoundItem foundItem(const QString& path)
{
    FWToolSearchAndDelete::FoundItem item{path, QUrl::fromLocalFile(path), QFileInfo(path).fileName(), false};
    struct stat st
    {};
    // lstat does not follow a symbolic link, so the identity is that of the link itself. If the
    // call fails, the four identity fields keep their zeros.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        item.device = quint64(st.st_dev);
        item.inode = quint64(st.st_ino);
        // Only the file type is kept, without the permission bits: a directory with mode 040755
        // gives 040000.
        item.type = quint32(st.st_mode & S_IFMT);
        item.owner = quint32(st.st_uid);
    }
    return item;
}

QString notMovedLine(const QString& path, const QString& reason)
{
    return path + QStringLiteral(": ") + reason;
}

} // namespace

// The table's rows and columns, read from and written to the controller.
class FWSearchAndDeleteModel : public QAbstractTableModel
{
public:
    explicit FWSearchAndDeleteModel(FWToolSearchAndDelete* controller) : m_controller(controller) {}

    int rowCount(const QModelIndex& parent) const override
    {
        // The table is flat: rows exist only under the invalid root index, so a cell reports no
        // children.
        return parent.isValid() ? 0 : m_controller->numberOfRows();
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const QString column = FWToolSearchAndDelete::columnIdentifier(index.column());
        if (column == checkID) {
            // The box has no text of its own: assistive technology reads what checking it does.
            if (role == Qt::AccessibleTextRole)
                return QStringLiteral("Move %1 to the Trash")
                    .arg(m_controller->objectValue(nameID, index.row()).toString());
            if (role != Qt::CheckStateRole)
                return {};
            return m_controller->objectValue(column, index.row()).toBool() ? Qt::Checked : Qt::Unchecked;
        }
        // The tooltip repeats the cell's text, so a path cut off by the column width can still be
        // read in full.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        return m_controller->objectValue(column, index.row());
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        const QString column = FWToolSearchAndDelete::columnIdentifier(index.column());
        if (column != checkID || role != Qt::CheckStateRole)
            return false;
        // Qt::Checked is 2, so a value of 2 checks the item, and 0 or the partial state 1 unchecks
        // it. The controller also updates the delete button in this call.
        m_controller->setObjectValue(value.toInt() == Qt::Checked, column, index.row());
        Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags result = QAbstractTableModel::flags(index);
        if (FWToolSearchAndDelete::columnIdentifier(index.column()) == checkID)
            result |= Qt::ItemIsUserCheckable;
        return result;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const QStringList titles{QString(), QStringLiteral("Name"), QStringLiteral("Path")};
        return section >= 0 && section < titles.size() ? QVariant(titles.at(section)) : QVariant();
    }

    // The rows live in the controller, so there is nothing to copy here: the reset makes the view
    // ask for the row count and cells again. It also drops the selection, and Qt's selection model
    // sends no selectionChanged for that.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    // Not owned. The model is a child of the panel, which the controller deletes in its own
    // destructor, so the controller outlives the model.
    FWToolSearchAndDelete* m_controller;
};

FWToolSearchAndDelete* FWToolSearchAndDelete::sharedManager()
{
    // Kept until the process ends, as the panel is.
    static auto* instance = new FWToolSearchAndDelete;
    return instance;
}

FWToolSearchAndDelete::FWToolSearchAndDelete()
{
    FW_OPERATION("-[FWToolSearchAndDelete _init]");
    QWidget* root = widgets::UiLoader::load(QStringLiteral("FWToolSearchAndDelete"));
    m_panel = qobject_cast<QDialog*>(root);
    // Either nothing was loaded or the top widget is not a dialog. Deleting a null root does
    // nothing, and the outlet pointers stay null, which is why the other methods test them before
    // use.
    if (!m_panel) {
        delete root;
        FW_LOG(QStringLiteral("Couldn't instantiate 'FWToolSearchAndDelete.nib' panel nib"));
        return;
    }
    m_panel->setModal(false);
    // The filter lets the controller see the panel's close event, on which it empties the list.
    m_panel->installEventFilter(this);
    m_tableView = widgets::outlet<QTableView>(m_panel, "tableView");
    m_searchResultInfo = widgets::outlet<QLabel>(m_panel, "searchResultInfo");
    m_deleteFilesButton = widgets::outlet<QPushButton>(m_panel, "deleteFilesButton");
    m_showInFinderButton = widgets::outlet<QPushButton>(m_panel, "showInFinderButton");
    if (m_deleteFilesButton) {
        m_deleteFilesButton->setEnabled(false);
        connect(m_deleteFilesButton, &QPushButton::clicked, this, [this] { deleteButtonAction(); });
    }
    if (m_showInFinderButton) {
        m_showInFinderButton->setEnabled(false);
        connect(m_showInFinderButton, &QPushButton::clicked, this, [this] { showInFinderButtonAction(); });
    }
    if (auto* search = widgets::outlet<QPushButton>(m_panel, "searchButton"))
        connect(search, &QPushButton::clicked, this, [this] { searchButtonAction(); });
    if (auto* cancel = widgets::outlet<QPushButton>(m_panel, "cancelButton"))
        connect(cancel, &QPushButton::clicked, this, [this] { cancelButtonAction(); });
    if (m_tableView) {
        // The panel becomes the model's parent and so its owner; m_model is only a plain pointer
        // to it.
        m_model = new FWSearchAndDeleteModel(this);
        m_model->setParent(m_panel);
        m_tableView->setModel(m_model);
        m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_tableView->horizontalHeader()->setStretchLastSection(true);
        m_tableView->setColumnWidth(0, 28);
        m_tableView->setColumnWidth(1, 220);
        // The connection has to follow setModel(), because that call gives the view the selection
        // model whose signal is used here.
        connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { tableViewSelectionDidChange(); });
    }
}

FWToolSearchAndDelete::~FWToolSearchAndDelete()
{
    // The panel's children are destroyed after it has stopped being a dialog; it must not report to us
    // meanwhile.
    if (m_panel) {
        m_panel->removeEventFilter(this);
        delete m_panel.data();
    }
}

// The search asks for these one after another, so the table's rows are grouped in this order.
QStringList FWToolSearchAndDelete::bundleIdentifiers()
{
    return {
        QStringLiteral("com.tandrel.FxPlug.Vorbex"),      QStringLiteral("com.tandrel.FxPlug.Hollowpin"),
        QStringLiteral("com.tandrel.FxPlug.Tesk"),        QStringLiteral("com.tandrel.FxPlug.Plinth"),
        QStringLiteral("com.tandrel.FxPlug.Sorrel"),      QStringLiteral("com.tandrel.FxPlug4.Tallowfin"),
        QStringLiteral("com.tandrel.FxPlug.Pellora.app"), QStringLiteral("com.tandrel.pellora.kindling"),
        QStringLiteral("com.tandrel.Fernwick-Manager"),
    };
}

bool FWToolSearchAndDelete::isExcludedPath(const QString& path)
{
    // The regular install place and the manager itself follow the applications folder setting; ".Trash"
    // covers the Trash folders of other volumes, and the home Trash and the volume roots are matched as
    // folders.
    const QString applications = QDir::cleanPath(platform::Settings::applicationsDir());
    // The slash at the end of "/Fernwick/" limits the match to that folder: with "/Applications"
    // as the setting, "/Applications/Fernwick/A.app" is excluded but "/Applications/Fernwick
    // Old/A.app" is not.
    const QStringList texts{
        applications + QStringLiteral("/Fernwick/"),
        applications + QStringLiteral("/Fernwick Manager.app"),
        QStringLiteral(".Trash"),
        QStringLiteral("com~apple~CloudDocs"),
        QStringLiteral("/Volumes"),
    };
    // These texts match anywhere in the path and with exact case; the folders further down match
    // only as the path itself or one of its parents.
    for (const QString& text : texts)
        if (path.contains(text))
            return true;
    QStringList folders{platform::Paths::trash()};
    folders.append(platform::Settings::volumeRoots());
    const QString clean = QDir::cleanPath(path);
    for (const QString& folder : std::as_const(folders)) {
        // Both sides are made clean, and the folder absolute, because the comparison is by text.
        // An empty root must be skipped: with the slash added it would become "/" and exclude
        // every absolute path.
        const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        if (root.isEmpty())
            continue;
        // The added slash keeps the match to whole folder names: the root "/media/disk" covers
        // "/media/disk/A.app" but not "/media/disk2/A.app". A root that already ends in a slash,
        // such as "/", gets no second one, since "//" would match no clean path.
        if (clean == root ||
            clean.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
            return true;
    }
    return false;
}

void FWToolSearchAndDelete::reloadTable()
{
    if (m_model)
        m_model->reload();
    // Called by hand because the model's reset clears the selection without a signal; otherwise
    // the show button could stay enabled with no row selected.
    tableViewSelectionDidChange();
}

// Each opening starts with an empty list and no result text; nothing is searched until the search
// button is pressed.
void FWToolSearchAndDelete::show()
{
    m_files.clear();
    m_failures.clear();
    if (m_searchResultInfo)
        m_searchResultInfo->setText(QString());
    if (m_deleteFilesButton)
        m_deleteFilesButton->setEnabled(false);
    reloadTable();
    widgets::orderFront(m_panel);
}

void FWToolSearchAndDelete::hide()
{
    if (m_panel)
        m_panel->hide();
}

void FWToolSearchAndDelete::searchButtonAction()
{
    m_files.clear();
    m_failures.clear();
    // Asked for once and used for every identifier of this search.
    const QStringList folders = platform::ApplicationRegistry::strayCopyFolders();
    for (const QString& identifier : bundleIdentifiers()) {
        for (const QString& path : platform::ApplicationRegistry::pathsForApplications(identifier, folders)) {
            // A registered path may have nothing behind it any more, so it is listed only if it
            // exists and is not in an excluded place.
            if (!QFileInfo::exists(path) || isExcludedPath(path))
                continue;
            m_files.append(foundItem(path));
        }
    }
    reloadTable();
    // Found items start unchecked, so a new search turns the button off until a box is checked.
    if (m_deleteFilesButton)
        m_deleteFilesButton->setEnabled(anyCheckedFiles());
    if (m_searchResultInfo)
        m_searchResultInfo->setText(QStringLiteral("%1 files / applications found").arg(m_files.size()));
}

// The outcome of one administrator move: the right's status, and for each item (in order) what the move
// made of it.
struct FWToolSearchAndDelete::AdministratorMove
{
    // Starts as a failure, so a result that was never filled in does not count as granted. The
    // moves can be fewer than the items, since the background work stops at the first one that
    // could not be run; index i means the same item in both lists.
    int status = platform::Authorization::InternalError;
    QList<FoundItem> items;
    QList<platform::Authorization::TrashMove> moves;
};

// Tries every checked item as the user and sorts what did not move into three cases: already gone,
// needing administrator rights, or failed. Only the second case leads to the background move;
// without it the delete ends in this call.
void FWToolSearchAndDelete::deleteButtonAction()
{
    FW_OPERATION("-[FWToolSearchAndDelete deleteButtonAction:]");
    // The disabled button alone does not keep a second delete out, because setObjectValue()
    // enables it again when a box is checked during the move.
    if (m_administratorMove)
        return;
    m_notMoved.clear();
    QList<FoundItem> checked;
    for (const FoundItem& item : std::as_const(m_files))
        if (item.check)
            checked.append(item);

    QList<FoundItem> administratorItems;
    for (const FoundItem& item : std::as_const(checked)) {
        const platform::TrashMover::Result result =
            m_trashMove ? m_trashMove(item.path) : platform::TrashMover::moveToTrash(item.path);
        if (result.moved)
            continue;
        FW_LOG_ERROR(result.error.description());
        switch (result.error.code) {
        // An item that is already gone needs no move, so it is logged but not reported as a
        // failure.
        case platform::TrashMover::NoSuchFile:
            break;
        case platform::TrashMover::NoPermission:
            platform::SystemLog::write(QStringLiteral("fileSystemRepresentation: ") +
                                       QString::fromLocal8Bit(QFile::encodeName(item.path)));
            // Not a failure yet: administratorMoveEnded() decides whether this item gets a line in
            // the alert.
            administratorItems.append(item);
            break;
        default:
            m_failures.append(item);
            m_notMoved.append(notMovedLine(item.path, result.error.localizedFailureReason.isEmpty()
                                                          ? result.error.description()
                                                          : result.error.localizedFailureReason));
            break;
        }
    }

    if (administratorItems.isEmpty()) {
        // True even when items failed above: complete() also looks at m_failures, which holds
        // them.
        complete(true);
        return;
    }
    moveWithAdministratorRights(administratorItems);
}

void FWToolSearchAndDelete::moveWithAdministratorRights(const QList<FoundItem>& items)
{
    FW_OPERATION("-[FWToolSearchAndDelete moveWithAdministratorRights:]");
    // The move only goes into Trash folders that are the user's: made here, as the user, when missing.
    platform::TrashMover::ensureTrashFolders(platform::Paths::trash());
    const QString trash = QDir::cleanPath(QFileInfo(platform::Paths::trash()).absoluteFilePath());
    // Set before the background work starts and cleared in administratorMoveEnded(), both on the
    // main thread, so the flag needs no lock.
    m_administratorMove = true;
    if (m_deleteFilesButton)
        m_deleteFilesButton->setEnabled(false);

    // The password dialogue and the moves block: background work, handed values only. One authorization
    // serves every item, so the password is asked for once.
    const QPointer<FWToolSearchAndDelete> guard(this);
    // The work captures copies of the items and the Trash path, so a search or a closed panel that
    // changes m_files meanwhile does not affect it. The guard is only passed through here and is
    // tested on the main thread.
    platform::runInBackground([guard, items, trash] {
        const FWRunAuthorization::AdministratorRight right = FWRunAuthorization::obtainAdministratorRight(
            FWInstaller::defaultAuthorizationFlags(), fwOperation);
        AdministratorMove move;
        move.items = items;
        // Without an authorization the status tells why it could not be created; with one, it
        // tells whether the right was granted.
        move.status = right.authorization ? right.rights : right.created;
        if (right.granted()) {
            for (const FoundItem& item : items) {
                const platform::Authorization::TrashItem trashItem{
                    QDir::cleanPath(QFileInfo(item.path).absoluteFilePath()), item.device, item.inode,
                    item.type, item.owner};
                move.moves.append(right.authorization->moveToTrash(trashItem, trash));
                // A helper that has gone would ask for the password again: the rest stays where it is.
                if (move.moves.last().status != platform::Authorization::Success)
                    break;
            }
        }
        // Released on every path that has an authorization, also when the right was refused or the
        // loop stopped early.
        if (right.authorization)
            right.authorization->free();
        platform::performOnMainThread([guard, move = std::move(move)] {
            // The controller may have been destroyed while the move ran; the guard is then null
            // and the result is dropped.
            if (guard)
                guard->administratorMoveEnded(move);
        });
    });
}

// Turns the result of the background move into alert lines and an overall success, then ends the
// delete. Success needs the right to be granted and every item to be either gone or moved without
// a remark.
void FWToolSearchAndDelete::administratorMoveEnded(const AdministratorMove& move)
{
    FW_OPERATION("-[FWToolSearchAndDelete administratorMoveEnded:]");
    m_administratorMove = false;
    const bool granted = move.status == platform::Authorization::Success;
    const QString notRun = granted ? QStringLiteral("the move with administrator rights could not be run")
                                   : QStringLiteral("administrator rights were not granted");
    bool success = granted;
    for (qsizetype i = 0; i < move.items.size(); ++i) {
        const QString& path = move.items.at(i).path;
        // Covers both the item whose move could not be run and those after it. With three items
        // and a failure at the second, moves has two entries: item 0 is judged by its outcome,
        // while items 1 and 2 get the notRun line. If the right was refused, moves is empty and
        // every item gets it.
        if (i >= move.moves.size() || move.moves.at(i).status != platform::Authorization::Success) {
            success = false;
            m_notMoved.append(notMovedLine(path, notRun));
            continue;
        }
        const platform::Authorization::TrashMove& result = move.moves.at(i);
        const QString& reason = result.reason;
        if (result.outcome == platform::Authorization::TrashMove::Outcome::Refused) {
            success = false;
        } else if (result.outcome == platform::Authorization::TrashMove::Outcome::Gone) {
            // As in the user's own move, an item that is no longer there is not a failure.
            continue;
        } else if (reason.isEmpty()) {
            continue;
        } else {
            // Moved, but not all of it is the user's: the user cannot empty it from the Trash alone.
            success = false;
        }
        FW_LOG_ERROR(notMovedLine(path, reason));
        m_notMoved.append(notMovedLine(path, reason));
    }
    // The moved applications must not be found where they were.
    InstalledVersionDetection::clearBundleIdentifierCache();
    complete(success);
}

void FWToolSearchAndDelete::complete(bool success)
{
    // Both tests are needed: success speaks for the administrator move, m_failures for items that
    // already failed as the user. A delete can have either kind or both.
    if (!success || !m_failures.isEmpty()) {
        auto* alert = new widgets::Alert;
        const QString iconPath = QStringLiteral(":/AppIcon.png");
        if (QFile::exists(iconPath))
            alert->setIcon(QIcon(iconPath));
        alert->setMessageText(QStringLiteral("Failure moving Files to the Trash"));
        QString text = QStringLiteral("One or more files could not be found or moved to the trash.\nPlease "
                                      "move them manually in the Finder to the trash.");
        for (const QString& line : std::as_const(m_notMoved))
            text += QLatin1Char('\n') + line;
        alert->setInformativeText(text);
        alert->addButton(QStringLiteral("OK"));
        alert->runModal();
        alert->deleteLater();
    }
    // Cleared only after the alert has used the lines. The search that follows also empties
    // m_failures and lists whatever is still in place, unchecked.
    m_notMoved.clear();
    searchButtonAction();
}

void FWToolSearchAndDelete::cancelButtonAction()
{
    // Hiding a widget sends no close event, so windowWillClose() does not run for this button and
    // the list is emptied here.
    m_files.clear();
    m_failures.clear();
    reloadTable();
    hide();
}

void FWToolSearchAndDelete::showInFinderButtonAction()
{
    if (!m_tableView || !m_tableView->selectionModel())
        return;
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    // The same rule as for the button's state: exactly one row. The row number is also the index
    // into m_files, and is checked against its size before use.
    if (rows.size() != 1)
        return;
    const int row = rows.first().row();
    if (row < 0 || row >= m_files.size())
        return;
    platform::Workspace::revealFile(m_files.at(row).path);
}

bool FWToolSearchAndDelete::anyCheckedFiles() const
{
    for (const FoundItem& item : m_files)
        if (item.check)
            return true;
    return false;
}

QString FWToolSearchAndDelete::columnIdentifier(int column)
{
    switch (column) {
    case 0:
        return checkID;
    case 1:
        return nameID;
    case 2:
        return pathID;
    default:
        return QString();
    }
}

// A row out of range or an unknown column gives an invalid QVariant, which the view shows as an
// empty cell.
QVariant FWToolSearchAndDelete::objectValue(const QString& columnIdentifier, int row) const
{
    if (row < 0 || row >= m_files.size())
        return {};
    const FoundItem& item = m_files.at(row);
    if (columnIdentifier == checkID)
        return item.check;
    if (columnIdentifier == nameID)
        return item.name;
    if (columnIdentifier == pathID)
        return item.path;
    return {};
}

// Only the check column can be changed; other columns and rows out of range are ignored. The
// button follows the boxes: with two items checked, unchecking one leaves it enabled and
// unchecking the second turns it off.
void FWToolSearchAndDelete::setObjectValue(const QVariant& value, const QString& columnIdentifier, int row)
{
    if (columnIdentifier == checkID && row >= 0 && row < m_files.size())
        m_files[row].check = value.toBool();
    if (m_deleteFilesButton)
        m_deleteFilesButton->setEnabled(anyCheckedFiles());
}

void FWToolSearchAndDelete::tableViewSelectionDidChange()
{
    if (!m_showInFinderButton)
        return;
    const bool one = m_tableView && m_tableView->selectionModel() &&
                     m_tableView->selectionModel()->selectedRows().size() == 1;
    m_showInFinderButton->setEnabled(one);
}

// Empties the list when the panel's close event arrives. The table is reloaded straight away, so
// it shows no rows that m_files no longer has.
void FWToolSearchAndDelete::windowWillClose()
{
    m_files.clear();
    reloadTable();
}

bool FWToolSearchAndDelete::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && m_panel && watched == m_panel.data())
        windowWillClose();
    // The base answers false, so the event goes on to the panel and it still closes.
    return QObject::eventFilter(watched, event);
}
