/*
 * Caps a list widget's height at the sum of its row heights plus frame and margins, and repeats
 * the sum on model signals. The model must be set before the call: without one nothing is
 * connected, and a model set later is not followed.
 */
#include "Kit/ListHeight.h"

#include <QAbstractItemModel>
#include <QLayout>
#include <QListView>
#include <QPointer>

#include "Kit/GlassList.h"

namespace tavorin {
namespace {

// Beyond any screen: rows past it would only scroll.
constexpr int tallestUseful = 4000;

void fitHeight(GlassList& list) {
    QListView& view = *list.view();
    const QAbstractItemModel* model = view.model();
    int rows = 0;
    const int count = model ? model->rowCount(view.rootIndex()) : 0;
    // Adding stops once the sum reaches the cap, so a huge model is not measured in full: at 50
    // pixels a row, 80 rows are enough.
    for (int row = 0; row < count && rows < tallestUseful; ++row) rows += view.sizeHintForRow(row);
    const QMargins margins = list.layout()->contentsMargins();
    const int frame = 2 * view.frameWidth();
    list.setMaximumHeight(std::min(tallestUseful, rows) + frame + margins.top() + margins.bottom());
}

}  // namespace

void keepHeightToRows(GlassList& list) {
    QAbstractItemModel* model = list.view()->model();
    if (!model) return;
    const QPointer<GlassList> held(&list);
    const auto fit = [held] {
        if (held) fitHeight(*held);
    };
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(model, changed, &list, fit);
    QObject::connect(model, &QAbstractItemModel::modelReset, &list, fit);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &list, fit);
    // Changed data can change a row's height even when the count stays.
    QObject::connect(model, &QAbstractItemModel::dataChanged, &list, fit);
    // The surface frame's least height is for a list that is the whole page.
    list.setMinimumHeight(0);
    fitHeight(list);
}

}  // namespace tavorin
