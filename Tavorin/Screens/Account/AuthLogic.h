#pragma once
// The logic of the sign-in screen: one card in three modes (sign in, register, reset the
// password), the texts as typed, the busy flag, the error and notice lines, the send-code
// cooldown on the monotonic clock, and the failure count that shakes the card. Every
// operation goes through the account store. The password and the code are secrets: they are
// never logged or put in a message, and switching modes empties them.
#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Async.h"
#include "Platform/Clock.h"

namespace tavorin {

class AccountStore;
class ClientFeatures;

class AuthLogic final : public QObject {
    Q_OBJECT
   public:
    enum class Mode { login, registerAccount, reset };
    enum class Field { email, code, password };

    static constexpr Clock::Duration cooldown{60'000};

    // `onSkip` is given on the window's gate, `onClose` in the sheet; either may be empty.
    AuthLogic(ClientFeatures& features, AccountStore& account, Clock& clock, std::function<void()> onSkip,
              std::function<void()> onClose, QObject* parent = nullptr);

    Mode mode() const { return mode_; }
    const std::string& email() const { return email_; }
    const std::string& password() const { return password_; }
    const std::string& code() const { return code_; }
    void setEmail(std::string text);
    void setPassword(std::string text);
    void setCode(std::string text);

    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& notice() const { return notice_; }
    int failures() const { return failures_; }
    // The field the screen asked for last; none after submit.
    const std::optional<Field>& focus() const { return focus_; }
    bool hasSkip() const { return static_cast<bool>(onSkip_); }
    bool hasClose() const { return static_cast<bool>(onClose_); }

    // Nothing is trimmed: blanks count as typed.
    bool canSubmit() const;
    bool canRequestCode() const;
    bool showsCode() const { return mode_ != Mode::login; }
    // Whole seconds left of the cooldown, rounded up; 0 when none runs or less than one is left.
    int remainingSeconds() const;
    // "发送验证码", or the seconds left followed by "s".
    std::string sendCodeLabel() const;

    std::string title() const;
    std::string subtitle() const;
    std::string passwordPlaceholder() const;
    std::string primaryLabel() const;
    // "register" or "reset": the purpose of a code asked for in this mode.
    std::string codePurpose() const;

    // Each runs between busy on and off; a failure shows its text and shakes the card once
    // (not under reduced motion). They write nothing once the screen is gone.
    QCoro::Task<void> requestCode();
    QCoro::Task<void> submit();
    void switchTo(Mode mode);
    void skip();
    void close();
    // For pictures of the states: the lines and a cooldown with `left` to go, without a request.
    void showForPicture(std::optional<std::string> error, std::optional<std::string> notice,
                        Clock::Duration left);

   Q_SIGNALS:
    void modeChanged();
    void fieldsChanged();  // email, password or code set by the logic itself
    void busyChanged();
    void messagesChanged();
    void cooldownChanged();  // the send-code label or its enabled state
    void focusMoved();
    void shaken();
    void subtitleChanged();

   private:
    // Clears the lines and sets busy.
    void begin();
    void fail(std::string message);
    void finish();
    void setBusy(bool busy);
    void setMessages(std::optional<std::string> error, std::optional<std::string> notice);
    // Schedules the next second's tick while the cooldown runs.
    void scheduleTick();

    ClientFeatures& features_;
    AccountStore& account_;
    Clock& clock_;
    std::function<void()> onSkip_;
    std::function<void()> onClose_;
    Mode mode_ = Mode::login;
    std::string email_;
    std::string password_;
    std::string code_;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    std::optional<Clock::Duration> resendAt_;
    int failures_ = 0;
    std::optional<Field> focus_;
    ScheduledCall tick_;
};

}  // namespace tavorin
