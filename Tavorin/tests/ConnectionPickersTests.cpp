// The two pickers the connection editor opens: the saved-connection rows (texts, identifiers
// through a role, one call per choice) and the template picker against the fake managed
// service: eligibility, the automatic choice, stale downloads, the empty text and each error.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "AppModelFixture.h"
#include "Editors/Connection/EnterpriseTemplatePickerLogic.h"
#include "Editors/Connection/SavedConnectionListModel.h"
#include "Editors/Connection/SavedConnectionPicker.h"
#include "State/ManagedService.h"
#include "clientcore/support/Json.h"
#include "support/FakeManagedService.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

namespace json = clientcore::json;
namespace respond = test::respond;
using test::shadowsocksTemplateJson;
using test::templateListJson;

// Both nodes carry the same name on purpose: only the identifier built from the node's id can tell
// their rows apart.
TEST(SavedConnectionPicker, RowsShowNameLabelAddressAndIdentifier) {
    NodeProfile gateway = makeNode(ProxyKind::fortinet, "Office");
    NodeProfile twin = makeNode(ProxyKind::socks, "Office");
    twin.port = 1080;
    int calls = 0;
    std::optional<NodeProfile> chosen;
    // The list is shared through a pointer to const, so the test can compare addresses with the
    // model's rows further down.
    const auto nodes = std::make_shared<const std::vector<NodeProfile>>(std::vector{gateway, twin});
    // The callback counts its calls as well as keeping the node, because a second call with the
    // same node would not show in `chosen`.
    auto* picker = new SavedConnectionPicker(nodes, [&](const NodeProfile& node) {
        ++calls;
        chosen = node;
    });
    SavedConnectionListModel& rows = picker->listModel();
    // Checks the model against Qt's rules for item models while the test uses it. In Fatal mode a
    // breach aborts the run instead of being logged.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(&rows.profile(1), &nodes->back());  // the list itself, not a copy
    const QModelIndex first = rows.index(0);
    EXPECT_EQ(first.data(SavedConnectionListModel::NameRole).toString(), "Office");
    EXPECT_EQ(first.data(SavedConnectionListModel::DetailRole).toString(),
              "SSL-VPN (Fortinet) · vpn.example.com:443");
    // The accessible text joins name and kind, since a screen reader user would otherwise hear
    // "Office" for both rows.
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(), "Office · SSL-VPN (Fortinet)");
    EXPECT_EQ(first.data(SavedConnectionListModel::IdentifierRole).toString(),
              QString::fromStdString("copyConnection-" + gateway.id.text()));
    EXPECT_NE(rows.index(1).data(SavedConnectionListModel::IdentifierRole),
              first.data(SavedConnectionListModel::IdentifierRole));

    picker->show();
    QSignalSpy finished(picker, &QDialog::finished);
    // Chooses twice, as a fast double click might. Only the first may call back and finish the
    // dialog; the second has to be ignored.
    picker->choose(1);
    picker->choose(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(chosen, twin);
    EXPECT_EQ(finished.count(), 1);
    delete picker;

    // The same counter goes on into the empty picker. It stands at 1 from the choice above, so
    // still finding 1 after Cancel shows that cancelling chooses nothing.
    auto* empty = new SavedConnectionPicker(std::make_shared<const std::vector<NodeProfile>>(),
                                            [&](const NodeProfile&) { ++calls; });
    QAbstractItemModelTester emptyTester(&empty->listModel(),
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
    empty->findChild<QPushButton*>("cancelCopyConnection")->click();
    EXPECT_EQ(empty->result(), QDialog::Rejected);
    EXPECT_EQ(calls, 1);
    delete empty;
}

// The arrows move a ring over the rows, which shows only while the list has the keyboard's
// focus; Return chooses the ringed row.
TEST(SavedConnectionPicker, TheKeyboardsRowShowsAndReturnChoosesIt) {
    const NodeProfile first = makeNode(ProxyKind::socks, "First");
    const NodeProfile second = makeNode(ProxyKind::trojan, "Second");
    std::optional<NodeProfile> chosen;
    SavedConnectionPicker picker(std::make_shared<const std::vector<NodeProfile>>(std::vector{first, second}),
                                 [&](const NodeProfile& node) { chosen = node; });
    picker.show();
    picker.activateWindow();
    // Keyboard focus takes effect only in the active window, so the pictures below would mean
    // nothing before the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    auto* list = picker.findChild<QListView*>("savedConnections");
    auto* cancel = picker.findChild<QPushButton*>("cancelCopyConnection");
    // Makes row 0 current while the list has no focus. The first picture then has a current row
    // but no ring, and differs from the second by the focus alone.
    list->setCurrentIndex(list->model()->index(0, 0));
    cancel->setFocus(Qt::TabFocusReason);
    const QImage away = list->viewport()->grab().toImage();
    // Qt sets this attribute on a window when a key such as Tab moves the focus, and styles use it
    // to decide whether to draw focus marks. setFocus() called from code doesn't set it, so the
    // test does.
    picker.setAttribute(Qt::WA_KeyboardFocusChange);  // a Tab moved the focus here
    list->setFocus(Qt::TabFocusReason);
    const QImage onFirst = list->viewport()->grab().toImage();
    EXPECT_NE(onFirst, away) << "the current row shows the focus";
    // Moves the current row from 0 to 1, so Return below must hand over the second node and not
    // the one that was current at first.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_NE(list->viewport()->grab().toImage(), onFirst) << "the ring follows the arrow";
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(chosen, second);
}

// Fixture for the template picker's logic without its window. Subscriptions are told apart by the
// address stored as their secret, so the helpers write that secret before the logic is opened.
class TemplatePickerTest : public AppModelTest {
   protected:
    // Stores an address on the fake service whose last part is one character repeated 64 times.
    // That part comes back as the bearer token: 'a' gives a request with "Bearer " and 64 times
    // 'a', by which tests recognise who asked.
    SubscriptionProfile personal(const std::string& name, char digit) {
        SubscriptionProfile subscription{Uuid::random(), name, {}, std::nullopt};
        putSecret(subscription.id, service.url("/s/" + std::string(64, digit)));
        return subscription;
    }
    // Has the same path shape as a personal address but another host, so the origin alone makes it
    // ineligible.
    SubscriptionProfile foreign(const std::string& name) {
        SubscriptionProfile subscription{Uuid::random(), name, {}, std::nullopt};
        putSecret(subscription.id, "https://other.example/s/" + std::string(64, 'f'));
        return subscription;
    }
    // Creates the logic and calls appear() at once. With exactly one eligible subscription the
    // download is already running on return, so a test must set the service's answer before
    // calling this.
    std::unique_ptr<EnterpriseTemplatePickerLogic> open(std::vector<SubscriptionProfile> subscriptions) {
        auto logic = std::make_unique<EnterpriseTemplatePickerLogic>(std::move(subscriptions),
                                                                     Credentials::openShared());
        logic->appear();
        return logic;
    }
    // Means only that no download is running, which also holds when none was started. Tests that
    // wait on it look at the items or the error afterwards.
    static bool settled(const EnterpriseTemplatePickerLogic& logic) { return !logic.loading(); }

    test::FakeManagedService service;
};

TEST_F(TemplatePickerTest, OnlyPersonalSubscriptionsAreOfferedAndASingleOneIsChosen) {
    // Two ways to be ineligible: an address on another host, and no stored secret at all. With
    // neither offered there is nothing to refresh.
    const auto none =
        open({foreign("Other"), SubscriptionProfile{Uuid::random(), "No secret", {}, std::nullopt}});
    EXPECT_TRUE(none->eligible().empty());
    EXPECT_FALSE(none->selectedID());
    EXPECT_FALSE(none->canRefresh());

    service.answerJson(ManagedService::connectionTemplatesPath, 200,
                       templateListJson({shadowsocksTemplateJson(7, "香港")}));
    const SubscriptionProfile mine = personal("Mine", 'a');
    const auto one = open({foreign("Other"), mine});
    ASSERT_EQ(one->eligible().size(), 1u);
    EXPECT_EQ(one->selectedID(), mine.id);
    // Checked straight after opening: the automatic choice starts its download without a click.
    // While it runs, the empty text has to stay away although the list has no items yet.
    EXPECT_TRUE(one->loading());
    EXPECT_FALSE(one->showsEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return settled(*one); }));
    ASSERT_EQ(one->items().size(), 1u);
    EXPECT_EQ(one->items()[0].name, "香港");
    EXPECT_EQ(service.requests(ManagedService::connectionTemplatesPath).back().header("Authorization"),
              "Bearer " + std::string(64, 'a'));

    // With two candidates the picker must not guess. Nothing is selected, and a list that was
    // never asked for is not reported as empty.
    const auto two = open({mine, personal("Second", 'b')});
    EXPECT_EQ(two->eligible().size(), 2u);
    EXPECT_FALSE(two->selectedID());
    EXPECT_FALSE(two->showsEmpty());
}

// Holds back A's answer, lets B's arrive, then releases A's. The list must show B before and after
// that, whatever order the answers come in.
TEST_F(TemplatePickerTest, AStaleDownloadNeverLands) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Set by the handler and polled by the test on another thread, hence atomic.
    std::atomic<bool> slowAnswered{false};
    service.answer(ManagedService::connectionTemplatesPath,
                   [&](const test::RecordedRequest& request, test::Connection& connection) {
                       // Both subscriptions use the same path, so the bearer token is what
                       // separates the slow answer from the quick one.
                       if (request.header("Authorization") == "Bearer " + std::string(64, 'a')) {
                           std::unique_lock lock(mutex);
                           // Waiting with a predicate covers spurious wake-ups, and also a release
                           // that happens before the wait begins.
                           released.wait(lock, [&] { return release; });
                           respond::with(200, templateListJson({shadowsocksTemplateJson(1, "A")}),
                                         {{"Content-Type", "application/json"}})(request, connection);
                           // Set only after the response has been handed over, so a test that sees
                           // it true knows the late answer was given.
                           slowAnswered = true;
                           return;
                       }
                       respond::with(200, templateListJson({shadowsocksTemplateJson(2, "B")}),
                                     {{"Content-Type", "application/json"}})(request, connection);
                   });
    const SubscriptionProfile a = personal("A", 'a');
    const SubscriptionProfile b = personal("B", 'b');
    const auto logic = open({a, b});
    logic->select(a.id);
    // A's request must have reached the service before B is selected. Otherwise A might never be
    // asked, and no stale answer would exist to test.
    ASSERT_TRUE(test::waitUntil(
        [&] { return service.requests(ManagedService::connectionTemplatesPath).size() == 1; }));
    logic->select(b.id);
    // B has to settle while A's handler is still blocked, so the switch cannot depend on the older
    // transfer ending.
    ASSERT_TRUE(test::waitUntil([&] { return settled(*logic); }));
    ASSERT_EQ(logic->items().size(), 1u);
    EXPECT_EQ(logic->items()[0].name, "B");
    {
        // Changing the flag under the mutex keeps the handler from missing it between testing the
        // predicate and going to sleep.
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(test::waitUntil([&] { return slowAnswered.load(); }));
    // Gives a late result queued for this thread its chance to be delivered before the list is
    // checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(logic->items()[0].name, "B");

    // "请选择" empties the list and stops the spinner.
    logic->select(std::nullopt);
    EXPECT_TRUE(logic->items().empty());
    EXPECT_FALSE(logic->loading());
    EXPECT_FALSE(logic->canRefresh());
    EXPECT_FALSE(logic->showsEmpty());
}

TEST_F(TemplatePickerTest, EmptyTextOnlyAfterASuccessfulEmptyDownload) {
    // Begins with a failure: the list has no items here either, but the error must show and not
    // the empty text.
    service.answerJson(ManagedService::connectionTemplatesPath, 500, "{}");
    const auto logic = open({personal("Mine", 'a')});
    ASSERT_TRUE(test::waitUntil([&] { return settled(*logic); }));
    EXPECT_EQ(logic->error(), "配置模板服务暂不可用或数据无效，请稍后刷新。");
    EXPECT_FALSE(logic->showsEmpty());
    service.answerJson(ManagedService::connectionTemplatesPath, 200, R"({"items":[]})");
    logic->refresh();
    // The refresh clears the old error at once, while the empty text waits until the new answer is
    // in.
    EXPECT_FALSE(logic->error());
    EXPECT_FALSE(logic->showsEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return settled(*logic); }));
    EXPECT_TRUE(logic->showsEmpty());
}

TEST_F(TemplatePickerTest, EachFailureShowsItsText) {
    struct Case {
        const char* what;
        test::Handler answer;
        std::string text;
    };
    // The last body is 131,073 spaces, one byte more than 128 * 1024 = 131,072. It isn't valid
    // JSON either, so the expected text also shows that size is reported ahead of content.
    const std::vector<Case> cases{
        {"401", respond::with(401, "{}"), "订阅已失效或暂不可用，请确认账户状态。"},
        {"not JSON", respond::with(200, "items"), "配置模板服务暂不可用或数据无效，请稍后刷新。"},
        {"too large", respond::with(200, std::string(131'073, ' ')), "配置模板数据过大，已停止读取。"},
    };
    const SubscriptionProfile mine = personal("Mine", 'a');
    // Each case opens its own logic, so an error left by one cannot pass for the result of the
    // next.
    for (const Case& c : cases) {
        service.answer(ManagedService::connectionTemplatesPath, c.answer);
        const auto logic = open({mine});
        ASSERT_TRUE(test::waitUntil([&] { return settled(*logic); })) << c.what;
        EXPECT_EQ(logic->error(), c.text) << c.what;
        EXPECT_TRUE(logic->items().empty()) << c.what;
    }

    // The secret is gone from the credential store after the sheet opened.
    const auto gone = open({mine, personal("Second", 'b')});
    // With two eligible subscriptions nothing was selected on opening, so the secret can be erased
    // between the eligibility check and the choice. select() must then find it missing and report
    // that without a wait.
    eraseSecret(mine.id);
    gone->select(mine.id);
    EXPECT_EQ(gone->error(), keychainMessage);

    // A network failure: the service is no longer reachable at its address.
    ManagedService::originOverride->origin = "https://127.0.0.1:1";
    const SubscriptionProfile unreachable{Uuid::random(), "Down", {}, std::nullopt};
    // The stored address uses the same origin as the override set above, so the subscription still
    // counts as personal and is chosen automatically. The download then fails to connect, instead
    // of the picker finding nothing eligible.
    putSecret(unreachable.id, "https://127.0.0.1:1/s/" + std::string(64, 'c'));
    const auto down = open({unreachable});
    ASSERT_TRUE(test::waitUntil([&] { return settled(*down); }));
    EXPECT_EQ(down->error(), "无法读取配置模板，请检查网络后刷新。");
}

TEST_F(TemplatePickerTest, AChoiceIsHandedBackOnceAndClosingStopsTheDownload) {
    // The stall is far longer than the test needs, so the download is certain to be running when
    // close() is called.
    service.answer(ManagedService::connectionTemplatesPath, respond::stall(100, std::chrono::seconds(5)));
    const auto logic = open({personal("Mine", 'a')});
    ASSERT_TRUE(logic->loading());
    int changes = 0;
    // Connected only after opening, so the signals from starting the download are not counted.
    // From here on, neither close() nor the abandoned transfer may emit changed.
    QObject::connect(logic.get(), &EnterpriseTemplatePickerLogic::changed, [&] { ++changes; });
    logic->close();
    EXPECT_FALSE(logic->loading());
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);

    int chosen = 0;
    int dismissed = 0;
    QObject::connect(logic.get(), &EnterpriseTemplatePickerLogic::chosen, [&] { ++chosen; });
    QObject::connect(logic.get(), &EnterpriseTemplatePickerLogic::dismissRequested, [&] { ++dismissed; });
    // A choice still goes through after close(): it emits chosen once and asks once for the sheet
    // to be dismissed.
    logic->choose(ConnectionTemplate{});
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(dismissed, 1);
}

}  // namespace
}  // namespace tavorin::testing
