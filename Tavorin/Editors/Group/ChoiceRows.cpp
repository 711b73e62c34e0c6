/*
 * Draws choice rows from a model's roles and reports which row the user picks. attach() joins a
 * view to the delegate and to two inputs, the mouse through clicked and the keyboard through an
 * event filter, and both end in the same callback with a row number. Nothing here changes the
 * mark: the callback's owner has to update the model, and the row is then drawn from MarkedRole
 * again.
 */
#include "Editors/Group/ChoiceRows.h"

#include <QKeyEvent>
#include <QListView>
#include <QPainter>

#include "Kit/GlassList.h"
#include "Kit/KitControlPaint.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/Symbols.h"

namespace tavorin::ChoiceRows {

namespace {

constexpr int markSide = 20;
constexpr int spacing = 10;

// Return and Space pick the current row, as a click does.
class KeyPick final : public QObject {
   public:
    // The view is also the parent, so the filter is deleted with it and the reference stays good.
    KeyPick(QListView& view, std::function<void(int)> chosen)
        : QObject(&view), view_(view), chosen_(std::move(chosen)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad.
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) return false;
        const QModelIndex index = view_.currentIndex();
        if (index.isValid() && (index.flags() & Qt::ItemIsEnabled)) chosen_(index.row());
        // The key is consumed even when the row is disabled or there is no current row, so the
        // view does not act on it.
        return true;
    }

   private:
    QListView& view_;
    std::function<void(int)> chosen_;
};

}  // namespace

QSize Delegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // A caption under the title needs the taller row.
    return {0, index.data(DetailRole).toString().isEmpty() ? 44 : 56};
}

// The free rectangle shrinks as parts are drawn: first the mark or switch, then the trailing
// figure, and the title and caption get what is left. Changing that order would let texts overlap.
void Delegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (rowGlass_) {
        GlassRowDelegate::paintRowBackground(*painter, option, index);
    } else if (index.row() + 1 < index.model()->rowCount()) {
        painter->save();
        painter->setPen(QPen(PelluxTheme::glassEdge(), 0.5));
        // QRect::bottom() is the last pixel inside the row: for a row at 0 that is 44 high it is
        // 43, so the line runs at 43.5, within the row. The last row gets none.
        const qreal y = option.rect.bottom() + 0.5;
        painter->drawLine(QPointF(option.rect.left() + 12, y), QPointF(option.rect.right(), y));
        painter->restore();
    }
    const bool enabled = index.flags() & Qt::ItemIsEnabled;
    QRect content = GlassRowDelegate::contentRect(option);
    painter->save();
    // Set after the background and separator, so a disabled row fades its content and not those.
    if (!enabled) painter->setOpacity(0.55);
    const bool marked = index.data(MarkedRole).toBool();
    const bool keyboardRow =
        option.state & QStyle::State_HasFocus && option.state & QStyle::State_KeyboardFocusChange;
    if (index.data(SwitchRole).toBool()) {
        // The +1 makes up for QRect::right() being inclusive. With a right edge of 299 and a
        // switch 40 wide, the track starts at 260 and ends at 299.
        const QRect track(content.right() - KitControlPaint::switchWidth + 1,
                          content.center().y() - KitControlPaint::switchHeight / 2,
                          KitControlPaint::switchWidth, KitControlPaint::switchHeight);
        KitControlPaint::paintSwitch(*painter, track, marked, option.state & QStyle::State_MouseOver);
        // The switch is the row's control, so it carries the ring, as a lone switch does.
        if (keyboardRow) KitControlPaint::paintFocusRing(*painter, QRectF(track), track.height() / 2.0);
        content.setRight(track.left() - spacing);
    } else {
        const QPixmap mark = Symbols::pixmap(
            marked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), markSide,
            marked ? PelluxTheme::blue() : SystemColors::secondary(), painter->device()->devicePixelRatioF());
        painter->drawPixmap(QRect(content.left(), content.center().y() - markSide / 2, markSide, markSide),
                            mark);
        // The text starts 30 pixels further in, 20 for the mark and 10 for the gap.
        content.setLeft(content.left() + markSide + spacing);
        if (keyboardRow)
            KitControlPaint::paintFocusRing(*painter, QRectF(option.rect).adjusted(3, 3, -3, -3),
                                            KitControlPaint::fieldRadius);
    }

    const QString trailing = index.data(TrailingRole).toString();
    const QFont figureFont = KitLook::caption();
    if (!trailing.isEmpty()) {
        const int width = QFontMetrics(figureFont).horizontalAdvance(trailing);
        const QVariant colour = index.data(TrailingColourRole);
        painter->setFont(figureFont);
        painter->setPen(colour.isValid() ? colour.value<QColor>() : SystemColors::secondary());
        painter->drawText(QRect(content.right() - width, content.top(), width, content.height()),
                          Qt::AlignVCenter | Qt::AlignRight, trailing);
        // Keeps the title clear of the figure: a right edge of 300 and a figure 48 wide leave 242.
        content.setRight(content.right() - width - spacing);
    }

    const QString detail = index.data(DetailRole).toString();
    const QFont titleFont = KitLook::body();
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics detailMetrics(KitLook::caption());
    // Title and caption are centred as one block. Heights of 17 and 13 give 17 + 3 + 13 = 33.
    const int height = titleMetrics.height() + (detail.isEmpty() ? 0 : 3 + detailMetrics.height());
    QRect line(content.left(), content.center().y() - height / 2, content.width(), titleMetrics.height());
    painter->setFont(titleFont);
    painter->setPen(SystemColors::primary());
    painter->drawText(
        line, Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, line.width()));
    if (!detail.isEmpty()) {
        // bottom() is one less than top plus height, so adding 4 leaves the 3 pixel gap counted
        // above.
        line = QRect(line.left(), line.bottom() + 4, line.width(), detailMetrics.height());
        painter->setFont(KitLook::caption());
        painter->setPen(SystemColors::secondary());
        // Eliding in the middle keeps both ends of the caption readable.
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          detailMetrics.elidedText(detail, Qt::ElideMiddle, line.width()));
    }
    painter->restore();
}

void attach(QListView& view, QAbstractItemModel& model, bool rowGlass, std::function<void(int row)> chosen) {
    view.setModel(&model);
    // A view does not own its delegate, so the view is made its parent. The model is not owned
    // either and stays the caller's.
    view.setItemDelegate(new Delegate(rowGlass, &view));
    // Rows are 44 or 56 high, so the view may not take one size for all.
    view.setUniformItemSizes(false);
    // The current row still moves with the arrow keys, and that is the one KeyPick reads.
    view.setSelectionMode(QAbstractItemView::NoSelection);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.viewport()->setCursor(Qt::PointingHandCursor);
    // Copies the callback; the move into KeyPick below has to come after this.
    QObject::connect(&view, &QAbstractItemView::clicked, &view, [chosen](const QModelIndex& index) {
        if (index.flags() & Qt::ItemIsEnabled) chosen(index.row());
    });
    view.installEventFilter(new KeyPick(view, std::move(chosen)));
}

GlassList* list(QAbstractItemModel& model, bool backdrop, std::function<void(int row)> chosen) {
    // Created without a parent, so the caller has to place it in one.
    auto* glass = new GlassList(backdrop);
    attach(*glass->view(), model, true, std::move(chosen));
    return glass;
}

}  // namespace tavorin::ChoiceRows
