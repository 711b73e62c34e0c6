/*
 * Declares a dialog that owns its logic object and swaps pages inside one window. Closing passes
 * through two guarded overrides, which let go only when nothing is loading or closing_ is set.
 */
#pragma once
// The sheet "添加订阅": binds its fields to SubscriptionImportLogic. Window-modal; while an
// import runs it closes only through "取消".
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tavorin {

class AppModel;
class ClientFeatures;
class PageStack;
class SubscriptionImportLogic;

class SubscriptionImportView final : public QDialog {
    Q_OBJECT

   public:
    SubscriptionImportView(AppModel& model, ClientFeatures& features, std::string initialURL,
                           QWidget* parent = nullptr);
    ~SubscriptionImportView() override;

    // Valid only as long as the dialog, which owns the object as a child.
    SubscriptionImportLogic& logic() const { return *logic_; }

    void reject() override;

   protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

   private:
    QWidget* buildForm();
    void pushPrivacySupport();
    void refresh();
    void finishClosing();

    // Kept for the privacy page; must outlive the dialog.
    ClientFeatures& features_;
    SubscriptionImportLogic* logic_;
    PageStack* pages_ = nullptr;
    QLabel* hint_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* url_ = nullptr;
    // The section around name_ and url_, disabled as a whole.
    QWidget* fields_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* errorSection_ = nullptr;
    QPushButton* save_ = nullptr;
    // Set just before a close the logic asked for, and not reset afterwards.
    bool closing_ = false;
};

}  // namespace tavorin
