#pragma once
// The sheet "SSL-VPN 认证": one row per field of the gateway's question, "取消连接" and
// "继续". It never closes itself: Esc and the window's close button do nothing, and only the
// main window closes it, when the question is gone. Every entry is emptied without undo
// history after each hand-over, on a new question and when the sheet hides.
#include <QDialog>
#include <map>
#include <string>
#include <vector>

#include "Editors/Gateway/EnterpriseAuthLogic.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tavorin {

class EnterpriseAuthView final : public QDialog {
    Q_OBJECT
   public:
    EnterpriseAuthView(EnterpriseChallenge challenge, EnterpriseAuthLogic::Submit submit,
                       EnterpriseAuthLogic::Cancel cancel, QWidget* parent = nullptr);

    EnterpriseAuthLogic& logic() const { return *logic_; }

    void reject() override;  // Esc

   protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

   private:
    void buildFields();
    void showValues();
    void emptyTextFields();

    EnterpriseAuthLogic* logic_;
    QPushButton* submit_;
    QVBoxLayout* body_;
    QWidget* form_ = nullptr;
    std::vector<std::pair<const EnterpriseChallenge::Field*, QLineEdit*>> texts_;
    std::vector<std::pair<const EnterpriseChallenge::Field*, QComboBox*>> pickers_;
};

}  // namespace tavorin
