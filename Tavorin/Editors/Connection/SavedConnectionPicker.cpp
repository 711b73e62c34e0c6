/*
 * Lists saved nodes in a sheet and passes the picked one to onSelect_. Click and activation both
 * lead to choose(), which takes the node from the model, runs the callback and then accepts the
 * dialog. Cancelling goes to reject() and leaves the callback uncalled.
 */
#include "Editors/Connection/SavedConnectionPicker.h"

#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "Editors/Connection/SavedConnectionDelegate.h"
#include "Editors/Connection/SavedConnectionListModel.h"
#include "Kit/GlassList.h"
#include "Kit/ScreenText.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetFrame.h"

namespace tavorin {

SavedConnectionPicker::SavedConnectionPicker(
    std::shared_ptr<const std::vector<clientcore::NodeProfile>> profiles,
    std::function<void(const clientcore::NodeProfile&)> onSelect, QWidget* parent)
    : QDialog(parent), onSelect_(std::move(onSelect)) {
    SheetFrame frame = frameSheet(*this, QStringLiteral("savedConnectionPicker"), screenText("复用已有配置"));
    QPushButton* cancel =
        frame.bar->addCancellation(screenText("取消"), QStringLiteral("cancelCopyConnection"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* glass = new GlassList(true);
    list_ = glass->view();
    list_->setObjectName(QStringLiteral("savedConnections"));
    // Lets the view measure one row for all, which holds because the delegate's size hint ignores
    // the index.
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    model_ = new SavedConnectionListModel(std::move(profiles), this);
    list_->setModel(model_);
    list_->setItemDelegate(new SavedConnectionDelegate(list_));
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { choose(index.row()); });
    frame.layout->addWidget(glass, 1);
}

void SavedConnectionPicker::choose(int row) {
    // A click is also an activation on some desktops: the choice counts once.
    if (chosen_ || row < 0 || row >= model_->rowCount()) return;
    // Set before the callback, so a second signal arriving while it runs is ignored too.
    chosen_ = true;
    // The callback gets a reference into the shared list and must copy what it keeps beyond that
    // list's life.
    onSelect_(model_->profile(row));
    accept();
}

}  // namespace tavorin
