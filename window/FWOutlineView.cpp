#include "window/FWOutlineView.h"

#include "widgets/AccessibleRowList.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

#include <optional>
#include <typeinfo>

// Model

struct FWOutlineModel::Entry
{
    std::shared_ptr<FWUINode> item; // none for the root
    Entry* parent = nullptr;
    int row = 0;
    bool childrenLoaded = false;
    std::vector<std::unique_ptr<Entry>> children;

    void setChildren(const FWUINodeList& items)
    {
        children.clear();
        childrenLoaded = true;
        for (const std::shared_ptr<FWUINode>& child : items) {
            if (!child)
                continue;
            auto entry = std::make_unique<Entry>();
            entry->item = child;
            entry->parent = this;
            entry->row = int(children.size());
            children.push_back(std::move(entry));
        }
    }
};

FWOutlineModel::FWOutlineModel(QObject* parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Entry>())
{
    m_root->childrenLoaded = true;
}

FWOutlineModel::~FWOutlineModel() = default;

void FWOutlineModel::setRootSource(FWOutlineRootSource source)
{
    m_rootSource = std::move(source);
    reloadData();
}

void FWOutlineModel::reloadData()
{
    beginResetModel();
    auto root = std::make_unique<Entry>();
    root->setChildren(m_rootSource ? m_rootSource() : FWUINodeList());
    // The old entries go only after the reset, so that nothing the list still holds points at freed ones.
    std::swap(root, m_root);
    endResetModel();
}

FWOutlineModel::Entry* FWOutlineModel::entryOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return m_root.get();
    return static_cast<Entry*>(index.internalPointer());
}

void FWOutlineModel::loadChildren(Entry* entry) const
{
    if (!entry->childrenLoaded)
        entry->setChildren(entry->item ? entry->item->childItems() : FWUINodeList());
}

std::shared_ptr<FWUINode> FWOutlineModel::itemForIndex(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this ? entryOf(index)->item : nullptr;
}

QModelIndex FWOutlineModel::indexForItem(const FWUINode* item) const
{
    if (!item)
        return {};
    std::vector<const Entry*> pending{m_root.get()};
    while (!pending.empty()) {
        const Entry* entry = pending.back();
        pending.pop_back();
        for (const std::unique_ptr<Entry>& child : entry->children) {
            if (child->item.get() == item)
                return createIndex(child->row, 0, child.get());
            if (child->childrenLoaded)
                pending.push_back(child.get());
        }
    }
    return {};
}

QModelIndex FWOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    Entry* entry = entryOf(parent);
    loadChildren(entry);
    if (row >= int(entry->children.size()))
        return {};
    return createIndex(row, column, entry->children[size_t(row)].get());
}

QModelIndex FWOutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    Entry* parent = entryOf(child)->parent;
    if (!parent || parent == m_root.get())
        return {};
    return createIndex(parent->row, 0, parent);
}

int FWOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    Entry* entry = entryOf(parent);
    loadChildren(entry);
    return int(entry->children.size());
}

int FWOutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool FWOutlineModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

Qt::ItemFlags FWOutlineModel::flags(const QModelIndex& index) const
{
    const std::shared_ptr<FWUINode> item = itemForIndex(index);
    if (!item)
        return Qt::NoItemFlags;
    // The list asks when a click or a key would select the row.
    return Qt::ItemIsEnabled | (item->shouldSelect() ? Qt::ItemIsSelectable : Qt::NoItemFlags);
}

QVariant FWOutlineModel::data(const QModelIndex& index, int role) const
{
    // The row's view shows everything; assistive technology reads the row's title and status.
    const std::shared_ptr<FWUINode> item = itemForIndex(index);
    if (!item)
        return {};
    if (role == Qt::AccessibleTextRole)
        return item->accessibleTitle();
    if (role == Qt::AccessibleDescriptionRole)
        return item->accessibleStatus();
    return {};
}

// List

namespace {

// The class of a row, for the heights by class.
std::type_index rowClass(const FWUINode& row)
{
    return std::type_index(typeid(row));
}

// The menu key, or Shift+F10 where a keyboard has none.
bool isMenuKey(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

// Controls that use the vertical arrow keys themselves keep them.
bool usesVerticalArrows(const QWidget* control)
{
    return qobject_cast<const QComboBox*>(control) || qobject_cast<const QAbstractSpinBox*>(control) ||
           qobject_cast<const QLineEdit*>(control) || qobject_cast<const QAbstractScrollArea*>(control) ||
           qobject_cast<const QAbstractSlider*>(control);
}

bool takesTabFocus(const QWidget* widget)
{
    return widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

// The default height of a row whose class has not been seen in this list yet.
constexpr int kUnseenRowHeight = 48;
constexpr int kOverlayScrollBarWidth = 10;

// The cell is the row's view: the delegate only sizes the row and draws the selection behind the view.
class RowViewDelegate : public QStyledItemDelegate
{
public:
    explicit RowViewDelegate(FWOutlineView* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(option.rect.width(), m_list->rowHeightOfIndex(index));
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight());
    }
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return nullptr;
    }

private:
    FWOutlineView* m_list;
};

// What the list's accessible interface asks of it: the views it has made, and the rows' consent to open.
class OutlineRowHost : public widgets::AccessibleRowHost
{
public:
    explicit OutlineRowHost(FWOutlineView* list) : AccessibleRowHost(list), m_list(list) {}

    QWidget* rowView(const QModelIndex& row) const override { return m_list->madeViewOf(row); }
    QModelIndex rowOfView(const QWidget* view) const override { return m_list->indexOfView(view); }
    bool setRowExpanded(const QModelIndex& row, bool expanded) override
    {
        const std::shared_ptr<FWUINode> item = m_list->outlineModel()->itemForIndex(row);
        return item && (expanded ? m_list->expandItem(item.get()) : m_list->collapseItem(item.get()));
    }

private:
    FWOutlineView* m_list;
};

} // namespace

FWOutlineView::FWOutlineView(QWidget* parent) : QTreeView(parent), m_model(new FWOutlineModel(this))
{
    // The overlay scroll bar floats over the rows' right edge and follows the list's own (hidden) one.
    m_overlayScrollBar = new QScrollBar(Qt::Vertical, this);
    m_overlayScrollBar->hide();
    m_overlayHideTimer = new QTimer(this);
    m_overlayHideTimer->setSingleShot(true);
    m_overlayHideTimer->setInterval(OverlayScrollBarShowMs);
    connect(m_overlayHideTimer, &QTimer::timeout, this, [this] {
        if (m_overlayScrollBar->isSliderDown() || m_overlayScrollBar->underMouse())
            m_overlayHideTimer->start();
        else
            m_overlayScrollBar->hide();
    });
    setModel(m_model);
    new OutlineRowHost(this);
    setItemDelegate(new RowViewDelegate(this));
    setHeaderHidden(true);
    setUniformRowHeights(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    // Expanding and collapsing go through the rows' consent (mouse, keys and code alike).
    setItemsExpandable(false);
    setAnimated(false);

    QScrollBar* own = verticalScrollBar();
    connect(own, &QScrollBar::rangeChanged, this, [this, own](int minimum, int maximum) {
        m_overlayScrollBar->setRange(minimum, maximum);
        m_overlayScrollBar->setPageStep(own->pageStep());
        m_overlayScrollBar->setSingleStep(own->singleStep());
        if (maximum <= minimum)
            m_overlayScrollBar->hide();
    });
    connect(own, &QScrollBar::valueChanged, this, [this](int value) {
        m_overlayScrollBar->setValue(value);
        flashOverlayScrollBar();
    });
    connect(m_overlayScrollBar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);

    // Tab leaves the list for the rows' controls rather than moving its current row.
    setTabKeyNavigation(false);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && indexOfRowControl(now).isValid())
            rowControlFocused(now);
    });
}

FWOutlineView::~FWOutlineView()
{
    // The rows own their views: hand them back instead of letting the viewport delete them, also those
    // scrolled out of sight and those of rows that have left the list. A view whose row has gone without
    // deleting it is left to the viewport.
    for (const KnownView& known : std::as_const(m_knownViews))
        if (known.view && known.view->parentWidget() == viewport() && !known.row.expired()) {
            known.view->removeEventFilter(this);
            known.view->hide();
            known.view->setParent(nullptr);
        }
}

void FWOutlineView::setRootSource(FWOutlineRootSource source)
{
    m_model->setRootSource(std::move(source));
}

void FWOutlineView::reloadData()
{
    // Expanded rows and the selected row that come back stay expanded and selected.
    QList<std::shared_ptr<FWUINode>> expanded;
    const std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
        const int count = m_model->rowCount(parent);
        for (int i = 0; i < count; ++i) {
            const QModelIndex index = m_model->index(i, 0, parent);
            if (isExpanded(index)) {
                expanded.append(m_model->itemForIndex(index));
                collect(index);
            }
        }
    };
    collect(QModelIndex());
    const std::shared_ptr<FWUINode> selected = selectedItem();

    m_model->reloadData();

    // Known views of rows that have gone are forgotten.
    for (auto it = m_knownViews.begin(); it != m_knownViews.end();)
        it = it->row.expired() ? m_knownViews.erase(it) : std::next(it);
    for (const std::shared_ptr<FWUINode>& item : std::as_const(expanded)) {
        const QModelIndex index = m_model->indexForItem(item.get());
        if (index.isValid())
            expand(index);
    }
    if (selected) {
        const QModelIndex index = m_model->indexForItem(selected.get());
        if (index.isValid())
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    placeRowViews();
}

int FWOutlineView::numberOfRootChildren() const
{
    return m_model->rowCount();
}

std::shared_ptr<FWUINode> FWOutlineView::rootChild(int i) const
{
    return m_model->itemForIndex(m_model->index(i, 0));
}

bool FWOutlineView::isItemExpanded(const FWUINode* item) const
{
    const QModelIndex index = m_model->indexForItem(item);
    return index.isValid() && isExpanded(index);
}

bool FWOutlineView::setExpandedIfAllowed(const QModelIndex& index, bool expandIt)
{
    const std::shared_ptr<FWUINode> item = m_model->itemForIndex(index);
    if (!item || !m_model->hasChildren(index))
        return false;
    if (isExpanded(index) == expandIt)
        return true;
    if (!(expandIt ? item->shouldExpand() : item->shouldCollapse()))
        return false;
    setExpanded(index, expandIt);
    return true;
}

bool FWOutlineView::expandItem(const FWUINode* item)
{
    return setExpandedIfAllowed(m_model->indexForItem(item), true);
}

bool FWOutlineView::collapseItem(const FWUINode* item)
{
    return setExpandedIfAllowed(m_model->indexForItem(item), false);
}

void FWOutlineView::toggleItem(const FWUINode* item)
{
    const QModelIndex index = m_model->indexForItem(item);
    if (index.isValid())
        setExpandedIfAllowed(index, !isExpanded(index));
}

bool FWOutlineView::selectItem(const FWUINode* item)
{
    if (!item) {
        clearSelection();
        return true;
    }
    const QModelIndex index = m_model->indexForItem(item);
    if (!index.isValid() || !(m_model->flags(index) & Qt::ItemIsSelectable))
        return false;
    // Selecting does not scroll: the row stays where the user sees it.
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    return true;
}

std::shared_ptr<FWUINode> FWOutlineView::selectedItem() const
{
    const QModelIndexList selected =
        selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    return selected.isEmpty() ? nullptr : m_model->itemForIndex(selected.first());
}

// Views

FWOutlineView::KnownView* FWOutlineView::knownViewOf(const std::shared_ptr<FWUINode>& item)
{
    auto it = m_knownViews.find(item.get());
    // A row that has gone may have left its address to a new one: only a live row is the same row.
    if (it == m_knownViews.end() || it->row.lock() != item)
        return nullptr;
    return &it.value();
}

QWidget* FWOutlineView::viewForIndex(const QModelIndex& index)
{
    const std::shared_ptr<FWUINode> item = m_model->itemForIndex(index);
    if (!item)
        return nullptr;
    if (KnownView* known = knownViewOf(item))
        return known->view;
    QWidget* view = item->view();
    m_knownViews.insert(item.get(), KnownView{item, view});
    if (view) {
        m_heightByClass.insert(rowClass(*item), view->height());
        if (!m_rowOfView.contains(view)) {
            view->installEventFilter(this);
            connect(view, &QObject::destroyed, this, [this](QObject* gone) {
                m_rowOfView.remove(gone);
                m_viewHeights.remove(static_cast<QWidget*>(gone));
            });
        }
        m_rowOfView.insert(view, item);
    }
    return view;
}

int FWOutlineView::rowHeightOfIndex(const QModelIndex& index) const
{
    const std::shared_ptr<FWUINode> item = m_model->itemForIndex(index);
    if (!item)
        return 0;
    if (KnownView* known = const_cast<FWOutlineView*>(this)->knownViewOf(item))
        return known->view ? known->view->height() : 0;
    return m_heightByClass.value(rowClass(*item), kUnseenRowHeight);
}

bool FWOutlineView::isShowingViewOf(const FWUINode* item) const
{
    const auto it = m_knownViews.constFind(item);
    if (it == m_knownViews.constEnd() || it->row.expired() || !it->view)
        return false;
    return it->view->parentWidget() == viewport() && it->view->isVisible();
}

QWidget* FWOutlineView::madeViewOf(const QModelIndex& index) const
{
    const std::shared_ptr<FWUINode> item = m_model->itemForIndex(index);
    const KnownView* known = item ? const_cast<FWOutlineView*>(this)->knownViewOf(item) : nullptr;
    return known ? known->view.data() : nullptr;
}

QModelIndex FWOutlineView::indexOfView(const QWidget* view) const
{
    const std::shared_ptr<FWUINode> row = m_rowOfView.value(const_cast<QWidget*>(view)).lock();
    return row ? m_model->indexForItem(row.get()) : QModelIndex();
}

// Places the views of the rows in sight over their cells and hides the others. Making a view can show that
// its row is higher or lower than assumed; the rows are then laid out again and placed once more. Within a
// pass, each row starts where the views above it end, not where the assumed heights put it, so that a row
// pushed out of sight by a taller row above is not given a view.
void FWOutlineView::placeRowViews()
{
    // A list out of sight makes no views.
    if (m_placing || !isVisible())
        return;
    m_placing = true;
    QList<QPointer<QWidget>> placed;
    for (int pass = 0; pass < 3; ++pass) {
        placed.clear();
        bool heightsChanged = false;
        const int bottom = viewport()->height();
        std::optional<int> top;
        for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid(); index = indexBelow(index)) {
            const QRect cell = visualRect(index);
            if (!top)
                top = cell.top();
            if (*top >= bottom)
                break;
            QWidget* view = viewForIndex(index);
            if (!view) {
                if (cell.height() != 0)
                    heightsChanged = true;
                continue;
            }
            if (view->parentWidget() != viewport()) {
                view->setParent(viewport());
                m_viewHeights.insert(view, view->height());
            }
            view->setGeometry(cell.left(), *top, viewport()->width() - cell.left(), view->height());
            view->show();
            placed.append(view);
            // A view may answer its new width with a new height (text measured at that width).
            const int height = view->height();
            if (height != cell.height())
                heightsChanged = true;
            *top += height;
        }
        if (!heightsChanged)
            break;
        QTreeView::doItemsLayout();
    }
    for (const QPointer<QWidget>& view : std::as_const(m_placedViews))
        if (view && !placed.contains(view) && view->parentWidget() == viewport())
            view->hide();
    m_placedViews = placed;
    m_placing = false;
}

void FWOutlineView::updateGeometries()
{
    QTreeView::updateGeometries();
    layoutOverlayScrollBar();
    placeRowViews();
}

void FWOutlineView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    placeRowViews();
}

void FWOutlineView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    layoutOverlayScrollBar();
    placeRowViews();
}

void FWOutlineView::showEvent(QShowEvent* event)
{
    QTreeView::showEvent(event);
    placeRowViews();
}

void FWOutlineView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (m_paintHandler)
        m_paintHandler();
}

bool FWOutlineView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && !m_rowOfView.contains(watched)) {
        auto* control = static_cast<QWidget*>(watched);
        if (rowControlKeyPressed(control, static_cast<QKeyEvent*>(event)))
            return true;
        return QTreeView::eventFilter(watched, event);
    }
    // A row whose view changes its height gets the new height.
    if (event->type() == QEvent::Resize) {
        auto* view = static_cast<QWidget*>(watched);
        const int height = view->height();
        if (m_viewHeights.value(view, -1) != height) {
            m_viewHeights.insert(view, height);
            if (const std::shared_ptr<FWUINode> row = m_rowOfView.value(watched).lock()) {
                m_heightByClass.insert(rowClass(*row), height);
                if (!m_placing)
                    scheduleDelayedItemsLayout();
            }
        }
    }
    return QTreeView::eventFilter(watched, event);
}

// Mouse and keys

void FWOutlineView::mousePressEvent(QMouseEvent* event)
{
    // A press on a row's disclosure control asks the row before it expands or collapses.
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (index.isValid() && event->button() == Qt::LeftButton && m_model->hasChildren(index)) {
        const QRect cell = visualRect(index);
        if (pos.x() < cell.left() && pos.x() >= cell.left() - indentation()) {
            setExpandedIfAllowed(index, !isExpanded(index));
            event->accept();
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

void FWOutlineView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex index = currentIndex();
    if (index.isValid()) {
        if (isMenuKey(event) && showMenuOfRow(index)) {
            event->accept();
            return;
        }
        switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Plus:
            if (m_model->hasChildren(index) && !isExpanded(index)) {
                setExpandedIfAllowed(index, true);
                event->accept();
                return;
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Minus:
            if (isExpanded(index)) {
                setExpandedIfAllowed(index, false);
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    QTreeView::keyPressEvent(event);
}

bool FWOutlineView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Wheel)
        flashOverlayScrollBar();
    return QTreeView::viewportEvent(event);
}

// Overlay scroll bar

void FWOutlineView::layoutOverlayScrollBar()
{
    const QRect area = viewport()->geometry();
    m_overlayScrollBar->setGeometry(area.right() + 1 - kOverlayScrollBarWidth, area.top(),
                                    kOverlayScrollBarWidth, area.height());
}

void FWOutlineView::flashOverlayScrollBar()
{
    if (m_overlayScrollBar->maximum() <= m_overlayScrollBar->minimum())
        return;
    layoutOverlayScrollBar();
    m_overlayScrollBar->show();
    m_overlayScrollBar->raise();
    m_overlayHideTimer->start();
}

// Keyboard focus among the rows' controls

QModelIndex FWOutlineView::indexOfRowControl(const QWidget* widget) const
{
    // The views sit on the viewport: the row is that of the view the widget is in.
    for (const QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (w->parentWidget() != viewport())
            continue;
        const auto it = m_rowOfView.constFind(const_cast<QWidget*>(w));
        if (it == m_rowOfView.constEnd())
            return {};
        const std::shared_ptr<FWUINode> row = it->lock();
        return row ? m_model->indexForItem(row.get()) : QModelIndex();
    }
    return {};
}

QList<QWidget*> FWOutlineView::focusStopsOfView(QWidget* view)
{
    QList<QWidget*> stops;
    if (!view)
        return stops;
    // The view's descendants in the order of the focus chain, which is that of the view's layout unless
    // a tab order was set.
    int guard = 0;
    for (QWidget* w = view->nextInFocusChain(); w && w != view && guard < 100000;
         w = w->nextInFocusChain(), ++guard)
        if (view->isAncestorOf(w) && takesTabFocus(w) && w->isVisibleTo(view))
            stops.append(w);
    return stops;
}

QModelIndex FWOutlineView::lastVisibleIndex() const
{
    QModelIndex index = m_model->index(m_model->rowCount() - 1, 0);
    while (index.isValid() && isExpanded(index) && m_model->rowCount(index) > 0)
        index = m_model->index(m_model->rowCount(index) - 1, 0, index);
    return index;
}

QWidget* FWOutlineView::focusStopFrom(QModelIndex index, bool forward, bool first)
{
    for (; index.isValid(); index = forward ? indexBelow(index) : indexAbove(index)) {
        const QList<QWidget*> stops = focusStopsOfView(viewForIndex(index));
        if (stops.isEmpty())
            continue;
        // The row's view is made and placed once the row is in sight.
        scrollTo(index);
        placeRowViews();
        QWidget* stop = first ? stops.first() : stops.last();
        return stop->isVisible() ? stop : nullptr;
    }
    return nullptr;
}

QWidget* FWOutlineView::focusStopBeside(QWidget* control, bool forward)
{
    const QModelIndex index = indexOfRowControl(control);
    if (!index.isValid())
        return nullptr;
    const QList<QWidget*> stops =
        focusStopsOfView(m_knownViews.value(m_model->itemForIndex(index).get()).view);
    // A control that is no stop itself (a child of one) counts as the stop that holds it.
    qsizetype at = -1;
    for (qsizetype i = 0; i < stops.size() && at < 0; ++i)
        if (stops[i] == control || stops[i]->isAncestorOf(control))
            at = i;
    const qsizetype next = at + (forward ? 1 : -1);
    if (at >= 0 && next >= 0 && next < stops.size())
        return stops[next];
    return focusStopFrom(forward ? indexBelow(index) : indexAbove(index), forward, forward);
}

QWidget* FWOutlineView::firstRowFocusStop()
{
    const QModelIndex current = currentIndex();
    return focusStopFrom(current.isValid() ? current : m_model->index(0, 0), true, true);
}

QWidget* FWOutlineView::lastRowFocusStop()
{
    return focusStopFrom(lastVisibleIndex(), false, false);
}

bool FWOutlineView::showMenuOfRow(const QModelIndex& index)
{
    const std::shared_ptr<FWUINode> row = m_model->itemForIndex(index);
    KnownView* known = row ? knownViewOf(row) : nullptr;
    if (!known || !known->view)
        return false;
    for (QToolButton* button : known->view->findChildren<QToolButton*>())
        if (button->menu() && button->isVisible() && button->isEnabled()) {
            button->showMenu();
            return true;
        }
    for (QPushButton* button : known->view->findChildren<QPushButton*>())
        if (button->menu() && button->isVisible() && button->isEnabled()) {
            button->showMenu();
            return true;
        }
    return false;
}

void FWOutlineView::rowControlFocused(QWidget* control)
{
    // Keys pressed in the row's controls come here first (filters are installed once per object).
    control->installEventFilter(this);
    const QModelIndex index = indexOfRowControl(control);
    if (!index.isValid())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
}

bool FWOutlineView::rowControlKeyPressed(QWidget* control, QKeyEvent* event)
{
    const QModelIndex index = indexOfRowControl(control);
    if (!index.isValid())
        return false;
    if (isMenuKey(event))
        return showMenuOfRow(index);
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier || usesVerticalArrows(control))
        return false;
    if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down)
        return false;
    // At the first or the last row the focus stays where it is.
    const bool down = event->key() == Qt::Key_Down;
    if (QWidget* stop = focusStopFrom(down ? indexBelow(index) : indexAbove(index), down, true))
        stop->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
