#pragma once
// The node picker's list view. QListView lays out every row again on each change of data,
// and measures every row of a changed span to repaint it. A change of only the roles that
// never alter a row's height (a latency pill and the row's control identifiers) repaints
// just the changed rows in sight and leaves the layout alone, so latency results cost a
// 20,000-node list neither a new layout nor a walk over the rows they touched.
#include <QList>
#include <QListView>

namespace tavorin {

class NodePickerListView final : public QListView {
    Q_OBJECT

   public:
    explicit NodePickerListView(QList<int> heightKeepingRoles, QWidget* parent = nullptr);

   protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override;

   private:
    QList<int> heightKeepingRoles_;
};

}  // namespace tavorin
