#include "Shell/Picker/NodePickerListView.h"

#include <QAccessible>
#include <algorithm>
#include <utility>

namespace tavorin {

NodePickerListView::NodePickerListView(QList<int> heightKeepingRoles, QWidget* parent)
    : QListView(parent), heightKeepingRoles_(std::move(heightKeepingRoles)) {}

void NodePickerListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                     const QList<int>& roles) {
    // No roles named means any role, the height too.
    const bool heightsKept = !roles.isEmpty() && std::all_of(roles.begin(), roles.end(), [this](int role) {
        return heightKeepingRoles_.contains(role);
    });
    if (!heightsKept) {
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

}  // namespace tavorin
