#pragma once
// The sheet "添加订阅": binds its fields to SubscriptionImportLogic. Window-modal; while an
// import runs it closes only through "取消".
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace tavorin {

class AppModel;
class ClientFeatures;
class SubscriptionImportLogic;

class SubscriptionImportView final : public QDialog {
    Q_OBJECT

   public:
    // Builds the page the link "隐私与支持" pushes; absent, a plain page names it.
    using PageFactory = std::function<QWidget*()>;

    SubscriptionImportView(AppModel& model, ClientFeatures& features, std::string initialURL,
                           QWidget* parent = nullptr, PageFactory privacySupport = {});
    ~SubscriptionImportView() override;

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

    SubscriptionImportLogic* logic_;
    PageFactory privacySupport_;
    QStackedWidget* pages_ = nullptr;
    QLabel* hint_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* url_ = nullptr;
    QWidget* fields_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* errorSection_ = nullptr;
    QPushButton* save_ = nullptr;
    bool closing_ = false;
};

}  // namespace tavorin
