/*
 * Paints one row straight from the model's display and detail roles, without child widgets.
 * Background, focus ring and separator come first at full strength; then the opacity drops for a
 * disabled row, so only chevron and texts fade. The painter is shared between rows, so its state
 * is saved at the start and restored at the end.
 */
#include "Screens/Configuration/ConnectionRowDelegate.h"

#include <QPainter>

#include "Kit/KitControlPaint.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/Symbols.h"
#include "Screens/Configuration/ConnectionListModel.h"

namespace tavorin {
namespace {

constexpr int chevronSize = 12;
constexpr qreal focusRadius = 8;

}  // namespace

void ConnectionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    painter->save();
    const QRect row = option.rect;
    const bool enabled = option.state & QStyle::State_Enabled;
    // The pointer's row is lit; the keyboard's row gets the kit's ring, so two rows never look chosen.
    if (option.state & QStyle::State_MouseOver && enabled) painter->fillRect(row, PelluxTheme::rowGlass());
    if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_KeyboardFocusChange)
        KitControlPaint::paintFocusRing(*painter, QRectF(row).adjusted(3, 3, -3, -3), focusRadius);
    // The row count is asked at paint time, so the separator follows insertions and removals.
    // QRect's bottom is its last pixel row: for a 56 high row at 0 the line runs at 55.5, inside
    // the row.
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(QPen(PelluxTheme::glassEdge(), 0.5));
        painter->drawLine(QPointF(row.left(), row.bottom() + 0.5), QPointF(row.right(), row.bottom() + 0.5));
    }

    // Rendered for the device's pixel ratio, so the symbol stays sharp on scaled screens.
    const QPixmap chevron =
        Symbols::pixmap(QStringLiteral("chevron.right"), chevronSize, SystemColors::secondary(),
                        painter->device()->devicePixelRatioF());
    // Keeps 24 pixels free at the right, so long texts are elided before they reach the chevron.
    const QRect text = row.adjusted(0, 0, -(chevronSize + 12), 0);
    painter->setOpacity(enabled ? 1.0 : 0.45);
    painter->drawPixmap(QPoint(row.right() - chevronSize - 2, row.center().y() - chevronSize / 2), chevron);

    const QFont nameFont = KitLook::body();
    const QFont detailFont = KitLook::caption();
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics detailMetrics(detailFont);
    const int spacing = 4;
    // Centres both lines as one block. With heights 17 and 14 the block is 35 high; in a 56 high
    // row at 0 the centre is 27, so the top is 27 - 17 = 10.
    const int top = row.center().y() - (nameMetrics.height() + spacing + detailMetrics.height()) / 2;
    painter->setFont(nameFont);
    painter->setPen(PelluxTheme::ink());
    painter->drawText(
        QRect(text.left(), top, text.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    painter->setFont(detailFont);
    painter->setPen(SystemColors::secondary());
    painter->drawText(
        QRect(text.left(), top + nameMetrics.height() + spacing, text.width(), detailMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        detailMetrics.elidedText(index.data(ConnectionListModel::DetailRole).toString(), Qt::ElideRight,
                                 text.width()));
    painter->restore();
}

QSize ConnectionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The fixed height does not follow the fonts, so larger ones must still fit in it.
    return {option.rect.width(), rowHeight};
}

}  // namespace tavorin
