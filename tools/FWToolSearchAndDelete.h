#pragma once

#include "platform/Authorization.h"
#include "platform/TrashMover.h"

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class FWSearchAndDeleteModel;

// The search-and-delete panel: finds every application registered under one of the vendor's bundle
// identifiers outside its regular place, the Trash, cloud folders and other volumes, lists them with a
// check box each and moves the checked ones to the user's Trash (for a copy on another file system than
// the home folder's, the user's Trash of that volume; see platform::TrashMover). Items the user may not
// move are moved with administrator rights, all under one authorization so that the password is asked for
// once, on a background thread; the privileged move takes only the very item that the search found (see
// platform::PrivilegedTrashMove) and puts it into the same Trash. Everything else runs on the main thread.
class FWToolSearchAndDelete : public QObject
{
    Q_OBJECT
public:
    struct FoundItem
    {
        QString path;
        QUrl url;
        QString name;
        bool check = false;
        // What lstat said of the path when it was found: the administrator move takes this item or none.
        quint64 device = 0;
        quint64 inode = 0;
        quint32 type = 0;
        quint32 owner = 0;
    };

    using TrashMove = std::function<platform::TrashMover::Result(const QString& path)>;

    // The one panel controller of the process.
    static FWToolSearchAndDelete* sharedManager();
    // Loads the panel; used by sharedManager and by tests that need a controller of their own.
    FWToolSearchAndDelete();
    ~FWToolSearchAndDelete() override;

    static QStringList bundleIdentifiers();
    // Whether a found application at the path stays off the list: it lies in the regular install place,
    // is the manager itself, or lies in a Trash, a cloud folder or on another volume.
    static bool isExcludedPath(const QString& path);
    void show();
    void hide();

    void searchButtonAction();
    void deleteButtonAction();
    void cancelButtonAction();
    void showInFinderButtonAction();
    // Ends a delete: searches again, after the failure alert when something was not moved.
    void complete(bool success);

    bool anyCheckedFiles() const;
    const QList<FoundItem>& files() const { return m_files; }
    const QList<FoundItem>& failures() const { return m_failures; }

    // The table's data: the columns are told apart by their identifiers "checkID", "nameID", "pathID".
    static QString columnIdentifier(int column);
    int numberOfRows() const { return int(m_files.size()); }
    QVariant objectValue(const QString& columnIdentifier, int row) const;
    void setObjectValue(const QVariant& value, const QString& columnIdentifier, int row);
    void tableViewSelectionDidChange();
    void windowWillClose();

    // Whether the administrator move of a delete is still under way (the delete button waits for it).
    bool isMovingWithAdministratorRights() const { return m_administratorMove; }

    QDialog* panel() const { return m_panel; }
    QTableView* tableView() const { return m_tableView; }
    QLabel* searchResultInfo() const { return m_searchResultInfo; }
    QPushButton* deleteFilesButton() const { return m_deleteFilesButton; }
    QPushButton* showInFinderButton() const { return m_showInFinderButton; }

    // Tests stand in for the move into the Trash (for example to make an item one the user may not
    // move); an empty function restores TrashMover.
    void setTrashMoveForTesting(TrashMove move) { m_trashMove = std::move(move); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct AdministratorMove;

    void reloadTable();
    void moveWithAdministratorRights(const QList<FoundItem>& items);
    void administratorMoveEnded(const AdministratorMove& move);

    QPointer<QDialog> m_panel;
    QPointer<QTableView> m_tableView;
    QPointer<QLabel> m_searchResultInfo;
    QPointer<QPushButton> m_deleteFilesButton;
    QPointer<QPushButton> m_showInFinderButton;
    FWSearchAndDeleteModel* m_model = nullptr;
    QList<FoundItem> m_files;
    QList<FoundItem> m_failures;
    // One line "path: reason" per item that the last delete left where it was, for the failure alert.
    QStringList m_notMoved;
    TrashMove m_trashMove;
    bool m_administratorMove = false;
};
