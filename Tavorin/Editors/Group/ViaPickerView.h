#pragma once
// The sheet "前置代理": the choices for one node's upstream, the note on chains and, after a
// refused choice, its text in red. "完成" closes it without a change. Window-modal.
#include <QDialog>

#include "clientcore/Models.h"

class QLabel;
class QListView;

namespace tavorin {

class AppModel;
class ViaChoiceModel;
class ViaPickerLogic;

class ViaPickerView final : public QDialog {
    Q_OBJECT
   public:
    ViaPickerView(AppModel& model, clientcore::NodeProfile node, QWidget* parent = nullptr);
    ~ViaPickerView() override;

    ViaPickerLogic& logic() const { return *logic_; }
    ViaChoiceModel& choices() const { return *choices_; }
    QListView& list() const { return *list_; }

   private:
    ViaPickerLogic* logic_;
    ViaChoiceModel* choices_;
    QListView* list_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace tavorin
