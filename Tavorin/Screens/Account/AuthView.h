#pragma once
// The sign-in screen: the brand header, the glass card with the mode's fields, messages,
// primary button and mode links, and the footer with the skip button and the service's
// legal links. The window shows it as its gate (with a skip action), the account section as
// a sheet (with a close action). Binds to AuthLogic; Return in a field submits nothing.
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace tavorin {

class AccountStore;
class AuthBlock;
class AuthField;
class AuthLinkButton;
class AuthLogic;
class AuthModeTransition;
class ClientFeatures;
class Clock;
class PrimaryGlowButton;
class SendCodeButton;

class AuthView final : public QWidget {
    Q_OBJECT
   public:
    AuthView(ClientFeatures& features, AccountStore& account, Clock& clock, std::function<void()> onSkip,
             std::function<void()> onClose, QWidget* parent = nullptr);
    // Empties the secret fields, their undo history included.
    ~AuthView() override;

    AuthLogic& logic() const { return *logic_; }
    AuthBlock& card() const { return *card_; }
    const AuthModeTransition& modeChange() const { return *modeChange_; }

   protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

   private:
    QWidget* header();
    QWidget* form();
    QWidget* footer();
    void showMode();
    void showMessages();
    void keepBlocksInPlace();
    void showBusy();
    void showCooldown();
    void showFocus();
    void showFields();

    AuthLogic* logic_;
    AuthModeTransition* modeChange_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    AuthField* email_ = nullptr;
    QWidget* codeRow_ = nullptr;
    AuthField* code_ = nullptr;
    SendCodeButton* sendCode_ = nullptr;
    AuthField* password_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* noticeRow_ = nullptr;
    QLabel* notice_ = nullptr;
    PrimaryGlowButton* submit_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    AuthLinkButton* forgot_ = nullptr;
    AuthLinkButton* register_ = nullptr;
    AuthLinkButton* backToLogin_ = nullptr;
    AuthBlock* header_ = nullptr;
    AuthBlock* card_ = nullptr;
    QPushButton* close_ = nullptr;
    QVBoxLayout* blocks_ = nullptr;
    QSpacerItem* appearedRowsRoom_ = nullptr;  // above the blocks: the room the card's shown rows take
    bool shown_ = false;
};

}  // namespace tavorin
