#pragma once
// The node picker's list view: a single column of rows of a few heights, laid out from a table
// of row tops instead of QListView's own layout. QListView lays out every row again after each
// new order and repaints everything it shows; here a new order costs one pass over the row
// heights, or only over the span the model names as reordered, and only the rows in sight that
// moved or changed repaint. A change of only the
// roles that never alter a row's height (a latency pill and the row's control identifiers)
// repaints just the changed rows in sight, or only their pills where a pill keeps the place it
// was painted at: its width cuts off the row's texts. Rows draw nothing outside their inset, so
// their repaints never reach the scroll bar laid over the list's edge.
#include <QList>
#include <QListView>
#include <QPersistentModelIndex>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tavorin {

class NodePickerListView final : public QListView {
    Q_OBJECT

   public:
    // `rowHeights` gives each row's height by its row number, as cheaply as a long list needs;
    // `pillRect` where a row painted with an option shows its pill (empty without one).
    using PillRect = std::function<QRect(const QModelIndex&, const QStyleOptionViewItem&)>;
    NodePickerListView(QList<int> heightKeepingRoles, int rowInset, std::function<int(int row)> rowHeights,
                       PillRect pillRect, QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    void reset() override;
    // The row Tab (or, with Qt::BacktabFocusReason, Shift+Tab) enters `first`..`last` at: the
    // current row when it is one of them, else the first (last) of them in sight that can be
    // chosen, else the first (last) of them that can; none when none can.
    QModelIndex rowToEnter(int first, int last, Qt::FocusReason reason) const;
    // The pointer is at `point` of the viewport now, though no event has said so: a menu held
    // the pointer's events while it was open. The row under it, if any, shows its bin.
    void pointerAt(const QPoint& point);
    // Between the model's layoutAboutToBeChanged and layoutChanged: the new order moved only
    // rows among `first`..`last`, so the rows outside keep their tops.
    void reorderedWithin(int first, int last);

   protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    // Tab lands where the user looks: on the current row, brought into sight, or without one
    // on the first row in sight that can be chosen.
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

   private:
    // A row in sight before a new order, to tell afterwards whether it has to repaint.
    struct RowInSight {
        QPersistentModelIndex index;
        QRect rect;
    };

    // A row's pill as last painted, in the content's coordinates.
    struct PaintedPill {
        QPersistentModelIndex index;
        QRect rect;
    };

    int rowCountLaidOut() const { return static_cast<int>(tops_.size()) - 1; }
    int rowHeight(int row) const;
    // The row at a height of the content, or -1 below the last one.
    int rowAtContentY(int y) const;
    // The first and last row in sight; first > last when none is.
    std::pair<int, int> rowsInSight() const;
    QRect paintedRect(int row) const;
    QModelIndex indexOfRow(int row) const;
    // The option a row paints with, from the view's own option `option` holds.
    void setRowState(QStyleOptionViewItem& option, const QModelIndex& index, QStyle::State viewState) const;
    void rememberPill(const QModelIndex& index, const QRect& pill);
    std::optional<QRect> paintedPill(int row) const;
    bool choosable(int row) const;
    // The nearest choosable row from `row` on, stepping by `step`; -1 when there is none.
    int choosableFrom(int row, int step) const;
    void newOrderAnnounced();
    void newOrderDone();
    // What changed since the last layout is unknown: the next one measures every row.
    void forgetReorderedSpan();
    // Lays out `first`..`last` again after rows moved among them only.
    void relayoutReordered(int first, int last);
    void rememberRowsInSight();
    void repaintAfterLayout();
    void sendAccessibleEvent(const QModelIndex& index, int type);

    QList<int> heightKeepingRoles_;
    int rowInset_;
    std::function<int(int row)> rowHeights_;
    std::vector<int> tops_{0};  // tops_[row] is where the row begins; the last is the height of all
    PillRect pillRect_;
    std::vector<RowInSight> beforeNewOrder_;
    std::vector<PaintedPill> paintedPills_;  // of the rows in sight
    QMetaObject::Connection orderWatch_;
    QMetaObject::Connection orderDoneWatch_;
    // Since the last layout, rows only moved among this span.
    std::optional<std::pair<int, int>> reorderedSpan_;
    // Of the new order under way: the span the model named, if it did.
    std::optional<std::pair<int, int>> announcedSpan_;
    // Something changed since the last layout; without a span, nobody knows what.
    bool changedSinceLayout_ = false;
    bool newOrderPending_ = false;
    QPersistentModelIndex hovered_;
};

}  // namespace tavorin
