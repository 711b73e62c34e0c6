#pragma once
// The sheet "账户与用量" of one managed subscription: the heading with the error line and
// "刷新用量", then, once an account is loaded, the plan, the usage periods and live figures
// (metered accounts) or the note on direct providers, the domain-logging consent, and the
// link to "隐私与支持". Polls while the application is active; binds to UsageAccountLogic.
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <array>
#include <memory>

#include "State/Credentials.h"
#include "clientcore/Models.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tavorin {

class ClientFeatures;
class Clock;
class GlassForm;
class GlassFormSection;
class PageStack;
class UsageAccountLogic;

class UsageAccountView final : public QDialog {
    Q_OBJECT
   public:
    UsageAccountView(clientcore::SubscriptionProfile subscription,
                     std::shared_ptr<const Credentials> credentials, ClientFeatures& features, Clock& clock,
                     QWidget* parent = nullptr);
    // Over a logic made elsewhere (tests and pictures), which the view then owns.
    UsageAccountView(UsageAccountLogic* logic, ClientFeatures& features, QWidget* parent = nullptr);

    UsageAccountLogic& logic() const { return *logic_; }
    QMessageBox* consentDialog() const { return consent_; }
    // The live figures, repainted alone by the 1 s ticks.
    QWidget* liveFigures() const { return live_; }

   private:
    struct PeriodBlock {
        QLabel* used;
        QLabel* quota;
        QLabel* reset;
    };

    // Builds the form again when what it holds changes shape (an account arrived, or the
    // metering changed); otherwise the values change in place.
    void showAccount();
    void build();
    void addHeading(GlassForm& form);
    void addPlan(GlassForm& form);
    void addUsage(GlassForm& form);
    void addLive(GlassForm& form);
    void addDirect(GlassForm& form);
    void addConsent(GlassForm& form);
    void showValues();
    void showBusy();
    void showLive();
    void confirmConsent();

    UsageAccountLogic* logic_;
    ClientFeatures& features_;
    PageStack* stack_;
    QVBoxLayout* holder_;
    GlassForm* form_ = nullptr;
    int shape_ = -1;  // 0 no account, 1 metered, 2 direct

    QWidget* loadingRow_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLabel* user_ = nullptr;
    QLabel* plan_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* expires_ = nullptr;
    std::array<PeriodBlock, 3> periods_{};
    QWidget* live_ = nullptr;
    QLabel* liveStatus_ = nullptr;
    QLabel* liveIcon_ = nullptr;
    QLabel* rates_ = nullptr;
    QLabel* connections_ = nullptr;
    QLabel* updated_ = nullptr;
    GlassFormSection* consentSection_ = nullptr;
    QLabel* consentValue_ = nullptr;
    QLabel* serverValue_ = nullptr;
    QPushButton* withdraw_ = nullptr;
    QPushButton* enable_ = nullptr;
    QWidget* submitting_ = nullptr;
    QPointer<QMessageBox> consent_;
};

}  // namespace tavorin
