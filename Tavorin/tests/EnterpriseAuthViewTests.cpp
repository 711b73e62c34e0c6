// The gateway authentication sheet offscreen: its rows by kind, the "继续" gate, the hand-over
// and what stays behind, and how the window opens, refills and closes it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "AppModelFixture.h"
#include "Editors/Gateway/EnterpriseAuthView.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Shell/Window/ContentView.h"
#include "Shell/Window/WindowRoot.h"
#include "VPNControllerFixture.h"
#include "support/OfflineWindowServices.h"

namespace tavorin::testing {
namespace {

using Kind = EnterpriseChallenge::Field::Kind;
using Answers = std::map<std::string, std::string>;

// Values are passed by position, so the arguments must keep the order key, label, kind, choices.
// Leaving out the choices gives nullopt rather than an empty list; the "pick" row further down
// relies on that for a picker with nothing to pick.
EnterpriseChallenge::Field field(
    std::string key, std::string label, Kind kind,
    std::optional<std::vector<EnterpriseChallenge::Choice>> choices = std::nullopt) {
    return {std::move(key), std::move(label), kind, std::move(choices)};
}

// Only the id varies between two calls. Two questions made here have the same keys and labels, so
// a sheet that tells them apart can do so by id alone.
EnterpriseChallenge otpAndRealm(std::string id = "c1") {
    return {
        std::move(id),
        {field("otp", "OTP", Kind::text), field("realm", "Realm", Kind::select, {{{"a", "A"}, {"b", "B"}}})}};
}

// Searches the whole tree below the parent by object name and widget type. The check is an EXPECT
// because gtest's ASSERT macros need a function that returns void; a missing widget is recorded as
// a failure and null still goes back to the caller.
template <typename Widget>
Widget* find(QWidget& parent, const QString& name) {
    auto* found = parent.findChild<Widget*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

class AuthSheetTest : public ::testing::Test {
   protected:
    // Both callbacks only record what they were given, so nothing here closes the sheet in
    // response. A second call in one test destroys the earlier sheet, and widget pointers taken
    // from it must not be used afterwards; the recorded answers and the cancel count carry on.
    void open(EnterpriseChallenge challenge) {
        sheet = std::make_unique<EnterpriseAuthView>(
            std::move(challenge),
            [this](const std::string& id, const Answers& answers) { submitted.emplace_back(id, answers); },
            [this] { ++cancelled; });
        sheet->show();
    }
    // Looked up anew on each call, so it finds the button of the current sheet even after a second
    // open().
    QPushButton* proceed() { return find<QPushButton>(*sheet, "submitEnterpriseAuth"); }

    std::unique_ptr<EnterpriseAuthView> sheet;
    std::vector<std::pair<std::string, Answers>> submitted;
    int cancelled = 0;
};

// A text field fills its row under the field's header, its label as the placeholder, as every
// form field does; a picker keeps its label beside it.
TEST_F(AuthSheetTest, TextFieldsAreFullWidthUnderTheirHeader) {
    open(otpAndRealm());
    sheet->resize(540, 640);
    // Lets the pending layout run at the new size; widths read before this could still be the old
    // ones.
    QCoreApplication::processEvents();
    auto* otp = find<QLineEdit>(*sheet, "enterpriseField-otp");
    auto* realm = find<QComboBox>(*sheet, "enterpriseField-realm");
    const QWidget* row = otp->parentWidget();
    // The field may fall short of its row by at most 30 pixels: in a row of 500 it must be at
    // least 470 wide.
    EXPECT_GE(otp->width(), row->width() - 2 * 14 - 2);
    EXPECT_EQ(otp->placeholderText(), "OTP");
    EXPECT_LT(realm->width(), realm->parentWidget()->width() / 2);
}

TEST_F(AuthSheetTest, ContinueWaitsForEveryValueThenHandsOverAndForgets) {
    open(otpAndRealm());
    EXPECT_EQ(sheet->windowTitle(), "SSL-VPN 认证");
    auto* otp = find<QLineEdit>(*sheet, "enterpriseField-otp");
    auto* realm = find<QComboBox>(*sheet, "enterpriseField-realm");
    EXPECT_EQ(otp->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(realm->currentText(), "A");
    // The picker already stands on its first choice, so the empty text field alone keeps the
    // button disabled.
    EXPECT_FALSE(proceed()->isEnabled());
    QTest::keyClicks(otp, "7");
    // Stops the test here, since a click on a disabled button submits nothing and the checks below
    // would have no answer to look at.
    ASSERT_TRUE(proceed()->isEnabled());
    QTest::mouseClick(proceed(), Qt::LeftButton);
    ASSERT_EQ(submitted.size(), 1u);
    // The untouched picker is sent too, as the value "a" and not the label "A" that it shows.
    EXPECT_EQ(submitted[0], (std::pair<std::string, Answers>{"c1", {{"otp", "7"}, {"realm", "a"}}}));
    // Nothing of the answer is left, not even as an undo step.
    EXPECT_TRUE(otp->text().isEmpty());
    // Empty text alone would not prove this: text removed as an ordinary edit could be brought
    // back with undo.
    EXPECT_FALSE(otp->isUndoAvailable());
    EXPECT_EQ(realm->currentText(), "A");
    EXPECT_FALSE(proceed()->isEnabled());

    // White space is content; a picked choice is sent as its value.
    QTest::keyClicks(otp, " ");
    realm->setCurrentIndex(1);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test emits it by hand to stand for the pick.
    Q_EMIT realm->activated(1);
    QTest::mouseClick(proceed(), Qt::LeftButton);
    EXPECT_EQ(submitted.back().second, (Answers{{"otp", " "}, {"realm", "b"}}));
    // The check after the first hand-over could not show a reset, as the picker had never left
    // "A". Here it goes back from "B".
    EXPECT_EQ(realm->currentText(), "A");
}

TEST_F(AuthSheetTest, RowsFollowTheFieldKinds) {
    open({"c",
          {field("pw", "密码", Kind::password), field("code", "", Kind::token),
           field("pick", "Pick", Kind::select)}});
    EXPECT_EQ(find<QLineEdit>(*sheet, "enterpriseField-pw")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(find<QLineEdit>(*sheet, "enterpriseField-pw")->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_EQ(find<QLineEdit>(*sheet, "enterpriseField-code")->echoMode(), QLineEdit::Password);
    bool fallbackHeader = false;
    // The field "code" has an empty label. All labels of the sheet are searched, and one with the
    // fallback text is enough.
    for (const QLabel* label : sheet->findChildren<QLabel*>()) fallbackHeader |= label->text() == "认证信息";
    EXPECT_TRUE(fallbackHeader);
    // A picker without choices has no value, so nothing can be sent.
    EXPECT_EQ(find<QComboBox>(*sheet, "enterpriseField-pick")->count(), 0);
    QTest::keyClicks(find<QLineEdit>(*sheet, "enterpriseField-pw"), "p");
    QTest::keyClicks(find<QLineEdit>(*sheet, "enterpriseField-code"), "1");
    // Both text fields are filled by now, so only the picker can be holding the button back.
    EXPECT_FALSE(proceed()->isEnabled());

    // With no fields there is no value to wait for, so the button is enabled from the start.
    open({"empty", {}});
    EXPECT_TRUE(proceed()->isEnabled());
}

TEST_F(AuthSheetTest, OnlyTheWindowClosesTheSheet) {
    open(otpAndRealm());
    // A plain QDialog rejects itself on Escape and hides; this sheet has to stay.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    QTest::mouseClick(find<QPushButton>(*sheet, "cancelEnterpriseAuth"), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
    // Cancelling only calls back. The callback here just counts, so the sheet remains until its
    // owner closes it.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(submitted.empty());
}

class AuthWindowTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        TunnelSystem::setShared(std::make_shared<FakeTunnelSystem>(clock));
        store_ = std::make_unique<AccountStore>(AppAccountAPI(), *preferences,
                                                LaunchArguments({"tavorin", "--ui-testing"}));
    }
    void TearDown() override {
        store_.reset();
        // The shared system is set through a static call and is not tied to this fixture's life,
        // so it is withdrawn once the store is gone.
        TunnelSystem::setShared(nullptr);
        AppModelTest::TearDown();
    }

    FakeClock clock;
    std::unique_ptr<AccountStore> store_;
};

TEST_F(AuthWindowTest, ANewQuestionEmptiesTheOpenSheetAndAClearedOneClosesIt) {
    ContentView view(*store_);
    view.root().setSceneActive(false);
    view.show();
    VPNController& vpn = view.root().vpn();
    vpn.setAuthChallenge(otpAndRealm("A"));
    auto* sheet = qobject_cast<EnterpriseAuthView*>(view.sheet());
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(find<QLineEdit>(*sheet, "enterpriseField-otp"), "123");
    vpn.setAuthChallenge(otpAndRealm("B"));
    // The same dialog must be refilled, not replaced. A stop is needed on failure because the
    // lines below go on using the pointer taken before the second question.
    ASSERT_EQ(view.sheet(), sheet);
    EXPECT_EQ(sheet->logic().challenge().id, "B");
    EXPECT_TRUE(find<QLineEdit>(*sheet, "enterpriseField-otp")->text().isEmpty());
    EXPECT_FALSE(find<QPushButton>(*sheet, "submitEnterpriseAuth")->isEnabled());

    // QPointer turns null when its object is deleted, so the dialog can be checked after the
    // window has let go of it: it still exists at that moment but is hidden.
    const QPointer<QDialog> open = view.sheet();
    vpn.setAuthChallenge(std::nullopt);
    EXPECT_EQ(view.sheet(), nullptr);
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->isVisible());
}

// The window over a gateway session that is connected and asks for a code.
class AuthAlertTest : public VPNControllerTest {
   protected:
    void SetUp() override {
        VPNControllerTest::SetUp();
        select(gatewayNode.id);
        // Prepared before the window is built and connected, so a status request gets this
        // question as its reply: a single token field "code" under the id "otp-1".
        answers[std::string(TunnelMessages::enterpriseStatus)] = Reply::payload(bytes(
            R"({"phase":"auth","challenge":{"id":"otp-1","fields":[{"key":"code","label":"Code","kind":"token"}]}})"));
        account = std::make_unique<AccountStore>(AppAccountAPI(), *preferences,
                                                 LaunchArguments({"tavorin", "--ui-testing"}));
        features =
            std::make_unique<ClientFeatures>(*preferences, LaunchArguments({"tavorin", "--ui-testing"}));
        WindowRoot::Services services = test::offlineWindowServices(clock, *system);
        services.controller.activator = activator.get();
        view = std::make_unique<ContentView>(std::make_unique<WindowRoot>(
            *account, *features, LaunchArguments({"tavorin"}), makeModel(), std::move(services)));
        view->root().setSceneActive(false);
        view->show();
        settle();
    }
    void TearDown() override {
        // The view goes first because its root was built on the account and the features; the base
        // fixture is torn down last.
        view.reset();
        features.reset();
        account.reset();
        VPNControllerTest::TearDown();
    }

    std::unique_ptr<AccountStore> account;
    std::unique_ptr<ClientFeatures> features;
    std::unique_ptr<ContentView> view;
};

TEST_F(AuthAlertTest, AnAnswerThatCannotBeSentShowsTheAlertOverTheOpenSheet) {
    VPNController& vpn = view->root().vpn();
    run(vpn.connect(test::storedStart()));
    advance(0ms);
    // The tunnel counts as connected while the gateway still asks, so the sheet opens over a
    // running session.
    ASSERT_EQ(vpn.status(), TunnelStatus::connected);
    auto* sheet = qobject_cast<EnterpriseAuthView*>(view->sheet());
    ASSERT_NE(sheet, nullptr);
    const std::size_t sentBefore = recorded().messages.size();

    // Longer than an answer the tunnel takes: nothing goes out.
    find<QLineEdit>(*sheet, "enterpriseField-code")->insert(QString(17000, QLatin1Char('7')));
    // The length does not disable the button: the refusal comes after the click, and the alert
    // depends on that.
    QTest::mouseClick(find<QPushButton>(*sheet, "submitEnterpriseAuth"), Qt::LeftButton);
    settle();
    EXPECT_EQ(recorded().messages.size(), sentBefore);
    ASSERT_NE(view->alert(), nullptr);
    EXPECT_TRUE(view->alert()->isVisible());
    EXPECT_TRUE(view->alert()->text().startsWith("操作未完成"));
    EXPECT_TRUE(view->alert()->text().contains("认证请求未提交，请重新输入或断开后重试。"));
    // A refused answer does not use up the question: the same dialog stays open with the same id.
    EXPECT_EQ(view->sheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->logic().challenge().id, "otp-1");

    // "知道了" leaves the question open to answer again.
    QTest::mouseClick(find<QPushButton>(*view->alert(), "dismissError"), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->alert(), nullptr);
    EXPECT_EQ(view->sheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
}

}  // namespace
}  // namespace tavorin::testing
