#pragma once

#include "items/FWUINode.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

class QScrollBar;
class QTimer;

// The rows at the top level of one list, asked for afresh at every reload.
using FWOutlineRootSource = std::function<FWUINodeList()>;

// A tree model over rows of the row protocol. The model keeps its own tree of entries, each holding its row
// by shared_ptr; a model index points at the model's entry, never at a row. Root rows are read from the
// source at every reload; a row's children are read when the list first asks for them. The model never
// makes a row's view: only FWOutlineView does, for the rows it shows.
class FWOutlineModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit FWOutlineModel(QObject* parent = nullptr);
    ~FWOutlineModel() override;

    void setRootSource(FWOutlineRootSource source);
    // Drops every entry and reads the root rows again.
    void reloadData();

    std::shared_ptr<FWUINode> itemForIndex(const QModelIndex& index) const;
    // The index of a row among the entries read so far (invalid when the list does not have it).
    QModelIndex indexForItem(const FWUINode* item) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Entry;
    Entry* entryOf(const QModelIndex& index) const;
    void loadChildren(Entry* entry) const;

    FWOutlineRootSource m_rootSource;
    std::unique_ptr<Entry> m_root;
};

// An outline list whose cells are the rows' own views. A row's view is made when the row first comes into
// sight, placed over its cell and kept by the row (the list hides it when it scrolls out of sight or the
// row leaves the list, and never deletes it). The row height is the height of the row's view; a row not
// yet seen is given the height last seen for a row of its class. Expanding, collapsing and selecting ask
// the row first. The vertical scroll bar floats over the rows and shows only while the list scrolls.
class FWOutlineView : public QTreeView
{
    Q_OBJECT
public:
    // How long the scroll bar stays after the list last scrolled.
    static constexpr int OverlayScrollBarShowMs = 900;

    explicit FWOutlineView(QWidget* parent = nullptr);
    ~FWOutlineView() override;

    FWOutlineModel* outlineModel() const { return m_model; }
    void setRootSource(FWOutlineRootSource source);
    // Reads the rows again and shows them; expanded rows that are still in the list stay expanded.
    void reloadData();

    int numberOfRootChildren() const;
    // Root row i, or none when i is negative or not below the count.
    std::shared_ptr<FWUINode> rootChild(int i) const;

    bool isItemExpanded(const FWUINode* item) const;
    // Expands or collapses a row that the list shows, when the row allows it; NO otherwise.
    bool expandItem(const FWUINode* item);
    bool collapseItem(const FWUINode* item);
    // Collapses the row when it is expanded, else expands it; a row not shown is ignored. Changes are not
    // animated: the rows' own views are widgets, which the list's animation cannot draw.
    void toggleItem(const FWUINode* item);
    // Selects a row that the list shows and allows it; none clears the selection.
    bool selectItem(const FWUINode* item);
    std::shared_ptr<FWUINode> selectedItem() const;

    // The height the list gives a row (its view's height, 0 without a view).
    int rowHeightOfIndex(const QModelIndex& index) const;
    // Whether the row's view is placed in the list and visible now.
    bool isShowingViewOf(const FWUINode* item) const;
    // The view the list has made for the row (none before the row came into sight), and the row of a view.
    QWidget* madeViewOf(const QModelIndex& index) const;
    QModelIndex indexOfView(const QWidget* view) const;
    QScrollBar* overlayScrollBar() const { return m_overlayScrollBar; }

    // Called after every paint of the list (none to stop).
    void setPaintHandler(std::function<void()> handler) { m_paintHandler = std::move(handler); }

    // The keyboard among the rows' controls. The stops of a row are the controls of its view that Tab
    // reaches, in the view's focus order; a row whose control takes the focus becomes the list's current
    // row and is brought into sight. In a row, Up and Down go to the row above or below, and the menu key
    // (or Shift+F10) opens the row's menu; with the list itself focused, the menu key opens the current
    // row's menu.
    //
    // The row whose view holds the widget (invalid for the list itself and anything outside the rows).
    QModelIndex indexOfRowControl(const QWidget* widget) const;
    // The stop after (or before) a control of a row: the next one of the same row, else the first (last)
    // stop of the next (previous) row that has any, brought into sight; none past the last (before the
    // first) row.
    QWidget* focusStopBeside(QWidget* control, bool forward);
    // Where Tab goes from the list itself: the first stop of the current row or of a row below it.
    QWidget* firstRowFocusStop();
    // Where Shift+Tab comes into the list from below it: the last stop of the last row that has any.
    QWidget* lastRowFocusStop();
    // The stops of a row's view.
    static QList<QWidget*> focusStopsOfView(QWidget* view);
    // Opens the menu of the row's pull-down button; NO when the row has none.
    bool showMenuOfRow(const QModelIndex& index);

protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // A row whose view was asked for, and the answer (none for a row without a view).
    struct KnownView
    {
        std::weak_ptr<FWUINode> row;
        QPointer<QWidget> view;
    };

    void placeRowViews();
    KnownView* knownViewOf(const std::shared_ptr<FWUINode>& item);
    QWidget* viewForIndex(const QModelIndex& index);
    bool setExpandedIfAllowed(const QModelIndex& index, bool expand);
    // The first or last stop of the row at the index or, going on in the direction, of the nearest row
    // that has any; the row is brought into sight.
    QWidget* focusStopFrom(QModelIndex index, bool forward, bool first);
    QModelIndex lastVisibleIndex() const;
    void rowControlFocused(QWidget* control);
    bool rowControlKeyPressed(QWidget* control, QKeyEvent* event);
    void layoutOverlayScrollBar();
    void flashOverlayScrollBar();

    FWOutlineModel* m_model = nullptr;
    QHash<const FWUINode*, KnownView> m_knownViews;
    QHash<QObject*, std::weak_ptr<FWUINode>> m_rowOfView;
    // The views placed over cells at the last placing, and the height last seen of each view.
    QList<QPointer<QWidget>> m_placedViews;
    QHash<QWidget*, int> m_viewHeights;
    // The height last seen for a row of each class, for rows whose view has not been made yet.
    QHash<std::type_index, int> m_heightByClass;
    QScrollBar* m_overlayScrollBar = nullptr;
    QTimer* m_overlayHideTimer = nullptr;
    std::function<void()> m_paintHandler;
    bool m_placing = false;
};
