// The window root and the tray menu with real controllers over the in-process tunnel system
// on fake time: connecting from the window, the statistics the window polls, the error relay,
// the tray's roads and its status lines, and that only the window's controller checks.
#include <gtest/gtest.h>

#include "Shell/Home/ConnectionSectionLogic.h"
#include "Shell/Home/CurrentNodeCardLogic.h"
#include "Shell/Tray/MenuBarContent.h"
#include "Shell/Window/WindowRoot.h"
#include "VPNControllerFixture.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// Nothing is built until a test calls makeRoot or makeTray, so preferences, canned answers and
// stored profiles can be in place before that. A window and a tray made in one test share the
// tunnel system, clock and activator, so what one does to the tunnel shows in the other.
class ShellControllers : public VPNControllerTest {
   protected:
    // Users go before what they use: the root was built on references to the account and the
    // features, and both controllers were given raw pointers from the base fixture, which is torn
    // down last.
    void TearDown() override {
        tray.reset();
        root.reset();
        features.reset();
        account.reset();
        VPNControllerTest::TearDown();
    }

    // Lends pointers without passing on ownership, so whatever is built from it has to be gone
    // before the base fixture's teardown. Network monitoring is off to keep the machine's real
    // network out of the results.
    VPNController::Environment environment() {
        VPNController::Environment environment;
        environment.system = system.get();
        environment.clock = &clock;
        environment.activator = activator.get();
        environment.monitorsNetwork = false;
        return environment;
    }

    // The account and the features are built first because the root takes references to them;
    // appearing and settling come last, so the caller gets a window whose startup work has run.
    // Call it once per test: a second call would replace the account under a root that still
    // refers to it.
    WindowRoot& makeRoot() {
        account = std::make_unique<AccountStore>(AppAccountAPI(), *preferences,
                                                 LaunchArguments({"tavorin", "--ui-testing"}));
        features =
            std::make_unique<ClientFeatures>(*preferences, LaunchArguments({"tavorin", "--ui-testing"}));
        WindowRoot::Services services;
        services.clock = &clock;
        // The latency part has a network switch of its own, apart from the controller's
        // monitorsNetwork.
        services.latency.followNetwork = false;
        services.controller = environment();
        root = std::make_unique<WindowRoot>(*account, *features, LaunchArguments({"tavorin"}), makeModel(),
                                            std::move(services));
        root->appear();
        settle();
        return *root;
    }

    MenuBarContent& makeTray() {
        tray = std::make_unique<MenuBarContent>(environment());
        settle();
        return *tray;
    }

    // Computed from the root's state at the moment of the call, so take a new one after a status
    // change. Needs makeRoot first, as root is dereferenced without a check.
    ConnectionSection section() const {
        return ConnectionSection::make(root->model(), root->connection(), false, root->locked());
    }

    std::unique_ptr<AccountStore> account;
    std::unique_ptr<ClientFeatures> features;
    std::unique_ptr<WindowRoot> root;
    std::unique_ptr<MenuBarContent> tray;
};

TEST_F(ShellControllers, FreshControllerShowsTheIdleHome) {
    makeRoot();
    const auto shown = section();
    EXPECT_EQ(shown.orbMode, PowerOrbMode::off);
    EXPECT_EQ(shown.statusText, "未连接");
    EXPECT_EQ(shown.detailText, "轻点按钮，连接当前节点");
    EXPECT_FALSE(root->locked());
    // Appearing is enough to register the window as a statistics observer, even with no connection
    // yet.
    EXPECT_EQ(root->vpn().statsObservers(), 1);
}

TEST_F(ShellControllers, ConnectFromTheWindowPollsStatsAndDisconnects) {
    // The tray refuses to connect while this is unset, as
    // TrayRefusesBeforeTheFirstRunAndWithoutSelection shows, so the connecting tests write it
    // before the first press.
    preferences->setInteger("pelluxPrivacyVersion", 1);
    TunnelStatsReport report;
    report.available = true;
    report.uplinkRate = 2048;
    report.downlinkTotal = 10;
    // The canned reply to stats requests: the 2048 set above has to come out again as the
    // section's uplink rate.
    answers[std::string(TunnelMessages::stats)] = Reply::payload(bytes(report.encode()));
    WindowRoot& window = makeRoot();
    window.pressPower();
    // The check before connecting reads the secrets on a worker.
    ASSERT_TRUE(test::waitUntil([&] { return !recorded().starts.empty(); }));
    advance(1s);
    ASSERT_EQ(window.connection().status, TunnelStatus::connected);
    EXPECT_TRUE(window.model().vpnActive());
    EXPECT_TRUE(window.locked());
    EXPECT_FALSE(window.model().error());
    auto shown = section();
    EXPECT_EQ(shown.statusText, "已连接");
    EXPECT_EQ(shown.orbMode, PowerOrbMode::on);
    EXPECT_EQ(shown.orbAccessibleName, "断开连接");
    ASSERT_TRUE(shown.facts);
    EXPECT_EQ(shown.facts->latencyMS, 42);
    ASSERT_TRUE(shown.traffic);
    EXPECT_EQ(shown.traffic->uplinkRate, 2048);
    EXPECT_EQ(shown.recheckBusy, false);
    // The window checked once; pressing "重新检测" checks again.
    EXPECT_EQ(sent(TunnelMessages::connectivity), 1);
    window.recheck();
    settle();
    EXPECT_EQ(sent(TunnelMessages::connectivity), 2);

    // The same button disconnects once the tunnel is up, and must reach the tunnel system as
    // exactly one stop.
    window.pressPower();
    advance(1s);
    EXPECT_EQ(window.connection().status, TunnelStatus::disconnected);
    EXPECT_FALSE(window.model().vpnActive());
    EXPECT_FALSE(window.locked());
    EXPECT_EQ(recorded().stops, 1);
}

TEST_F(ShellControllers, ControllerErrorsReachTheAlert) {
    preferences->setInteger("pelluxPrivacyVersion", 1);
    WindowRoot& window = makeRoot();
    window.pressPower();
    // The check before connecting reads the secrets on a worker.
    ASSERT_TRUE(test::waitUntil([&] { return !recorded().starts.empty(); }));
    advance(1s);
    ASSERT_EQ(window.connection().status, TunnelStatus::connected);
    // The text holds markup characters on purpose: the model has to carry message() as it is, with
    // nothing stripped or escaped on the way.
    const TunnelSystemError failure(TunnelSystemError::Case::tunnelFailed, "<b>engine</b> & exit");
    // Set before the status step runs, so the reason is already there when the controller learns
    // of the disconnect.
    system->setLastDisconnectError(identifier(), failure);
    system->runSteps(identifier(), {{0ms, TunnelStatus::disconnected}});
    advance(1s);
    EXPECT_EQ(window.model().error(), failure.message());
}

TEST_F(ShellControllers, GroupMemberInUseFollowsTheStatistics) {
    auto other = makeNode(ProxyKind::shadowsocks, "Osaka");
    // Probed once it is in use: a closed port of this machine answers at once.
    other.host = "127.0.0.1";
    other.port = 9;
    putSecret(other.id, "other-secret");
    ProxyGroup group;
    group.id = Uuid::random();
    group.name = "Japan";
    group.kind = GroupKind::urltest;
    group.nodeIDs = {node.id, other.id};
    // Edits a copy of the stored profile and writes it back whole. The selection names the group,
    // not a node, so the node in use can only be learned from the statistics.
    ProfileSnapshot snapshot = stored();
    snapshot.nodes.push_back(other);
    snapshot.groups = {group};
    snapshot.selectedID = group.id;
    store(snapshot);
    preferences->setInteger("pelluxPrivacyVersion", 1);
    TunnelStatsReport report;
    report.available = true;
    // The report names the member in use as "node-" plus its id. Matching that id to the stored
    // node gives both the latency target and the name Osaka on the card.
    report.groups.push_back({"proxy", "urltest", "node-" + other.id.text(), {}});
    answers[std::string(TunnelMessages::stats)] = Reply::payload(bytes(report.encode()));
    WindowRoot& window = makeRoot();
    window.setSceneActive(true);
    // Before connecting, no report has said which member is in use, so there is nothing to probe.
    EXPECT_FALSE(window.latencyTarget());
    window.pressPower();
    // The check before connecting reads the secrets on a worker.
    ASSERT_TRUE(test::waitUntil([&] { return !recorded().starts.empty(); }));
    advance(1s);
    ASSERT_TRUE(window.latencyTarget());
    EXPECT_EQ(window.latencyTarget()->id, other.id);
    // The member in use is probed once it is known.
    EXPECT_EQ(window.homeLatency().results().count(other.id), 1u);
    const auto card = CurrentNodeCard::make(window.model(), window.connection());
    ASSERT_EQ(card.subtitle.size(), 2u);
    EXPECT_EQ(card.subtitle[1].text, "当前：Osaka");
}

TEST_F(ShellControllers, TrayStatusLines) {
    // Six statuses share four texts: reasserting reads like connecting, and invalid like
    // disconnected.
    const std::pair<TunnelStatus, std::string> table[] = {
        {TunnelStatus::connecting, "正在连接…"}, {TunnelStatus::reasserting, "正在连接…"},
        {TunnelStatus::connected, "已连接"},     {TunnelStatus::disconnecting, "正在断开…"},
        {TunnelStatus::invalid, "未连接"},       {TunnelStatus::disconnected, "未连接"},
    };
    for (const auto& [status, text] : table) EXPECT_EQ(MenuBarContent::statusText(status), text);
    MenuBarContent& menu = makeTray();
    EXPECT_EQ(menu.statusText(), "未连接");
    EXPECT_EQ(menu.connectTitle(), "连接");
}

TEST_F(ShellControllers, TrayRefusesBeforeTheFirstRunAndWithoutSelection) {
    MenuBarContent& menu = makeTray();
    menu.pressConnect();
    settle();
    EXPECT_EQ(menu.error(), "请先打开 Pellux，阅读隐私说明并手动连接一次。");
    // The refusal comes before anything is saved: the tunnel system has no configuration
    // afterwards.
    EXPECT_TRUE(system->storedIdentifiers().empty());

    preferences->setInteger("pelluxPrivacyVersion", 1);
    ProfileSnapshot snapshot = stored();
    // The nodes stay stored and only the selection goes. The same menu notices this and the new
    // preference on its next click, without being rebuilt.
    snapshot.selectedID.reset();
    store(snapshot);
    menu.pressConnect();
    settle();
    EXPECT_EQ(menu.error(), "请先导入并选择节点。");
}

TEST_F(ShellControllers, TrayConnectsAndDisconnectsWithoutCheckingOnItsOwn) {
    preferences->setInteger("pelluxPrivacyVersion", 1);
    MenuBarContent& menu = makeTray();
    menu.pressConnect();
    advance(1s);
    EXPECT_FALSE(menu.error());
    EXPECT_EQ(menu.statusText(), "已连接");
    EXPECT_EQ(menu.connectTitle(), "断开连接");
    // Neither the tray's controller nor the short-lived one asked for a check or statistics.
    EXPECT_EQ(sent(TunnelMessages::connectivity), 0);
    EXPECT_EQ(sent(TunnelMessages::stats), 0);
    EXPECT_TRUE(std::holds_alternative<ConnectionVerification::Unchecked>(menu.vpn().verification().phase));

    // With the window open as well, each reconnection is checked once, by the window.
    makeRoot();
    advance(1s);
    // The tunnel was already up when the window opened, and that alone earns one check, though the
    // tray started the connection.
    const int checks = sent(TunnelMessages::connectivity);
    EXPECT_EQ(checks, 1);
    // The result is dropped on purpose: this drains the lines logged so far, so the count below
    // covers the reconnection only.
    newEvents();
    // Both steps, at 0 ms and 100 ms, fall inside the one second advanced next.
    system->runSteps(identifier(), {{0ms, TunnelStatus::reasserting}, {100ms, TunnelStatus::connected}});
    advance(1s);
    EXPECT_EQ(sent(TunnelMessages::connectivity), checks + 1);
    const auto lines = newEvents();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "连接检测：ok"), 1);

    menu.pressConnect();
    advance(1s);
    EXPECT_EQ(menu.statusText(), "未连接");
    EXPECT_EQ(recorded().stops, 1);
    // A second disconnect finds nothing active: nothing happens, no error.
    menu.pressConnect();
    EXPECT_FALSE(menu.error());
    // Its road ends before the tunnel system goes.
    advance(1s);
    EXPECT_FALSE(menu.error());
}

TEST_F(ShellControllers, TrayShowsAFailedConnectAndClearsItOnTheNextClick) {
    preferences->setInteger("pelluxPrivacyVersion", 1);
    system->saveFailure = TunnelSystemError(TunnelSystemError::Case::serviceUnavailable);
    MenuBarContent& menu = makeTray();
    menu.pressConnect();
    advance(1s);
    EXPECT_EQ(menu.error(), TunnelSystemError(TunnelSystemError::Case::serviceUnavailable).message());
    system->saveFailure.reset();
    // Latches: once a change signal finds the menu without an error it stays true, whatever
    // follows. It is checked before time advances, so the old error has to go during the click
    // itself, not when the new attempt ends.
    bool cleared = false;
    QObject::connect(&menu, &MenuBarContent::errorChanged, [&] { cleared = cleared || !menu.error(); });
    menu.pressConnect();
    EXPECT_TRUE(cleared);
    advance(1s);
    EXPECT_FALSE(menu.error());
}

}  // namespace
}  // namespace tavorin::testing
