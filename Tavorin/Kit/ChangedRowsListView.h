#pragma once
// A list view that repaints only the rows a change touches. QListView lays every row out again
// on each change of data and repaints its whole viewport, which on glass repaints the backdrop
// behind it too. Here a change that keeps the rows' heights repaints just the changed rows in
// sight and leaves the layout alone; rows inserted or removed are laid out at once and repaint
// from the row above the first one they move down (that row may have become the last one and
// changed its rounded end). QListView draws every row under the bounding rectangle of what is
// to be repainted, so each run of rows that is to be repainted is drawn on its own. For lists
// of full-width rows from top to bottom, as GlassList shows them.
#include <QList>
#include <QListView>
#include <optional>

namespace tavorin {

class ChangedRowsListView : public QListView {
    Q_OBJECT

   public:
    // Rows of one fixed height: no change of data alters a height.
    explicit ChangedRowsListView(QWidget* parent = nullptr);
    // Only a change of nothing but `heightKeepingRoles` keeps the heights.
    explicit ChangedRowsListView(QList<int> heightKeepingRoles, QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

   protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void paintEvent(QPaintEvent* event) override;

   private:
    bool keepsHeights(const QList<int>& roles) const;
    bool repaintsRowsAlone(const QModelIndex& parent) const;
    void layOutRepaintingFrom(int row);

    // Absent: every role keeps the heights.
    std::optional<QList<int>> heightKeepingRoles_;
    // The first row of a removal under way that repaints alone.
    std::optional<int> removedFrom_;
    QMetaObject::Connection removals_;
};

}  // namespace tavorin
