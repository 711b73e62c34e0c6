#pragma once
// The sheet "新建代理组" / "编辑代理组": name, kind, subscriptions with a keyword, nodes added
// one by one, the member count and the last error; "删除代理组" for an existing group.
// Window-modal; binds GroupEditorLogic to the kit's form.
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <optional>

#include "clientcore/Models.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace tavorin {

class AppModel;
class ClientFeatures;
class GlassFormSection;
class GroupEditorLogic;
class GroupNodeModel;

class GroupEditorView final : public QDialog {
    Q_OBJECT
   public:
    GroupEditorView(AppModel& model, ClientFeatures& features, std::optional<clientcore::ProxyGroup> existing,
                    QWidget* parent = nullptr);
    ~GroupEditorView() override;

    GroupEditorLogic& logic() const { return *logic_; }
    GroupNodeModel& nodeModel() const { return *nodes_; }
    // The delete confirmation while it is shown.
    QMessageBox* deleteConfirmation() const { return confirmation_; }

   private:
    void buildSubscriptions();
    void refresh();
    void confirmDelete();

    GroupEditorLogic* logic_;
    GroupNodeModel* nodes_;
    QPushButton* save_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* kindCaption_ = nullptr;
    GlassFormSection* subscriptionSection_ = nullptr;
    QWidget* subscriptionRows_ = nullptr;
    QVBoxLayout* subscriptionLayout_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QListView* nodeList_ = nullptr;
    QLabel* noNodes_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* error_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace tavorin
