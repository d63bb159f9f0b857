#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>
#include <QModelIndex>
#include <QObject>

class QTreeView;

namespace widgets {

// What a tree view whose rows are widgets of their own (placed over its cells, children of its viewport)
// tells its accessible interface. It is a child of the tree; making one makes the tree an AccessibleRowList.
class AccessibleRowHost : public QObject
{
    Q_OBJECT
public:
    explicit AccessibleRowHost(QTreeView* tree);

    QTreeView* tree() const;

    // The view made for the row, or none: assistive technology never makes a row's view.
    virtual QWidget* rowView(const QModelIndex& row) const = 0;
    // The row whose view this is; invalid for any other widget.
    virtual QModelIndex rowOfView(const QWidget* view) const = 0;
    // Expands or collapses the row when the row allows it.
    virtual bool setRowExpanded(const QModelIndex& row, bool expanded) = 0;

    // The host of a tree, or none.
    static AccessibleRowHost* of(const QTreeView* tree);

private:
    void rowsChanged();
    void expansionChanged(const QModelIndex& row);
};

// The accessible interface of a tree view with an AccessibleRowHost: a list whose items are its rows in the
// order shown, the rows of a collapsed row left out, as Qt's own events count them. (Qt's own tree items
// are table cells to assistive technology, which only a table's interface explains.) A row is its view's
// interface when the view has been made, else a stand-in without children. Either reads the row's
// Qt::AccessibleTextRole as its name and Qt::AccessibleDescriptionRole as its description, says whether it
// can expand, is expanded, selected or out of sight, and its action "Toggle" expands or collapses it (when
// the row allows it). A row's view announces a change of what the row reads out with a QAccessibleEvent on
// the view.
class AccessibleRowList : public QAccessibleWidget
{
public:
    explicit AccessibleRowList(QTreeView* tree);
    ~AccessibleRowList() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // The accessible element of a row the list shows (none for a row it does not show).
    QAccessibleInterface* elementOf(const QModelIndex& row) const;
    // Forgets the stand-ins of rows that have gone or whose view has been made.
    void forgetStandIns();

    // The row that a widget is the view of, when the widget is one: its list and its row.
    struct Place
    {
        QTreeView* tree = nullptr;
        AccessibleRowHost* host = nullptr;
        QModelIndex row;
        explicit operator bool() const { return tree && host && row.isValid(); }
    };
    static Place placeOfView(const QWidget* view);

    // What every row reads out and does, with or without a view.
    static QString rowText(const QModelIndex& row, QAccessible::Text t);
    static QAccessible::State rowState(const QTreeView* tree, const QModelIndex& row);
    static QStringList rowActionNames(const QTreeView* tree, const QModelIndex& row);
    // Answers false for an action that is not a row's.
    static bool doRowAction(const Place& place, const QString& action);

private:
    QTreeView* tree() const;
    QModelIndexList shownRows() const;

    // The ids of the stand-ins made so far (the cache owns them; the list deletes them).
    mutable QList<QAccessible::Id> m_standIns;
};

// The interface of a plain widget (one whose class Qt has no interface for). A row's view reads out its row
// (see AccessibleRowList); a top-level window is a window, not a filler; anything else is as Qt has it.
// Custom widgets that are rows' views derive from it to keep their row's place and state.
class AccessibleRowView : public QAccessibleWidget
{
public:
    explicit AccessibleRowView(QWidget* widget, QAccessible::Role role = QAccessible::Client);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QAccessibleInterface* parent() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

protected:
    AccessibleRowList::Place place() const { return AccessibleRowList::placeOfView(widget()); }
};

} // namespace widgets
