#pragma once
// Draws a connection row inside its form section: the name over the detail line, a chevron
// at the trailing edge, a separator under every row but the last. The section draws the glass.
#include <QStyledItemDelegate>

namespace tavorin {

class ConnectionRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
   public:
    static constexpr int rowHeight = 56;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tavorin
