#pragma once
// The standard list: an inset list of translucent rows over the still, unlit aurora (or over
// whatever lies behind when `backdrop` is false). Rows come from a model and are drawn by a
// delegate; GlassRowDelegate draws the row glass and the separators, subclasses the content.
#include <QListView>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QWidget>

namespace tavorin {

class AuroraBackground;

class GlassRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
   public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A row's shape: rounded at the top for the first row of a section, at the bottom for the last.
    static QPainterPath rowShape(const QRectF& rect, bool first, bool last);
    // Row glass with rounded ends for the first and last row of the list, and a separator.
    static void paintRowBackground(QPainter& painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index);
    // The keyboard's current row: a ring inside it, clear of its neighbours (arrows move it,
    // Return acts on it, so it must show where it is).
    static void paintRowFocus(QPainter& painter, const QStyleOptionViewItem& option);
    // The rectangle inside the row for its content.
    static QRect contentRect(const QStyleOptionViewItem& option);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class GlassList : public QWidget {
    Q_OBJECT
   public:
    // `view` is a list view of the caller's own kind to hold, else a plain QListView.
    explicit GlassList(bool backdrop, QWidget* parent = nullptr, QListView* view = nullptr);

    QListView* view() const { return view_; }
    bool hasBackdrop() const { return backdrop_ != nullptr; }
    QSize sizeHint() const override;

   private:
    AuroraBackground* backdrop_ = nullptr;
    QListView* view_;
};

}  // namespace tavorin
