#include "Kit/ChangedRowsListView.h"

#include <QAccessible>
#include <QPaintEvent>
#include <algorithm>
#include <utility>
#include <vector>

namespace tavorin {

ChangedRowsListView::ChangedRowsListView(QWidget* parent) : QListView(parent) {}

ChangedRowsListView::ChangedRowsListView(QList<int> heightKeepingRoles, QWidget* parent)
    : QListView(parent), heightKeepingRoles_(std::move(heightKeepingRoles)) {}

void ChangedRowsListView::setModel(QAbstractItemModel* model) {
    disconnect(removals_);
    QListView::setModel(model);
    // After the base class's own handler, which only asks for a layout later.
    if (model)
        removals_ = connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            if (const std::optional<int> row = std::exchange(removedFrom_, std::nullopt))
                layOutRepaintingFrom(*row);
        });
}

bool ChangedRowsListView::keepsHeights(const QList<int>& roles) const {
    if (!heightKeepingRoles_) return true;
    // No roles named means any role, the height too.
    return !roles.isEmpty() && std::all_of(roles.begin(), roles.end(),
                                           [this](int role) { return heightKeepingRoles_->contains(role); });
}

void ChangedRowsListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                      const QList<int>& roles) {
    if (!keepsHeights(roles)) {
        QListView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // Assistive tools hear of every changed row.
    if (QAccessible::isActive() || !topLeft.isValid() || !bottomRight.isValid()) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // The base class measures every row of the span to find what to repaint; only the rows in
    // sight can need it. Where no row is found at an edge, the span stays open on that side.
    const QModelIndex firstShown = indexAt(QPoint(1, 0));
    const QModelIndex lastShown = indexAt(QPoint(1, viewport()->height() - 1));
    const int first = std::max(topLeft.row(), firstShown.isValid() ? firstShown.row() : 0);
    const int last = std::min(bottomRight.row(), lastShown.isValid() ? lastShown.row() : bottomRight.row());
    if (first > last) return;
    QAbstractItemView::dataChanged(model()->index(first, 0, rootIndex()),
                                   model()->index(last, 0, rootIndex()), roles);
}

// Only a shown list whose updates are on: otherwise the base class's later layout costs nothing
// on screen.
bool ChangedRowsListView::repaintsRowsAlone(const QModelIndex& parent) const {
    return parent == rootIndex() && isVisible() && viewport()->updatesEnabled();
}

void ChangedRowsListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    const bool alone = repaintsRowsAlone(parent);
    // A layout asked for earlier (a reset, a move) repaints everything, as it should.
    if (alone) executeDelayedItemsLayout();
    QListView::rowsInserted(parent, start, end);
    if (alone) layOutRepaintingFrom(start);
}

void ChangedRowsListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    if (repaintsRowsAlone(parent)) {
        executeDelayedItemsLayout();
        removedFrom_ = start;
    }
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void ChangedRowsListView::layOutRepaintingFrom(int row) {
    const QPoint offset(horizontalOffset(), verticalOffset());
    const QSize size = viewport()->size();
    // The layout repaints the whole viewport, and setUpdatesEnabled() would too when turned back
    // on; the viewport's own flag holds its repaints for the length of the layout alone.
    viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
    doItemsLayout();
    viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
    // A list that scrolled or resized (a scroll bar came or went) moved every row.
    const int rows = model()->rowCount(rootIndex());
    if (QPoint(horizontalOffset(), verticalOffset()) != offset || viewport()->size() != size || rows == 0) {
        viewport()->update();
        return;
    }
    const QRect above = visualRect(model()->index(std::clamp(row - 1, 0, rows - 1), 0, rootIndex()));
    viewport()->update(QRect(0, above.top(), viewport()->width(), viewport()->height() - above.top()));
}

void ChangedRowsListView::paintEvent(QPaintEvent* event) {
    const QRegion& region = event->region();
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (region.rectCount() < 2 || rows == 0) {
        QListView::paintEvent(event);
        return;
    }
    // The runs of whole rows the region touches, in order and apart, so no row is drawn twice.
    // A point inside the rows that finds none (spacing, hidden rows) leaves it all to the base.
    const int end = visualRect(model()->index(rows - 1, 0, rootIndex())).bottom();
    std::vector<std::pair<int, int>> runs;
    for (const QRect& rect : region) {
        if (rect.top() > end) continue;  // below the last row: nothing to draw
        const QModelIndex top = indexAt(QPoint(1, rect.top()));
        const QModelIndex bottom = indexAt(QPoint(1, std::min(rect.bottom(), end)));
        if (!top.isValid() || !bottom.isValid()) {
            QListView::paintEvent(event);
            return;
        }
        runs.emplace_back(top.row(), bottom.row());
    }
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<int, int>> apart;
    for (const auto& run : runs) {
        if (!apart.empty() && run.first <= apart.back().second + 1)
            apart.back().second = std::max(apart.back().second, run.second);
        else
            apart.push_back(run);
    }
    for (const auto& [first, last] : apart) {
        const QRect from = visualRect(model()->index(first, 0, rootIndex()));
        const QRect to = visualRect(model()->index(last, 0, rootIndex()));
        QPaintEvent part(QRect(QPoint(0, from.top()), QPoint(viewport()->width() - 1, to.bottom())));
        QListView::paintEvent(&part);
    }
}

}  // namespace tavorin
