/*
 * Presents a table view to assistive technology as a numbered grid of headers and cells, made one
 * at a time when asked for. The table's child() turns a number into a row and column, makes the
 * header or cell, registers it with Qt's accessibility cache and keeps its id under that number,
 * so the same element is handed out again while it stays valid. Headers and cells hold no copy of
 * the data: they read the view and its models at each call, and a cell finds its headers by going
 * back through the table. Model change events and the table's destruction empty the store.
 */
#include "widgets/AccessibleTable.h"

#include "widgets/AccessibleLeaf.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QWindow>

namespace widgets {

namespace {

// Turns a rectangle in viewport coordinates into screen coordinates: only the corner is mapped,
// the size stays. An empty rectangle, as for a hidden cell, stays empty instead of becoming a spot
// on the screen.
QRect globalRect(const QTableView* view, const QRect& local)
{
    if (local.isEmpty())
        return {};
    return QRect(view->viewport()->mapToGlobal(local.topLeft()), local.size());
}

// What the table's elements share: their table and what they are not (no object, no children).
using TableElement = AccessibleLeaf<QTableView>;

// A column or row header, or the corner before the column headers (section -1).
class TableHeader : public TableElement
{
public:
    TableHeader(QTableView* view, Qt::Orientation orientation, int section)
        : TableElement(view), m_orientation(orientation), m_section(section)
    {}

    // The section is checked against the model's present count, so a header left over after
    // columns or rows were removed turns invalid and child() replaces it. With 3 columns, sections
    // -1 (the corner) to 2 are valid.
    bool isValid() const override
    {
        if (!m_view || !m_view->model())
            return false;
        const QAbstractItemModel* model = m_view->model();
        const int count = m_orientation == Qt::Horizontal ? model->columnCount(m_view->rootIndex())
                                                          : model->rowCount(m_view->rootIndex());
        return m_section >= -1 && m_section < count;
    }
    QString text(QAccessible::Text t) const override
    {
        // The corner has no section in the model to ask about, so it stays nameless.
        if (t != QAccessible::Name || m_section < 0 || !isValid())
            return {};
        return m_view->model()->headerData(m_section, m_orientation, Qt::DisplayRole).toString();
    }
    QRect rect() const override
    {
        if (!isValid() || m_section < 0)
            return {};
        const QHeaderView* header =
            m_orientation == Qt::Horizontal ? m_view->horizontalHeader() : m_view->verticalHeader();
        if (!header || !header->isVisible())
            return {};
        // The position already takes scrolling into account: a column that begins at 150 in a view
        // scrolled by 40 starts at 110 here. The other direction spans the whole header.
        const int start = header->sectionViewportPosition(m_section);
        const int size = header->sectionSize(m_section);
        const QRect local = m_orientation == Qt::Horizontal ? QRect(start, 0, size, header->height())
                                                            : QRect(0, start, header->width(), size);
        return QRect(header->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override
    {
        if (m_section < 0)
            return QAccessible::Pane;
        return m_orientation == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const QHeaderView* header =
            m_view ? (m_orientation == Qt::Horizontal ? m_view->horizontalHeader() : m_view->verticalHeader())
                   : nullptr;
        // Tells whether the header as a whole is shown, not whether this section is scrolled out
        // of sight.
        state.invisible = !header || !header->isVisible();
        state.invalid = !isValid();
        return state;
    }

private:
    Qt::Orientation m_orientation;
    // A plain number, unlike a cell's persistent index: the header stands for whichever section
    // has this number now.
    int m_section;
};

// One cell of the model. It answers as a table cell and as something that can be acted on, and
// whether it is a check box is read from the item's flags at each call, so its role, state and
// action change with the model.
class TableCell : public TableElement, public QAccessibleTableCellInterface, public QAccessibleActionInterface
{
public:
    TableCell(QTableView* view, const QModelIndex& index) : TableElement(view), m_index(index) {}

    bool isValid() const override { return m_view && m_index.isValid(); }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            // An empty accessible text counts as missing, so the cell falls back to the text it
            // displays.
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    QRect rect() const override
    {
        return isValid() ? globalRect(m_view, m_view->visualRect(m_index)) : QRect();
    }
    QAccessible::Role role() const override
    {
        return isCheckable() ? QAccessible::CheckBox : QAccessible::Cell;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // Both rectangles are in viewport coordinates, so a cell scrolled out of view does not
        // intersect. Nor does a hidden one, whose rectangle is empty.
        const QRect cell = m_view->visualRect(m_index);
        if (!m_view->isVisible() || !m_view->viewport()->rect().intersects(cell)) {
            state.invisible = true;
            state.offscreen = true;
        }
        const Qt::ItemFlags flags = m_index.flags();
        state.disabled = !(flags & Qt::ItemIsEnabled);
        state.focusable = true;
        // The same rule as the table's focusChild(): the view has the keyboard focus and this is
        // its current cell.
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        if (flags & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.selected = isSelected();
        }
        if (isCheckable()) {
            state.checkable = true;
            state.checked = m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            state.checkStateMixed = m_index.data(Qt::CheckStateRole).toInt() == Qt::PartiallyChecked;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The caller gets an untyped pointer and casts it back to the interface it asked for. With
        // several base classes each has its own address within the object, so the cast to the
        // exact base must come first.
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override
    {
        return isValid() && m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
    }
    // Row -1 is the header row in the table's numbering, as column -1 is the header column for
    // rowHeaderCells().
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        return headerCell(-1, m_index.column());
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return headerCell(m_index.row(), -1); }
    int columnIndex() const override { return m_index.column(); }
    int rowIndex() const override { return m_index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // A disabled cell offers nothing. An enabled one needs a check box or the right to be
    // selected; doAction() relies on this list to refuse the rest.
    QStringList actionNames() const override
    {
        if (!isValid() || !(m_index.flags() & Qt::ItemIsEnabled))
            return {};
        if (isCheckable() || (m_index.flags() & Qt::ItemIsSelectable))
            return {toggleAction()};
        return {};
    }
    void doAction(const QString& action) override
    {
        // Past this line the cell is valid and enabled, because actionNames() is empty otherwise;
        // the view can be used below without another test.
        if (action != toggleAction() || !actionNames().contains(action))
            return;
        QAbstractItemModel* model = m_view->model();
        if (isCheckable()) {
            // As a click on the box: the model hears the new state as it would from the view.
            const bool checked = m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            // A partly checked box becomes checked, like an unchecked one; only a checked box
            // becomes unchecked.
            model->setData(m_index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            return;
        }
        QItemSelectionModel* selection = m_view->selectionModel();
        if (!selection)
            return;
        // The toggle is widened to the whole row or column when the view selects that way, so that
        // it does not leave a single cell selected there.
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Toggle;
        if (m_view->selectionBehavior() == QAbstractItemView::SelectRows)
            flags |= QItemSelectionModel::Rows;
        else if (m_view->selectionBehavior() == QAbstractItemView::SelectColumns)
            flags |= QItemSelectionModel::Columns;
        // In single selection the old choice must go before a new cell is selected. A cell already
        // selected must not get Clear: the selection would be emptied first, and Toggle would then
        // select the cell again instead of unselecting it.
        if (m_view->selectionMode() == QAbstractItemView::SingleSelection && !isSelected())
            flags |= QItemSelectionModel::Clear;
        selection->select(m_index, flags);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool isCheckable() const { return isValid() && (m_index.flags() & Qt::ItemIsUserCheckable); }
    // Fetches the header through the table's own child(), so the cell hands out the registered
    // element rather than a second one. The list is empty when the view's interface is not an
    // AccessibleTable or the number is out of range.
    QList<QAccessibleInterface*> headerCell(int row, int column) const
    {
        auto* table =
            m_view ? dynamic_cast<AccessibleTable*>(QAccessible::queryAccessibleInterface(m_view)) : nullptr;
        QAccessibleInterface* header = table ? table->child(table->childIndex(row, column)) : nullptr;
        return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>();
    }

    // Persistent, so it follows its item: after a row is inserted above, a cell made for row 3
    // answers 4 as its row. When the item is removed the index turns invalid, which isValid()
    // reports.
    QPersistentModelIndex m_index;
};

} // namespace

AccessibleTable::AccessibleTable(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}

// The elements are registered with the cache on their own, so they would outlive the table if they
// were not deleted here.
AccessibleTable::~AccessibleTable()
{
    forgetElements();
}

QTableView* AccessibleTable::view() const
{
    // The cast holds because the constructor takes nothing but a QTableView.
    return static_cast<QTableView*>(widget());
}

void* AccessibleTable::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

int AccessibleTable::rowCount() const
{
    const QAbstractItemModel* model = view()->model();
    return model ? model->rowCount(view()->rootIndex()) : 0;
}

int AccessibleTable::columnCount() const
{
    const QAbstractItemModel* model = view()->model();
    return model ? model->columnCount(view()->rootIndex()) : 0;
}

// Qt's views count a header row and a header column whether or not they are shown.
int AccessibleTable::childIndex(int row, int column) const
{
    // With 3 columns a line of the grid has 4 children: the corner is 0, the header of column 0 is
    // 1, the header of row 0 is 4, and the cell at row 1, column 2 is 2 * 4 + 3 = 11. child()
    // undoes this sum, so the two must change together.
    return (row + 1) * (columnCount() + 1) + column + 1;
}

int AccessibleTable::childCount() const
{
    // Without a model the sum would still give 1, for the corner, hence the separate case.
    return view()->model() ? (rowCount() + 1) * (columnCount() + 1) : 0;
}

QAccessibleInterface* AccessibleTable::child(int index) const
{
    // Also covers a view without a model, whose child count is 0, so the model can be used freely
    // below.
    if (index < 0 || index >= childCount())
        return nullptr;
    // An element whose section or item has gone is deleted and its entry removed before a new one
    // is made under the same number.
    if (const auto known = m_elements.constFind(index); known != m_elements.constEnd()) {
        QAccessibleInterface* element = QAccessible::accessibleInterface(known.value());
        if (element && element->isValid())
            return element;
        QAccessible::deleteAccessibleInterface(known.value());
        m_elements.remove(index);
    }
    // The reverse of childIndex(): with 3 columns, 11 / 4 - 1 gives row 1 and 11 % 4 - 1 gives
    // column 2. A result of -1 means the header row or the header column; the row is tested first,
    // so the corner becomes a horizontal header with section -1.
    const int columns = columnCount() + 1;
    const int row = index / columns - 1;
    const int column = index % columns - 1;
    QAccessibleInterface* element = nullptr;
    if (row < 0)
        element = new TableHeader(view(), Qt::Horizontal, column);
    else if (column < 0)
        element = new TableHeader(view(), Qt::Vertical, row);
    else
        element = new TableCell(view(), view()->model()->index(row, column, view()->rootIndex()));
    // Registering hands the element to the cache. Only the id is kept, so each later use looks the
    // element up again instead of trusting a pointer.
    m_elements.insert(index, QAccessible::registerAccessibleInterface(element));
    return element;
}

int AccessibleTable::indexOfChild(const QAccessibleInterface* child) const
{
    // Searches only the elements already made, comparing pointers; an element that did not come
    // from child() gives -1.
    for (auto it = m_elements.constBegin(); it != m_elements.constEnd(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key();
    return -1;
}

QAccessibleInterface* AccessibleTable::childAt(int x, int y) const
{
    // The point comes in screen coordinates while the view looks up cells in those of its
    // viewport. The answer is a cell or nothing, not a header.
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QAccessibleInterface* AccessibleTable::focusChild() const
{
    const QModelIndex current = view()->currentIndex();
    return view()->hasFocus() && current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
}

QAccessibleInterface* AccessibleTable::cellAt(int row, int column) const
{
    // The range check matters because childIndex() would turn a column that is too large into a
    // valid number on the next line: with 3 columns, row 0, column 3 gives 8, the header of row 1.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    return child(childIndex(row, column));
}

int AccessibleTable::selectedCellCount() const
{
    return view()->selectionModel() ? int(view()->selectionModel()->selectedIndexes().size()) : 0;
}

QList<QAccessibleInterface*> AccessibleTable::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    if (view()->selectionModel())
        for (const QModelIndex& index : view()->selectionModel()->selectedIndexes())
            if (QAccessibleInterface* cell = cellAt(index.row(), index.column()))
                cells.append(cell);
    return cells;
}

QString AccessibleTable::columnDescription(int column) const
{
    const QAbstractItemModel* model = view()->model();
    return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
}

QString AccessibleTable::rowDescription(int row) const
{
    const QAbstractItemModel* model = view()->model();
    return model ? model->headerData(row, Qt::Vertical).toString() : QString();
}

QList<int> AccessibleTable::selectedColumns() const
{
    QList<int> columns;
    // Qt lists a column here only when it is selected in every row, so single selected cells add
    // nothing. selectedRows() follows the same rule for rows.
    if (view()->selectionModel())
        for (const QModelIndex& index : view()->selectionModel()->selectedColumns())
            columns.append(index.column());
    return columns;
}

QList<int> AccessibleTable::selectedRows() const
{
    QList<int> rows;
    if (view()->selectionModel())
        for (const QModelIndex& index : view()->selectionModel()->selectedRows())
            rows.append(index.row());
    return rows;
}

bool AccessibleTable::isColumnSelected(int column) const
{
    return view()->selectionModel() &&
           view()->selectionModel()->isColumnSelected(column, view()->rootIndex());
}

bool AccessibleTable::isRowSelected(int row) const
{
    return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, view()->rootIndex());
}

// Adds the row to what is selected, except in single selection, where it replaces it. The cell in
// column 0 stands for the row, and the Rows flag widens it to every column.
bool AccessibleTable::selectRow(int row)
{
    const QAbstractItemModel* model = view()->model();
    if (!model || !view()->selectionModel() || row < 0 || row >= rowCount() ||
        view()->selectionMode() == QAbstractItemView::NoSelection)
        return false;
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    if (view()->selectionMode() == QAbstractItemView::SingleSelection)
        flags |= QItemSelectionModel::Clear;
    view()->selectionModel()->select(model->index(row, 0, view()->rootIndex()), flags);
    return true;
}

bool AccessibleTable::selectColumn(int column)
{
    const QAbstractItemModel* model = view()->model();
    // Refused as well when the view selects whole rows, since a lone column would not fit that
    // behaviour.
    if (!model || !view()->selectionModel() || column < 0 || column >= columnCount() ||
        view()->selectionMode() == QAbstractItemView::NoSelection ||
        view()->selectionBehavior() == QAbstractItemView::SelectRows)
        return false;
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select | QItemSelectionModel::Columns;
    if (view()->selectionMode() == QAbstractItemView::SingleSelection)
        flags |= QItemSelectionModel::Clear;
    view()->selectionModel()->select(model->index(0, column, view()->rootIndex()), flags);
    return true;
}

bool AccessibleTable::unselectRow(int row)
{
    const QAbstractItemModel* model = view()->model();
    if (!model || !view()->selectionModel() || row < 0 || row >= rowCount())
        return false;
    // Deselect takes out just this row and leaves the rest of the selection as it was.
    view()->selectionModel()->select(model->index(row, 0, view()->rootIndex()),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

bool AccessibleTable::unselectColumn(int column)
{
    const QAbstractItemModel* model = view()->model();
    if (!model || !view()->selectionModel() || column < 0 || column >= columnCount())
        return false;
    view()->selectionModel()->select(model->index(0, column, view()->rootIndex()),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Columns);
    return true;
}

// Rows or columns that come or go renumber the children: the elements are made afresh when asked for.
void AccessibleTable::modelChange(QAccessibleTableModelChangeEvent*)
{
    forgetElements();
}

void AccessibleTable::forgetElements() const
{
    // The ids are copied and the store emptied before anything is deleted, so the store holds no
    // id of an element that is already gone.
    const QList<QAccessible::Id> ids = m_elements.values();
    m_elements.clear();
    for (const QAccessible::Id id : ids)
        QAccessible::deleteAccessibleInterface(id);
}

} // namespace widgets
