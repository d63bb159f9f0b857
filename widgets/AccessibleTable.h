#pragma once

#include <QAccessibleWidget>
#include <QHash>

class QTableView;

namespace widgets {

// The accessible interface of a table view. Its children are numbered as Qt's own events number them: a
// first row of column headers (after a corner), then each row of the model after its row header. A cell
// reads its Qt::AccessibleTextRole (else its text) as its name; a cell with a check box is a check box
// whose action "Toggle" checks or unchecks it, as a click on the box does, where Qt's own cell would only
// select it; another cell's "Toggle" selects or unselects it.
class AccessibleTable : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit AccessibleTable(QTableView* view);
    ~AccessibleTable() override;

    QTableView* view() const;

    void* interface_cast(QAccessible::InterfaceType t) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The child number of a cell, of a column header (row -1) or of a row header (column -1).
    int childIndex(int row, int column) const;

private:
    void forgetElements() const;

    // The elements made so far by child number (the cache owns them; the table deletes them).
    mutable QHash<int, QAccessible::Id> m_elements;
};

} // namespace widgets
