/*
 * Paints the rows of the node picker's list and turns clicks and keyboard steps on them into calls
 * on the picker logic. partRect() lays out a row's parts, and painting, hit testing and the focus
 * ring take their rectangles from it, so a button is clicked where it is drawn. Texts and states
 * are read through the model's roles, while heights and the node or group to act on come from the
 * model directly. Between calls the delegate remembers the focused button with its row, and the
 * last measured footer height.
 */
#include "Shell/Picker/NodePickerDelegate.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "Kit/GlassList.h"
#include "Kit/KitControlPaint.h"
#include "Kit/KitLook.h"
#include "Kit/LatencyPill.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/Symbols.h"
#include "Shell/Picker/NodePickerListModel.h"
#include "Shell/Picker/NodePickerLogic.h"

namespace tavorin {

namespace {

using RowKind = NodePickerListModel::RowKind;

// partRect() and paint() both take this off the view's full-width row rectangle themselves, so
// callers hand over option.rect unchanged.
constexpr int inset = NodePickerDelegate::rowInset;
constexpr int padding = 14;     // content inset inside a row
constexpr int spacing = 12;     // between a row's parts
constexpr int buttonSide = 44;  // page, edit and delete buttons
constexpr int focusInset = 4;   // the focus ring lies inside its row, clear of its neighbours

// Needs a valid index: an invalid one has no data, and toInt() then gives 0, which is
// RowKind::fastest.
RowKind kindOf(const QModelIndex& index) {
    return static_cast<RowKind>(index.data(NodePickerListModel::KindRole).toInt());
}

// The kinds that are drawn on glass. paintBackground() asks this of the neighbours to find where a
// run of glass begins and ends, and paintFocus() to decide whether the row as a whole can show a
// ring.
bool isRow(RowKind kind) {
    return kind == RowKind::fastest || kind == RowKind::group || kind == RowKind::newGroup ||
           kind == RowKind::node || kind == RowKind::empty;
}

// Whether the painter's clip leaves any of `rect`: a row repainting only its pill lays out no texts.
bool shows(const QPainter& painter, const QRect& rect) {
    // The bounding rectangle may be larger than the clip itself, so the answer errs towards
    // painting and leaves no gap.
    return !painter.hasClipping() || painter.clipBoundingRect().intersects(rect);
}

QColor dimmed(QColor color, bool enabled) {
    // Scales the colour's own alpha instead of replacing it, so translucent colours keep their
    // proportion: 0.8 becomes 0.36.
    if (!enabled) color.setAlphaF(color.alphaF() * 0.45);
    return color;
}

}  // namespace

// The view is the QObject parent and deletes the delegate with itself.
NodePickerDelegate::NodePickerDelegate(NodePickerLogic& logic, NodePickerListModel& model,
                                       QAbstractItemView& view)
    : QStyledItemDelegate(&view), logic_(logic), model_(model), view_(&view) {}

QSize NodePickerDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // Only the height carries meaning; painting takes its width from the option's rectangle.
    return {0, rowHeight(index.row())};
}

int NodePickerDelegate::rowHeight(int row) const {
    // Heights come from the row kind alone, so laying out a long list measures no text; they
    // are read from the model directly, as the view asks for every row after each new order.
    switch (model_.kind(row)) {
        case RowKind::fastest:
            return 68;
        case RowKind::groupHeader:
            return 36;
        case RowKind::group:
            return 62;
        case RowKind::newGroup:
            return 48;
        case RowKind::nodeHeader:
            return 48;
        case RowKind::empty:
            return 150;
        case RowKind::node:
            // The chain's third text line takes 20 more. paintTexts() decides on that line by
            // ChainRole's text, so the two answers of the model have to agree.
            return model_.hasChain(row) ? 82 : 62;
        case RowKind::footer:
            return footerHeight(model_.index(row));
    }
    // Each kind has returned above; this only serves a value outside the enum.
    return 44;
}

// The one height that depends on text and on the view's width, so the last measurement is kept and
// reused while both stay the same.
int NodePickerDelegate::footerHeight(const QModelIndex& index) const {
    // The same width that paint() wraps the note in: the viewport less inset and padding on both
    // sides. Without a view 400 is assumed, and the floor of 100 keeps a view that is still tiny
    // from producing a very tall row.
    const int width = std::max(view_ ? view_->viewport()->width() - 2 * (inset + padding) : 400, 100);
    const QString text = index.data().toString();
    // The list is laid out again after each new order; the note rarely changes meanwhile.
    if (width != footer_.width || text != footer_.text) {
        const QFontMetrics metrics(KitLook::caption());
        // The 1000 is only room to lay the text out in; the returned rectangle tells the height it
        // really took. Of the 20 added, paint() leaves 6 above the text and the rest falls below
        // it.
        footer_ = {text, width,
                   metrics.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, text).height() + 20};
    }
    return footer_.height;
}

// Each row draws its own slice of a card, and `first` and `last` tell rowShape() where the card
// starts and ends. In the run groupHeader, group, group, newGroup, nodeHeader the first group is
// `first`, newGroup is `last` and the second group is neither. A row's look thus depends on its
// neighbours' kinds, so it has to repaint when a neighbour of another kind appears or goes.
void NodePickerDelegate::paintBackground(QPainter& painter, const QRect& rect, int row) const {
    const int rows = model_.rowCount();
    const bool first = row == 0 || !isRow(model_.kind(row - 1));
    // The bounds test comes first so that kind() is not asked for a row past the end, as `row ==
    // 0` guards the other side.
    const bool last = row + 1 >= rows || !isRow(model_.kind(row + 1));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(GlassRowDelegate::rowShape(QRectF(rect), first, last), PelluxTheme::rowGlass());
    if (!last) {
        painter.setPen(QPen(PelluxTheme::glassEdge(), 0.5));
        // QRect::bottom() is the last pixel row, so for a row at 0 with height 62 the line lies at
        // 61.5, still inside this row and out of reach of the next row's glass.
        const qreal y = rect.bottom() + 0.5;
        painter.drawLine(QPointF(rect.left() + padding, y), QPointF(rect.right(), y));
    }
    painter.restore();
}

// Takes 22 by 22 at the left of `rect`, centred vertically, and ignores its width; callers start
// the texts at 22 + spacing.
void NodePickerDelegate::paintMark(QPainter& painter, const QRect& rect, bool selected) const {
    const QPixmap mark = selected
                             ? Symbols::pixmap(QStringLiteral("checkmark.circle.fill"), 22,
                                               PelluxTheme::blue(), painter.device()->devicePixelRatioF())
                             : Symbols::pixmap(QStringLiteral("circle"), 22, SystemColors::secondary(),
                                               painter.device()->devicePixelRatioF());
    painter.drawPixmap(QRect(rect.left(), rect.center().y() - 11, 22, 22), mark);
}

// Draws title, caption and, if there is one, the chain as a block centred in `rect`. Each line is
// elided to that width, so the caller must already have taken off the room for the controls on the
// right.
void NodePickerDelegate::paintTexts(QPainter& painter, const QRect& rect, const QModelIndex& index) const {
    const bool enabled = index.data(NodePickerListModel::ChoiceEnabledRole).toBool();
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString caption = index.data(NodePickerListModel::CaptionRole).toString();
    const QString chain = index.data(NodePickerListModel::ChainRole).toString();
    const QFont headline = KitLook::headline();
    const QFont small = KitLook::caption();
    // The caption's line is counted even when its text is empty, so the title stays at the same
    // height.
    const int lines = chain.isEmpty() ? 2 : 3;
    const int lineGap = 5;
    // With a headline 20 high and small text 15 high, two lines take 20 + 20 = 40 and three take
    // 60, so the block starts 20 or 30 above the centre.
    const int height =
        QFontMetrics(headline).height() + (lines - 1) * (QFontMetrics(small).height() + lineGap);
    int y = rect.center().y() - height / 2;

    painter.setFont(headline);
    painter.setPen(dimmed(PelluxTheme::ink(), enabled));
    painter.drawText(QRect(rect.left(), y, rect.width(), QFontMetrics(headline).height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(headline).elidedText(title, Qt::ElideRight, rect.width()));
    y += QFontMetrics(headline).height() + lineGap;
    painter.setFont(small);
    painter.setPen(dimmed(SystemColors::secondary(), enabled));
    painter.drawText(QRect(rect.left(), y, rect.width(), QFontMetrics(small).height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(small).elidedText(caption, Qt::ElideRight, rect.width()));
    if (chain.isEmpty()) return;
    y += QFontMetrics(small).height() + lineGap;
    // The symbol is as high as a text line and so grows with the font; the chain's text starts 4
    // after it and is elided to what remains.
    const int side = QFontMetrics(small).height();
    painter.drawPixmap(QRect(rect.left(), y, side, side),
                       Symbols::pixmap(QStringLiteral("arrow.triangle.branch"), side, PelluxTheme::blue(),
                                       painter.device()->devicePixelRatioF()));
    painter.setPen(dimmed(PelluxTheme::blue(), enabled));
    const QRect chainRect(rect.left() + side + 4, y, rect.width() - side - 4, side);
    painter.drawText(chainRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(small).elidedText(chain, Qt::ElideRight, chainRect.width()));
}

void NodePickerDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const {
    // The rect the base class finds too, for rows without an icon or a check box, but without
    // laying out the row's text: the list places them again after every new order.
    editor->setGeometry(option.rect);
}

// Gives a part's rectangle within the full row, or a null one when the row's kind lacks the part.
// A null rectangle contains no point, so partAt() passes over it. The delete button's place is
// returned whether or not it is showing; deleteButtonShown() answers that.
QRect NodePickerDelegate::partRect(const QModelIndex& index, const QRect& row, Part part) const {
    const QRect content = row.adjusted(inset + padding, 0, -(inset + padding), 0);
    const int centre = row.center().y();
    const RowKind kind = kindOf(index);
    // QRect::right() is left + width - 1, hence the + 1. If the inset were 16, a row 400 wide
    // would have content from 30 to 369 and this button from 326 to 369, flush with the content's
    // edge.
    const QRect trailing(content.right() - buttonSide + 1, centre - buttonSide / 2, buttonSide, buttonSide);
    switch (part) {
        case Part::pageButton:
            return kind == RowKind::group ? trailing : QRect();
        case Part::editButton:
            return kind == RowKind::node ? trailing : QRect();
        case Part::deleteButton:
            // One button and a gap of 4 further left: 278 to 321 in the same row.
            return kind == RowKind::node ? trailing.translated(-(buttonSide + 4), 0) : QRect();
        case Part::choice:
            if (kind == RowKind::fastest) return row.adjusted(inset, 0, -inset, 0);
            // From the glass's left edge to `spacing` before the trailing button, 16 to 313 in
            // that row. The latency pill lies inside this and has no part of its own, so a click
            // on it chooses the node.
            if (kind == RowKind::group || kind == RowKind::node)
                return QRect(row.left() + inset, row.top(), trailing.left() - spacing - row.left() - inset,
                             row.height());
            return {};
        case Part::none:
            return {};
    }
    return {};
}

NodePickerDelegate::Part NodePickerDelegate::partAt(const QModelIndex& index, const QRect& row,
                                                    const QPoint& point) const {
    // The buttons first: the choice spans the row up to the edit button, over the delete
    // button, which shows only under the pointer and so is there whenever the pointer is.
    for (const Part part : {Part::pageButton, Part::editButton, Part::deleteButton, Part::choice}) {
        if (partRect(index, row, part).contains(point)) return part;
    }
    // The margins beside the glass and rows without parts, such as headers, end here, and
    // editorEvent() then leaves the click to the view.
    return Part::none;
}

bool NodePickerDelegate::deleteButtonShown(const QModelIndex& index,
                                           const QStyleOptionViewItem& option) const {
    // Keyboard focus shows the button as hovering does, so it is visible before it is pressed.
    // buttonsStart() asks here as well, which makes the pill and the texts give way exactly when
    // the button is drawn.
    return option.state & QStyle::State_MouseOver || focusedPart(index) == Part::deleteButton;
}

// Where the pill or the texts must end: 314 in the row above, or 266 while the delete button
// shows. Meant for node rows, as the other kinds have neither button.
int NodePickerDelegate::buttonsStart(const QModelIndex& index, const QStyleOptionViewItem& option) const {
    const Part first = deleteButtonShown(index, option) ? Part::deleteButton : Part::editButton;
    return partRect(index, option.rect, first).left() - spacing;
}

// The pill is aligned right against the buttons, so it moves left when the delete button appears.
// A null rectangle means the row has no pill, and paint() then gives its room to the texts.
QRect NodePickerDelegate::pillRect(const QModelIndex& index, const QStyleOptionViewItem& option) const {
    if (kindOf(index) != RowKind::node) return {};
    const QVariant text = index.data(NodePickerListModel::LatencyTextRole);
    if (!text.isValid()) return {};
    // The colour leaves the width alone.
    const int width = LatencyPill{text.toString(), {}}.sizeHint().width();
    return {buttonsStart(index, option) - width, option.rect.top(), width, option.rect.height()};
}

void NodePickerDelegate::activate(const QModelIndex& index, Part part) {
    // Read before any action runs, since an action may change the rows and leave the index stale.
    // Pairs of kind and part that are not listed below do nothing.
    const int row = index.row();
    switch (model_.kind(row)) {
        case RowKind::fastest:
            if (part == Part::choice) logic_.chooseFastest();
            return;
        case RowKind::group:
            if (const auto* group = model_.group(row)) {
                // Copied before acting, like the node below: the action may replace what the
                // pointer leads to.
                const clientcore::ProxyGroup chosen = *group;
                if (part == Part::pageButton) logic_.openGroup(chosen.id);
                if (part == Part::choice) logic_.chooseGroup(chosen);
            }
            return;
        case RowKind::node:
            if (const auto* node = model_.node(row)) {
                // A copy: the action may replace the profile the row points into.
                const clientcore::NodeProfile chosen = *node;
                if (part == Part::choice) logic_.chooseNode(chosen);
                if (part == Part::editButton) logic_.editNode(chosen);
                if (part == Part::deleteButton) logic_.deleteNode(chosen.id);
            }
            return;
        default:
            return;
    }
}

// The buttons that the keyboard steps through, in their order from left to right, on which
// stepFocus() and focusLastButton() rely. The choice is absent because the focused row itself
// stands for it. A node whose controls are disabled offers none.
std::vector<NodePickerDelegate::Part> NodePickerDelegate::buttons(const QModelIndex& index) const {
    switch (kindOf(index)) {
        case RowKind::group:
            return {Part::pageButton};
        case RowKind::node:
            if (index.data(NodePickerListModel::ChoiceEnabledRole).toBool())
                return {Part::deleteButton, Part::editButton};
            return {};
        default:
            return {};
    }
}

// Moves the focus one button on or back and returns whether it stayed in the row. Part::none is
// the row itself and comes before the first button. On an enabled node, forward steps go from the
// row to delete, to edit, and then out with false; backward steps go from edit to delete to the
// row, and from there return false.
bool NodePickerDelegate::stepFocus(const QModelIndex& index, bool forward) {
    const std::vector<Part> parts = buttons(index);
    const Part current = focusedPart(index);
    const auto at = std::find(parts.begin(), parts.end(), current);
    Part next = Part::none;
    if (forward) {
        // No match means that the row itself has the focus, or that the focused button is no
        // longer offered; either way the step starts at the first button.
        const auto following = at == parts.end() ? parts.begin() : at + 1;
        if (following != parts.end()) next = *following;
    } else {
        if (current == Part::none) return false;
        // If the controls were disabled meanwhile, the list is empty and begin equals end, so
        // nothing is dereferenced and the focus falls back to the row.
        if (at != parts.begin()) next = *(at - 1);
    }
    // Stepping back from the first button lands on the row, which still counts as staying. Only a
    // forward step past the last button leaves.
    const bool stays = next != Part::none || !forward;
    focusRow_ = index;
    focusPart_ = next;
    if (view_) view_->update(index);
    return stays;
}

// For entering a row backwards: the focus starts at the rightmost button, edit on an enabled node,
// and stepFocus() walks back from there. A row without buttons takes the focus itself.
void NodePickerDelegate::focusLastButton(const QModelIndex& index) {
    const std::vector<Part> parts = buttons(index);
    focusRow_ = index;
    focusPart_ = parts.empty() ? Part::none : parts.back();
    if (view_) view_->update(index);
}

NodePickerDelegate::Part NodePickerDelegate::focusedPart(const QModelIndex& index) const {
    // The remembered index is persistent, so the focus follows its row when the model moves it and
    // turns invalid when the row is removed. The validity test keeps an invalid index from
    // matching that leftover and reporting a button.
    return index.isValid() && index == focusRow_ ? focusPart_ : Part::none;
}

void NodePickerDelegate::clearFocusedPart() {
    // Must come before the reset, which forgets the row to repaint. A row removed in the meantime
    // needs no repaint.
    if (focusPart_ != Part::none && view_ && focusRow_.isValid()) view_->update(focusRow_);
    focusRow_ = QPersistentModelIndex();
    focusPart_ = Part::none;
}

void NodePickerDelegate::paintFocus(QPainter& painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    // Both states are required, so focus that arrived by mouse draws no ring.
    if (!(option.state & QStyle::State_HasFocus) || !(option.state & QStyle::State_KeyboardFocusChange))
        return;
    const Part part = focusedPart(index);
    if (part == Part::none) {
        // No button has the focus, so the ring goes round the whole glass row; headers and the
        // footer get none.
        if (isRow(kindOf(index)))
            KitControlPaint::paintFocusRing(painter,
                                            QRectF(option.rect.adjusted(inset, 0, -inset, 0))
                                                .adjusted(focusInset, focusInset, -focusInset, -focusInset),
                                            KitControlPaint::fieldRadius);
        return;
    }
    // Round symbols take a round ring; the text button a rounded one.
    const QRectF ring =
        QRectF(partRect(index, option.rect, part)).adjusted(focusInset, focusInset, -focusInset, -focusInset);
    // A button of 44 less 4 on each side leaves a ring of 36, and a radius of 18 makes that a
    // circle.
    KitControlPaint::paintFocusRing(
        painter, ring, part == Part::editButton ? KitControlPaint::fieldRadius : ring.width() / 2);
}

bool NodePickerDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    // Returning false hands the event back to the view for its own handling; true is returned only
    // after a part was activated. The part is the one under the pointer at release.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const Part part = partAt(index, option.rect, mouse->position().toPoint());
    if (part == Part::none) return false;
    activate(index, part);
    return true;
}

void NodePickerDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const RowKind kind = kindOf(index);
    // `row` is the glass and `content` the area inside its padding. partRect() is still given
    // option.rect below, because it takes off the inset itself and `row` would be inset twice.
    const QRect row = option.rect.adjusted(inset, 0, -inset, 0);
    const QRect content = row.adjusted(padding, 0, -padding, 0);
    const qreal ratio = painter->device()->devicePixelRatioF();
    const bool enabled = index.data(NodePickerListModel::ChoiceEnabledRole).toBool();
    // The painter is shared with the other rows, and the branches change its font, pen and brush.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (kind) {
        case RowKind::groupHeader: {
            painter->setFont(KitLook::weighted(KitLook::caption(), QFont::DemiBold));
            painter->setPen(SystemColors::secondary());
            painter->drawText(content.adjusted(0, 0, 0, -6), Qt::AlignLeft | Qt::AlignBottom,
                              index.data().toString());
            break;
        }
        case RowKind::nodeHeader:
        // newGroup continues the groups' card and so needs glass; the node header stands on the
        // bare background.
        case RowKind::newGroup:
            // Real controls sit on these rows.
            if (kind == RowKind::newGroup) paintBackground(*painter, row, index.row());
            break;
        case RowKind::footer: {
            // Font and wrapping have to match footerHeight(), or the note would not fit the row
            // measured for it.
            painter->setFont(KitLook::caption());
            painter->setPen(SystemColors::secondary());
            painter->drawText(content.adjusted(0, 6, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                              index.data().toString());
            break;
        }
        case RowKind::empty: {
            paintBackground(*painter, row, index.row());
            const bool noNodes = index.data(NodePickerListModel::EmptyStateRole).toInt() ==
                                 static_cast<int>(NodePickerLogic::EmptyState::noNodes);
            const QString symbol =
                noNodes ? QStringLiteral("server.rack") : QStringLiteral("magnifyingglass");
            // Fixed steps from the top: symbol at 22, title at 70, caption from 100 to 140, inside
            // the 150 that rowHeight() grants. Changing one means checking the other.
            int y = content.top() + 22;
            const QPixmap icon = Symbols::pixmap(symbol, 36, SystemColors::secondary(), ratio);
            if (!icon.isNull()) painter->drawPixmap(QRect(content.center().x() - 18, y, 36, 36), icon);
            // Advances even when the symbol is missing, so the texts keep their place.
            y += 48;
            painter->setFont(KitLook::weighted(KitLook::headline(), QFont::Bold));
            painter->setPen(PelluxTheme::ink());
            painter->drawText(QRect(content.left(), y, content.width(), 24), Qt::AlignCenter,
                              QFontMetrics(painter->font())
                                  .elidedText(index.data().toString(), Qt::ElideMiddle, content.width()));
            y += 30;
            painter->setFont(KitLook::caption());
            painter->setPen(SystemColors::secondary());
            painter->drawText(QRect(content.left(), y, content.width(), 40),
                              Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                              index.data(NodePickerListModel::CaptionRole).toString());
            break;
        }
        case RowKind::fastest: {
            paintBackground(*painter, row, index.row());
            QRect left = content;
            const QRect circle(left.left(), left.center().y() - 16, 32, 32);
            painter->setPen(Qt::NoPen);
            painter->setBrush(dimmed(PelluxTheme::accent(), enabled));
            painter->drawEllipse(circle);
            painter->drawPixmap(circle.adjusted(8, 8, -8, -8),
                                Symbols::pixmap(QStringLiteral("bolt.fill"), 16, Qt::white, ratio));
            left.setLeft(circle.right() + spacing);
            const bool selected = index.data(NodePickerListModel::SelectedRole).toBool();
            // The circle occupies the left, so the mark goes to the right, ending flush with the
            // content. The texts then stop 12 before it, and without a mark they use the full
            // width.
            if (selected) {
                painter->drawPixmap(
                    QRect(left.right() - 21, left.center().y() - 11, 22, 22),
                    Symbols::pixmap(QStringLiteral("checkmark.circle.fill"), 22, PelluxTheme::blue(), ratio));
                left.setRight(left.right() - 22 - spacing);
            }
            paintTexts(*painter, left, index);
            break;
        }
        case RowKind::group: {
            paintBackground(*painter, row, index.row());
            paintMark(*painter, content, index.data(NodePickerListModel::SelectedRole).toBool());
            const QRect page = partRect(index, option.rect, Part::pageButton);
            // The symbol is half as wide as its button, so clicks just beside it count too.
            painter->drawPixmap(
                QRect(page.center().x() - 11, page.center().y() - 11, 22, 22),
                Symbols::pixmap(QStringLiteral("info.circle"), 22, PelluxTheme::accent(), ratio));
            paintTexts(*painter,
                       QRect(content.left() + 22 + spacing, content.top(),
                             page.left() - spacing - content.left() - 22 - spacing, content.height()),
                       index);
            break;
        }
        case RowKind::node: {
            paintBackground(*painter, row, index.row());
            paintMark(*painter, content, index.data(NodePickerListModel::SelectedRole).toBool());
            const QRect edit = partRect(index, option.rect, Part::editButton);
            if (shows(*painter, edit)) {
                painter->setFont(KitLook::body());
                painter->setPen(dimmed(PelluxTheme::accent(), enabled));
                painter->drawText(edit, Qt::AlignCenter, screenText("编辑"));
            }
            if (deleteButtonShown(index, option)) {
                const QRect remove = partRect(index, option.rect, Part::deleteButton);
                painter->drawPixmap(QRect(remove.center().x() - 10, remove.center().y() - 10, 20, 20),
                                    Symbols::pixmap(QStringLiteral("trash"), 20,
                                                    dimmed(SystemColors::red(), enabled), ratio));
            }
            // `right` moves left as parts claim room. In the example row, with no delete button
            // and a pill 60 wide, it goes from 314 to 254 - 12 = 242; the texts start at 30 + 22 +
            // 12 = 64 and get 178.
            int right = buttonsStart(index, option);
            if (const QRect pill = pillRect(index, option); !pill.isEmpty()) {
                LatencyPill{index.data(NodePickerListModel::LatencyTextRole).toString(),
                            index.data(NodePickerListModel::LatencyColorRole).value<QColor>()}
                    .paint(*painter, pill);
                right = pill.left() - spacing;
            }
            const QRect texts(content.left() + 22 + spacing, content.top(),
                              right - content.left() - 22 - spacing, content.height());
            if (shows(*painter, texts)) paintTexts(*painter, texts, index);
            break;
        }
    }
    // Comes last so that the ring lies on top of the glass, symbols and texts.
    paintFocus(*painter, option, index);
    painter->restore();
}

}  // namespace tavorin
