#pragma once
// The sheet "配置模板": binds EnterpriseTemplatePickerLogic to a form: the personal
// subscription to read, the download's progress or failure, and one section per template
// with "使用此模板". Closing it stops a running download.
#include <QDialog>
#include <functional>
#include <vector>

#include "clientcore/ConnectionTemplate.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tavorin {

class AppModel;
class EnterpriseTemplatePickerLogic;
class GlassFormSection;

class EnterpriseTemplatePicker final : public QDialog {
    Q_OBJECT

   public:
    EnterpriseTemplatePicker(AppModel& model,
                             std::function<void(const clientcore::ConnectionTemplate&)> onSelect,
                             QWidget* parent = nullptr, EnterpriseTemplatePickerLogic* logic = nullptr);

    EnterpriseTemplatePickerLogic& logic() const { return *logic_; }
    void done(int result) override;

   protected:
    void showEvent(QShowEvent* event) override;

   private:
    void refresh();
    void rebuildTemplates();

    EnterpriseTemplatePickerLogic* logic_;
    QComboBox* subscription_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLabel* none_ = nullptr;
    GlassFormSection* loading_ = nullptr;
    GlassFormSection* errorSection_ = nullptr;
    QLabel* error_ = nullptr;
    GlassFormSection* empty_ = nullptr;
    QWidget* templates_ = nullptr;
    std::vector<clientcore::ConnectionTemplate> shown_;
    bool appeared_ = false;
};

}  // namespace tavorin
