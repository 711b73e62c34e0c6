/*
 * Turns a list view into a fixed-height block of a scrolling page. Model signals refit the height,
 * while a change of the current row or focus arriving by keyboard scrolls to that row. The
 * connections go to the model and selection model the list has at the time of the call, so one set
 * later is not followed.
 */
#include "Kit/FormList.h"

#include <QFocusEvent>
#include <QListView>
#include <algorithm>

#include "Kit/ScrollIntoView.h"

namespace tavorin {
namespace {

void showCurrentRow(QListView& list) {
    const QModelIndex current = list.currentIndex();
    if (current.isValid()) scrollIntoView(*list.viewport(), list.visualRect(current));
}

void fitToRows(QListView& list, int rowHeight) {
    const int rows = list.model() ? list.model()->rowCount() : 0;
    // Ten rows of 44 with a frame of 1 give 442. The sum is done in 64 bits and capped at Qt's
    // largest widget size, as rows times height can exceed an int.
    const qint64 height = qint64(rows) * rowHeight + 2 * list.frameWidth();
    list.setFixedHeight(static_cast<int>(std::min<qint64>(height, QWIDGETSIZE_MAX)));
}

// Tab (or a shortcut) landing on the list shows its current row, wherever the page stood; a
// click or the window's return leaves the page where the user put it.
class ShowCurrentOnFocus final : public QObject {
   public:
    // The list is the filter's parent and deletes it, so the filter does not outlive the reference
    // it holds.
    explicit ShowCurrentOnFocus(QListView& list) : QObject(&list), list_(list) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::FocusIn) return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
            reason == Qt::ShortcutFocusReason)
            showCurrentRow(list_);
        // The event is passed on in each case, so the list still handles its own focus change.
        return false;
    }

   private:
    QListView& list_;
};

}  // namespace

void makePartOfForm(QListView& list, int rowHeight) {
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QAbstractItemModel* model = list.model();
    const auto fit = [&list, rowHeight] { fitToRows(list, rowHeight); };
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(model, changed, &list, fit);
    QObject::connect(model, &QAbstractItemModel::modelReset, &list, fit);
    QObject::connect(list.selectionModel(), &QItemSelectionModel::currentChanged, &list,
                     [&list] { showCurrentRow(list); });
    list.installEventFilter(new ShowCurrentOnFocus(list));
    fit();
}

}  // namespace tavorin
