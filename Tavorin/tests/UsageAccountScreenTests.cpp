// The sheet "账户与用量": its formatting, staleness on an injected wall clock, loads and consent
// changes against the fake managed service, their exclusion, polling on a fake clock, and
// closing the sheet during a consent change.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "Kit/Formatters.h"
#include "Platform/FakeClock.h"
#include "Platform/Keychain.h"
#include "Platform/Preferences.h"
#include "Screens/Account/UsageAccountLogic.h"
#include "Screens/Account/UsageAccountView.h"
#include "State/ClientFeatures.h"
#include "State/Credentials.h"
#include "State/SharedStorage.h"
#include "clientcore/support/Json.h"
#include "clientcore/support/Uuid.h"
#include "support/FakeManagedService.h"
#include "support/RepaintRecorder.h"
#include "support/ScratchSharedDirectory.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
namespace json = clientcore::json;
namespace service = ManagedService;

// 64 hexadecimal digits, the form that PersonalAccountAPI::token accepts at the end of a
// subscription address. A shorter string would make the loads here fail as unsupported.
const std::string token(64, 'a');
// In milliseconds. It is both the date inside the account's live figures and the starting value of
// the fixture's wall clock, so freshly loaded figures have an age of zero.
constexpr double updatedAt = 1.7e12;

// The whole total is counted as upload and none as download, because the decoder refuses a period
// whose two directions do not add up to totalBytes.
json::Json period(std::int64_t total, std::optional<std::int64_t> limit) {
    json::Json value = {{"start", 1.6e12},
                        {"end", 1.6e12 + 3'600'000},
                        {"uploadBytes", total},
                        {"downloadBytes", 0},
                        {"totalBytes", total}};
    // Without a limit the key is left out altogether, which the sheet shows as 不限.
    if (limit) value["limitBytes"] = *limit;
    return value;
}

// managed decides whether the sheet has live figures or the direct note, and consent sets the
// state of the domain record. The day is over its limit, 2000 of 1000, and the month has none.
json::Json accountJson(bool managed = true, bool consent = false) {
    return {{"userName", "李雷"},
            {"planName", "Pro"},
            {"state", "active"},
            {"expiresAt", 1767225600000},
            {"policy", {{"managed", managed}, {"domainLoggingEnabled", true}, {"domainConsent", consent}}},
            {"usage",
             {{"hour", period(10, 1000)}, {"day", period(2000, 1000)}, {"month", period(5, std::nullopt)}}},
            {"realtime",
             {{"uploadBps", 12.5},
              {"downloadBps", 80},
              {"connections", 3},
              {"updatedAt", updatedAt},
              {"stale", false}}},
            {"gatewayConfigured", true}};
}

// Wraps another handler so that its answer comes late, which keeps a request open while a test
// acts. If pause returns false the wrapped handler is not run and nothing is answered. Both values
// are captured by copy, since the returned handler outlives this call.
test::Handler delayed(std::chrono::milliseconds delay, test::Handler handler) {
    return [delay, handler](const test::RecordedRequest& request, test::Connection& connection) {
        if (connection.pause(delay)) handler(request, connection);
    };
}

// Gives the account as a handler, unlike answerJson, so that it can be put inside delayed.
test::Handler answer(const json::Json& account) {
    return test::respond::with(200, json::dump(account), {{"Content-Type", "application/json"}});
}

// Connects one subscription, stored in an in-memory keychain, to the fake service. Time has two
// independent sources: clock drives the timers and wall gives the date used for ages, so advancing
// one does not move the other.
class UsageAccountScreenTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // Must come before the secret is saved, or the address would go to whatever keychain was
        // set before.
        SharedStorage::setKeychain(keychain);
        subscription.id = clientcore::Uuid::random();
        // The markup in the name is deliberate input: the sheet has to show it as characters and
        // not as bold text.
        subscription.name = "我的订阅 <b>";
        Credentials::openShared()->saveSecret(fake.url("/s/" + token), subscription.id,
                                              SharedStorage::SecretKind::secret);
        fake.answerJson(service::accountPath, 200, json::dump(accountJson()));
    }
    // The keychain setting is static and outlives the fixture, so it is cleared for the tests that
    // follow.
    void TearDown() override { SharedStorage::setKeychain(nullptr); }

    // The lambda reads wall through `this` at each call, so a test can change the date after the
    // logic was made. The logic must therefore not outlive the fixture.
    std::unique_ptr<UsageAccountLogic> makeLogic() {
        return std::make_unique<UsageAccountLogic>(subscription, Credentials::openShared(), clock,
                                                   [this] { return wall; });
    }
    void load(UsageAccountLogic& logic) { test::waitFor(logic.refresh()); }
    // Counts account requests only; consent changes go to another path and are not included.
    std::size_t loads() const { return fake.requests(service::accountPath).size(); }

    test::FakeManagedService fake;
    test::ScratchSharedDirectory shared;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    clientcore::SubscriptionProfile subscription;
    FakeClock clock;
    double wall = updatedAt;
    InMemoryPreferences defaults;
    // Declared after defaults because it is built from it, and members are initialised in the
    // order of their declaration.
    ClientFeatures features{defaults, LaunchArguments({"tavorin", "--ui-testing"})};
};

TEST(UsageAccountFormat, StatesRatesAndPeriods) {
    EXPECT_EQ(UsageAccountLogic::stateName("active"), "有效");
    EXPECT_EQ(UsageAccountLogic::stateName("not_started"), "尚未生效");
    // States are matched exactly, with case, and anything unknown gets the same neutral text as an
    // empty state.
    EXPECT_EQ(UsageAccountLogic::stateName("Active"), "未知状态");
    EXPECT_EQ(UsageAccountLogic::stateName(""), "未知状态");

    const QLocale locale(QLocale::Chinese, QLocale::China);
    // 1e30 does not fit in 64 bits, and converting such a double to an integer is undefined in
    // C++. The rate is capped at 2^62 first, so the text stays a valid byte count.
    EXPECT_EQ(UsageAccountLogic::rate(1e30, locale),
              Formatters::byteCount(std::int64_t{1} << 62, locale) + QStringLiteral("/s"));
    // The fraction is cut, not rounded: 2047.9 shows as 2047 and not as 2048.
    EXPECT_EQ(UsageAccountLogic::rate(2047.9, locale),
              Formatters::byteCount(2047, locale) + QStringLiteral("/s"));

    // 700 up and 600 down make 1300 against a limit of 1000. The remainder would be -300 and is
    // shown as 0.
    UsageAccount::Period over{0, 1, 700, 600, 1300, 1000};
    EXPECT_EQ(UsageAccountLogic::period(over, locale).quota,
              "额度 " + Formatters::byteCount(1000, locale) + " · 剩余 " + Formatters::byteCount(0, locale));
    EXPECT_EQ(UsageAccountLogic::period(over, locale).used,
              "已用 " + Formatters::byteCount(1300, locale) + " · 上行 " +
                  Formatters::byteCount(700, locale) + " / 下行 " + Formatters::byteCount(600, locale));
    over.limitBytes.reset();
    EXPECT_EQ(UsageAccountLogic::period(over, locale).quota, "额度 不限 · 剩余 不限");
}

TEST_F(UsageAccountScreenTest, LiveFiguresTurnStaleAfterTwentySecondsOrForAnyReason) {
    auto logic = makeLogic();
    // Nothing has been loaded yet, and no figures count as stale figures.
    EXPECT_TRUE(logic->stale());
    load(*logic);
    EXPECT_FALSE(logic->stale());
    // The limit itself is still fresh: an age of 20,000 ms passes and 20,001 ms does not.
    EXPECT_FALSE(logic->staleAt(updatedAt + 20'000));
    EXPECT_TRUE(logic->staleAt(updatedAt + 20'001));
    wall = updatedAt + 20'001;
    clock.advance(1s);  // the tick re-reads the wall clock
    EXPECT_TRUE(logic->stale());

    // Puts the age back to zero, so that only the service's own flag can make the next figures
    // stale.
    wall = updatedAt;
    json::Json flagged = accountJson();
    flagged["realtime"]["stale"] = true;
    fake.answerJson(service::accountPath, 200, json::dump(flagged));
    load(*logic);
    EXPECT_TRUE(logic->stale());
    flagged["realtime"].erase("updatedAt");
    fake.answerJson(service::accountPath, 200, json::dump(flagged));
    load(*logic);
    EXPECT_TRUE(logic->stale());
}

TEST_F(UsageAccountScreenTest, RefusalsShowTheirTextsAndKeepTheAccount) {
    auto logic = makeLogic();
    // A first success is needed, as the cases below check that this account stays visible after a
    // failure.
    load(*logic);
    struct Case {
        test::Handler handler;
        const char* text;
    };
    // The second body is 131,073 spaces, one byte over the bound of 131,072. It is no valid JSON
    // either, so the text about its size shows that the size is checked before the content.
    const std::vector<Case> cases{
        {test::respond::with(401, "{}"), "订阅凭证已失效，请向订阅提供方获取新的完整地址。"},
        {test::respond::with(200, std::string(131'073, ' ')), "账户服务返回的数据过大，已停止读取。"},
        {test::respond::with(500, "{}"), "账户服务暂时不可用或返回了无效数据，请稍后重试。"},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.text);
        fake.answer(service::accountPath, failure.handler);
        load(*logic);
        EXPECT_EQ(logic->error(), failure.text);
        EXPECT_EQ(logic->account()->planName, "Pro");
        // The wall clock has not moved since the good load, so it is the failure alone that makes
        // the figures stale.
        EXPECT_TRUE(logic->stale());
    }
    // Without the stored address there is no token to send, and the load ends with the text for an
    // unsupported subscription.
    Credentials::openShared()->deleteSecrets(subscription.id);
    load(*logic);
    EXPECT_EQ(logic->error(), "该订阅不支持 Pellux 账户查询。");
    logic->updateConsent(true);
    // updateConsent returns nothing to wait for, so the end of the change is seen by polling its
    // flag. Its failure has a text of its own, as the outcome on the service is uncertain.
    ASSERT_TRUE(test::waitUntil([&] { return !logic->changingConsent(); }));
    EXPECT_EQ(logic->error(), "授权变更尚未确认，请刷新查看结果后再操作。");
}

TEST_F(UsageAccountScreenTest, AConsentAskedForDuringALoadRunsAfterIt) {
    auto logic = makeLogic();
    // The 300 ms keep the load open long enough for the consent change to be asked for in the
    // middle of it.
    fake.answer(service::accountPath, delayed(300ms, answer(accountJson())));
    fake.answerJson(service::consentPath, 200, json::dump(accountJson(true, true)));
    // The coroutine runs up to its first wait inside this call, so loading() is already true on
    // the next line. The task is kept to be awaited later.
    QCoro::Task<void> loading = logic->refresh();
    ASSERT_TRUE(logic->loading());
    logic->updateConsent(true);
    EXPECT_TRUE(logic->consentWaiting());
    EXPECT_TRUE(fake.requests(service::consentPath).empty());
    test::waitFor(std::move(loading));
    EXPECT_TRUE(logic->changingConsent());  // a refresh now returns at once
    test::waitFor(logic->refresh());
    ASSERT_TRUE(test::waitUntil([&] { return !logic->changingConsent(); }));
    const auto posted = fake.requests(service::consentPath);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].method, "POST");
    EXPECT_EQ(posted[0].body, R"({"domainConsent":true})");
    EXPECT_TRUE(logic->account()->policy.domainConsent);
    // Still one account request: the refresh made during the change sent nothing, and the new
    // consent was taken from the answer to the POST.
    EXPECT_EQ(loads(), 1u);
}

// Closing cancels the change (the client ends a cancelled transfer at once); nothing of it
// reaches the closed sheet.
TEST_F(UsageAccountScreenTest, ClosingDuringAConsentChangeIsSilentAndSafe) {
    fake.answer(service::consentPath, delayed(300ms, answer(accountJson(true, true))));
    // On the heap, because closing deletes the sheet. The logic is handed over with release(), so
    // the test keeps no owner of it.
    auto* view = new UsageAccountView(makeLogic().release(), features);
    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<UsageAccountView> watched(view);
    view->show();
    view->logic().updateConsent(true);
    // The request must have reached the service before the sheet closes, or there would be no
    // transfer to cancel.
    ASSERT_TRUE(test::waitUntil([&] { return !fake.requests(service::consentPath).empty(); }));
    view->close();  // deletes the sheet on the next turn
    ASSERT_TRUE(test::waitUntil([&] { return !watched; }));
    QElapsedTimer waited;
    waited.start();
    // Keeps the event loop turning for 500 ms, past the 300 ms after which the answer was due, so
    // that anything still aimed at the deleted sheet would run inside this test.
    test::waitUntil([&] { return waited.elapsed() > 500; });
}

TEST_F(UsageAccountScreenTest, PollsTenSecondsAfterEachLoadOnlyWhileActive) {
    auto logic = makeLogic();
    clock.advance(30s);
    EXPECT_EQ(loads(), 0u);  // opened while inactive
    logic->setActive(true);
    // Becoming active starts a load without waiting for the interval. The fake clock stands still
    // meanwhile, so the ten seconds count from its present reading.
    ASSERT_TRUE(test::waitUntil([&] { return logic->account().has_value() && !logic->loading(); }));
    EXPECT_EQ(loads(), 1u);
    clock.advance(9'999ms);
    // Gives a load that started too early the chance to be sent before the count is checked. The
    // interval ends one step later, at 9,999 + 1 ms.
    QCoreApplication::processEvents();
    EXPECT_EQ(loads(), 1u);
    clock.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return loads() == 2 && !logic->loading(); }));
    // Six intervals pass while inactive and none may load.
    logic->setActive(false);
    clock.advance(60s);
    QCoreApplication::processEvents();
    EXPECT_EQ(loads(), 2u);
}

// The 1 s ticks repaint nothing while the figures stay as they are, and only the live
// section's area when they turn stale.
TEST_F(UsageAccountScreenTest, TicksRepaintOnlyTheLiveSection) {
    UsageAccountView view(makeLogic().release(), features);
    // The logic follows the application's state, and a change of focus on the test machine could
    // start a load and repaint the sheet. The connection is cut before setActive(false) so that
    // nothing sets it active again.
    QObject::disconnect(qGuiApp, nullptr, &view.logic(), nullptr);
    view.logic().setActive(false);
    view.resize(540, 1400);
    view.show();
    load(view.logic());
    ASSERT_TRUE(test::waitUntil([&] { return view.logic().account() && !view.logic().loading(); }));
    ASSERT_NE(view.liveFigures(), nullptr);
    // Lets the layout and the paints left over from loading finish before the recorder starts
    // counting.
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
    test::RepaintRecorder recorder(view);
    // The wall clock stays put during these five ticks, so the figures keep their age and no tick
    // has anything to redraw.
    for (int second = 0; second < 5; ++second) {
        clock.advance(1s);
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    }
    EXPECT_EQ(recorder.events(), 0);
    wall = updatedAt + 20'001;
    clock.advance(1s);
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    EXPECT_EQ(view.findChild<QLabel*>("liveStatus")->text(), "数据已过期，等待刷新");
    EXPECT_GT(recorder.events(), 0);
    EXPECT_TRUE(QRegion(recorder.area(*view.liveFigures())).contains(recorder.painted().boundingRect()));
}

TEST_F(UsageAccountScreenTest, TheSheetShowsTheAccountItsConsentAndTheDirectNote) {
    fake.answerJson(service::accountPath, 200, json::dump(accountJson(false, true)));
    UsageAccountView view(makeLogic().release(), features);
    view.show();
    // The sheet loads at once when the application is active (earlier windows may make it so).
    load(view.logic());
    ASSERT_TRUE(test::waitUntil([&] { return view.logic().account() && !view.logic().loading(); }));
    QCoreApplication::processEvents();  // rows of a form built while shown show on the next turn
    // Finds the label anew at each call, so a text is read from the label that exists after a
    // reload. The name has to exist, as the result is used without a check.
    const auto text = [&view](const char* name) {
        return view.findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    EXPECT_EQ(text("usageSubscriptionName"), "我的订阅 <b>");
    EXPECT_EQ(view.findChild<QLabel*>("usageSubscriptionName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(text("usageState"), "有效");
    EXPECT_NE(view.findChild<QLabel*>("directNote"), nullptr);
    // An account that is not managed has no live section at all, not an empty one.
    EXPECT_EQ(view.liveFigures(), nullptr);
    EXPECT_EQ(text("domainConsentState"), "已开启");
    // The service reports domain logging as enabled, but for an account that is not managed the
    // sheet shows it as 停用.
    EXPECT_EQ(text("domainLoggingState"), "停用");
    // isVisibleTo asks whether the button would show inside the sheet, whatever the state of the
    // window. Only the button for the opposite of the present consent is offered.
    EXPECT_TRUE(view.findChild<QPushButton*>("withdrawDomainConsent")->isVisibleTo(&view));
    EXPECT_FALSE(view.findChild<QPushButton*>("enableDomainConsent")->isVisibleTo(&view));

    // The same open sheet now receives a managed account without consent, so the live section and
    // the other button have to appear by reloading alone.
    fake.answerJson(service::accountPath, 200, json::dump(accountJson(true, false)));
    load(view.logic());
    QCoreApplication::processEvents();
    ASSERT_NE(view.liveFigures(), nullptr);
    EXPECT_EQ(text("liveStatus"), "近期网关数据");
    EXPECT_EQ(text("liveConnections"), "3 个代理连接");
    // Periods are numbered from 0 as hour, day and month, so 2 is the month, the one without a
    // limit.
    EXPECT_EQ(text("usagePeriod2Quota"), "额度 不限 · 剩余 不限");
    QCoreApplication::processEvents();
    // Turning consent on only opens a question; the change is sent after the confirming button.
    // Its answer is therefore set up between the two clicks.
    view.findChild<QPushButton*>("enableDomainConsent")->click();
    ASSERT_NE(view.consentDialog(), nullptr);
    EXPECT_TRUE(view.consentDialog()->text().startsWith("允许记录代理目标域名？"));
    fake.answerJson(service::consentPath, 200, json::dump(accountJson(true, true)));
    view.consentDialog()->findChild<QPushButton*>("confirmDomainConsent")->click();
    ASSERT_TRUE(test::waitUntil([&] { return text("domainConsentState") == "已开启"; }));
    EXPECT_EQ(text("domainLoggingState"), "启用");
}

}  // namespace
}  // namespace tavorin
