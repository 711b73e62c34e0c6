/*
 * Lays out, paints and navigates rows of differing heights from one array, tops_, which holds the
 * top of each row and, as its last entry, the height of the whole content. Changes to the model do
 * not touch tops_ at once: they record how much of it is out of date, and doItemsLayout later
 * measures either all rows or just the span a new order touched. Code that turns rows into pixels
 * or back first runs a layout that is due, then converts between content and viewport coordinates
 * with the scroll offset. Painting notes where each pill was drawn, so that a later dataChanged
 * can repaint a pill without its row.
 */
#include "Shell/Picker/NodePickerListView.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <utility>

namespace tavorin {

// heightKeepingRoles names the roles whose change leaves a row's height alone. dataChanged skips
// measuring when a change names no other role, so a role that can alter what rowHeights returns
// must stay out of the list.
NodePickerListView::NodePickerListView(QList<int> heightKeepingRoles, int rowInset,
                                       std::function<int(int row)> rowHeights, PillRect pillRect,
                                       QWidget* parent)
    : QListView(parent),
      heightKeepingRoles_(std::move(heightKeepingRoles)),
      rowInset_(rowInset),
      rowHeights_(std::move(rowHeights)),
      pillRect_(std::move(pillRect)) {
    // The base class keeps the row under the pointer to itself; the same events tell it here.
    connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex& index) { hovered_ = index; });
    // Over the empty space below the rows no row counts as hovered.
    connect(this, &QAbstractItemView::viewportEntered, this, [this] { hovered_ = QPersistentModelIndex(); });
}

// The watches on the old model go first, and with them what was known of its order, since a span
// of its rows says nothing about the new model's rows.
void NodePickerListView::setModel(QAbstractItemModel* model) {
    disconnect(orderWatch_);
    disconnect(orderDoneWatch_);
    forgetReorderedSpan();
    QListView::setModel(model);
    if (!model) return;
    orderWatch_ = connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                          &NodePickerListView::newOrderAnnounced);
    orderDoneWatch_ =
        connect(model, &QAbstractItemModel::layoutChanged, this, &NodePickerListView::newOrderDone);
}

// Runs while the model still has its old order, the last moment at which the places of the rows in
// sight can be noted. A span left from an earlier announcement is dropped so that it can't be
// taken for this one.
void NodePickerListView::newOrderAnnounced() {
    announcedSpan_.reset();
    rememberRowsInSight();
}

// Counts only between the model's layoutAboutToBeChanged and layoutChanged: the first clears the
// span and the second takes it. Both ends are included, and rows outside them must have kept their
// place.
void NodePickerListView::reorderedWithin(int first, int last) { announcedSpan_.emplace(first, last); }

// Decides how much the next layout measures. Without an announced span any row may have moved, so
// all are measured. A full measuring that is already due stays due, as a span can't make up for
// rows that came or went.
void NodePickerListView::newOrderDone() {
    const std::optional<std::pair<int, int>> span = std::exchange(announcedSpan_, std::nullopt);
    if (!span || (changedSinceLayout_ && !reorderedSpan_)) {
        forgetReorderedSpan();
        return;
    }
    // Several new orders may come before one layout, so their spans are joined: 3..8 followed by
    // 6..12 leaves 3..12 to measure.
    reorderedSpan_ = changedSinceLayout_ ? std::pair(std::min(reorderedSpan_->first, span->first),
                                                     std::max(reorderedSpan_->second, span->second))
                                         : *span;
    changedSinceLayout_ = true;
}

// Leaves changedSinceLayout_ set with no span, the state that means tops_ can't be trusted
// anywhere. A set flag with a span means that only the span is out of date, and a cleared flag
// that nothing is.
void NodePickerListView::forgetReorderedSpan() {
    reorderedSpan_.reset();
    changedSinceLayout_ = true;
}

// The row count alone would not reveal this change: two rows removed and two inserted leave the
// same number, and a kept span would then pass the checks in doItemsLayout with stale heights
// around it.
void NodePickerListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    forgetReorderedSpan();
    QListView::rowsInserted(parent, start, end);
}

void NodePickerListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    forgetReorderedSpan();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

// The noted pills belong to rows that a reset makes meaningless, so they go along with the span.
void NodePickerListView::reset() {
    forgetReorderedSpan();
    paintedPills_.clear();
    QListView::reset();
}

// The height as last laid out, which may differ from what rowHeights_ says now; dataChanged
// compares the two. The row must be one that was laid out, since nothing checks the range here.
int NodePickerListView::rowHeight(int row) const {
    return tops_[static_cast<std::size_t>(row) + 1] - tops_[static_cast<std::size_t>(row)];
}

// Finds the last top at or above y. With tops_ {0, 40, 64}, y 39 gives row 0, y 40 gives row 1,
// and y 64, the end of the content, gives -1. Rows of no height are passed over, as the next row
// shares their top.
int NodePickerListView::rowAtContentY(int y) const {
    if (y < 0) return -1;
    const int row = static_cast<int>(std::upper_bound(tops_.begin(), tops_.end(), y) - tops_.begin()) - 1;
    return row < rowCountLaidOut() ? row : -1;
}

// Both ends are included. With no row in sight the result is {0, -1}, so a loop from first to last
// does nothing. Where the rows end above the bottom of the viewport, the last row laid out is
// taken. May run a due layout, which changes tops_ and the scroll range.
std::pair<int, int> NodePickerListView::rowsInSight() const {
    const_cast<NodePickerListView*>(this)->executeDelayedItemsLayout();
    const int first = rowAtContentY(verticalOffset());
    if (first < 0) return {0, -1};
    const int last = rowAtContentY(verticalOffset() + viewport()->height() - 1);
    return {first, last < 0 ? rowCountLaidOut() - 1 : last};
}

// The part of a row that its content is drawn in; the margins of rowInset_ on both sides need no
// repaint when only the row's data changed.
QRect NodePickerListView::paintedRect(int row) const {
    return visualRect(indexOfRow(row)).adjusted(rowInset_, 0, -rowInset_, 0);
}

QModelIndex NodePickerListView::indexOfRow(int row) const {
    return model()->index(row, modelColumn(), rootIndex());
}

// Callers reuse one option for row after row, so the state starts again from viewState each time;
// otherwise the selection or focus of one row would carry over to the next.
void NodePickerListView::setRowState(QStyleOptionViewItem& option, const QModelIndex& index,
                                     QStyle::State viewState) const {
    option.rect = visualRect(index);
    option.state = viewState;
    if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    // A disabled view keeps all its rows drawn as disabled; only in an enabled one does the row's
    // own flag decide.
    if (viewState & QStyle::State_Enabled) {
        const bool rowEnabled = (model()->flags(index) & Qt::ItemIsEnabled) != 0;
        option.state.setFlag(QStyle::State_Enabled, rowEnabled);
        option.palette.setCurrentColorGroup(rowEnabled ? QPalette::Normal : QPalette::Disabled);
    }
    if ((hasFocus() || viewport()->hasFocus()) && currentIndex() == index) {
        option.state |= QStyle::State_HasFocus;
        if (state() == EditingState) option.state |= QStyle::State_Editing;
    }
    option.state.setFlag(QStyle::State_MouseOver, index == hovered_);
}

// Kept in content coordinates, so scrolling doesn't make the note wrong: a pill at y 10 with
// offset 200 is stored at 210, and at offset 150 paintedPill returns it at 60. The list searched
// stays short because paintEvent drops rows out of sight.
void NodePickerListView::rememberPill(const QModelIndex& index, const QRect& pill) {
    const QRect rect = pill.translated(0, verticalOffset());
    for (PaintedPill& painted : paintedPills_)
        if (painted.index == index) {
            painted.rect = rect;
            return;
        }
    paintedPills_.push_back({QPersistentModelIndex(index), rect});
}

// Returns nothing for a row without a note, which compares unequal to any rectangle and so makes
// dataChanged repaint the whole row.
std::optional<QRect> NodePickerListView::paintedPill(int row) const {
    for (const PaintedPill& painted : paintedPills_)
        if (painted.index.isValid() && painted.index.row() == row)
            return painted.rect.translated(0, -verticalOffset());
    return std::nullopt;
}

bool NodePickerListView::choosable(int row) const {
    return (model()->flags(indexOfRow(row)) & Qt::ItemIsEnabled) != 0;
}

// Looks at the given row first, then steps on until a row can be chosen or the list ends. A start
// outside the list gives -1, so callers may pass row - 1 or row + 1 without checking.
int NodePickerListView::choosableFrom(int row, int step) const {
    for (; row >= 0 && row < rowCountLaidOut(); row += step)
        if (choosable(row)) return row;
    return -1;
}

// Picks the row that takes the focus within first..last: the current row if it lies there, else a
// choosable row in sight, else one out of sight. For 3..20 with 8..15 in sight, Tab tries 8 up to
// 15 and Backtab 15 down to 8.
QModelIndex NodePickerListView::rowToEnter(int first, int last, Qt::FocusReason reason) const {
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() >= first && current.row() <= last) return current;
    const int step = reason == Qt::BacktabFocusReason ? -1 : 1;
    const auto [firstInSight, lastInSight] = rowsInSight();
    const int from = std::max(first, firstInSight);
    const int to = std::min(last, lastInSight);
    for (int row = step > 0 ? from : to; row >= from && row <= to; row += step)
        if (choosable(row)) return indexOfRow(row);
    // Nothing in sight fits, so the search starts again from the end the focus comes from. It may
    // run past the other end, hence the range check on its result.
    const int row = choosableFrom(step > 0 ? first : last, step);
    return row >= first && row <= last ? indexOfRow(row) : QModelIndex();
}

// Gives the full width of the viewport in viewport coordinates, or an empty rectangle for an index
// of another model, parent or column.
QRect NodePickerListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        index.column() != modelColumn())
        return {};
    const_cast<NodePickerListView*>(this)->executeDelayedItemsLayout();
    const int row = index.row();
    // The model may hold rows that no layout has measured yet, and tops_ has no entry for them.
    if (row >= rowCountLaidOut()) return {};
    return {-horizontalOffset(), tops_[static_cast<std::size_t>(row)] - verticalOffset(), viewport()->width(),
            rowHeight(row)};
}

QModelIndex NodePickerListView::indexAt(const QPoint& point) const {
    if (!model() || point.x() < 0 || point.x() >= viewport()->width()) return {};
    const_cast<NodePickerListView*>(this)->executeDelayedItemsLayout();
    const int row = rowAtContentY(point.y() + verticalOffset());
    return row < 0 ? QModelIndex() : indexOfRow(row);
}

// Works in content coordinates; the scroll bar limits the value to its range, so the cases need no
// clamping of their own.
void NodePickerListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const QRect rect = visualRect(index);
    if (!rect.isValid()) return;
    const int top = rect.top() + verticalOffset();
    const int page = viewport()->height();
    int value = verticalOffset();
    switch (hint) {
        case EnsureVisible:
            // A row already in sight moves nothing. With page 300 and offset 100, a row at 380 of
            // height 40 ends at 420, past 400, so the offset becomes 120.
            if (top < value)
                value = top;
            else if (top + rect.height() > value + page)
                value =
                    std::min(top, top + rect.height() - page);  // a row taller than the page shows its top
            break;
        case PositionAtTop:
            value = top;
            break;
        case PositionAtBottom:
            value = top + rect.height() - page;
            break;
        case PositionAtCenter:
            value = top + rect.height() / 2 - page / 2;
            break;
    }
    verticalScrollBar()->setValue(value);
}

// Takes the recorded changes and clears them before measuring. The short way is used only if the
// row count is unchanged and the span fits; otherwise all tops are summed again, so heights 40 and
// 24 give {0, 40, 64}.
void NodePickerListView::doItemsLayout() {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const std::optional<std::pair<int, int>> span = std::exchange(reorderedSpan_, std::nullopt);
    changedSinceLayout_ = false;
    if (span && rows == rowCountLaidOut() && span->second < rows) {
        relayoutReordered(span->first, span->second);
    } else {
        tops_.assign(static_cast<std::size_t>(rows) + 1, 0);
        for (int row = 0; row < rows; ++row)
            tops_[static_cast<std::size_t>(row) + 1] =
                tops_[static_cast<std::size_t>(row)] + rowHeights_(row);
    }
    // Must come before the repaint: if the smaller range pulls the offset back, scrollContentsBy
    // drops the noted rows, and the repaint then covers all in sight.
    updateGeometries();
    repaintAfterLayout();
}

// Heights 24, 40, 24 reordered to 40, 24, 24 from top 0 change the inner tops from 24, 64 to 40,
// 64, while the end at 88 is not written.
void NodePickerListView::relayoutReordered(int first, int last) {
    // The rows of the span are the same rows, so it ends where it did; where they are all of
    // one height, every top within it stays too.
    const int height = rowHeight(first);
    // Reads the old heights, which is enough: a new order only shuffles them, so equal before
    // means equal after.
    bool uniform = true;
    for (int row = first + 1; row <= last && uniform; ++row) uniform = rowHeight(row) == height;
    if (uniform) return;
    for (int row = first; row < last; ++row)
        tops_[static_cast<std::size_t>(row) + 1] = tops_[static_cast<std::size_t>(row)] + rowHeights_(row);
}

// Persistent indexes follow their rows through the new order, so each row can later be asked
// whether it still sits at its noted rectangle. A hidden view notes nothing, and its next layout
// updates the whole viewport.
void NodePickerListView::rememberRowsInSight() {
    beforeNewOrder_.clear();
    newOrderPending_ = isVisible();
    if (!newOrderPending_) return;
    const auto [first, last] = rowsInSight();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = indexOfRow(row);
        beforeNewOrder_.push_back({QPersistentModelIndex(index), visualRect(index)});
    }
}

// The note serves one layout. Starting from the whole viewport inside the insets, rows that stayed
// in place are cut out; what remains includes space uncovered below the last row.
void NodePickerListView::repaintAfterLayout() {
    if (!std::exchange(newOrderPending_, false)) {
        viewport()->update();
        return;
    }
    // After a new order only the rows that left their place, and what took it, repaint.
    QRegion stale(rowInset_, 0, viewport()->width() - 2 * rowInset_, viewport()->height());
    for (const RowInSight& row : beforeNewOrder_)
        if (row.index.isValid() && visualRect(row.index) == row.rect) stale -= row.rect;
    beforeNewOrder_.clear();
    if (!stale.isEmpty()) viewport()->update(stale);
}

// First settles whether heights changed and a layout is due, then repaints as little as it can:
// nothing for rows out of sight, and a pill alone where only height-keeping roles changed.
void NodePickerListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                     const QList<int>& roles) {
    // No roles named means any role, the height too.
    const bool heightsKept = !roles.isEmpty() && std::all_of(roles.begin(), roles.end(), [this](int role) {
        return heightKeepingRoles_.contains(role);
    });
    const bool span = topLeft.isValid() && bottomRight.isValid() && topLeft.parent() == rootIndex();
    // After rows came or went the layout due measures every row anyway.
    const bool measuringEveryRow = changedSinceLayout_ && !reorderedSpan_;
    if (span && !heightsKept && !measuringEveryRow) {
        const int last = std::min(bottomRight.row(), rowCountLaidOut() - 1);
        for (int row = topLeft.row(); row <= last; ++row) {
            // One row of another height shifts all rows below it, so the first difference found
            // settles the matter. While a new order waits for its layout, a moved row may differ
            // here too, which merely leads to a full measuring.
            if (rowHeights_(row) == rowHeight(row)) continue;
            forgetReorderedSpan();
            scheduleDelayedItemsLayout();
            break;
        }
    }
    // Assistive tools hear of every changed row.
    if (!span || QAccessible::isActive()) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    if (measuringEveryRow) {
        // That layout repaints all in sight, the rows that stayed in place after a new order too.
        newOrderPending_ = false;
        scheduleDelayedItemsLayout();
        return;
    }
    // Runs the layout that may just have been scheduled, so the rectangles below are the current
    // ones.
    const auto [first, last] = rowsInSight();
    const int from = std::max(topLeft.row(), first);
    const int to = std::min(bottomRight.row(), last);
    if (from > to) return;
    if (!heightsKept) {
        // Only the rows in sight repaint, however many changed: the others are drawn from the
        // model once they come into sight.
        QAbstractItemView::dataChanged(indexOfRow(from), indexOfRow(to), roles);
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State viewState = option.state;
    QRegion stale;
    for (int row = from; row <= to; ++row) {
        const QModelIndex index = indexOfRow(row);
        setRowState(option, index, viewState);
        // The place the pill would have now. If it differs from the painted one, or there is no
        // pill, the texts beside it may be cut off elsewhere and the whole row repaints.
        const QRect pill = pillRect_(index, option);
        // Texts cut off at the pill's edge as painted stay right while the pill keeps its place.
        stale += !pill.isEmpty() && paintedPill(row) == pill ? pill : paintedRect(row);
    }
    viewport()->update(stale);
}

// Paints the rows that the event's region touches and notes their pills for dataChanged.
void NodePickerListView::paintEvent(QPaintEvent* event) {
    if (!model()) return;
    executeDelayedItemsLayout();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const QStyle::State viewState = option.state;
    const auto [firstInSight, lastInSight] = rowsInSight();
    // Forgets pills of rows that are gone or out of sight; such rows are painted anew when they
    // come back.
    std::erase_if(paintedPills_,
                  [firstInSight = firstInSight, lastInSight = lastInSight](const PaintedPill& painted) {
                      return !painted.index.isValid() || painted.index.row() < firstInSight ||
                             painted.index.row() > lastInSight;
                  });
    const QRect bounds = event->rect();
    const int first = rowAtContentY(bounds.top() + verticalOffset());
    if (first < 0) return;
    int last = rowAtContentY(bounds.bottom() + verticalOffset());
    if (last < 0) last = rowCountLaidOut() - 1;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = indexOfRow(row);
        // The region may be separate bands, such as two pills far apart, and the rows between them
        // are left alone.
        if (!event->region().intersects(visualRect(index))) continue;
        setRowState(option, index, viewState);
        // Told what of the row repaints, the delegate lays out no texts for a pill alone.
        painter.setClipRect((event->region() & option.rect).boundingRect());
        itemDelegateForIndex(index)->paint(&painter, option, index);
        // What of the row this paint leaves alone was painted for the same pill: anything that
        // moves a pill repaints its whole row.
        rememberPill(index, pillRect_(index, option));
    }
}

// Moves the hover to the row under a point in viewport coordinates, repainting the row that loses
// it and the one that gains it. A point outside the viewport clears it.
void NodePickerListView::pointerAt(const QPoint& point) {
    const QModelIndex under = viewport()->rect().contains(point) ? indexAt(point) : QModelIndex();
    if (under == hovered_) return;
    const QModelIndex before = hovered_;
    hovered_ = under;
    if (before.isValid()) update(before);
    if (under.isValid()) update(under);
}

// Keeps hovered_ in step for setRowState, then passes the event on so that the base class does its
// own hover handling.
bool NodePickerListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            hovered_ = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            hovered_ = QPersistentModelIndex();
            break;
        default:
            break;
    }
    return QListView::viewportEvent(event);
}

// A change of height alone keeps all tops; the base class then calls updateGeometries, which fits
// the scroll range to the new page.
void NodePickerListView::resizeEvent(QResizeEvent* event) {
    // The note under the rows wraps to the width; what was in sight no longer says what to repaint.
    if (event->size().width() != event->oldSize().width()) {
        forgetReorderedSpan();
        scheduleDelayedItemsLayout();
    }
    beforeNewOrder_.clear();
    QAbstractItemView::resizeEvent(event);
}

void NodePickerListView::scrollContentsBy(int dx, int dy) {
    // Rows in sight before a new order no longer sit where they were noted.
    beforeNewOrder_.clear();
    scrollDirtyRegion(dx, dy);
    viewport()->scroll(dx, dy);
}

// Content of 640 in a page of 300 scrolls from 0 to 340; shorter content gives 0. QListView's own
// version is passed over, since it would set the range from its own item layout, which
// doItemsLayout here doesn't fill.
void NodePickerListView::updateGeometries() {
    const int page = viewport()->height();
    if (rowCountLaidOut() > 0) verticalScrollBar()->setSingleStep(rowHeight(0));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, std::max(0, tops_.back() - page));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

int NodePickerListView::horizontalOffset() const { return 0; }

int NodePickerListView::verticalOffset() const { return verticalScrollBar()->value(); }

// Goes only to rows that can be chosen, and returns the current index where there is none in that
// direction. Without a current row any action leads to the first choosable one.
QModelIndex NodePickerListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    if (!model()) return {};
    executeDelayedItemsLayout();
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        const int row = choosableFrom(0, 1);
        return row < 0 ? QModelIndex() : indexOfRow(row);
    }
    const int row = current.row();
    const int page = viewport()->height();
    int target = -1;
    switch (action) {
        case MoveUp:
        case MovePrevious:
            target = choosableFrom(row - 1, -1);
            break;
        case MoveDown:
        case MoveNext:
            target = choosableFrom(row + 1, 1);
            break;
        // Aims one page above the row's top: from 500 with page 300 it lands on the row at 200,
        // and from 100 on row 0. If nothing from there upward can be chosen, the search turns back
        // down.
        case MovePageUp: {
            const int at =
                std::max(0, rowAtContentY(std::max(0, tops_[static_cast<std::size_t>(row)] - page)));
            target = choosableFrom(at, -1);
            if (target < 0) target = choosableFrom(at, 1);
            break;
        }
        case MovePageDown: {
            int at = rowAtContentY(tops_[static_cast<std::size_t>(row)] + page);
            // Less than a page is left below, so the last row is the target.
            if (at < 0) at = rowCountLaidOut() - 1;
            target = choosableFrom(at, 1);
            if (target < 0) target = choosableFrom(at, -1);
            break;
        }
        case MoveHome:
            target = choosableFrom(0, 1);
            break;
        case MoveEnd:
            target = choosableFrom(rowCountLaidOut() - 1, -1);
            break;
        case MoveLeft:
        case MoveRight:
            break;
    }
    return target < 0 ? current : indexOfRow(target);
}

// The rectangle comes in viewport coordinates. An empty result is still passed on, so that a
// command that clears the selection takes effect.
void NodePickerListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel() || !model()) return;
    executeDelayedItemsLayout();
    const QRect content = rect.normalized().translated(0, verticalOffset());
    QItemSelection selection;
    const int first = rowAtContentY(std::max(0, content.top()));
    int last = rowAtContentY(content.bottom());
    if (last < 0) last = rowCountLaidOut() - 1;
    // A rectangle wholly above the content has no last row either and was given the end of the
    // list just above; the test of its bottom keeps that from selecting rows.
    if (first >= 0 && content.bottom() >= 0 && first <= last)
        selection.select(indexOfRow(first), indexOfRow(last));
    selectionModel()->select(selection, command);
}

// A range is one unbroken run of rows, so joining the rectangles of its first and last row in
// sight covers those between. Rows out of sight are left out, which bounds the work for a long
// selection.
QRegion NodePickerListView::visualRegionForSelection(const QItemSelection& selection) const {
    const auto [first, last] = rowsInSight();
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex() || range.left() > modelColumn() ||
            range.right() < modelColumn())
            continue;
        const int from = std::max(range.top(), first);
        const int to = std::min(range.bottom(), last);
        if (from <= to) region += visualRect(indexOfRow(from)).united(visualRect(indexOfRow(to)));
    }
    return region;
}

void NodePickerListView::sendAccessibleEvent(const QModelIndex& index, int type) {
    QAccessibleEvent event(this, static_cast<QAccessible::Event>(type));
    event.setChild(index.row());  // one column: a row's place among the list's children
    QAccessible::updateAccessibility(&event);
}

void NodePickerListView::focusInEvent(QFocusEvent* event) {
    // Only a step of the keyboard's: the focus coming back from a menu or another window
    // leaves the list where the user scrolled it.
    const bool byKeyboard =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (byKeyboard && model() && selectionModel() && !currentIndex().isValid()) {
        const auto [first, last] = rowsInSight();
        // The search may run on below the viewport; a row found there is refused, so that entering
        // by keyboard doesn't pick a row the user can't see.
        const int row = first <= last ? choosableFrom(first, 1) : -1;
        // Set before the base class would take the top row, out of sight in a scrolled list.
        if (row >= 0 && row <= last)
            selectionModel()->setCurrentIndex(indexOfRow(row), QItemSelectionModel::NoUpdate);
    }
    QListView::focusInEvent(event);
    if (byKeyboard && currentIndex().isValid()) scrollTo(currentIndex());
}

// Passes over QListView's version, which reports the focus to assistive tools as well and would
// announce the step twice.
void NodePickerListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (QAccessible::isActive() && current.isValid() && hasFocus())
        sendAccessibleEvent(current, QAccessible::Focus);
    QAbstractItemView::currentChanged(current, previous);
}

void NodePickerListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (QAccessible::isActive()) {
        // Reports the first index of the change alone; value(0) of an empty list is an invalid
        // index, which is skipped.
        if (const QModelIndex index = selected.indexes().value(0); index.isValid())
            sendAccessibleEvent(index, QAccessible::SelectionAdd);
        if (const QModelIndex index = deselected.indexes().value(0); index.isValid())
            sendAccessibleEvent(index, QAccessible::SelectionRemove);
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

}  // namespace tavorin
