#pragma once
// The sheet "复用已有配置": the given nodes in their order; choosing one hands it back once
// and closes the sheet; "取消" only closes it. The sheet shares the list it is given.
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "clientcore/Models.h"

class QListView;

namespace tavorin {

class SavedConnectionListModel;

class SavedConnectionPicker final : public QDialog {
    Q_OBJECT

   public:
    SavedConnectionPicker(std::shared_ptr<const std::vector<clientcore::NodeProfile>> profiles,
                          std::function<void(const clientcore::NodeProfile&)> onSelect,
                          QWidget* parent = nullptr);

    QListView& list() const { return *list_; }
    SavedConnectionListModel& listModel() const { return *model_; }
    // The row's choice, as a click or Return makes it.
    void choose(int row);

   private:
    std::function<void(const clientcore::NodeProfile&)> onSelect_;
    SavedConnectionListModel* model_;
    QListView* list_;
    bool chosen_ = false;
};

}  // namespace tavorin
