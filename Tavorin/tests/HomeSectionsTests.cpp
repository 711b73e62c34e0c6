// The home page's sections as functions of the model and the controller's state, and the
// subscriptions card's rows as the view keeps them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <map>

#include "AppModelFixture.h"
#include "Kit/PelluxTheme.h"
#include "Shell/Home/ConnectionSectionLogic.h"
#include "Shell/Home/CurrentNodeCardLogic.h"
#include "Shell/Home/RoutingCardLogic.h"
#include "Shell/Home/SubscriptionsCardLogic.h"
#include "Shell/Home/SubscriptionsCardView.h"
#include "State/AppModel.h"
#include "Tunnel/VPNStatusPresentation.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

using Verification = ConnectionVerification;

// Shared set-up for the home page tests. A test puts a profile in the store, builds a model from
// it, passes that model with a hand-made ConnectionState to a card's make function, and reads the
// plain values that come back. No tunnel is started: what the controller would report is written
// into the state field by field, so one field can be changed between two calls to show which input
// drives a result.
class HomeSections : public AppModelTest {
   protected:
    // A profile of `count` nodes, the first selected when `select`.
    std::unique_ptr<AppModel> modelWith(std::vector<NodeProfile> nodes, std::optional<Uuid> selected,
                                        std::vector<ProxyGroup> groups = {}) {
        // The selection is an id and may name a node or a group; nothing here checks that the id
        // is in either list. The snapshot has to be stored before makeModel() runs, since the
        // model takes its profile from the store.
        ProfileSnapshot snapshot;
        snapshot.nodes = std::move(nodes);
        snapshot.groups = std::move(groups);
        snapshot.selectedID = selected;
        store(snapshot);
        return makeModel();
    }

    // The test is for presence, not for a non-zero value: connected(0) gives Verified{0}, while
    // connected() leaves the verification in its default phase. The orb state and the statistics
    // are not set, so tests that need them add them.
    static ConnectionState connected(std::optional<std::int64_t> delay = std::nullopt) {
        ConnectionState vpn;
        vpn.status = TunnelStatus::connected;
        vpn.active = true;
        if (delay) vpn.verification.phase = Verification::Verified{*delay};
        return vpn;
    }

    // The group is named "proxy" because that is the one the node card and latencyTarget look in
    // for the member in use. The tag is an outbound's name, such as "node-" followed by an id, or
    // "direct".
    static TunnelStatsReport statsSelecting(const std::string& tag) {
        TunnelStatsReport report;
        report.available = true;
        report.groups.push_back({"proxy", "urltest", tag, {}});
        return report;
    }
};

TEST_F(HomeSections, FreshControllerShowsTheIdleOrbAndTexts) {
    const auto node = makeNode(ProxyKind::trojan, "东京 01");
    auto model = modelWith({node}, node.id);
    // The two texts are filled in from the presentation's default inputs, because the state is
    // otherwise only default-constructed.
    ConnectionState vpn;
    const VPNStatusInputs idle;
    vpn.statusText = VPNStatusPresentation::statusText(idle);
    vpn.connectionDetail = VPNStatusPresentation::connectionDetail(idle);
    // The first flag says whether subscriptions are on offer, which picks the texts and the kind
    // of import. The second says whether editing is locked, which disables the import button.
    const auto section = ConnectionSection::make(*model, vpn, true, false);
    EXPECT_FALSE(section.showsEmptyHero);
    EXPECT_EQ(section.orbMode, PowerOrbMode::off);
    EXPECT_EQ(section.statusText, "未连接");
    EXPECT_EQ(section.detailText, "轻点按钮，连接当前节点");
    EXPECT_EQ(section.orbAccessibleName, "连接 VPN");
    EXPECT_TRUE(section.orbEnabled);
    EXPECT_EQ(section.orbOpacity, 1.0);
    // Each of these appears only under a condition that fails here: the chips, traffic and
    // re-check need a connection, and the first import needs a profile without nodes.
    EXPECT_FALSE(section.facts || section.traffic || section.recheckBusy || section.firstImport);
}

TEST_F(HomeSections, EmptyHomeWithAndWithoutSubscriptions) {
    auto model = modelWith({}, std::nullopt);
    // The braces stand for a default, inactive state. One model serves every call in this test, so
    // the differences below come from the state and the flags alone.
    const auto withSubscriptions = ConnectionSection::make(*model, {}, true, false);
    EXPECT_TRUE(withSubscriptions.showsEmptyHero);
    EXPECT_EQ(withSubscriptions.detailText, "添加订阅或节点后开始连接");
    ASSERT_TRUE(withSubscriptions.firstImport);
    EXPECT_EQ(withSubscriptions.firstImport->title, "导入订阅");
    EXPECT_EQ(withSubscriptions.firstImport->symbol, "link.badge.plus");
    EXPECT_TRUE(withSubscriptions.firstImport->opensSubscription);

    const auto without = ConnectionSection::make(*model, {}, false, true);
    EXPECT_EQ(without.detailText, "添加节点后开始连接");
    ASSERT_TRUE(without.firstImport);
    EXPECT_EQ(without.firstImport->title, "导入节点");
    EXPECT_FALSE(without.firstImport->opensSubscription);
    EXPECT_FALSE(without.firstImport->enabled);  // locked

    // While the tunnel is active the power button shows even without nodes.
    EXPECT_FALSE(ConnectionSection::make(*model, connected(), true, true).showsEmptyHero);
}

TEST_F(HomeSections, WhileTheProfileIsReadTheSectionSaysSoAndOffersNoImport) {
    const auto node = makeNode(ProxyKind::trojan, "A");
    // Called only to fill the store; the returned model is dropped at once. The model under test
    // is the next one, which opens the same store with background loading.
    modelWith({node}, node.id);
    const auto model =
        std::make_unique<AppModel>(storeURL, AppModel::defaultFetch(), AppModel::Loading::background);
    // This section has to be made before the wait below, because the reading state can no longer
    // be seen once loading() turns false.
    const auto reading = ConnectionSection::make(*model, {}, true, false);
    // Until the profile is read, having no nodes yet does not mean the profile is empty, so
    // neither the empty hero nor an import may be offered.
    EXPECT_FALSE(reading.showsEmptyHero);
    EXPECT_FALSE(reading.firstImport);
    EXPECT_FALSE(reading.orbEnabled);
    EXPECT_EQ(reading.detailText, "正在读取配置…");
    ASSERT_TRUE(test::waitUntil([&] { return !model->loading(); }));
    // The arguments are the same as before the wait, so the button is enabled purely by what the
    // model has now loaded.
    EXPECT_TRUE(ConnectionSection::make(*model, {}, true, false).orbEnabled);
}

TEST_F(HomeSections, PowerButtonRules) {
    const auto node = makeNode(ProxyKind::trojan, "A");
    // The profile has a node but no selection, so there is nothing to connect to. The button is
    // dimmed and disabled, yet the empty hero's wording for "add a node" is used.
    auto unselected = modelWith({node}, std::nullopt);
    auto section = ConnectionSection::make(*unselected, {}, false, false);
    EXPECT_EQ(section.orbOpacity, 0.55);
    EXPECT_FALSE(section.orbEnabled);
    EXPECT_EQ(section.detailText, "添加节点后开始连接");

    auto selected = modelWith({node}, node.id);
    ConnectionState disconnecting;
    disconnecting.status = TunnelStatus::disconnecting;
    // The tunnel still counts as active while it goes down. That is why the name stays on the
    // disconnect action although the button cannot be pressed.
    disconnecting.active = true;
    EXPECT_FALSE(ConnectionSection::make(*selected, disconnecting, false, true).orbEnabled);
    EXPECT_EQ(ConnectionSection::make(*selected, disconnecting, false, true).orbAccessibleName, "断开连接");

    // A visible download disables the button, a quiet one does not.
    CancellationToken token;
    // The refresh runs for a random id that no subscription has. The button stays enabled during
    // it, even with the lock flag set, and also after the cancel with the flag cleared.
    AppModelTestProbe::startRefresh(*selected, Uuid::random(), token);
    EXPECT_TRUE(ConnectionSection::make(*selected, {}, false, true).orbEnabled);
    selected->cancelSubscriptionUpdate();
    EXPECT_TRUE(ConnectionSection::make(*selected, {}, false, false).orbEnabled);

    // An active tunnel can be turned off even when no notice was accepted. For an inactive one the
    // second argument decides: an absent value and 0 both lead to the notice, and 1 goes on to
    // connect.
    EXPECT_EQ(powerAction(true, std::nullopt), PowerAction::disconnect);
    EXPECT_EQ(powerAction(false, std::nullopt), PowerAction::showPrivacyNotice);
    EXPECT_EQ(powerAction(false, 0), PowerAction::showPrivacyNotice);
    EXPECT_EQ(powerAction(false, 1), PowerAction::connect);
}

TEST_F(HomeSections, ConnectedDetailsFollowTheStatus) {
    const auto node = makeNode(ProxyKind::trojan, "A");
    auto model = modelWith({node}, node.id);
    auto vpn = connected(42);
    vpn.orbState = PowerOrbMode::on;
    vpn.connectedSince = Timestamp{800'000'000};
    // Traffic needs two things, a report that is present and its available flag; the case further
    // down with a bare report shows that presence alone is not enough.
    vpn.stats = TunnelStatsReport{};
    vpn.stats->available = true;
    vpn.stats->uplinkRate = 1024;
    vpn.stats->downlinkRate = 2048;
    // Adding the downlink's 5 to this value would overflow a signed 64-bit integer, which is
    // undefined behaviour in C++. The sum therefore has to be limited before it is formed, and the
    // expected total stays at the maximum.
    vpn.stats->uplinkTotal = std::numeric_limits<std::int64_t>::max();
    vpn.stats->downlinkTotal = 5;
    auto section = ConnectionSection::make(*model, vpn, false, true);
    EXPECT_EQ(section.statusColor, ConnectionSection::StatusColor::success);
    ASSERT_TRUE(section.facts);
    EXPECT_EQ(section.facts->latencyMS, 42);
    EXPECT_EQ(section.facts->networkSymbol, "network");
    EXPECT_EQ(section.facts->networkAccessibleName, "当前网络：" + vpn.link.label());
    EXPECT_TRUE(section.facts->connectedSince);
    ASSERT_TRUE(section.traffic);
    EXPECT_EQ(section.traffic->total, std::numeric_limits<std::int64_t>::max());  // saturates
    // Compared with a value because absent and false differ: false means the button is shown and
    // idle, absent means no button. The plain EXPECT_FALSE checks on this field below test for
    // absence.
    EXPECT_EQ(section.recheckBusy, false);

    // Reasserting keeps the chips, drops the traffic and the re-check.
    vpn.status = TunnelStatus::reasserting;
    // Only the status has changed. The state still carries Verified{42} and the available report,
    // so the missing latency and traffic show that the section goes by the status and not by
    // leftover data.
    section = ConnectionSection::make(*model, vpn, false, true);
    EXPECT_TRUE(section.facts);
    EXPECT_FALSE(section.facts->latencyMS);
    EXPECT_FALSE(section.traffic);
    EXPECT_FALSE(section.recheckBusy);

    // A verified delay of 0 shows no latency chip; a report that is not available no traffic.
    vpn = connected(0);
    // The state was just replaced by a fresh one, so this default report is the only statistics it
    // has, and its available flag is not set.
    vpn.stats = TunnelStatsReport{};
    section = ConnectionSection::make(*model, vpn, false, true);
    EXPECT_FALSE(section.facts->latencyMS);
    EXPECT_FALSE(section.traffic);

    // A running check shows the busy re-check button.
    vpn.verification.phase = Verification::Checking{};
    EXPECT_EQ(ConnectionSection::make(*model, vpn, false, true).recheckBusy, true);

    // An SSL-VPN gateway offers the re-check only once its status can verify.
    vpn.isEnterprise = true;
    // The check is still in the Checking phase, which showed a busy button a moment ago. Marking
    // the connection as enterprise without a status is enough to take the button away.
    EXPECT_FALSE(ConnectionSection::make(*model, vpn, false, true).recheckBusy);
    vpn.enterpriseStatus = EnterpriseStatus{};
    // The phase and an assigned address are supplied together before the button returns; this test
    // does not try either one alone.
    vpn.enterpriseStatus->phase = EnterpriseStatus::Phase::connected;
    vpn.enterpriseStatus->assignedIPs = std::vector<std::string>{"10.0.0.2"};
    EXPECT_TRUE(ConnectionSection::make(*model, vpn, false, true).recheckBusy);
}

TEST_F(HomeSections, PausedNoticeOnlyWhileInactive) {
    auto model = modelWith({}, std::nullopt);
    ConnectionState vpn;
    vpn.onDemandPaused = true;
    EXPECT_TRUE(ConnectionSection::make(*model, vpn, false, false).showsPaused);
    // Only the active flag changes while onDemandPaused stays true, so an active tunnel hides the
    // notice without clearing the pause itself.
    vpn.active = true;
    EXPECT_FALSE(ConnectionSection::make(*model, vpn, false, false).showsPaused);
}

TEST_F(HomeSections, NetworkChipSymbols) {
    EXPECT_EQ(networkSymbol(NetworkLink::Kind::none), "wifi.slash");
    EXPECT_EQ(networkSymbol(NetworkLink::Kind::wifi), "wifi");
    EXPECT_EQ(networkSymbol(NetworkLink::Kind::cellular), "antenna.radiowaves.left.and.right");
    EXPECT_EQ(networkSymbol(NetworkLink::Kind::wired), "cable.connector");
    EXPECT_EQ(networkSymbol(NetworkLink::Kind::other), "network");
}

// A tag names a node when it is "node-" followed by an id that the snapshot contains. The id is
// matched in either letter case, but the prefix must be lower case.
TEST_F(HomeSections, LiveNodeReadsOnlyNodeTagsOfTheProfile) {
    const auto node = makeNode(ProxyKind::trojan, "A");
    ProfileSnapshot snapshot;
    snapshot.nodes = {node};
    std::string lower = node.id.text();
    // The cast to unsigned char is needed because std::tolower has undefined behaviour for
    // negative values other than EOF, and plain char may be signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(liveNode(snapshot, "node-" + lower)->id, node.id);
    EXPECT_EQ(liveNode(snapshot, "node-" + node.id.text())->id, node.id);
    // The refusals cover each step in turn: no prefix in the first two, then a prefix with text
    // that is not an id, a well-formed id missing from the profile, and a prefix in the wrong
    // case. Each gives an empty result, not an error.
    EXPECT_FALSE(liveNode(snapshot, "direct"));
    EXPECT_FALSE(liveNode(snapshot, "proxy"));
    EXPECT_FALSE(liveNode(snapshot, "node-not-a-uuid"));
    EXPECT_FALSE(liveNode(snapshot, "node-" + Uuid::random().text()));
    EXPECT_FALSE(liveNode(snapshot, "Node-" + lower));
}

TEST_F(HomeSections, CurrentNodeCardForEachSelection) {
    auto empty = modelWith({}, std::nullopt);
    auto card = CurrentNodeCard::make(*empty, {});
    EXPECT_EQ(card.title, "暂无节点");
    ASSERT_EQ(card.subtitle.size(), 1u);
    EXPECT_EQ(card.subtitle[0].text, "导入后即可选择连接");
    EXPECT_FALSE(card.showsEdit);
    EXPECT_TRUE(card.showsEmptyActions);
    EXPECT_FALSE(card.verifiedLatency);

    auto upstream = makeNode(ProxyKind::socks, "Hop");
    auto node = makeNode(ProxyKind::trojan, "🇯🇵 东京 01");
    // The via link is what makes a chain. Both nodes must be in the profile so that the card can
    // look up the upstream's name, and the line reads from the first hop to the selected node:
    // "Hop → 🇯🇵 东京 01".
    node.via = upstream.id;
    auto chained = modelWith({upstream, node}, node.id);
    card = CurrentNodeCard::make(*chained, connected(150));
    EXPECT_EQ(card.title, "🇯🇵 东京 01");
    EXPECT_TRUE(card.showsEdit);
    EXPECT_TRUE(card.showsActiveNote);
    EXPECT_FALSE(card.showsEmptyActions);
    ASSERT_EQ(card.subtitle.size(), 2u);
    EXPECT_EQ(card.subtitle[0].text, "Trojan");
    EXPECT_EQ(card.subtitle[1].text, "Hop → 🇯🇵 东京 01");
    EXPECT_TRUE(card.subtitle[1].chain);
    EXPECT_EQ(card.regionNames, std::vector<std::string>{"🇯🇵 东京 01"});
    ASSERT_TRUE(card.verifiedLatency);
    EXPECT_EQ(card.verifiedLatency->text, "150 ms");
    // Without a chain only the protocol line.
    EXPECT_EQ(CurrentNodeCard::make(*chained, {}).subtitle.size(), 2u);
    // The upstream node has no via of its own, so selecting it leaves one line. The chain line of
    // the other model does not depend on being connected.
    auto plain = modelWith({upstream}, upstream.id);
    EXPECT_EQ(CurrentNodeCard::make(*plain, {}).subtitle.size(), 1u);
    // A verified delay shows only while connected.
    auto reasserting = connected(150);
    // The verification still holds 150 and the tunnel still counts as active, so the status alone
    // removes the latency.
    reasserting.status = TunnelStatus::reasserting;
    EXPECT_FALSE(CurrentNodeCard::make(*chained, reasserting).verifiedLatency);
}

TEST_F(HomeSections, CurrentNodeCardForGroups) {
    const auto a = makeNode(ProxyKind::trojan, "香港 A");
    const auto b = makeNode(ProxyKind::trojan, "Tokyo B");
    ProxyGroup fastest;
    fastest.id = Uuid::random();
    fastest.name = "built-in";
    fastest.kind = GroupKind::urltest;
    // The member list stays empty: with allNodes set, the count of 2 in the subtitle comes from
    // the profile's nodes.
    fastest.allNodes = true;
    ProxyGroup manual;
    manual.id = Uuid::random();
    manual.name = "美国组";
    // The kind is left at its default, which the card describes as manual selection, and the count
    // of 1 comes from this list.
    manual.nodeIDs = {a.id};

    auto model = modelWith({a, b}, fastest.id, {fastest, manual});
    auto card = CurrentNodeCard::make(*model, {});
    // The title is a fixed text, not the stored name "built-in"; regionNames still carries the
    // stored name.
    EXPECT_EQ(card.title, "自动选最快");
    ASSERT_EQ(card.subtitle.size(), 1u);
    EXPECT_EQ(card.subtitle[0].text, "在 2 个节点中自动选用最快的");
    EXPECT_FALSE(card.showsEdit);
    EXPECT_EQ(card.regionNames, std::vector<std::string>{"built-in"});

    // Connected, the report's "proxy" group names the member in use.
    auto vpn = connected();
    // The selected id belongs to a group, so the node in use can only be learned from the report.
    // The tag has the form liveNode reads, and node B is found through it.
    vpn.stats = statsSelecting("node-" + b.id.text());
    card = CurrentNodeCard::make(*model, vpn);
    ASSERT_EQ(card.subtitle.size(), 2u);
    EXPECT_EQ(card.subtitle[1].text, "当前：Tokyo B");
    EXPECT_EQ(card.subtitle[1].style, CurrentNodeCard::LineStyle::blue);
    // The order counts: the member in use comes before the group's own name.
    EXPECT_EQ(card.regionNames, (std::vector<std::string>{"Tokyo B", "built-in"}));
    // The target follows the report to node B, because the selected group is not itself a node
    // that could be measured.
    EXPECT_EQ(latencyTarget(model->snapshot(), vpn.stats)->id, b.id);
    // The direct outbound names no node: no line, no target.
    vpn.stats = statsSelecting("direct");
    EXPECT_EQ(CurrentNodeCard::make(*model, vpn).subtitle.size(), 1u);
    EXPECT_FALSE(latencyTarget(model->snapshot(), vpn.stats));
    EXPECT_FALSE(latencyTarget(model->snapshot(), std::nullopt));

    auto manualModel = modelWith({a, b}, manual.id, {manual});
    card = CurrentNodeCard::make(*manualModel, {});
    EXPECT_EQ(card.title, "美国组");
    EXPECT_EQ(card.subtitle[0].text, "代理组 · 手动选择 · 1 个节点");
}

TEST_F(HomeSections, VerifiedLatencyColours) {
    // The checks sit on both sides of each limit: 199 is still the success colour, 200 to 499 is
    // orange, and red starts at 500.
    EXPECT_EQ(verifiedLatencyColor(150), PelluxTheme::success());
    EXPECT_EQ(verifiedLatencyColor(199), PelluxTheme::success());
    EXPECT_EQ(verifiedLatencyColor(200), SystemColors::orange());
    EXPECT_EQ(verifiedLatencyColor(499), SystemColors::orange());
    EXPECT_EQ(verifiedLatencyColor(500), SystemColors::red());
}

TEST_F(HomeSections, RoutingCardAndItsChoice) {
    const auto gateway = makeNode(ProxyKind::fortinet, "Office");
    const auto node = makeNode(ProxyKind::trojan, "A");
    // Selecting a Fortinet node turns on the card's gateway form; the ordinary node chosen next
    // turns it off.
    auto model = modelWith({gateway, node}, gateway.id);
    EXPECT_TRUE(RoutingCard::make(*model).gateway);
    // select() is asynchronous, so the test waits for it to finish before making the card again.
    test::waitFor(model->select(node));
    EXPECT_FALSE(RoutingCard::make(*model).gateway);
    EXPECT_EQ(RoutingCard::make(*model).mode, RoutingMode::rule);

    test::waitFor(chooseRoutingMode(*model, RoutingMode::global));
    EXPECT_EQ(RoutingCard::make(*model).mode, RoutingMode::global);
    // Reads the stored profile as well as the card, to show that the choice was saved and not only
    // kept in the model.
    EXPECT_EQ(stored().settings.mode, RoutingMode::global);
    EXPECT_FALSE(model->error());

    // Refused while the tunnel is active: the message goes to the alert, the mode stays.
    model->setVpnActive(true);
    // A refusal does not come out of the waited task as an exception. It is left in
    // model->error(), which was empty after the accepted choice above.
    test::waitFor(chooseRoutingMode(*model, RoutingMode::direct));
    EXPECT_EQ(model->error(), activeVPNMessage);
    EXPECT_EQ(RoutingCard::make(*model).mode, RoutingMode::global);
    EXPECT_EQ(routingModeLabel(RoutingMode::rule), "配置规则");
    EXPECT_EQ(routingModeLabel(RoutingMode::global), "全局代理");
    EXPECT_EQ(routingModeLabel(RoutingMode::direct), "直连");
}

TEST_F(HomeSections, SubscriptionsCardRows) {
    SubscriptionProfile first;
    first.id = Uuid::random();
    // The markup characters are there on purpose. The card's names must carry them unchanged, as
    // plain text, neither escaped nor stripped.
    first.name = "<b>Alpha</b> & co";
    SubscriptionProfile second;
    second.id = Uuid::random();
    second.name = "Beta";
    second.lastUpdated = Timestamp{700'000'000};
    ProfileSnapshot snapshot;
    const auto node = makeNode(ProxyKind::trojan, "A");
    snapshot.nodes = {node};
    // Only the second subscription lists the node, which gives the counts 0 and 1 below.
    second.nodeIDs = {node.id};
    snapshot.subscriptions = {first, second};
    store(snapshot);
    auto model = makeModel();
    // The card takes the personal-address check as a function, so this test can decide the answer
    // per id without any stored credentials.
    const auto personal = [&](const Uuid& id) { return id == second.id; };

    auto card = SubscriptionsCard::make(*model, true, false, 24, personal);
    ASSERT_EQ(card.rows.size(), 2u);
    EXPECT_EQ(card.rows[0].nodeCount, "0 个节点");
    EXPECT_EQ(card.rows[1].nodeCount, "1 个节点");
    EXPECT_EQ(card.rows[0].updateName, "更新订阅 <b>Alpha</b> & co");
    EXPECT_EQ(card.rows[0].deleteName, "删除订阅 <b>Alpha</b> & co");
    EXPECT_FALSE(card.rows[0].showsAccount);
    EXPECT_TRUE(card.rows[1].showsAccount);
    EXPECT_EQ(card.rows[1].accountName, "账户与用量 Beta");
    EXPECT_TRUE(card.showsInterval);
    // The index is the position of the stored interval among the picker's choices: 24 is entry 3,
    // 0 is entry 0 and 168 is entry 4. A value such as 5 gives no index instead of the nearest
    // entry.
    EXPECT_EQ(card.intervalIndex, 3u);
    EXPECT_TRUE(card.actionsEnabled);
    // The account button needs the managed-services flag.
    EXPECT_FALSE(SubscriptionsCard::make(*model, false, false, 24, personal).rows[1].showsAccount);
    // A stored value outside the choices matches no entry.
    EXPECT_FALSE(SubscriptionsCard::make(*model, true, false, 5, personal).intervalIndex);
    EXPECT_EQ(SubscriptionsCard::make(*model, true, false, 0, personal).intervalIndex, 0u);
    EXPECT_EQ(SubscriptionsCard::make(*model, true, false, 168, personal).intervalIndex, 4u);

    // While A updates, its row shows progress and every action is locked.
    CancellationToken token;
    // The id passed here decides which row shows progress, while the lock reaches the card
    // separately through its third argument.
    AppModelTestProbe::startRefresh(*model, first.id, token);
    card = SubscriptionsCard::make(*model, true, true, 24, personal);
    EXPECT_TRUE(card.rows[0].updating);
    EXPECT_FALSE(card.rows[1].updating);
    EXPECT_FALSE(card.actionsEnabled);

    // Without subscriptions: no interval picker.
    store(ProfileSnapshot{});
    // The new model is a temporary that lives until the end of the full expression, long enough
    // for make() to read it.
    EXPECT_FALSE(SubscriptionsCard::make(*makeModel(), true, false, 24, personal).showsInterval);
}

// A refresh that changes one row of many makes only that row again.
TEST_F(HomeSections, SubscriptionsCardViewMakesOnlyChangedRowsAgain) {
    SubscriptionsCard card;
    for (const char* name : {"机场 1", "机场 2", "机场 3"}) {
        SubscriptionsCard::Row row;
        row.subscription = {Uuid::random(), name, {}, std::nullopt};
        // The count text starts with the row's own name, so that after the ages are written each
        // label can be checked against the row it sits in.
        row.nodeCount = std::string(name) + " 的节点";
        card.rows.push_back(row);
    }
    SubscriptionsCardView view;
    // Looks the rows up afresh on each call, because a row that was made again is a new widget.
    // Comparing the pointers of two calls then shows whether a row was kept.
    const auto rows = [&] {
        std::map<QString, QWidget*> byName;
        for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("subscriptionRow")))
            byName[row->accessibleName()] = row;
        return byName;
    };
    view.show(card);
    const auto before = rows();
    ASSERT_EQ(before.size(), 3u);

    card.rows[1].updating = true;
    view.show(card);
    const auto after = rows();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.at("机场 1"), before.at("机场 1"));
    // Only the content of the changed row is checked. A new widget may be given the address of the
    // freed one, so a different pointer could not be relied on.
    EXPECT_NE(after.at("机场 2")->findChild<QWidget*>(QStringLiteral("subscriptionProgress")), nullptr);
    // Ages are written row by row in the card's order, whichever rows were made again.
    view.showAges();
    // The middle row was made after the other two, so its place among the view's children may
    // differ from its place in the card. Ages matched by child order could end up in another row's
    // label.
    const auto counts = view.findChildren<QLabel*>(QStringLiteral("subscriptionCount"));
    for (QLabel* count : counts) {
        const QString name = count->parentWidget()->accessibleName();
        EXPECT_TRUE(count->text().startsWith(name)) << count->text().toStdString();
    }
    EXPECT_EQ(after.at("机场 3"), before.at("机场 3"));

    // An update under way turns the actions of the unchanged rows off in place, and on again.
    const auto actionsEnabled = [&](const QString& name) {
        std::vector<bool> enabled;
        for (const char* identifier : {"updateSubscription", "deleteSubscription"})
            enabled.push_back(
                rows().at(name)->findChild<QPushButton*>(QLatin1String(identifier))->isEnabled());
        return enabled;
    };
    // Going off and then on again shows that a kept row follows later changes and is not fixed at
    // the state it was made with.
    for (const bool enabled : {false, true}) {
        card.actionsEnabled = enabled;
        view.show(card);
        EXPECT_EQ(rows().at("机场 3"), before.at("机场 3"));
        // Parentheses are required here: they make two copies of the flag, one for each button,
        // whereas braces would list two separate elements.
        EXPECT_EQ(actionsEnabled(QStringLiteral("机场 3")), std::vector<bool>(2, enabled));
        EXPECT_EQ(actionsEnabled(QStringLiteral("机场 1")), std::vector<bool>(2, enabled));
    }

    card.rows.erase(card.rows.begin());
    view.show(card);
    // The erased row must be gone from the view's children as soon as show() returns, because the
    // lookup searches the live widget tree.
    EXPECT_EQ(rows().size(), 2u);
}

// Three different reasons lead to the same answer, false: no stored secret, a stored address of
// another kind, and a store that cannot be read.
TEST_F(HomeSections, PersonalAddressCheckHidesOnAnyFailure) {
    const Uuid id = Uuid::random();
    EXPECT_FALSE(hasPersonalAccountAddress(*Credentials::openShared(), id));  // nothing stored
    putSecret(id, "https://example.com/sub");
    EXPECT_FALSE(hasPersonalAccountAddress(*Credentials::openShared(), id));  // not a personal address
    // The secret from the step above is still stored, so this case differs from the first one: the
    // entry exists but reading it fails. The failure must come back as false and not as an
    // exception.
    failKeychainReads(true);
    EXPECT_FALSE(hasPersonalAccountAddress(*Credentials::openShared(), id));
}

}  // namespace
}  // namespace tavorin::testing
