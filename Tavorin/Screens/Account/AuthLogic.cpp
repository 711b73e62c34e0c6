/*
 * Holds the sign-in form's state and drives the account store's requests from it. Both requests
 * take the same path: a check, begin() to clear the messages and set busy, the awaited store call,
 * then finish() or fail() to drop busy. After each await a QPointer tells whether this object
 * still exists, and members may be touched only if it does. The resend cooldown is a single
 * deadline, resendAt_, from which the label, the seconds and the enabled state are worked out on
 * demand; a repeating one-second call merely tells listeners to read them again.
 */
#include "Screens/Account/AuthLogic.h"

#include <QPointer>

#include "Kit/KitAccessibility.h"
#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "State/AccountStore.h"
#include "State/ClientFeatures.h"

namespace tavorin {

AuthLogic::AuthLogic(ClientFeatures& features, AccountStore& account, Clock& clock,
                     std::function<void()> onSkip, std::function<void()> onClose, QObject* parent)
    : QObject(parent),
      features_(features),
      account_(account),
      clock_(clock),
      onSkip_(std::move(onSkip)),
      onClose_(std::move(onClose)) {
    // The login subtitle depends on the subscription feature, so a change of that feature has to
    // refresh it.
    connect(&features, &ClientFeatures::subscriptionsChanged, this, &AuthLogic::subtitleChanged);
}

void AuthLogic::setEmail(std::string text) {
    // The check keeps an unchanged address, such as one written back by a listener, from setting
    // off another round of signals.
    if (email_ == text) return;
    email_ = std::move(text);
    Q_EMIT cooldownChanged();  // the send-code button needs an address
}

// Neither this setter nor setCode() emits, so a change in canSubmit() is not announced from here.
void AuthLogic::setPassword(std::string text) { password_ = std::move(text); }
void AuthLogic::setCode(std::string text) { code_ = std::move(text); }

bool AuthLogic::canSubmit() const {
    return !email_.empty() && !password_.empty() && (mode_ == Mode::login || !code_.empty());
}

bool AuthLogic::canRequestCode() const { return remainingSeconds() == 0 && !busy_ && !email_.empty(); }

// Rounds up, but treats the last part of a second as over: 59001 ms left gives 60, 1500 gives 2,
// 1000 gives 1 and 999 gives 0. A deadline already passed is negative and also gives 0.
int AuthLogic::remainingSeconds() const {
    if (!resendAt_) return 0;
    const auto left = (*resendAt_ - clock_.now()).count();
    if (left < 1000) return 0;
    return static_cast<int>((left + 999) / 1000);
}

std::string AuthLogic::sendCodeLabel() const {
    const int seconds = remainingSeconds();
    if (seconds == 0) return localized("发送验证码");
    return std::to_string(seconds) + "s";  // a count, not a text to translate
}

std::string AuthLogic::title() const {
    switch (mode_) {
        case Mode::login:
            return localized("欢迎回来");
        case Mode::registerAccount:
            return localized("创建账号");
        case Mode::reset:
            return localized("重置密码");
    }
    // Reached only with a value outside the enum; the switch covers each of its modes.
    return {};
}

std::string AuthLogic::subtitle() const {
    switch (mode_) {
        case Mode::login:
            return features_.subscriptions() ? localized("登录后自动同步你的订阅和节点")
                                             : localized("登录你的 Pellux 账号");
        case Mode::registerAccount:
            return localized("我们会向你的邮箱发送验证码");
        case Mode::reset:
            return localized("验证邮箱后设置新密码");
    }
    return {};
}

std::string AuthLogic::passwordPlaceholder() const {
    return mode_ == Mode::login ? localized("密码") : localized("新密码（至少 8 位）");
}

std::string AuthLogic::primaryLabel() const {
    switch (mode_) {
        case Mode::login:
            return localized("登录");
        case Mode::registerAccount:
            return localized("注册");
        case Mode::reset:
            return localized("重置并登录");
    }
    return {};
}

// These words are passed to the store and are not shown, so they are not localized. Login mode
// also yields "register", though it shows no code field.
std::string AuthLogic::codePurpose() const { return mode_ == Mode::reset ? "reset" : "register"; }

QCoro::Task<void> AuthLogic::requestCode() {
    if (!canRequestCode()) co_return;
    // The screen may go while the request runs (the gate closes on a sign-in elsewhere).
    QPointer<AuthLogic> self(this);
    begin();
    try {
        co_await account_.sendCode(email_, codePurpose());
    } catch (const CancellationError&) {
        // A dropped answer (a sign-out came in between) is no failure to show.
        if (self) finish();
        co_return;
    } catch (...) {
        if (self) fail(currentErrorText());
        co_return;
    }
    if (!self) co_return;
    // The cooldown starts when the answer arrives, not at the click, and a failed or dropped
    // request starts none. It is set before finish(), whose busy change emits cooldownChanged, so
    // listeners find the count already running.
    resendAt_ = clock_.now() + cooldown;
    scheduleTick();
    setMessages(std::nullopt, localized("如果这个邮箱可用，验证码已发送，10 分钟内有效。"));
    focus_ = Field::code;
    Q_EMIT focusMoved();
    finish();
}

QCoro::Task<void> AuthLogic::submit() {
    if (busy_ || !canSubmit()) co_return;
    // Dropping the wanted field before the request tells the screen that no input should hold the
    // focus while it runs.
    focus_.reset();
    Q_EMIT focusMoved();
    QPointer<AuthLogic> self(this);
    begin();
    try {
        // A sign-in that succeeds on the gate replaces the whole screen before this resumes.
        switch (mode_) {
            case Mode::login:
                co_await account_.login(email_, password_);
                break;
            case Mode::registerAccount:
                co_await account_.registerAccount(email_, code_, password_);
                break;
            case Mode::reset:
                co_await account_.reset(email_, code_, password_);
                break;
        }
    } catch (const CancellationError&) {
        // A dropped answer (a sign-out came in between) is no failure to show.
        if (self) finish();
        co_return;
    } catch (...) {
        if (self) fail(currentErrorText());
        co_return;
    }
    if (!self) co_return;
    // Busy must be dropped before close(), because the close action may delete this object.
    // Nothing may follow that call.
    finish();
    close();
}

// The e-mail is kept, and so is a running cooldown: switching from registering to resetting does
// not allow an earlier resend. The new mode and the emptied texts are in place before the first
// signal, so listeners never read a mixture.
void AuthLogic::switchTo(Mode mode) {
    mode_ = mode;
    code_.clear();
    password_.clear();
    setMessages(std::nullopt, std::nullopt);
    Q_EMIT fieldsChanged();
    Q_EMIT modeChanged();
}

// Both actions may delete this screen while they run: each runs from a copy on the stack.
void AuthLogic::skip() {
    if (const std::function<void()> skip = onSkip_) skip();
}

void AuthLogic::close() {
    if (const std::function<void()> close = onClose_) close();
}

void AuthLogic::showForPicture(std::optional<std::string> error, std::optional<std::string> notice,
                               Clock::Duration left) {
    setMessages(std::move(error), std::move(notice));
    // A zero or negative time leaves an existing cooldown as it was.
    if (left > Clock::Duration::zero()) {
        resendAt_ = clock_.now() + left;
        scheduleTick();
    }
    Q_EMIT cooldownChanged();
}

void AuthLogic::begin() {
    setMessages(std::nullopt, std::nullopt);
    setBusy(true);
}

// Under reduced motion the failure is not counted either, so failures_ is the number of shakes and
// not of errors.
void AuthLogic::fail(std::string message) {
    setMessages(std::move(message), std::nullopt);
    if (!KitAccessibility::reduceMotion()) {
        ++failures_;
        Q_EMIT shaken();
    }
    finish();
}

void AuthLogic::finish() { setBusy(false); }

void AuthLogic::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    // Two signals, because canRequestCode() also depends on busy and the send-code button listens
    // for cooldownChanged.
    Q_EMIT busyChanged();
    Q_EMIT cooldownChanged();
}

void AuthLogic::setMessages(std::optional<std::string> error, std::optional<std::string> notice) {
    // Compared before the moves below, which empty the arguments.
    if (error_ == error && notice_ == notice) return;
    error_ = std::move(error);
    notice_ = std::move(notice);
    Q_EMIT messagesChanged();
}

// Calls itself through the clock until the time is up. With a deadline 60000 ms away, the tick at
// 1000 shows 59, the one at 59000 shows 1, and the one at 60000 clears the deadline and schedules
// no more.
void AuthLogic::scheduleTick() {
    if (!resendAt_) return;
    if (remainingSeconds() == 0) {
        resendAt_.reset();
        return;
    }
    // Once a second from the request on, so each tick shows one second less.
    tick_ = clock_.after(Clock::Duration(1000), [this] {
        // The state is brought up to date before the signal, so on the last tick listeners find
        // the cooldown already cleared.
        scheduleTick();
        Q_EMIT cooldownChanged();
    });
}

}  // namespace tavorin
