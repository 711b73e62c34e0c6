#pragma once
// Draws the rows of the node picker's list with the design kit and turns clicks on them into
// the picker's actions: a row's choice, a group's page button, a node's "编辑" button and
// its delete button (shown while the pointer is over the row or the keyboard is on it).
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <vector>

class QAbstractItemView;

namespace tavorin {

class NodePickerListModel;
class NodePickerLogic;

class NodePickerDelegate final : public QStyledItemDelegate {
    Q_OBJECT

   public:
    // The parts of a row a click can hit.
    enum class Part { none, choice, pageButton, editButton, deleteButton };
    // The glass rows' inset from the list's edges.
    static constexpr int rowInset = 16;

    NodePickerDelegate(NodePickerLogic& logic, NodePickerListModel& model, QAbstractItemView& view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A row's height without an index or a style option, for laying out long lists.
    int rowHeight(int row) const;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The controls a row holds (the node header's, the new group button) cover the row.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Where a part of a row lies in a row rectangle (empty when the row has no such part).
    QRect partRect(const QModelIndex& index, const QRect& row, Part part) const;
    Part partAt(const QModelIndex& index, const QRect& row, const QPoint& point) const;
    // Where a node row paints its latency pill with this option (empty without a pill). The
    // pill's left edge is where the row's texts are cut off.
    QRect pillRect(const QModelIndex& index, const QStyleOptionViewItem& option) const;
    // Runs what a click on this part of the row does.
    void activate(const QModelIndex& index, Part part);

    // The keyboard reaches a row's buttons: Tab moves from the row into its buttons in reading
    // order and Shift+Tab back; each returns false when the step leaves the row instead.
    bool stepFocus(const QModelIndex& index, bool forward);
    // Shift+Tab from after the list lands on the row's last button (on the row without one).
    void focusLastButton(const QModelIndex& index);
    // The button of this row that has the keyboard focus; Part::none while the row itself has it.
    Part focusedPart(const QModelIndex& index) const;
    void clearFocusedPart();

   private:
    void paintBackground(QPainter& painter, const QRect& rect, int row) const;
    void paintMark(QPainter& painter, const QRect& rect, bool selected) const;
    void paintTexts(QPainter& painter, const QRect& rect, const QModelIndex& index) const;
    int footerHeight(const QModelIndex& index) const;
    bool deleteButtonShown(const QModelIndex& index, const QStyleOptionViewItem& option) const;
    // Where a node row's buttons begin, less the gap before them.
    int buttonsStart(const QModelIndex& index, const QStyleOptionViewItem& option) const;
    // The buttons of a row that work, in reading order.
    std::vector<Part> buttons(const QModelIndex& index) const;
    void paintFocus(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    NodePickerLogic& logic_;
    NodePickerListModel& model_;
    QPointer<QAbstractItemView> view_;
    // The height of the note under the list for its text at a width.
    struct FooterHeight {
        QString text;
        int width = -1;
        int height = 0;
    };
    mutable FooterHeight footer_;
    QPersistentModelIndex focusRow_;
    Part focusPart_ = Part::none;
};

}  // namespace tavorin
