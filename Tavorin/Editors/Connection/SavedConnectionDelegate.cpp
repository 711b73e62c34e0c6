/*
 * Draws a list row as two text lines centred as a block, and reports a height that fits them. Both
 * methods take their heights from the same fonts and lineGap, so a change to the layout belongs in
 * both. The size does not depend on the index, which the list's uniform item sizes rely on.
 */
#include "Editors/Connection/SavedConnectionDelegate.h"

#include <QFontMetrics>
#include <QPainter>

#include "Editors/Connection/SavedConnectionListModel.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {

namespace {

constexpr int lineGap = 5;
constexpr int verticalPadding = 8;

}  // namespace

void SavedConnectionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    painter->save();
    paintRowBackground(*painter, option, index);
    const QRect content = contentRect(option);
    const QFont body = KitLook::body();
    const QFont caption = KitLook::caption();
    const int nameHeight = QFontMetrics(body).height();
    const int detailHeight = QFontMetrics(caption).height();
    // The leftover height is halved: with content 60 high, a name of 20, a gap of 5 and a detail
    // of 15, 20 remain, so the name starts 10 below the top and the detail 35.
    const int top = content.top() + (content.height() - nameHeight - lineGap - detailHeight) / 2;
    const QRect nameRect(content.left(), top, content.width(), nameHeight);
    const QRect detailRect(content.left(), top + nameHeight + lineGap, content.width(), detailHeight);
    painter->setFont(body);
    painter->setPen(PelluxTheme::ink());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(body).elidedText(index.data(SavedConnectionListModel::NameRole).toString(),
                                                    Qt::ElideRight, nameRect.width()));
    painter->setFont(caption);
    painter->setPen(SystemColors::secondary());
    painter->drawText(
        detailRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(caption).elidedText(index.data(SavedConnectionListModel::DetailRole).toString(),
                                         Qt::ElideRight, detailRect.width()));
    painter->restore();
    // Drawn after restore() so that the row's font and pen do not carry over.
    paintRowFocus(*painter, option);
}

QSize SavedConnectionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int height = QFontMetrics(KitLook::body()).height() + lineGap +
                       QFontMetrics(KitLook::caption()).height() + 2 * verticalPadding;
    // Font heights of 12 and 10 give 12 + 5 + 10 + 16 = 43, which is raised to 44.
    return {option.rect.width(), std::max(44, height)};
}

}  // namespace tavorin
