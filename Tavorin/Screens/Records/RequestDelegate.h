#pragma once
// Draws a request row in two lines: the open or closed dot, the host (elided in the middle)
// and the time; then the route in its colour, the transport, the rule and both byte counts;
// the kit's focus ring on the current row while the keyboard moves through the list.
#include <QStyledItemDelegate>

namespace tavorin {

class RequestDelegate final : public QStyledItemDelegate {
    Q_OBJECT
   public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tavorin
