// The sign-in screen (gate in login; register counting down with its notice; switched to
// register by keyboard, after the entrance and during it; reset with an error; the sheet;
// keyboard focus on each kind of control), the account section (signed out;
// signed in before the record loads; keyboard focus on its rows) and the usage sheet (fresh,
// stale, direct provider, error).
#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Kit/GlassForm.h"
#include "Platform/FakeClock.h"
#include "Platform/Keychain.h"
#include "Platform/Preferences.h"
#include "Screens/Account/AccountSectionView.h"
#include "Screens/Account/AuthLogic.h"
#include "Screens/Account/AuthView.h"
#include "Screens/Account/UsageAccountLogic.h"
#include "Screens/Account/UsageAccountView.h"
#include "State/AccountStore.h"
#include "State/ClientFeatures.h"
#include "State/SharedStorage.h"
#include "screenshots/ScreenshotRegistry.h"

using namespace tavorin;
using screenshots::State;

namespace {

// A store, flags and a still clock that live as long as the picture's widget.
struct AccountWorld : QObject {
    // The arguments reach the account store alone. The feature flags below get a fixed list of
    // their own, so a caller cannot change them from here.
    explicit AccountWorld(std::vector<std::string> arguments)
        : account(AppAccountAPI(), preferences, LaunchArguments(std::move(arguments))) {}
    // Declared first because account and features both take it when they are built. Members are
    // built in declaration order and destroyed in reverse, so it also outlives the two.
    InMemoryPreferences preferences;
    AccountStore account;
    ClientFeatures features{preferences, LaunchArguments({"tavorin", "--ui-testing"})};
    FakeClock clock;
};

// Puts the view in a larger plain window through a layout, where authScreen returns the view
// itself. The state callback runs before the window is returned, so whatever needs a shown window
// has to wait on a timer.
std::unique_ptr<QWidget> authScreenInWindow(const std::function<void(AuthView&)>& state) {
    auto window = std::make_unique<QWidget>();
    auto* world = new AccountWorld({"tavorin", "--ui-testing", "--show-auth"});
    world->setParent(window.get());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The first callback is filled and the second empty, the same pairing authScreen makes when
    // sheet is false.
    auto* view = new AuthView(
        world->features, world->account, world->clock, [] {}, {}, window.get());
    layout->addWidget(view);
    window->resize(860, 780);
    state(*view);
    return window;
}

// The sheet flag decides which of the view's two callbacks is filled: false fills the first, true
// the second. The pictures below look for "skipAuth" with false and for "closeAuth" with true.
std::unique_ptr<QWidget> authScreen(bool sheet, const std::function<void(AuthView&)>& state) {
    auto* world = new AccountWorld({"tavorin", "--ui-testing", "--show-auth"});
    auto view = std::make_unique<AuthView>(
        world->features, world->account, world->clock, sheet ? std::function<void()>() : [] {},
        sheet ? [] {} : std::function<void()>());
    // The view holds on to parts of the world, so the world becomes its child. The view's own
    // destructor runs before QWidget deletes the children, and the world is still there at that
    // point.
    world->setParent(view.get());
    view->resize(540, 700);
    state(*view);
    return view;
}

// The gate in a window of the opening size, switched to "注册新账号" by keyboard `afterMs`
// after it shows, as a person does.
std::unique_ptr<QWidget> switchedToRegister(int afterMs) {
    // The delay starts counting here, while the window is being built. The link is the timer's
    // context object, so if the window goes away first the callback is dropped instead of running
    // on a deleted button.
    return authScreenInWindow([afterMs](AuthView& view) {
        auto* link = view.findChild<QPushButton*>(QStringLiteral("authSwitchRegister"));
        QTimer::singleShot(afterMs, link, [link] {
            // Qt gives real keyboard focus only inside the active window. No key was pressed, so
            // the attribute that marks focus as moved by keyboard is set by hand; styles read it
            // to decide whether to draw the focus look.
            link->window()->activateWindow();
            link->window()->setAttribute(Qt::WA_KeyboardFocusChange);
            link->setFocus(Qt::TabFocusReason);
            // click() does not move focus, so the link must already hold it for the switch to
            // start as it would from the keyboard.
            link->click();
        });
    });
}

// Keyboard focus on the named control once the window is up, as after a Tab.
void focusByKeyboard(QWidget& view, const char* name) {
    // The lookup happens now and only the focusing waits, so the named widget must exist in the
    // view before this is called. A state that needs another mode switches to it first.
    auto* target = view.findChild<QWidget*>(QString::fromLatin1(name));
    // The 100 ms let the caller finish and the window come up, since a window that is not shown
    // cannot become active.
    QTimer::singleShot(100, target, [target] {
        target->window()->activateWindow();
        target->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        target->setFocus(Qt::TabFocusReason);
    });
}

// setText emits textChanged but not textEdited, which Qt keeps for changes made by the user. The
// signal is therefore emitted by hand, so that handlers waiting for typing run as well.
void typeInto(AuthView& view, const char* field, const QString& text) {
    auto* input = view.findChild<QLineEdit*>(QString::fromLatin1(field));
    input->setText(text);
    Q_EMIT input->textEdited(text);
}

// Times are milliseconds since the epoch. The three periods are placed around the current time so
// that each is under way whenever the picture is made; updatedAt is passed through as the caller
// gives it.
UsageAccount sampleAccount(bool managed, double updatedAt, bool consent = false) {
    UsageAccount account;
    account.userName = "li.lei@example.com";
    account.planName = "Pro 月付";
    account.state = "active";
    account.expiresAt = 1767268800000;
    account.policy = {managed, true, consent};
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    // Half an hour back to half an hour ahead, 1,800,000 ms each way. The first two amounts add up
    // to the third, 120 million and 880 million to 1,000 million, and the day and month keep the
    // same sum. Keep it when changing a figure, or the sheet shows numbers that disagree.
    account.usage.hour = {now - 1'800'000, now + 1'800'000, 120'000'000,
                          880'000'000,     1'000'000'000,   5'000'000'000};
    // The last figure is left out here, so one period of the three shows how the sheet looks
    // without it.
    account.usage.day = {now - 3'600'000, now + 3'600'000, 2'000'000'000,
                         6'000'000'000,   8'000'000'000,   std::nullopt};
    // Starts one day ago (8.64e7 ms) and ends in ten days (8.64e8 ms).
    account.usage.month = {now - 8.64e7,   now + 8.64e8,    40'000'000'000,
                           60'000'000'000, 100'000'000'000, 90'000'000'000};
    account.realtime = {125'000, 3'400'000, 17, updatedAt, false};
    return account;
}

// The usage sheet needs flags and a clock but no account store, hence a smaller world than
// AccountWorld. Preferences again come before the flags that use them.
struct UsageWorld : QObject {
    InMemoryPreferences preferences;
    ClientFeatures features{preferences, LaunchArguments({"tavorin", "--ui-testing"})};
    FakeClock clock;
};

std::unique_ptr<QWidget> usageSheet(const std::function<void(UsageAccountView&)>& state) {
    auto* world = new UsageWorld;
    clientcore::SubscriptionProfile subscription;
    subscription.id = clientcore::Uuid::random();
    subscription.name = "Pellux 个人订阅";
    auto view = std::make_unique<UsageAccountView>(
        new UsageAccountLogic(subscription, Credentials::openShared(), world->clock), world->features);
    // No service here: the sheet asks for nothing, whatever the application's activity.
    QObject::disconnect(qGuiApp, nullptr, &view->logic(), nullptr);
    // Cutting the connection leaves the logic in the state it was built with, so it is also
    // switched off by hand. Both steps come before the state callback, which puts the made-up
    // record in.
    view->logic().setActive(false);
    world->setParent(view.get());
    view->resize(540, 900);
    state(*view);
    return view;
}

// A signed-in picture swaps the keychain for the whole process while the store and the section are
// built. The order matters: keychain, token, store, section, and then the end of the swap.
std::unique_ptr<QWidget> accountSection(bool signedIn) {
    if (signedIn) {
        // A stored session whose record has not loaded yet.
        auto keychain = std::make_shared<InMemoryKeychain>();
        // Must come before the token is saved, so that the made-up token goes into memory.
        SharedStorage::setKeychain(keychain);
        AccountTokenStore::save("picture-token");
    }
    auto* world =
        new AccountWorld(signedIn ? std::vector<std::string>{"tavorin"}
                                  : std::vector<std::string>{"tavorin", "--ui-testing", "--show-auth"});
    auto form = std::make_unique<GlassForm>();
    new AccountSection(*form->addSection(), world->account, world->features, world->clock);
    world->setParent(form.get());
    form->resize(540, 360);
    // The swap is global, so it ends before the form is returned; otherwise the signed-in session
    // could carry over into a picture built later.
    if (signedIn) SharedStorage::setKeychain(nullptr);
    return form;
}

// Lists the pictures as name, title, builder and, for some, a number. Builders run later, so
// making the list creates no widget. Other screenshot files define a function of the same name,
// and the unnamed namespace keeps them from clashing at link time.
std::vector<State> states() {
    // Read once when the list is made and copied into the usage builders, while sampleAccount
    // reads the time again when a picture is built.
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    return {
        {"auth-gate-login", "登录（窗口入口）", [] { return authScreen(false, [](AuthView&) {}); }, 1200},
        {"auth-register-cooldown", "注册：倒计时与提示",
         [] {
             return authScreen(false, [](AuthView& view) {
                 view.logic().switchTo(AuthLogic::Mode::registerAccount);
                 typeInto(view, "authEmail", "li.lei@example.com");
                 // Nothing moves the world's clock, so the countdown stays at the duration given
                 // here until the picture is taken.
                 view.logic().showForPicture(std::nullopt, "如果这个邮箱可用，验证码已发送，10 分钟内有效。",
                                             Clock::Duration(42'000));
             });
         },
         1200},
        {"auth-register-switched", "注册：从登录切换过来，过渡结束后（焦点留在“返回登录”）",
         [] { return switchedToRegister(1200); }, 2600},
        {"auth-register-switched-early", "注册：进场动画未结束时就切换（0.3 s），过渡中途 0.6 s",
         [] { return switchedToRegister(300); }, 900},
        {"auth-login-error", "登录：错误行出现后，卡片不上移（与“登录（窗口入口）”相比）",
         [] {
             // Nothing is typed and the size and wait are those of "auth-gate-login", so a
             // difference between the two pictures comes from the error line.
             return authScreen(false, [](AuthView& view) {
                 view.logic().showForPicture("邮箱或密码不正确。", std::nullopt, Clock::Duration::zero());
             });
         },
         1200},
        {"auth-reset-error", "重置密码：错误",
         [] {
             return authScreen(false, [](AuthView& view) {
                 view.logic().switchTo(AuthLogic::Mode::reset);
                 typeInto(view, "authEmail", "li.lei@example.com");
                 typeInto(view, "authCode", "123456");
                 // Five characters, under the minimum of eight named in the message. The message
                 // is handed in directly, so nothing here depends on the form's own validation.
                 typeInto(view, "authPassword", "short");
                 view.logic().showForPicture("密码需要 8 到 128 个字符。", std::nullopt,
                                             Clock::Duration::zero());
             });
         },
         1200},
        {"auth-keyboard-submit", "登录：键盘焦点在“登录”上",
         [] {
             return authScreen(false, [](AuthView& view) {
                 // Qt gives no focus to a disabled widget, so the form is filled in before the
                 // submit button is asked to take it.
                 typeInto(view, "authEmail", "li.lei@example.com");
                 typeInto(view, "authPassword", "password");
                 focusByKeyboard(view, "authSubmit");
             });
         },
         1200},
        {"auth-keyboard-link", "登录：键盘焦点在“注册新账号”上",
         [] {
             return authScreen(false, [](AuthView& view) { focusByKeyboard(view, "authSwitchRegister"); });
         },
         1200},
        {"auth-keyboard-send-code", "注册：键盘焦点在“发送验证码”上",
         [] {
             return authScreen(false, [](AuthView& view) {
                 view.logic().switchTo(AuthLogic::Mode::registerAccount);
                 typeInto(view, "authEmail", "li.lei@example.com");
                 focusByKeyboard(view, "authSendCode");
             });
         },
         1200},
        {"auth-keyboard-close", "登录（表单）：键盘焦点在“关闭”上",
         [] { return authScreen(true, [](AuthView& view) { focusByKeyboard(view, "closeAuth"); }); }, 1200},
        {"auth-keyboard-skip", "登录：键盘焦点在“先使用我自己的节点”上",
         [] { return authScreen(false, [](AuthView& view) { focusByKeyboard(view, "skipAuth"); }); }, 1200},
        {"auth-keyboard-email", "登录：键盘焦点在邮箱上",
         [] { return authScreen(false, [](AuthView& view) { focusByKeyboard(view, "authEmail"); }); }, 1200},
        {"auth-sheet", "登录（我的 · 表单）", [] { return authScreen(true, [](AuthView&) {}); }, 1200},
        {"auth-sheet-register-tab", "注册（我的 · 表单）：点“注册新账号”后按一次 Tab，标题不动，焦点在邮箱上",
         [] {
             return authScreen(true, [](AuthView& view) {
                 auto* link = view.findChild<QPushButton*>(QStringLiteral("authSwitchRegister"));
                 QTimer::singleShot(1200, link, [link] {
                     link->window()->activateWindow();
                     link->click();  // by the pointer: the link takes no focus
                 });
                 QTimer::singleShot(1600, &view, [&view] {
                     // The click at 1200 ms moved no focus, so there may be no focus widget 400 ms
                     // later; the key then goes to the view itself. The picture's 2600 leaves
                     // another second for the focus change to settle.
                     QWidget* focused = QApplication::focusWidget();
                     // sendEvent delivers at once and does not take ownership, so the event can
                     // live on the stack.
                     QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                     QApplication::sendEvent(focused != nullptr ? focused : &view, &tab);
                 });
             });
         },
         2600},
        {"account-signed-out", "账户：未登录", [] { return accountSection(false); }},
        {"account-signed-in-loading", "账户：已登录，记录未读取", [] { return accountSection(true); }},
        {"account-keyboard-sign-in", "账户：键盘焦点在“登录或注册”上",
         [] {
             auto form = accountSection(false);
             focusByKeyboard(*form, "accountSignIn");
             return form;
         }},
        {"account-keyboard-logout", "账户：键盘焦点在“退出登录”上",
         [] {
             auto form = accountSection(true);
             focusByKeyboard(*form, "accountLogout");
             return form;
         }},
        {"usage-fresh", "用量：近期数据",
         [now] {
             return usageSheet([now](UsageAccountView& view) {
                 view.logic().showForPicture(sampleAccount(true, now - 5'000), std::nullopt);
             });
         }},
        {"usage-stale", "用量：数据已过期",
         [now] {
             // Differs from the fresh picture only in age: 60 seconds instead of 5.
             return usageSheet([now](UsageAccountView& view) {
                 view.logic().showForPicture(sampleAccount(true, now - 60'000), std::nullopt);
             });
         }},
        {"usage-direct", "用量：供应商直连",
         [now] {
             // The one usage picture with managed false and consent true.
             return usageSheet([now](UsageAccountView& view) {
                 view.logic().showForPicture(sampleAccount(false, now, true), std::nullopt);
             });
         }},
        {"usage-error", "用量：错误",
         [now] {
             return usageSheet([now](UsageAccountView& view) {
                 view.logic().showForPicture(sampleAccount(true, now),
                                             "订阅凭证已失效，请向订阅提供方获取新的完整地址。");
             });
         }},
    };
}

}  // namespace

TAVORIN_SCREENSHOTS(states);
