/*
 * Shows a list view as one glass panel put together from separately painted rows. For each row the
 * delegate fills a shape that is rounded only where the panel ends, then draws the icon, the text
 * and the focus ring over it. The list widget puts this delegate on the view it is given or
 * creates, and clears the view's own frame and background so that what lies behind shows through.
 */
#include "Kit/GlassList.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Kit/AuroraBackground.h"
#include "Kit/KitControlPaint.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/SurfaceFrame.h"

namespace tavorin {
namespace {

constexpr qreal rowRadius = 10;
constexpr int rowPadding = 12;
constexpr int rowHeight = 44;
constexpr int focusInset = 4;

}  // namespace

// Each rounded corner is a curve with the rectangle's corner as its control point. A radius of 0
// leaves the corner square, so neighbouring rows join without a notch; a row that is both first
// and last is rounded at all four.
QPainterPath GlassRowDelegate::rowShape(const QRectF& rect, bool first, bool last) {
    QPainterPath path;
    const qreal top = first ? rowRadius : 0;
    const qreal bottom = last ? rowRadius : 0;
    path.moveTo(rect.left(), rect.top() + top);
    if (top > 0) path.quadTo(rect.topLeft(), QPointF(rect.left() + top, rect.top()));
    path.lineTo(rect.right() - top, rect.top());
    if (top > 0) path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + top));
    path.lineTo(rect.right(), rect.bottom() - bottom);
    if (bottom > 0) path.quadTo(rect.bottomRight(), QPointF(rect.right() - bottom, rect.bottom()));
    path.lineTo(rect.left() + bottom, rect.bottom());
    if (bottom > 0) path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - bottom));
    path.closeSubpath();
    return path;
}

void GlassRowDelegate::paintRowBackground(QPainter& painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) {
    const int rows = index.model() ? index.model()->rowCount(index.parent()) : 1;
    const bool first = index.row() == 0;
    // Of three rows, row 0 is rounded at the top, row 1 not at all and row 2 at the bottom, with
    // lines under rows 0 and 1.
    const bool last = index.row() == rows - 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(rowShape(QRectF(option.rect), first, last), PelluxTheme::rowGlass());
    // A selected row gets the same translucent fill a second time, which makes it denser than its
    // neighbours.
    if (option.state & QStyle::State_Selected)
        painter.fillPath(rowShape(QRectF(option.rect), first, last), PelluxTheme::rowGlass());
    if (!last) {
        painter.setPen(QPen(PelluxTheme::glassEdge(), 0.5));
        const qreal y = option.rect.bottom() + 0.5;
        painter.drawLine(QPointF(option.rect.left() + rowPadding, y), QPointF(option.rect.right(), y));
    }
    painter.restore();
}

void GlassRowDelegate::paintRowFocus(QPainter& painter, const QStyleOptionViewItem& option) {
    if (!(option.state & QStyle::State_HasFocus) || !(option.state & QStyle::State_KeyboardFocusChange))
        return;
    // Drawn 4 inside the row on each side, which keeps the ring away from the rows above and
    // below.
    KitControlPaint::paintFocusRing(
        painter, QRectF(option.rect).adjusted(focusInset, focusInset, -focusInset, -focusInset),
        KitControlPaint::fieldRadius);
}

QRect GlassRowDelegate::contentRect(const QStyleOptionViewItem& option) {
    return option.rect.adjusted(rowPadding, 0, -rowPadding, 0);
}

void GlassRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    paintRowBackground(*painter, option, index);
    QRect content = contentRect(option);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        // The icon is 20 square and centred on the row's height. The text then starts 30 further
        // in, which leaves a gap of 10: in a row at 0 the icon covers 12 to 32 and the text begins
        // at 42.
        icon.paint(painter, QRect(content.left(), content.center().y() - 10, 20, 20));
        content.setLeft(content.left() + 30);
    }
    painter->save();
    painter->setPen(PelluxTheme::ink());
    painter->setFont(KitLook::body());
    painter->drawText(content, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, content.width()));
    painter->restore();
    paintRowFocus(*painter, option);
}

QSize GlassRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), rowHeight);
}

// A view passed in is taken over: the layout makes it a child of this widget, which then deletes
// it. Without one, a plain QListView is created.
GlassList::GlassList(bool backdrop, QWidget* parent, QListView* view)
    : QWidget(parent), view_(view ? view : new QListView) {
    SurfaceFrame::apply(*this);
    if (backdrop) backdrop_ = AuroraBackground::installBehind(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(view_);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setAlternatingRowColors(false);
    // Lets the view measure one row and use that size for all. This holds because the delegate
    // gives each row the same height of 44; a delegate with varying heights could not be used with
    // it.
    view_->setUniformItemSizes(true);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setAttribute(Qt::WA_TranslucentBackground);
    view_->viewport()->setAutoFillBackground(false);
    view_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // A view does not take ownership of its delegate, so the view is passed as the parent that
    // deletes it.
    view_->setItemDelegate(new GlassRowDelegate(view_));
}

QSize GlassList::sizeHint() const { return SurfaceFrame::idealSize; }

}  // namespace tavorin
