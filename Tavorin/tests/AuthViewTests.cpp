// The sign-in screen offscreen over a real account store talking to the fake managed service:
// the enable rules, the code request and its cooldown on a fake clock, failures, mode switches,
// Return, the gate and sheet variants, and a gate that goes while its sign-in is pending.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <map>

#include "Kit/KitAccessibility.h"
#include "Platform/FakeClock.h"
#include "Platform/Keychain.h"
#include "Platform/Preferences.h"
#include "Screens/Account/AuthLogic.h"
#include "Screens/Account/AuthModeTransition.h"
#include "Screens/Account/AuthStyle.h"
#include "Screens/Account/AuthView.h"
#include "Shell/Window/MainWindow.h"
#include "State/AccountStore.h"
#include "State/ClientFeatures.h"
#include "State/SharedStorage.h"
#include "clientcore/support/Json.h"
#include "support/FakeManagedService.h"
#include "support/RepaintRecorder.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
namespace service = ManagedService;
namespace json = clientcore::json;

// Wraps a handler so that it answers after a delay. If the pause reports false, the wrapped
// handler is not run at all.
test::Handler delayed(std::chrono::milliseconds delay, test::Handler handler) {
    return [delay, handler](const test::RecordedRequest& request, test::Connection& connection) {
        if (connection.pause(delay)) handler(request, connection);
    };
}

// Holds what a sign-in screen needs: a fake service, a real account store, feature flags and a
// clock that moves only when told. Views are created by the tests and so go before the members
// they refer to.
class AuthViewTest : public ::testing::Test {
   protected:
    // An in-memory keychain: suites run side by side, and the Secret Service's token item is
    // one for all of them.
    void SetUp() override {
        SharedStorage::setKeychain(keychain);
        // The setting is static and outlasts a test, so each one starts with motion on.
        KitAccessibility::setReduceMotion(false);
    }
    void TearDown() override { SharedStorage::setKeychain(nullptr); }

    // Builds the gate, which can be skipped, or the sheet, which can be closed. The callback that
    // does not apply stays empty, and the screen then leaves out the matching button.
    std::unique_ptr<AuthView> makeView(bool sheet = false) {
        auto view = std::make_unique<AuthView>(
            features, store, clock, sheet ? std::function<void()>() : [this] { ++skips; },
            sheet ? [this] { ++closes; } : std::function<void()>());
        view->resize(540, 640);
        view->show();
        return view;
    }

    // Looks a widget up by object name. A missing one is reported by that name and comes back as
    // null.
    template <typename Widget = QWidget>
    static Widget* find(QWidget& view, const char* name) {
        auto* found = view.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Sends real key presses, so the screen reacts as it does to a user. The text is added to what
    // the field already holds.
    static void type(QWidget& view, const char* field, const QString& text) {
        QTest::keyClicks(find<QLineEdit>(view, field), text);
    }
    static void click(QWidget& view, const char* button) {
        QTest::mouseClick(find<QPushButton>(view, button), Qt::LeftButton);
    }
    // A hidden label reads as empty, even if it still holds an old text. Visibility is asked
    // relative to the view, so the answer does not depend on the window being shown.
    static QString line(QWidget& view, const char* name) {
        auto* label = find<QLabel>(view, name);
        return label->isVisibleTo(&view) ? label->text() : QString();
    }
    static bool enabled(QWidget& view, const char* name) {
        return find<QPushButton>(view, name)->isEnabled();
    }
    static QString sendLabel(QWidget& view) { return find<QPushButton>(view, "authSendCode")->text(); }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    // Declared before the store, so it is built first and destroyed after it.
    test::FakeManagedService fake;
    InMemoryPreferences defaults;
    AccountStore store{AppAccountAPI(), defaults,
                       LaunchArguments({"tavorin", "--ui-testing", "--show-auth"})};
    ClientFeatures features{defaults, LaunchArguments({"tavorin", "--ui-testing"})};
    // The cooldown moves only through `advance`, so no test waits for real seconds.
    FakeClock clock;
    int skips = 0;
    int closes = 0;
};

// Goes through the three modes and fills their fields one at a time, to find the field at which
// each button becomes enabled.
TEST_F(AuthViewTest, ThePrimaryButtonNeedsTheModesFieldsAndCountsBlanksAsTyped) {
    auto view = makeView();
    EXPECT_EQ(line(*view, "authTitle"), "欢迎回来");
    EXPECT_EQ(find<QPushButton>(*view, "authSubmit")->text(), "登录");
    EXPECT_FALSE(find<QWidget>(*view, "authCode")->isVisibleTo(view.get()));
    EXPECT_FALSE(enabled(*view, "authSubmit"));
    EXPECT_FALSE(enabled(*view, "authSendCode"));
    // Two blanks are enough: the screen asks only whether something was typed. Sending a code
    // needs the address and nothing else.
    type(*view, "authEmail", "  ");
    EXPECT_TRUE(enabled(*view, "authSendCode"));
    type(*view, "authPassword", " ");
    EXPECT_TRUE(enabled(*view, "authSubmit"));

    struct Mode {
        const char* link;
        const char* title;
        const char* button;
    };
    for (const Mode mode :
         {Mode{"authSwitchRegister", "创建账号", "注册"}, Mode{"authForgot", "重置密码", "重置并登录"}}) {
        SCOPED_TRACE(mode.link);
        // Returns to login first, where the links to the other modes are. In the first round the
        // screen is there already.
        click(*view, "authSwitchLogin");
        click(*view, mode.link);
        EXPECT_EQ(line(*view, "authTitle"), mode.title);
        EXPECT_EQ(find<QPushButton>(*view, "authSubmit")->text(), mode.button);
        EXPECT_EQ(find<QLineEdit>(*view, "authPassword")->placeholderText(), "新密码（至少 8 位）");
        // The password is typed again in each round because a change of mode empties it, while the
        // address stays.
        type(*view, "authPassword", "password");
        EXPECT_FALSE(enabled(*view, "authSubmit"));  // the code is still missing
        type(*view, "authCode", " ");
        EXPECT_TRUE(enabled(*view, "authSubmit"));
    }

    // A blank address reaches the store as typed, which trims it itself.
    fake.signInSucceeds("tok");
    // The loop ended in reset mode, so this goes to the reset path and not to login.
    click(*view, "authSubmit");
    ASSERT_TRUE(test::waitUntil([&] { return !fake.requests(service::authResetPath).empty(); }));
    // The two blanks of the address arrive as an empty text, while the blank code is sent
    // unchanged: only the address is trimmed.
    EXPECT_EQ(json::parse(fake.requests(service::authResetPath).at(0).body),
              (json::Json{{"email", ""}, {"code", " "}, {"password", "password"}}));
}

// Follows the button's label through a whole cooldown, then asks for a second code in another
// mode.
TEST_F(AuthViewTest, ACodeStartsTheCooldownOnTheMonotonicClock) {
    fake.signInSucceeds("tok");
    auto view = makeView();
    click(*view, "authSwitchRegister");
    // Mixed case on purpose: the request below must carry the address in lower case.
    type(*view, "authEmail", "New@Example.com");
    EXPECT_EQ(sendLabel(*view), "发送验证码");
    click(*view, "authSendCode");
    ASSERT_TRUE(test::waitUntil([&] { return !line(*view, "authNotice").isEmpty(); }));
    EXPECT_EQ(line(*view, "authNotice"), "如果这个邮箱可用，验证码已发送，10 分钟内有效。");
    EXPECT_EQ(json::parse(fake.requests(service::authCodePath).at(0).body),
              (json::Json{{"email", "new@example.com"}, {"purpose", "register"}}));
    // With the code on its way, the focus moves to the field it has to be typed into.
    EXPECT_EQ(view->logic().focus(), AuthLogic::Field::code);
    EXPECT_EQ(sendLabel(*view), "60s");
    EXPECT_FALSE(enabled(*view, "authSendCode"));
    clock.advance(1s);
    EXPECT_EQ(sendLabel(*view), "59s");
    // 1 and 58 seconds make 59, so one is left. The next second ends the cooldown and brings back
    // both the label and the button.
    clock.advance(58s);
    EXPECT_EQ(sendLabel(*view), "1s");
    clock.advance(1s);
    EXPECT_EQ(sendLabel(*view), "发送验证码");
    EXPECT_TRUE(enabled(*view, "authSendCode"));

    // In reset mode the code is asked for that purpose.
    click(*view, "authSwitchLogin");
    click(*view, "authForgot");
    // Possible only because the first cooldown has run out; the button would still be disabled
    // otherwise.
    click(*view, "authSendCode");
    ASSERT_TRUE(test::waitUntil([&] { return fake.requests(service::authCodePath).size() == 2; }));
    EXPECT_EQ(json::parse(fake.requests(service::authCodePath).at(1).body)["purpose"], "reset");
}

// Each second of the cooldown repaints the send-code button's area and nothing else.
TEST_F(AuthViewTest, ACooldownTickRepaintsOnlyTheSendCodeButton) {
    fake.signInSucceeds("tok");
    auto view = makeView();
    click(*view, "authSwitchRegister");
    type(*view, "authEmail", "a@b.c");
    click(*view, "authSendCode");
    ASSERT_TRUE(test::waitUntil([&] { return sendLabel(*view) == "60s"; }));
    // The entrance settles first: its fade repaints every block.
    ASSERT_TRUE(test::waitUntil([&] { return view->card().entered(); }));
    // Lets repaints that are already queued finish before recording starts, so they are not put
    // down to the ticks.
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
    test::RepaintRecorder recorder(*view);
    for (int second = 0; second < 5; ++second) {
        clock.advance(1s);
        // Events are handled after every tick, so each second is painted on its own instead of
        // being merged with the next.
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    }
    EXPECT_EQ(sendLabel(*view), "55s");
    // Something must have been painted, or the check of the area would say nothing.
    EXPECT_GT(recorder.events(), 0);
    EXPECT_TRUE(
        QRegion(recorder.area(*find(*view, "authSendCode"))).contains(recorder.painted().boundingRect()))
        << recorder.painted().boundingRect().x() << "," << recorder.painted().boundingRect().y() << " "
        << recorder.painted().boundingRect().width() << "x" << recorder.painted().boundingRect().height();
}

// First a refused sign-in with motion on, then a refused code with reduced motion. Both show a
// text chosen for the service's error code.
TEST_F(AuthViewTest, FailuresShowTheStoresTextKeepTheFieldsAndShakeOnce) {
    auto view = makeView();
    fake.answerFailure(service::authLoginPath, 401, "invalid_credentials");
    type(*view, "authEmail", "a@b.c");
    type(*view, "authPassword", "wrong");
    click(*view, "authSubmit");
    ASSERT_TRUE(test::waitUntil([&] { return !view->logic().busy(); }));
    EXPECT_EQ(line(*view, "authError"), "邮箱或密码不正确。");
    EXPECT_EQ(find<QLineEdit>(*view, "authEmail")->text(), "a@b.c");
    // The wrong password stays too, so the user can correct it. That is also why the button is
    // enabled again below.
    EXPECT_EQ(find<QLineEdit>(*view, "authPassword")->text(), "wrong");
    EXPECT_EQ(view->logic().failures(), 1);
    EXPECT_TRUE(enabled(*view, "authSubmit"));

    // A refused code starts no cooldown; under reduced motion the card stays still.
    KitAccessibility::setReduceMotion(true);
    fake.answerFailure(service::authCodePath, 429, "rate_limited");
    click(*view, "authSwitchRegister");
    // Changing the mode removes the error of the previous one.
    EXPECT_EQ(line(*view, "authError"), "");
    click(*view, "authSendCode");
    ASSERT_TRUE(test::waitUntil([&] { return !line(*view, "authError").isEmpty(); }));
    EXPECT_EQ(line(*view, "authError"), "操作太频繁，请稍后再试。");
    EXPECT_EQ(line(*view, "authNotice"), "");
    EXPECT_EQ(sendLabel(*view), "发送验证码");
    EXPECT_TRUE(enabled(*view, "authSendCode"));
    // Still the one from the sign-in; the refused code has not added to it.
    EXPECT_EQ(view->logic().failures(), 1);
    KitAccessibility::setReduceMotion(false);
}

// An error line that appears grows the card downwards: the header and the card's top stay
// where they stood, and they come back to no other place when the line goes.
TEST_F(AuthViewTest, AnErrorLineGrowsTheCardDownwards) {
    KitAccessibility::setReduceMotion(true);  // the blocks rise into place only with motion
    auto view = makeView();
    // Positions are meaningful only once the window has been shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const auto settled = [&] {
        // A change of mode and the layouts it asks for post events of their own.
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents();
        QWidget& card = view->card();
        // Both are mapped to the view's coordinates, so a shift of any parent in between would
        // show as well.
        return std::pair{find<QLabel>(*view, "authTitle")->mapTo(view.get(), QPoint()).y(),
                         QRect(card.mapTo(view.get(), QPoint()), card.size())};
    };
    const auto [title, card] = settled();
    fake.answerFailure(service::authLoginPath, 401, "invalid_credentials");
    type(*view, "authEmail", "a@b.c");
    type(*view, "authPassword", "wrong");
    click(*view, "authSubmit");
    ASSERT_TRUE(test::waitUntil([&] { return !line(*view, "authError").isEmpty(); }));
    const auto [titleWithError, cardWithError] = settled();
    EXPECT_EQ(titleWithError, title);
    EXPECT_EQ(cardWithError.top(), card.top());
    // Together with the unchanged top, this means that the whole growth went downwards.
    EXPECT_GT(cardWithError.bottom(), card.bottom());

    type(*view, "authPassword", "x");  // typing clears the line
    // Going to another mode and back ends in the login layout that was measured first, without the
    // error line.
    click(*view, "authSwitchRegister");
    click(*view, "authSwitchLogin");
    ASSERT_TRUE(line(*view, "authError").isEmpty());
    // The whole rectangle is compared here, so the card must return to its old size and its old
    // place.
    EXPECT_EQ(settled().second, card);
    KitAccessibility::setReduceMotion(false);
}

// The code row that a mode which sends codes shows grows the card downwards too: the header
// stays where it stood in the gate and in the sheet, and a screen with room to spare for it
// does not scroll.
TEST_F(AuthViewTest, TheCodeRowGrowsTheCardDownwards) {
    // Without motion the blocks do not rise into place, so a position read right after a click is
    // the final one.
    KitAccessibility::setReduceMotion(true);
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "gate");
        auto view = makeView(sheet);
        // Taller than the usual test size, to leave room for the extra row. Only then is it right
        // to expect no scrolling.
        view->resize(540, 780);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        const auto titleTop = [&] {
            // A mode change posts layout requests, and handling those can post more, so the queue
            // is emptied several times before measuring.
            for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents();
            return find<QLabel>(*view, "authTitle")->mapTo(view.get(), QPoint()).y();
        };
        const int login = titleTop();
        click(*view, "authSwitchRegister");
        EXPECT_EQ(titleTop(), login);
        // A maximum of zero means that the content fits and there is nothing to scroll.
        EXPECT_EQ(view->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
        click(*view, "authSwitchLogin");
        EXPECT_EQ(titleTop(), login);
    }
    KitAccessibility::setReduceMotion(false);
}

// The code and the password are secrets and go with the mode. The address and the cooldown belong
// to the user's request and stay.
TEST_F(AuthViewTest, SwitchingModesEmptiesTheSecretsOnlyAndKeepsTheCooldown) {
    fake.signInSucceeds("tok");
    auto view = makeView();
    auto* code = find<QLineEdit>(*view, "authCode");
    auto* password = find<QLineEdit>(*view, "authPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The hint asks input methods not to remember what is typed. The code field needs it too,
    // although it does not hide its text.
    for (QLineEdit* secret : {code, password}) EXPECT_TRUE(secret->inputMethodHints() & Qt::ImhSensitiveData);

    click(*view, "authSwitchRegister");
    type(*view, "authEmail", "a@b.c");
    click(*view, "authSendCode");
    ASSERT_TRUE(test::waitUntil([&] { return !line(*view, "authNotice").isEmpty(); }));
    type(*view, "authCode", "123456");
    type(*view, "authPassword", "secret-pass");
    // 18 of the 60 seconds pass here, which is why the button shows "42s" after the return to this
    // mode.
    clock.advance(18s);
    click(*view, "authSwitchLogin");
    EXPECT_EQ(find<QLineEdit>(*view, "authEmail")->text(), "a@b.c");
    for (QLineEdit* secret : {code, password}) {
        EXPECT_EQ(secret->text(), "");
        EXPECT_FALSE(secret->isUndoAvailable());  // nothing to bring the secret back with
    }
    EXPECT_EQ(line(*view, "authNotice"), "");
    click(*view, "authSwitchRegister");
    // The cooldown went on while login was shown; a change of mode neither ends it nor starts it
    // again.
    EXPECT_EQ(sendLabel(*view), "42s");
}

// In a QDialog, Return in a field normally presses a default button, which could submit or close
// the sheet by accident. Neither may happen here.
TEST_F(AuthViewTest, ReturnInASheetSubmitsNothingAndTheButtonCloses) {
    fake.signInSucceeds("tok");
    QDialog sheet;
    auto* layout = new QVBoxLayout(&sheet);
    auto* view = new AuthView(features, store, clock, {}, [&] { sheet.close(); });
    // The layout makes the sheet the view's parent, so the sheet deletes it.
    layout->addWidget(view);
    sheet.show();
    EXPECT_EQ(sheet.findChild<QPushButton*>("skipAuth"), nullptr);
    EXPECT_EQ(find<QPushButton>(sheet, "closeAuth")->accessibleName(), "关闭");
    type(sheet, "authEmail", "a@b.c");
    type(sheet, "authPassword", "pw");
    QTest::keyClick(find<QLineEdit>(sheet, "authPassword"), Qt::Key_Return);
    QTest::keyClick(find<QLineEdit>(sheet, "authEmail"), Qt::Key_Enter);
    // Gives a submission that was started by mistake the chance to run before its absence is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(fake.requests(service::authLoginPath).empty());

    click(sheet, "authSubmit");
    // A successful sign-in calls the close callback, and that is what hides the sheet.
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.isVisible(); }));
    EXPECT_EQ(store.token(), "tok");
}

// The first part checks the skip button. The second gives a gate its own flags and changes them
// while the gate exists.
TEST_F(AuthViewTest, TheGateSkipsAndFollowsTheSubscriptionFlagLive) {
    auto view = makeView();
    EXPECT_EQ(view->findChild<QPushButton*>("closeAuth"), nullptr);
    click(*view, "skipAuth");
    EXPECT_EQ(skips, 1);

    // Outside testing the flags come from the service.
    ClientFeatures live(defaults, LaunchArguments({"tavorin"}));
    // This gate is never shown, so its texts are read directly from the label.
    AuthView gate(live, store, clock, [] {}, {});
    EXPECT_EQ(find<QLabel>(gate, "authSubtitle")->text(), "登录你的 Pellux 账号");
    fake.answerJson(service::configPath, 200, R"({"managedServices":false,"subscriptions":true})");
    // The answer is set before the refresh, and the flag changes only when the reply arrives,
    // hence the wait.
    live.refresh(true);
    ASSERT_TRUE(test::waitUntil([&] { return live.subscriptions(); }));
    // The same gate changes its text; it does not have to be built again.
    EXPECT_EQ(find<QLabel>(gate, "authSubtitle")->text(), "登录后自动同步你的订阅和节点");
}

// The window drops the gate as soon as the token arrives, inside the sign-in call; the
// screen's own task must not touch it afterwards.
TEST_F(AuthViewTest, TheGateGoingWhileItsSignInRunsIsSafe) {
    // Sets up every answer a sign-in needs; the login answer is then replaced by a slower one.
    fake.signInSucceeds("tok");
    // The delay ensures that the click has returned and the sign-in is pending when the token
    // arrives.
    fake.answer(service::authLoginPath,
                delayed(100ms, test::respond::with(200,
                                                   test::FakeManagedService::sessionJson(
                                                       "tok", test::FakeManagedService::sampleAccountJson()),
                                                   {{"Content-Type", "application/json"}})));
    MainWindow window(store);
    window.show();
    // A QPointer turns null when its widget is deleted, so the check below can tell that the gate
    // is really gone and not just hidden.
    QPointer<QWidget> gate = window.content();
    ASSERT_NE(qobject_cast<AuthView*>(gate.data()), nullptr);
    type(window, "authEmail", "a@b.c");
    type(window, "authPassword", "pw");
    click(window, "authSubmit");
    ASSERT_TRUE(test::waitUntil([&] { return window.root() != nullptr; }));
    EXPECT_FALSE(gate);
    // Lets what remains of the screen's task run after the gate's deletion. A touch of the deleted
    // view would come to light here.
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
}

// Tab from the screen's opening state, where no field has the focus, round the whole card:
// every stop is named in reading order, and every button draws a ring while it holds the
// keyboard focus.
TEST_F(AuthViewTest, TabWalksTheScreenInReadingOrderAndFocusedButtonsShowARing) {
    struct Case {
        bool sheet;
        // The link to press before the walk, or null to stay in login mode.
        const char* modeLink;
        // Object names in the order in which Tab must reach them.
        std::vector<QString> stops;
    };
    // The gate in login mode has no code row and offers the skip button; the sheet in register
    // mode has the code row and ends with the close button.
    for (const Case& screen : {Case{false,
                                    nullptr,
                                    {"authEmail", "authPassword", "authSubmit", "authForgot",
                                     "authSwitchRegister", "skipAuth", "authPrivacy", "authSupport"}},
                               Case{true,
                                    "authSwitchRegister",
                                    {"authEmail", "authCode", "authSendCode", "authPassword", "authSubmit",
                                     "authSwitchLogin", "authPrivacy", "authSupport", "closeAuth"}}}) {
        SCOPED_TRACE(screen.sheet ? "sheet" : "gate");
        QDialog window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new AuthView(
            features, store, clock, screen.sheet ? std::function<void()>() : [] {},
            screen.sheet ? [] {} : std::function<void()>());
        layout->addWidget(view);
        window.resize(540, 760);
        window.show();
        // Keyboard focus is given only inside the active window, so the window is made active
        // explicitly.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
        EXPECT_EQ(QApplication::focusWidget(), view) << "no field is focused at first";
        if (screen.modeLink) click(*view, screen.modeLink);
        // All fields are filled because Tab passes over disabled buttons, and these are enabled
        // only once there is text.
        type(*view, "authEmail", "a@b.c");
        type(*view, "authCode", "1");
        type(*view, "authPassword", "pw");
        // Typing may have moved the focus; this restores the opening state, from which the walk
        // has to start.
        view->setFocus();
        // Pictures of the buttons without focus, to compare with what they look like when Tab
        // reaches them.
        std::map<QString, QImage> resting;
        // The buttons that paint themselves; a plain flat button's ring is the kit style's.
        for (const QString& name : screen.stops) {
            auto* button = view->findChild<QPushButton*>(name);
            // A different meta object marks a subclass, which does its own painting.
            if (button && button->metaObject() != &QPushButton::staticMetaObject)
                resting[name] = button->grab().toImage();
        }

        std::vector<QString> walked;
        // One Tab more than there are stops: with the gate's 8 stops, the ninth press must land on
        // the first one again.
        for (std::size_t step = 0; step < screen.stops.size() + 1; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            walked.push_back(focused->objectName());
            // Fields and plain buttons have no resting picture, so only their place in the order
            // is checked.
            if (resting.contains(focused->objectName())) {
                EXPECT_NE(focused->grab().toImage(), resting[focused->objectName()])
                    << qPrintable(focused->objectName()) << " shows no focus";
            }
        }
        EXPECT_EQ(walked.back(), screen.stops.front()) << "the walk comes round";
        // Removes the repeated first stop, so that the rest can be compared with the list as it
        // is.
        walked.pop_back();
        EXPECT_EQ(walked, screen.stops);
    }
}

// A mode link hides once pressed; its focus goes to the link in its place, never on to
// "先使用我自己的节点", where one Space would skip signing in.
TEST_F(AuthViewTest, AModeLinkHandsItsFocusToTheLinkTakingItsPlace) {
    // Presses each mode link by keyboard and checks where the focus lands. Qt would otherwise move
    // it from the hidden link to the next widget in the tab order.
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new AuthView(features, store, clock, [this] { ++skips; }, {});
    layout->addWidget(view);
    window.resize(540, 760);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    struct Step {
        const char* pressed;
        const char* focused;
    };
    // The steps form a chain from login mode: to register, back to login, then to reset. Each
    // leaves the screen where the next one's link is visible.
    for (const Step step :
         {Step{"authSwitchRegister", "authSwitchLogin"}, Step{"authSwitchLogin", "authSwitchRegister"},
          Step{"authForgot", "authSwitchLogin"}}) {
        SCOPED_TRACE(step.pressed);
        auto* link = find<QPushButton>(*view, step.pressed);
        // The reason marks the focus as coming from the keyboard, as in a real walk with Tab.
        link->setFocus(Qt::TabFocusReason);
        QTest::keyClick(link, Qt::Key_Space);
        EXPECT_FALSE(link->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), find<QWidget>(*view, step.focused));
    }
    // A second Space with no Tab in between presses the link that took over, so the screen returns
    // to login and the skip callback is not called.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(skips, 0);
}

// A focused button answers Return (and the keypad's Enter); a field still submits nothing.
TEST_F(AuthViewTest, ReturnPressesTheFocusedButtonAndEscapeClosesTheSheet) {
    fake.signInSucceeds("tok");
    QDialog sheet;
    auto* layout = new QVBoxLayout(&sheet);
    auto* view = new AuthView(features, store, clock, {}, [&] { sheet.close(); });
    layout->addWidget(view);
    sheet.show();
    auto* link = find<QPushButton>(sheet, "authSwitchRegister");
    link->setFocus(Qt::TabFocusReason);
    // The key goes to the button itself. Space presses a button by default, whereas Return has to
    // be handled for it.
    QTest::keyClick(link, Qt::Key_Return);
    // Polled, so the test does not depend on the press being carried out within the key event.
    ASSERT_TRUE(test::waitUntil([&] { return view->logic().mode() == AuthLogic::Mode::registerAccount; }));
    auto* back = find<QPushButton>(sheet, "authSwitchLogin");
    back->setFocus(Qt::TabFocusReason);
    // The keypad sends a different key with its own modifier, so it is tried separately.
    QTest::keyClick(back, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(test::waitUntil([&] { return view->logic().mode() == AuthLogic::Mode::login; }));

    type(sheet, "authEmail", "a@b.c");
    type(sheet, "authPassword", "pw");
    auto* submit = find<QPushButton>(sheet, "authSubmit");
    submit->setFocus(Qt::TabFocusReason);
    // The same key that does nothing in a field signs in here, because the focus is on the button.
    QTest::keyClick(submit, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.isVisible(); }));
    EXPECT_EQ(store.token(), "tok");

    QDialog other;
    auto* otherLayout = new QVBoxLayout(&other);
    // The close callback does nothing here, so only the dialog's own handling of Escape can close
    // it.
    otherLayout->addWidget(new AuthView(features, store, clock, {}, [] {}));
    other.show();
    QTest::keyClick(find<QLineEdit>(other, "authEmail"), Qt::Key_Escape);
    EXPECT_FALSE(other.isVisible());
}

// The texts change at once; the new title moves in from the trailing edge and settles in
// place, or under reduced motion only fades, never leaving its place.
TEST_F(AuthViewTest, AModeChangeSlidesTheTitleInOrUnderReducedMotionOnlyFades) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced" : "full");
        // Set before the view is made, so the entrance and the mode change run under the same
        // setting.
        KitAccessibility::setReduceMotion(reduce);
        auto view = makeView();
        click(*view, "authSwitchRegister");
        EXPECT_EQ(line(*view, "authTitle"), "创建账号");
        EXPECT_TRUE(find(*view, "authCode")->isVisibleTo(view.get()));
        const AuthModeTransition& change = view->modeChange();
        // The texts are new already while the animation has only begun, so a reader never waits
        // for them.
        EXPECT_TRUE(change.running());
        qreal widest = change.slideOffset();
        ASSERT_TRUE(test::waitUntil([&] {
            // Keeps the largest distance seen in either direction, since the title's final offset
            // of zero says nothing about the way there.
            widest = std::max(widest, std::abs(change.slideOffset()));
            return !change.running();
        }));
        // Under reduced motion not one sample may be off zero. With motion, one of them must be
        // more than 100 away, or the title hardly moved.
        if (reduce)
            EXPECT_EQ(widest, 0);
        else
            EXPECT_GT(widest, 100);
        EXPECT_EQ(change.slideOffset(), 0);
        EXPECT_EQ(find(*view, "authTitle")->graphicsEffect(), nullptr) << "settled, drawn as it is";
        EXPECT_EQ(find(*view, "authSubtitle")->graphicsEffect(), nullptr);
    }
    KitAccessibility::setReduceMotion(false);
}

// A mode chosen while the blocks still enter (a quick click, or a key pressed at once) ends
// their entrance first: the moving title is never drawn inside another effect, which Qt
// cannot paint (and which left a lighter rectangle behind the header), and painting the
// screen meanwhile warns of nothing.
TEST_F(AuthViewTest, AModeChosenDuringTheEntranceEndsItFirst) {
    // Presses a link before the entrance has finished and then watches the whole animation for
    // painter warnings.
    auto view = makeView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_FALSE(view->card().entered()) << "the card enters after a delay";
    // Static because a Qt message handler is a plain function pointer, and its lambda can
    // therefore capture nothing. It is set to zero again below since it keeps its value when the
    // test is repeated.
    static int painterWarnings = 0;
    painterWarnings = 0;
    // Replaces the handler for the whole process, so the previous one is kept and put back before
    // the test ends.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            if (message.contains(QStringLiteral("QPainter")) || message.contains(QStringLiteral("Painter")))
                ++painterWarnings;
        });
    click(*view, "authSwitchRegister");
    // The click itself ends the entrance, with no event loop in between.
    EXPECT_TRUE(view->card().entered());
    // Walks from both moving labels up to the window. An effect on any parent would enclose the
    // effect of the label.
    for (QWidget* moving : {find(*view, "authTitle"), find(*view, "authSubtitle")})
        for (QWidget* above = moving->parentWidget(); above != nullptr; above = above->parentWidget())
            EXPECT_EQ(above->graphicsEffect(), nullptr) << above->metaObject()->className();
    const AuthModeTransition& change = view->modeChange();
    ASSERT_TRUE(test::waitUntil([&] {
        // Grabbing paints the screen at every poll, so a warning would show up at some stage of
        // the animation.
        view->grab();
        return !change.running();
    }));
    qInstallMessageHandler(previous);
    EXPECT_EQ(painterWarnings, 0);
}

// Checks the plain numbers behind the looks, with no window needed.
TEST(AuthStyle, ShakeAndLinkLooks) {
    // At whole values the card is back in its place, so a shake that runs from one count of
    // failures to the next starts and ends without a jump.
    for (const double whole : {0.0, 1.0, 2.0}) EXPECT_NEAR(AuthMotion::shakeOffset(whole), 0, 1e-9);
    // These points fit a sine of height 7 with two full swings per unit: 0.125 is a quarter of the
    // first swing, where it peaks, and 0.375 is three quarters, where it is lowest.
    EXPECT_NEAR(AuthMotion::shakeOffset(0.125), 7, 1e-9);
    EXPECT_NEAR(AuthMotion::shakeOffset(0.375), -7, 1e-9);
    // With the first argument false the second makes no difference. With it true, the second
    // lowers the opacity from 1.0 to 0.55.
    EXPECT_DOUBLE_EQ(AuthLinkButton::opacity(false, true), 0.4);
    EXPECT_DOUBLE_EQ(AuthLinkButton::opacity(false, false), 0.4);
    EXPECT_DOUBLE_EQ(AuthLinkButton::opacity(true, true), 0.55);
    EXPECT_DOUBLE_EQ(AuthLinkButton::opacity(true, false), 1.0);
    // Sizes are set in pixels, not points, so they do not depend on the screen's resolution
    // setting.
    EXPECT_EQ(AuthType::title().pixelSize(), 30);
    EXPECT_EQ(AuthType::fine().pixelSize(), 12);
}

}  // namespace
}  // namespace tavorin
