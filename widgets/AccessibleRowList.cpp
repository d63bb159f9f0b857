#include "widgets/AccessibleRowList.h"

#include "widgets/AccessibleEvents.h"
#include "widgets/AccessibleFactory.h"
#include "widgets/AccessibleLeaf.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace widgets {

namespace {

// A row whose view has not been made (the list makes views only for rows that come into sight): it reads
// out its row and has no children.
class RowStandIn : public AccessibleLeaf<QTreeView>, public QAccessibleActionInterface
{
public:
    RowStandIn(QTreeView* tree, const QModelIndex& row) : AccessibleLeaf(tree), m_row(row) {}

    QModelIndex row() const { return m_row; }

    // A client may hold the element after the tree or the row has gone, so the other methods check
    // this before they touch either.
    bool isValid() const override { return m_view && m_row.isValid(); }
    QString text(QAccessible::Text t) const override
    {
        return isValid() ? AccessibleRowList::rowText(m_row, t) : QString();
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect cell = m_view->visualRect(m_row);
        // A row inside a collapsed parent has no rectangle; one that is merely scrolled away has
        // one outside the viewport.
        if (cell.isEmpty())
            return {};
        return QRect(m_view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        if (!isValid()) {
            QAccessible::State gone;
            gone.invalid = true;
            return gone;
        }
        return AccessibleRowList::rowState(m_view, m_row);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The action interface is a second base at its own address, so the pointer must be
        // converted before it becomes a void pointer.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() ? AccessibleRowList::rowActionNames(m_view, m_row) : QStringList();
    }
    void doAction(const QString& action) override
    {
        if (isValid())
            AccessibleRowList::doRowAction({m_view, AccessibleRowHost::of(m_view), m_row}, action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Persistent, so it follows its row when others are inserted above it (row 3 becomes row 4)
    // and turns invalid when the row is removed.
    QPersistentModelIndex m_row;
};

} // namespace

// Host

AccessibleRowHost::AccessibleRowHost(QTreeView* tree) : QObject(tree)
{
    // The factory has to be in place before the old interface is dropped below, or the next query
    // would make Qt's again.
    AccessibleFactory::install();
    connect(tree, &QTreeView::expanded, this, &AccessibleRowHost::expansionChanged);
    connect(tree, &QTreeView::collapsed, this, &AccessibleRowHost::expansionChanged);
    // Only the model the tree has at this moment is connected, so the host must be made after the
    // model is set.
    if (QAbstractItemModel* model = tree->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &AccessibleRowHost::rowsChanged);
        connect(model, &QAbstractItemModel::layoutChanged, this, &AccessibleRowHost::rowsChanged);
        connect(model, &QAbstractItemModel::rowsInserted, this, &AccessibleRowHost::rowsChanged);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &AccessibleRowHost::rowsChanged);
    }
    // An event posted while the tree was being made gave it Qt's interface, which knows nothing of rows.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(tree);
    // Deleting it from Qt's cache makes the next query ask the factories anew, and by then the
    // host can be found as the tree's child.
    if (made && !dynamic_cast<AccessibleRowList*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

QTreeView* AccessibleRowHost::tree() const
{
    // The cast relies on the constructor, which takes nothing but a QTreeView as parent.
    return static_cast<QTreeView*>(parent());
}

AccessibleRowHost* AccessibleRowHost::of(const QTreeView* tree)
{
    // Direct children only: a tree nested inside a row's widget may have a host of its own, which
    // must not be taken for this tree's.
    return tree ? tree->findChild<AccessibleRowHost*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Rows that come, go, open or close change the list's children: a screen reader reads them again.
void AccessibleRowHost::rowsChanged()
{
    if (!AccessibleEvents::listened())
        return;
    if (auto* list = dynamic_cast<AccessibleRowList*>(QAccessible::queryAccessibleInterface(tree())))
        list->forgetStandIns();
    QAccessibleEvent event(tree(), QAccessible::ObjectReorder);
    AccessibleEvents::post(event);
}

void AccessibleRowHost::expansionChanged(const QModelIndex& row)
{
    if (!AccessibleEvents::listened())
        return;
    if (auto* list = dynamic_cast<AccessibleRowList*>(QAccessible::queryAccessibleInterface(tree()))) {
        if (QAccessibleInterface* element = list->elementOf(row)) {
            // In a state change event a set bit means that this state has changed, not that it is
            // now on. Opening and closing both flip the two, so both are set either way.
            QAccessible::State changed;
            changed.expanded = true;
            changed.collapsed = true;
            QAccessibleStateChangeEvent event(element, changed);
            AccessibleEvents::post(event);
        }
    }
    // Opening or closing a row also adds or removes elements of the flat list, so the reorder
    // follows the state change.
    rowsChanged();
}

// List

AccessibleRowList::AccessibleRowList(QTreeView* tree) : QAccessibleWidget(tree, QAccessible::List) {}

AccessibleRowList::~AccessibleRowList()
{
    for (const QAccessible::Id id : std::as_const(m_standIns))
        QAccessible::deleteAccessibleInterface(id);
}

QTreeView* AccessibleRowList::tree() const
{
    return static_cast<QTreeView*>(widget());
}

// The rows in the order the list shows them: each row, then the rows of an expanded row.
QModelIndexList AccessibleRowList::shownRows() const
{
    QModelIndexList rows;
    const QTreeView* view = tree();
    const QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model)
        return rows;
    // With A expanded over A1 and A2, followed by B, this gives A, A1, A2, B; with A collapsed, A,
    // B. A hidden row is skipped together with everything below it.
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        const int count = model->rowCount(parent);
        for (int i = 0; i < count; ++i) {
            if (view->isRowHidden(i, parent))
                continue;
            const QModelIndex row = model->index(i, 0, parent);
            rows.append(row);
            if (view->isExpanded(row))
                walk(row);
        }
    };
    // Starts at the view's root, so a tree that shows only one branch of its model lists only that
    // branch.
    walk(view->rootIndex());
    return rows;
}

int AccessibleRowList::childCount() const
{
    // Counts afresh each time; child() and indexOfChild() use the same walk, so their indexes
    // agree as long as the model and expansion stay unchanged.
    return int(shownRows().size());
}

QAccessibleInterface* AccessibleRowList::child(int index) const
{
    const QModelIndexList rows = shownRows();
    return index >= 0 && index < rows.size() ? elementOf(rows.at(index)) : nullptr;
}

int AccessibleRowList::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    QModelIndex row;
    if (const auto* standIn = dynamic_cast<const RowStandIn*>(child))
        row = standIn->row();
    else if (child->object() && child->object()->isWidgetType())
        row = placeOfView(static_cast<QWidget*>(child->object())).row;
    return row.isValid() ? int(shownRows().indexOf(row)) : -1;
}

QAccessibleInterface* AccessibleRowList::childAt(int x, int y) const
{
    const QTreeView* view = tree();
    const QModelIndex row = view->indexAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
    return row.isValid() ? elementOf(row) : nullptr;
}

QAccessibleInterface* AccessibleRowList::focusChild() const
{
    const QTreeView* view = tree();
    // The current row counts as focused only while the tree itself has the keyboard focus.
    return view->hasFocus() && view->currentIndex().isValid() ? elementOf(view->currentIndex()) : nullptr;
}

QAccessibleInterface* AccessibleRowList::elementOf(const QModelIndex& row) const
{
    QTreeView* view = tree();
    AccessibleRowHost* host = AccessibleRowHost::of(view);
    if (!host || !row.isValid() || row.model() != view->model())
        return nullptr;
    const auto standIn = std::find_if(m_standIns.begin(), m_standIns.end(), [&](QAccessible::Id id) {
        auto* s = dynamic_cast<RowStandIn*>(QAccessible::accessibleInterface(id));
        return s && s->row() == row;
    });
    if (QWidget* rowView = host->rowView(row)) {
        if (standIn != m_standIns.end()) {
            QAccessible::deleteAccessibleInterface(*standIn);
            m_standIns.erase(standIn);
        }
        return QAccessible::queryAccessibleInterface(rowView);
    }
    if (standIn != m_standIns.end())
        return QAccessible::accessibleInterface(*standIn);
    auto* made = new RowStandIn(view, row);
    // Registering hands the object to Qt's cache, which owns it from here on; the list keeps the
    // id alone and deletes through it.
    m_standIns.append(QAccessible::registerAccessibleInterface(made));
    return made;
}

void AccessibleRowList::forgetStandIns()
{
    AccessibleRowHost* host = AccessibleRowHost::of(tree());
    for (auto it = m_standIns.begin(); it != m_standIns.end();) {
        auto* standIn = dynamic_cast<RowStandIn*>(QAccessible::accessibleInterface(*it));
        if (standIn && standIn->isValid() && host && !host->rowView(standIn->row())) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(*it);
        it = m_standIns.erase(it);
    }
}

AccessibleRowList::Place AccessibleRowList::placeOfView(const QWidget* view)
{
    QWidget* viewport = view ? view->parentWidget() : nullptr;
    auto* tree = viewport ? qobject_cast<QTreeView*>(viewport->parentWidget()) : nullptr;
    // A row's widget is a child of the viewport, which is a child of the tree. This check rules
    // out widgets in other children of the tree, such as its header.
    if (!tree || tree->viewport() != viewport)
        return {};
    AccessibleRowHost* host = AccessibleRowHost::of(tree);
    if (!host)
        return {};
    return {tree, host, host->rowOfView(view)};
}

QString AccessibleRowList::rowText(const QModelIndex& row, QAccessible::Text t)
{
    // Both texts come from the model's accessible roles, so a row reads the same with and without
    // a widget; a model that lacks a role gives an empty text.
    switch (t) {
    case QAccessible::Name:
        return row.data(Qt::AccessibleTextRole).toString();
    case QAccessible::Description:
        return row.data(Qt::AccessibleDescriptionRole).toString();
    default:
        return {};
    }
}

QAccessible::State AccessibleRowList::rowState(const QTreeView* tree, const QModelIndex& row)
{
    QAccessible::State state;
    const QRect cell = tree->visualRect(row);
    // A partly visible row counts as shown: in a viewport 300 high, a row 40 high at y 290 still
    // intersects it, one at y 320 does not.
    if (!tree->isVisible() || cell.isEmpty() || !tree->viewport()->rect().intersects(cell)) {
        state.invisible = true;
        state.offscreen = true;
    }
    const Qt::ItemFlags flags = row.flags();
    state.disabled = !(flags & Qt::ItemIsEnabled);
    state.focusable = true;
    state.focused = tree->hasFocus() && tree->currentIndex() == row;
    if (flags & Qt::ItemIsSelectable) {
        state.selectable = true;
        state.selected = tree->selectionModel() && tree->selectionModel()->isSelected(row);
    }
    // A row without children gets none of the three flags, so it is not announced as collapsed.
    if (tree->model()->hasChildren(row)) {
        state.expandable = true;
        state.expanded = tree->isExpanded(row);
        state.collapsed = !state.expanded;
    }
    return state;
}

QStringList AccessibleRowList::rowActionNames(const QTreeView* tree, const QModelIndex& row)
{
    if (tree->model()->hasChildren(row))
        return {QAccessibleActionInterface::toggleAction()};
    return {};
}

bool AccessibleRowList::doRowAction(const Place& place, const QString& action)
{
    // False means that nothing was done, which lets AccessibleRowView::doAction pass the action to
    // its base. The test for children matches rowActionNames.
    if (!place || action != QAccessibleActionInterface::toggleAction() ||
        !place.tree->model()->hasChildren(place.row))
        return false;
    // Goes through the host and not straight to the tree, so the host carries out the expansion.
    place.host->setRowExpanded(place.row, !place.tree->isExpanded(place.row));
    return true;
}

// A plain widget: a row's view, a window or neither

AccessibleRowView::AccessibleRowView(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role)
{}

QAccessible::Role AccessibleRowView::role() const
{
    if (place())
        return QAccessible::ListItem;
    if (widget()->isWindow())
        return QAccessible::Window;
    return QAccessibleWidget::role();
}

QString AccessibleRowView::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name || t == QAccessible::Description)
        if (const AccessibleRowList::Place row = place())
            return AccessibleRowList::rowText(row.row, t);
    return QAccessibleWidget::text(t);
}

QAccessible::State AccessibleRowView::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (const AccessibleRowList::Place row = place()) {
        const QAccessible::State shown = AccessibleRowList::rowState(row.tree, row.row);
        // The widget may be hidden by itself or its row scrolled away, and either is enough.
        // Focus, selection and expansion belong to the tree, so the row's values replace the
        // widget's; disabled stays the widget's own.
        state.offscreen = state.offscreen || shown.offscreen;
        state.invisible = state.invisible || shown.invisible;
        state.focusable = shown.focusable;
        state.focused = shown.focused;
        state.selectable = shown.selectable;
        state.selected = shown.selected;
        state.expandable = shown.expandable;
        state.expanded = shown.expanded;
        state.collapsed = shown.collapsed;
    }
    return state;
}

QAccessibleInterface* AccessibleRowView::parent() const
{
    // The widget's real parent is the viewport, but the list names this element as its child, so
    // the way up must lead back to the list.
    if (const AccessibleRowList::Place row = place())
        return QAccessible::queryAccessibleInterface(row.tree);
    return QAccessibleWidget::parent();
}

QStringList AccessibleRowView::actionNames() const
{
    QStringList names;
    if (const AccessibleRowList::Place row = place())
        names = AccessibleRowList::rowActionNames(row.tree, row.row);
    return names + QAccessibleWidget::actionNames();
}

void AccessibleRowView::doAction(const QString& action)
{
    // A widget that is no row, or an action other than toggling a row with children, ends up with
    // Qt's handling.
    if (!AccessibleRowList::doRowAction(place(), action))
        QAccessibleWidget::doAction(action);
}

} // namespace widgets
