// The node picker's logic and list model over a real model and a steered prober: sections and
// their rows, the fastest entry, search, "全部测速" and the automatic latency order, the choice
// and delete actions (an older error no longer keeps the sheet open after a saved choice),
// locked rows, row identifiers, coalesced latency repaints and in-place list updates.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <numeric>
#include <random>

#include "AppModelFixture.h"
#include "FakePickerLatency.h"
#include "Shell/Picker/NodePickerListModel.h"
#include "Shell/Picker/NodePickerLogic.h"
#include "State/ClientFeatures.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

using Order = NodeListFilter::Order;
using RowKind = NodePickerListModel::RowKind;

// Stores a profile, builds the picker's logic and list on it and lets a test steer latency results
// by hand. Tests act on the logic or the model and then read the rows back through the list.
class NodePickerTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        // The wording of the empty state depends on this flag, so it is on by default and the one
        // test of the other wording turns it off itself.
        flags.setBoolean(preferencekeys::subscriptions, true);
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"tavorin"}));
    }

    // Stores the nodes (and groups) and opens the picker's logic and list on them.
    void open(std::vector<NodeProfile> nodes, std::vector<ProxyGroup> groups = {}, bool locked = false) {
        // The profile is stored before makeModel runs, so the model starts with these nodes and
        // groups.
        ProfileSnapshot snapshot;
        snapshot.nodes = std::move(nodes);
        snapshot.groups = std::move(groups);
        store(snapshot);
        model = makeModel();
        logic = std::make_unique<NodePickerLogic>(*model, *features, latency, locked);
        // On a second call the tester still watches the previous list, so it has to go before that
        // list is replaced.
        tester.reset();
        list = std::make_unique<NodePickerListModel>(*logic);
        // Every insert, remove, move and change the diffing model announces is checked as it happens.
        tester = std::make_unique<QAbstractItemModelTester>(
            list.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Counts the requests to close the sheet. The count is not reset by a second open, so
        // tests compare running totals.
        logic->connect(logic.get(), &NodePickerLogic::dismissRequested, [this] { ++dismissed; });
    }

    // The kinds in row order describe the whole layout, so one comparison catches a missing, extra
    // or misplaced section.
    std::vector<RowKind> kinds() const {
        std::vector<RowKind> result;
        for (int row = 0; row < list->rowCount(); ++row) result.push_back(list->kind(row));
        return result;
    }
    // Every control identifier in the list, row by row.
    QStringList identifiers() const {
        // A row can contribute several identifiers: a node row lists its choice, its latency pill
        // when it has one, and its delete button.
        QStringList result;
        for (int row = 0; row < list->rowCount(); ++row)
            result << list->index(row).data(NodePickerListModel::ControlIdentifiersRole).toStringList();
        return result;
    }
    // Skips headers, groups, the empty state and the footer, which leaves the node names in the
    // order shown.
    QStringList nodeNames() const {
        QStringList names;
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->kind(row) == RowKind::node) names << list->index(row).data().toString();
        return names;
    }
    // The random id keeps groups apart whatever their names, and allNodes stays untouched unless a
    // test asks for it.
    ProxyGroup group(std::string name, std::vector<Uuid> members, bool allNodes = false) const {
        ProxyGroup made;
        made.id = Uuid::random();
        made.name = std::move(name);
        made.kind = GroupKind::select;
        made.nodeIDs = std::move(members);
        if (allNodes) made.allNodes = true;
        return made;
    }

    // Members are destroyed in reverse order, so the tester goes before the list, the list before
    // the logic, and the logic before the model, prober and features it was given.
    InMemoryPreferences flags;
    std::unique_ptr<ClientFeatures> features;
    FakePickerLatency latency;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<NodePickerLogic> logic;
    std::unique_ptr<NodePickerListModel> list;
    std::unique_ptr<QAbstractItemModelTester> tester;
    int dismissed = 0;
};

TEST_F(NodePickerTest, theFastestEntryNeedsTwoNodesThatAreNotGateways) {
    // Three nodes, but just one that is not a gateway, so there is nothing to pick the fastest
    // from.
    open({makeNode(ProxyKind::socks, "A"), makeNode(ProxyKind::fortinet, "G1"),
          makeNode(ProxyKind::fortinet, "G2")});
    EXPECT_FALSE(identifiers().contains("autoFastest"));
    open({makeNode(ProxyKind::socks, "A"), makeNode(ProxyKind::trojan, "B")});
    EXPECT_TRUE(identifiers().contains("autoFastest"));
    // Pins the order of the sections: the fastest entry on top, then the groups with the new-group
    // row, then the nodes.
    EXPECT_EQ(kinds(), (std::vector<RowKind>{RowKind::fastest, RowKind::groupHeader, RowKind::newGroup,
                                             RowKind::nodeHeader, RowKind::node, RowKind::node}));
}

TEST_F(NodePickerTest, anEmptyProfileShowsTheEmptyStateAndNoTestButton) {
    open({});
    // The new-group row stays in place without nodes but is disabled, while the fastest entry is
    // absent.
    EXPECT_EQ(kinds(), (std::vector<RowKind>{RowKind::groupHeader, RowKind::newGroup, RowKind::nodeHeader,
                                             RowKind::empty}));
    EXPECT_FALSE(logic->newGroupEnabled());
    EXPECT_FALSE(logic->showsTestButton());
    const QModelIndex empty = list->index(3);
    EXPECT_EQ(empty.data().toString(), "暂无节点");
    EXPECT_EQ(empty.data(NodePickerListModel::CaptionRole).toString(), "在连接页面添加节点或订阅。");
    // The caption mentions subscriptions just when the feature is on. A second ClientFeatures and
    // a temporary logic over the same model read the other wording without disturbing the
    // fixture's own.
    flags.setBoolean(preferencekeys::subscriptions, false);
    ClientFeatures off(flags, LaunchArguments({"tavorin"}));
    EXPECT_EQ(NodePickerLogic(*model, off, latency, false).emptyDescription(), "在连接页面添加节点。");
}

TEST_F(NodePickerTest, theBuiltInGroupIsNeverARowAndMarksTheFastestEntry) {
    const NodeProfile a = makeNode(ProxyKind::socks, "A");
    const NodeProfile b = makeNode(ProxyKind::socks, "B");
    const ProxyGroup manual = group("Manual", {a.id, b.id});
    // The second group covers all nodes and bears the built-in name. It must show up as the
    // fastest entry and not as a second group row.
    open({a, b}, {manual, group("自动选最快", {}, true)});
    EXPECT_EQ(identifiers().count("groupChoice"), 1);
    // Row 0 is the fastest entry and row 1 the group header, so the first group stands at row 2.
    EXPECT_EQ(list->index(2).data().toString(), "Manual");
    EXPECT_EQ(list->index(2).data(NodePickerListModel::CaptionRole).toString(), "手动选择 · 2 个节点");

    test::waitFor(logic->chooseFastest());
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(logic->fastestSelected());
    EXPECT_TRUE(list->index(0).data(NodePickerListModel::SelectedRole).toBool());
    // Choosing the built-in group marks the fastest entry alone: neither the manual group nor the
    // nodes it could pick may look selected.
    for (int row = 1; row < list->rowCount(); ++row)
        EXPECT_FALSE(list->index(row).data(NodePickerListModel::SelectedRole).toBool()) << row;
}

TEST_F(NodePickerTest, searchFiltersGroupsAndNodesButTestingCoversEveryNode) {
    const NodeProfile tokyo = makeNode(ProxyKind::socks, "Tokyo");
    const NodeProfile osaka = makeNode(ProxyKind::socks, "Osaka");
    open({tokyo, osaka}, {group("Tokyo group", {tokyo.id}), group("Other", {osaka.id})});

    // A search of blanks counts as no search, so the fastest and new-group rows must stay.
    logic->setSearch(" \n ");
    EXPECT_FALSE(logic->searching());
    EXPECT_TRUE(identifiers().contains("autoFastest"));
    EXPECT_TRUE(identifiers().contains("newGroup"));

    logic->setSearch("tok");
    // A search hides the fastest and new-group rows. The group is found by its own name, and
    // letter case does not matter.
    EXPECT_EQ(kinds(), (std::vector<RowKind>{RowKind::groupHeader, RowKind::group, RowKind::nodeHeader,
                                             RowKind::node}));
    EXPECT_EQ(nodeNames(), QStringList{"Tokyo"});
    logic->testAll();
    ASSERT_EQ(latency.tested.size(), 1u);
    EXPECT_EQ(latency.tested[0].size(), 2u) << "every node of the profile, not only the matching ones";

    // Results exist from here on: the note under the list shows.
    logic->setSearch("Other");
    // "Other" matches a group and no node, so the node section keeps its header and shows the
    // empty state below it.
    EXPECT_EQ(kinds(), (std::vector<RowKind>{RowKind::groupHeader, RowKind::group, RowKind::nodeHeader,
                                             RowKind::empty, RowKind::footer}));
    EXPECT_EQ(list->index(3).data().toString(), "无“Other”的结果");

    logic->setSearch("nothing");
    // With no matching group the group header goes as well, whereas the node header stays to hold
    // the empty state.
    EXPECT_EQ(kinds(), (std::vector<RowKind>{RowKind::nodeHeader, RowKind::empty, RowKind::footer}));
}

TEST_F(NodePickerTest, theFirstFinishedTestOrdersByLatencyUnlessAnOrderWasChosen) {
    const NodeProfile a = makeNode(ProxyKind::socks, "A");
    const NodeProfile b = makeNode(ProxyKind::socks, "B");
    const NodeProfile c = makeNode(ProxyKind::socks, "C");
    open({a, b, c});
    // The order picker and the footer explain or use results, so neither shows before a test has
    // produced any.
    EXPECT_FALSE(logic->showsOrderPicker());
    EXPECT_FALSE(logic->footerNote());

    logic->testAll();
    EXPECT_FALSE(logic->showsOrderPicker()) << "hidden while a test runs";
    latency.set(a.id, NodeLatencyResult::failed());
    latency.set(b.id, NodeLatencyResult::ms(120));
    latency.set(c.id, NodeLatencyResult::ms(80));
    // Results that arrive during a test leave the order alone. The switch comes with finish, so
    // rows do not jump about during the first test.
    EXPECT_EQ(logic->order(), Order::added);
    latency.finish();
    EXPECT_EQ(logic->order(), Order::latency);
    EXPECT_TRUE(logic->showsOrderPicker());
    EXPECT_EQ(logic->footerNote(), "测速为本机到节点的 TCP 握手时间，不经过 VPN，也不代表节点出口可用。");
    // 80 ms precedes 120 ms, and the failed node comes last although its result arrived first.
    EXPECT_EQ(nodeNames(), (QStringList{"C", "B", "A"}));
    EXPECT_EQ(list->kind(list->rowCount() - 1), RowKind::footer);

    // An explicit choice, even of the order that was the default, turns off the automatic switch
    // for later tests.
    logic->chooseOrder(Order::added);
    EXPECT_EQ(nodeNames(), (QStringList{"A", "B", "C"}));
    logic->testAll();
    latency.finish();
    EXPECT_EQ(logic->order(), Order::added) << "a chosen order stays";

    // A fresh sheet starts from profile order and no results.
    FakePickerLatency fresh;
    // This logic shares the model but has its own prober. Order and choice start afresh, which
    // shows they are not kept in the profile.
    NodePickerLogic reopened(*model, *features, fresh, false);
    EXPECT_EQ(reopened.order(), Order::added);
    EXPECT_FALSE(reopened.orderChosen());
    fresh.test({});
    fresh.finish();
    EXPECT_EQ(reopened.order(), Order::added) << "no results, no switch";
}

TEST_F(NodePickerTest, aSavedChoiceClosesTheSheetEvenWithAnOlderErrorShown) {
    const NodeProfile a = makeNode(ProxyKind::socks, "A");
    const NodeProfile b = makeNode(ProxyKind::socks, "B");
    const ProxyGroup manual = group("Manual", {a.id});
    open({a, b}, {manual});
    // With an error already present, the outcome of a choice cannot be read from whether the model
    // has an error. The logic must tell its own failure from an older one.
    model->setError("older failure");
    test::waitFor(logic->chooseNode(b));
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(model->snapshot().selectedID, b.id);
    EXPECT_EQ(model->error(), "older failure") << "the older error stays for the window's alert";

    test::waitFor(logic->chooseGroup(manual));
    EXPECT_EQ(dismissed, 2);

    // From here on saving fails, so the same kind of choice that closed the sheet above must now
    // leave it open and replace the old error.
    breakStore(*model);
    test::waitFor(logic->chooseNode(a));
    EXPECT_EQ(dismissed, 2) << "a failed choice keeps the sheet open";
    EXPECT_EQ(model->error(), "保存节点选择失败。");
}

TEST_F(NodePickerTest, theFastestEntryWithoutUsableMembersStaysOpen) {
    open({makeNode(ProxyKind::fortinet, "G1"), makeNode(ProxyKind::fortinet, "G2")});
    // The list offers no fastest entry for this profile, but the logic can still be asked. The
    // choice must end in an error and leave the sheet open.
    test::waitFor(logic->chooseFastest());
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(model->error(), emptyGroupMessage);
}

TEST_F(NodePickerTest, lockedRowsChooseEditAndDeleteNothingButTestingWorks) {
    const NodeProfile a = makeNode(ProxyKind::socks, "A");
    const NodeProfile gateway = makeNode(ProxyKind::fortinet, "G");
    open({a, gateway}, {}, true);
    // Counts requests to edit a node and to pick its upstream together, so zero below proves that
    // neither was sent.
    int opened = 0;
    QObject::connect(logic.get(), &NodePickerLogic::editNodeRequested, [&] { ++opened; });
    QObject::connect(logic.get(), &NodePickerLogic::viaRequested, [&] { ++opened; });
    // These calls go straight to the logic, past the disabled rows, because the lock has to hold
    // there and not just in what the list shows.
    test::waitFor(logic->chooseNode(a));
    test::waitFor(logic->deleteNode(a.id));
    logic->editNode(a);
    logic->chooseVia(a);
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(model->snapshot().nodes.size(), 2u);
    EXPECT_TRUE(logic->menu(a).empty());
    EXPECT_FALSE(list->index(list->rowOfNode(a.id)).data(NodePickerListModel::ChoiceEnabledRole).toBool());
    logic->testAll();
    EXPECT_EQ(latency.tested.size(), 1u);

    // The lock can be lifted while the sheet is open, and the existing rows must become choosable
    // without a new list.
    logic->setLocked(false);
    EXPECT_TRUE(list->index(list->rowOfNode(a.id)).data(NodePickerListModel::ChoiceEnabledRole).toBool());
    using Action = NodePickerLogic::MenuEntry::Action;
    ASSERT_EQ(logic->menu(a).size(), 2u);
    EXPECT_EQ(logic->menu(a)[0].action, Action::chooseVia);
    EXPECT_EQ(logic->menu(a)[0].title, "前置代理…");
    ASSERT_EQ(logic->menu(gateway).size(), 1u) << "a gateway has no upstream entry";
    EXPECT_EQ(logic->menu(gateway)[0].title, "删除");
    logic->editNode(gateway);
    // The count is 1 and not more because the calls made under the lock sent nothing.
    EXPECT_EQ(opened, 1) << "gateways are edited too";
}

TEST_F(NodePickerTest, deleteRemovesTheNodeAtOnceAndKeepsTheSheet) {
    const NodeProfile a = makeNode(ProxyKind::socks, "A");
    const NodeProfile b = makeNode(ProxyKind::socks, "B");
    // The secret is stored under the node's id, so that deleting the node can be seen to remove it
    // too.
    putSecret(a.id, "secret");
    open({a, b});
    // A reset would lose scroll position and persistent indexes in a view, so the row must leave
    // through ordinary removal.
    QSignalSpy resets(list.get(), &QAbstractItemModel::modelReset);
    test::waitFor(logic->deleteNode(a.id));
    EXPECT_EQ(dismissed, 0);
    ASSERT_EQ(model->snapshot().nodes.size(), 1u);
    EXPECT_EQ(nodeNames(), QStringList{"B"});
    EXPECT_FALSE(secretOf(a.id));
    // One node is left, which is below the two that the fastest entry needs.
    EXPECT_FALSE(identifiers().contains("autoFastest"));
    EXPECT_EQ(resets.count(), 0);
    test::waitFor(logic->deleteNode(Uuid::random()));  // gone already: nothing
    EXPECT_EQ(model->snapshot().nodes.size(), 1u);
}

// The row of a node being deleted leaves at once, before the profile is saved; a deletion the
// model refuses brings it back.
TEST_F(NodePickerTest, aDeletedNodesRowLeavesBeforeTheSaveAndComesBackWhenRefused) {
    const NodeProfile a = makeNode(ProxyKind::socks, "A");
    const NodeProfile b = makeNode(ProxyKind::socks, "B");
    open({a, b});
    // The task is held, not waited for. It starts running at once, so the checks below see the
    // state between hiding the row and saving the profile.
    QCoro::Task<void> deletion = logic->deleteNode(a.id);
    EXPECT_EQ(model->snapshot().nodes.size(), 2u) << "not saved yet";
    EXPECT_EQ(nodeNames(), QStringList{"B"});
    test::waitFor(std::move(deletion));
    ASSERT_EQ(model->snapshot().nodes.size(), 1u);
    EXPECT_EQ(nodeNames(), QStringList{"B"});

    // The model refuses to delete nodes while the VPN is active, which gives a deletion that fails
    // after its row has gone.
    model->setVpnActive(true);
    QCoro::Task<void> refused = logic->deleteNode(b.id);
    EXPECT_EQ(nodeNames(), QStringList{});
    test::waitFor(std::move(refused));
    EXPECT_EQ(model->error(), "删除节点失败，配置未变更。");
    EXPECT_EQ(nodeNames(), QStringList{"B"});
}

TEST_F(NodePickerTest, rowsCarryTheirIdentifiersAndTheChainLine) {
    NodeProfile front = makeNode(ProxyKind::socks, "Front");
    NodeProfile back = makeNode(ProxyKind::socks, "Back");
    // Back goes out through Front. The link is set before open because the profile is stored
    // there.
    back.via = front.id;
    open({front, back});
    const QModelIndex row = list->index(list->rowOfNode(back.id));
    EXPECT_EQ(row.data(NodePickerListModel::ControlIdentifiersRole).toStringList(),
              (QStringList{"nodeChoice", "deleteNode"}));
    // The chain reads from the first hop to the node itself, so the upstream stands on the left.
    EXPECT_EQ(row.data(NodePickerListModel::ChainRole).toString(), "Front → Back");
    EXPECT_EQ(row.data(NodePickerListModel::CaptionRole).toString(), "SOCKS5 · 203.0.113.7:443");
    EXPECT_TRUE(row.data(NodePickerListModel::HasChainRole).toBool());
    EXPECT_FALSE(row.data(NodePickerListModel::LatencyTextRole).isValid()) << "no pill before a test";

    latency.set(back.id, NodeLatencyResult::ms(42));
    // Applies the gathered results at once, so the test need not wait for the window to end.
    list->flushLatency();
    // The pill's identifier appears between the other two once the node has a result. Before that
    // the role gives an invalid value and the identifier is left out.
    EXPECT_EQ(row.data(NodePickerListModel::ControlIdentifiersRole).toStringList(),
              (QStringList{"nodeChoice", "nodeLatency", "deleteNode"}));
    EXPECT_EQ(row.data(NodePickerListModel::LatencyTextRole).toString(), "42 ms");
}

TEST_F(NodePickerTest, latencyResultsRepaintOncePerWindowAndOnlyTheirRows) {
    std::vector<NodeProfile> nodes;
    // Far more rows than results, so repainting the whole list would show up in the first
    // announced span.
    for (int i = 0; i < 200; ++i)
        nodes.push_back(makeNode(ProxyKind::socks, std::string("N").append(std::to_string(i))));
    open(nodes);
    QSignalSpy changes(list.get(), &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 5; ++i)
        latency.set(nodes[static_cast<std::size_t>(i)].id, NodeLatencyResult::ms(10 + i));
    EXPECT_EQ(changes.count(), 0) << "gathered, not painted one by one";
    EXPECT_TRUE(list->latencyPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->latencyPending(); }, 1'000));
    // One span for the five neighbouring rows, then the header and footer rows.
    ASSERT_GE(changes.count(), 1);
    const int first = list->rowOfNode(nodes[0].id);
    // Arguments 0 and 1 of dataChanged are the first and last index. Five neighbouring results
    // must merge into one span, from first to first + 4.
    EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>().row(), first);
    EXPECT_EQ(changes.at(0).at(1).value<QModelIndex>().row(), first + 4);
    // The fifth node was given 10 + 4 ms.
    EXPECT_EQ(list->index(first + 4).data(NodePickerListModel::LatencyTextRole).toString(), "14 ms");
}

TEST_F(NodePickerTest, aLaterTestInLatencyOrderMovesTheRowsOncePerWindow) {
    std::vector<NodeProfile> nodes;
    for (const char* name : {"A", "B", "C", "D", "E"}) nodes.push_back(makeNode(ProxyKind::socks, name));
    open(nodes);
    logic->chooseOrder(Order::latency);
    logic->testAll();  // every node being tested: one key, profile order
    EXPECT_EQ(nodeNames(), (QStringList{"A", "B", "C", "D", "E"}));
    // A persistent index follows its row through moves only if the model updates it during the
    // layout change, which is what this one checks.
    const QPersistentModelIndex d = list->index(list->rowOfNode(nodes[3].id));
    QSignalSpy moves(list.get(), &QAbstractItemModel::layoutChanged);

    latency.set(nodes[3].id, NodeLatencyResult::ms(30));
    latency.set(nodes[1].id, NodeLatencyResult::ms(90));
    latency.set(nodes[1].id, NodeLatencyResult::ms(60));  // the later result of a node wins
    EXPECT_EQ(nodeNames(), (QStringList{"A", "B", "C", "D", "E"})) << "gathered first";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->latencyPending(); }, 1'000));
    // Three results came in, yet the layout changed once, because the window sorts them together.
    EXPECT_EQ(moves.count(), 1);
    // D has 30 ms and B its later 60 ms. A, C and E are still being tested, share one key and keep
    // profile order behind them.
    EXPECT_EQ(nodeNames(), (QStringList{"D", "B", "A", "C", "E"}));
    EXPECT_EQ(d.data().toString(), "D") << "a moved row keeps its persistent index";
    EXPECT_EQ(d.row(), list->rowOfNode(nodes[3].id));
    EXPECT_EQ(list->index(list->rowOfNode(nodes[1].id)).data(NodePickerListModel::LatencyTextRole), "60 ms");

    latency.set(nodes[4].id, NodeLatencyResult::failed());
    latency.set(nodes[0].id, NodeLatencyResult::ms(10));
    latency.set(nodes[2].id, NodeLatencyResult::ms(60));  // ties keep profile order: B before C
    list->flushLatency();
    // A leads with 10 ms, D follows with 30, B and C tie at 60 and the failed E is last.
    EXPECT_EQ(nodeNames(), (QStringList{"A", "D", "B", "C", "E"}));

    // A result that leaves the order as it is moves nothing.
    latency.set(nodes[4].id, NodeLatencyResult::failed());
    list->flushLatency();
    // One layout change for each of the two earlier windows. The repeated failure of E adds none.
    EXPECT_EQ(moves.count(), 2);
}

// Windows of results on scattered nodes, with ties, failures and nodes tested again: each
// window leaves the rows as a full sort would, and names a span outside which no row moved.
TEST_F(NodePickerTest, windowsOfScatteredResultsKeepTheLatencyOrderAndNameTheSpanTheyMoved) {
    std::vector<NodeProfile> nodes;
    for (int i = 0; i < 300; ++i)
        nodes.push_back(makeNode(ProxyKind::socks, std::string("N").append(std::to_string(i))));
    open(nodes);
    logic->chooseOrder(Order::latency);
    logic->testAll();
    // A shadow copy of the sort keys, by profile position. A node under test has the same key as
    // one without a result, so testAll needs no change here.
    std::vector<std::int64_t> keys(nodes.size(), NodeListFilter::latencyKey(nullptr));
    const QPersistentModelIndex followed = list->index(list->rowOfNode(nodes[150].id));
    std::pair<int, int> span{-1, -1};
    // Records the rows the model says were reordered, so the check below can hold it to that
    // claim.
    QObject::connect(list.get(), &NodePickerListModel::nodeRowsReordered, [&](int first, int last) {
        span = {first, last};
    });
    // The fixed seed gives the same windows on every run, so a failing window number can be
    // reproduced.
    std::mt19937 random(7);
    for (int window = 0; window < 40; ++window) {
        const QStringList before = nodeNames();
        // Every fourth window takes 1 to 250 results and the others 1 to 6, so both large and
        // small batches against 300 rows are covered.
        const int count = 1 + static_cast<int>(random() % (window % 4 == 0 ? 250 : 6));
        for (int i = 0; i < count; ++i) {
            // The same node may be drawn again within one window. The last result wins both in the
            // model and in keys.
            const std::size_t node = random() % nodes.size();
            // One draw in twelve fails and one goes back to testing. The rest are 0 to 19 ms, few
            // enough values to make many ties among 300 nodes.
            const auto draw = random() % 12;
            const NodeLatencyResult result = draw == 0 ? NodeLatencyResult::failed()
                                             : draw == 1
                                                 ? NodeLatencyResult::testing()
                                                 : NodeLatencyResult::ms(static_cast<int>(random() % 20));
            latency.set(nodes[node].id, result);
            keys[node] = NodeListFilter::latencyKey(&result);
        }
        // Cleared before the flush, so a window that announces no move leaves -1 to -1. That span
        // holds no row, and the check then demands that the names are unchanged.
        span = {-1, -1};
        list->flushLatency();
        std::vector<std::size_t> order(nodes.size());
        std::iota(order.begin(), order.end(), 0);
        // The stable sort leaves ties in profile order, which is the rule the list must keep.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        QStringList expected;
        for (const std::size_t node : order) expected << QString::fromStdString(nodes[node].name);
        const QStringList after = nodeNames();
        ASSERT_EQ(after, expected) << "window " << window;
        // The span counts list rows while the loop counts nodes. This offset, the row of the first
        // node, converts between them.
        const int head = list->rowOfNode(nodes[order[0]].id);
        for (int i = 0; i < after.size(); ++i) {
            const bool inSpan = head + i >= span.first && head + i <= span.second;
            ASSERT_TRUE(inSpan || after[i] == before[i]) << "window " << window << ", row " << i;
        }
        ASSERT_EQ(followed.data().toString(), "N150");
    }
}

TEST_F(NodePickerTest, resultsTakenWhileALongListIsSortedElsewhereStillPlaceTheirRows) {
    std::vector<NodeProfile> nodes;
    for (const char* name : {"alpha", "beta", "gamma", "delta"})
        nodes.push_back(makeNode(ProxyKind::socks, name));
    open(nodes);
    // The last argument is the length above which a list is handled by a worker. With 0 even these
    // four nodes take that path.
    NodePickerListModel background(*logic, nullptr, 0);
    const auto names = [&] {
        QStringList shown;
        for (int row = 0; row < background.rowCount(); ++row)
            if (background.kind(row) == RowKind::node) shown << background.index(row).data().toString();
        return shown;
    };
    logic->chooseOrder(Order::latency);
    // The sort caused by the new order has to finish first, so that the next one is known to
    // belong to the search.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !background.filtering(); }, 5'000));
    logic->setSearch("a");  // every node; the worker sorts by the results known now: none
    ASSERT_TRUE(background.filtering());
    latency.set(nodes[3].id, NodeLatencyResult::ms(5));
    latency.set(nodes[2].id, NodeLatencyResult::ms(7));
    // These results reach the list while the worker is still sorting without them. Taking the
    // worker's answer as it is would put delta and gamma back in profile order.
    background.flushLatency();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !background.filtering(); }, 5'000));
    EXPECT_EQ(names(), (QStringList{"delta", "gamma", "alpha", "beta"}));
}

TEST_F(NodePickerTest, aProfileChangeWithResultsStillGatheredShowsTheProbersResults) {
    const NodeProfile a = makeNode(ProxyKind::socks, "A");
    const NodeProfile b = makeNode(ProxyKind::socks, "B");
    const NodeProfile c = makeNode(ProxyKind::socks, "C");
    open({a, b, c});
    // Two results wait in the window while the profile changes under them, one for a node that
    // stays and one for the node about to go.
    latency.set(c.id, NodeLatencyResult::ms(80));
    latency.set(a.id, NodeLatencyResult::ms(20));
    ASSERT_TRUE(list->latencyPending());
    // C moves from position 2 to 1. If the gathered results were then applied by their old
    // positions, they would land on the wrong nodes.
    test::waitFor(logic->deleteNode(a.id));  // every later node moves up one place
    list->flushLatency();
    EXPECT_EQ(nodeNames(), (QStringList{"B", "C"}));
    EXPECT_FALSE(list->index(list->rowOfNode(b.id)).data(NodePickerListModel::LatencyTextRole).isValid());
    EXPECT_EQ(list->index(list->rowOfNode(c.id)).data(NodePickerListModel::LatencyTextRole), "80 ms");
    // A node that is no longer listed has row -1, and its gathered result must not bring it back.
    EXPECT_EQ(list->rowOfNode(a.id), -1);
}

TEST_F(NodePickerTest, listChangesMoveOrReplaceRowsWithoutAReset) {
    std::vector<NodeProfile> nodes;
    for (const char* name : {"alpha", "beta", "gamma", "delta"})
        nodes.push_back(makeNode(ProxyKind::socks, name));
    open(nodes);
    QSignalSpy resets(list.get(), &QAbstractItemModel::modelReset);
    QSignalSpy moves(list.get(), &QAbstractItemModel::layoutChanged);
    // Watching removals, moves and resets apart shows which way the list took: a search removes
    // rows, a new order moves them, and neither resets.
    QSignalSpy removals(list.get(), &QAbstractItemModel::rowsRemoved);

    logic->setSearch("ta");  // beta, delta
    EXPECT_EQ(nodeNames(), (QStringList{"beta", "delta"}));
    EXPECT_GE(removals.count(), 1);
    logic->setSearch("");
    EXPECT_EQ(nodeNames(), (QStringList{"alpha", "beta", "gamma", "delta"}));

    const QPersistentModelIndex gamma = list->index(list->rowOfNode(nodes[2].id));
    logic->testAll();
    latency.set(nodes[2].id, NodeLatencyResult::ms(5));
    latency.set(nodes[0].id, NodeLatencyResult::ms(50));
    // Ending the first test switches to latency order. gamma at 5 ms passes alpha at 50, and the
    // two without a measured time keep profile order.
    latency.finish();
    EXPECT_EQ(nodeNames(), (QStringList{"gamma", "alpha", "beta", "delta"}));
    EXPECT_GE(moves.count(), 1);
    EXPECT_EQ(gamma.data().toString(), "gamma") << "a moved row keeps its persistent index";
    EXPECT_EQ(resets.count(), 0);

    // The selection is made on the model and not through the logic, so this checks that the list
    // follows changes from elsewhere.
    test::waitFor(model->select(nodes[3]));
    EXPECT_TRUE(list->index(list->rowOfNode(nodes[3].id)).data(NodePickerListModel::SelectedRole).toBool());
}

TEST_F(NodePickerTest, aSearchTypedOrDeletedACharacterAtATimeFindsWhatAFullSearchFinds) {
    std::vector<NodeProfile> nodes;
    // Holds "Café" with one precomposed letter and with a combining accent, dotted and plain forms
    // of the letter i, and mixed scripts. In these names, appending a character can change what
    // the one before it matches.
    for (const char* name : {"Cafe", "Café", "Cafe\u0301 bar", "İstanbul", "istanbul", "ISTANBUL", "香港 01",
                             "香港 10", "HK 01", "hk 10", "HK 1 relay"})
        nodes.push_back(makeNode(ProxyKind::socks, name));
    // The next two nodes are found by host and by plugin label, texts that their names do not give
    // away.
    NodeProfile hosted = makeNode(ProxyKind::trojan, "edge");
    hosted.host = "edge.example.com";
    nodes.push_back(hosted);
    NodeProfile plugged = makeNode(ProxyKind::shadowsocks, "plugged");
    ProtocolOptions options;
    options.plugin = ShadowsocksPlugin("obfs-local", {{"obfs", "tls"}});
    plugged.options = options;
    nodes.push_back(plugged);
    open(nodes);
    // Searches are answered twice, by the fixture's list and by this one through a worker, and
    // both must agree with the filter.
    NodePickerListModel background(*logic, nullptr, 0);
    // Appended ASCII or CJK narrows the search before; anything else (accents, combining marks,
    // other case, deletions) is answered in full or from a search kept on the way.
    const std::vector<std::vector<std::string>> sequences{
        {"c", "ca", "caf", "cafe", "café", "cafe\u0301", "cafe", "caf", "c", ""},
        {"h", "hk", "hk ", "hk 1", "hk 10", "hk 1", "HK 1", "Hk 1", "hk", "h"},
        {"i", "is", "ist", "İst", "İ", "İs", "i"},
        {"香", "香港", "香港 ", "香港 0", "香港 01", "香港 1", "香港", "香港\xEF\xBC\xA1", "香港"},
        {"e", "ex", "exa", "example", "example.c", "example", "e"},
        {"ob", "obfs", "obfs ", "obfs-", "ob"},
        {"so", "soc", "socks", "socks5", "socks", " s", " so "},
        {"1", "10", "1 ", "1 r", "1"},
    };
    const auto shown = [](const NodePickerListModel& rows) {
        QStringList names;
        for (int row = 0; row < rows.rowCount(); ++row)
            if (rows.kind(row) == RowKind::node) names << rows.index(row).data().toString();
        return names;
    };
    // The order within a sequence matters: each search is answered with what the previous ones
    // left behind, and that reuse is under test.
    for (const auto& sequence : sequences) {
        for (const std::string& search : sequence) {
            logic->setSearch(search);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !background.filtering(); }, 5'000));
            QStringList expected;
            // The reference filters the whole profile afresh for each search, so it cannot inherit
            // a mistake from an earlier keystroke.
            for (const NodeProfile& node :
                 NodeListFilter::apply(model->snapshot().nodes, search, Order::added, {}))
                expected << QString::fromStdString(node.name);
            EXPECT_EQ(nodeNames(), expected) << search;
            EXPECT_EQ(shown(background), expected) << search << " (off the main thread)";
        }
        // Clears the search so that the next sequence does not start from the last text of this
        // one.
        logic->setSearch("");
    }
}

// A search reads the texts of the profile as it is now: an edited node is found by its new name.
TEST_F(NodePickerTest, aSearchAfterAProfileChangeFindsTheNewTexts) {
    const NodeProfile alpha = makeNode(ProxyKind::shadowsocks, "alpha");
    const NodeProfile beta = makeNode(ProxyKind::shadowsocks, "beta");
    open({alpha, beta});
    NodePickerListModel background(*logic, nullptr, 0);
    const auto shown = [](const NodePickerListModel& rows) {
        QStringList names;
        for (int row = 0; row < rows.rowCount(); ++row)
            if (rows.kind(row) == RowKind::node) names << rows.index(row).data().toString();
        return names;
    };
    // Lets the list learn the old texts first. Without this search there would be nothing outdated
    // to answer from.
    logic->setSearch("be");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !background.filtering(); }, 5'000));
    EXPECT_EQ(shown(background), QStringList{"beta"});

    // The copy keeps the id, so saving it changes the existing node instead of adding one, and it
    // stays at position 1.
    NodeProfile renamed = beta;
    renamed.name = "bravo";
    test::waitFor(model->saveNode(renamed, std::string("secret"), beta.id, std::nullopt));
    ASSERT_EQ(model->snapshot().nodes[1].name, "bravo");
    for (const std::string search : {"be", "br", "bravo", "b"}) {
        logic->setSearch(search);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !background.filtering(); }, 5'000));
        QStringList expected;
        for (const NodeProfile& node :
             NodeListFilter::apply(model->snapshot().nodes, search, Order::added, {}))
            expected << QString::fromStdString(node.name);
        // Guards the reference itself: all searches but "be" must find the renamed node, so two
        // empty lists cannot pass as agreement.
        EXPECT_TRUE(expected.contains("bravo") || search == "be") << search;
        EXPECT_EQ(nodeNames(), expected) << search;
        EXPECT_EQ(shown(background), expected) << search << " (off the main thread)";
    }
}

// A long profile's index is built on a worker, and a search typed before it is whole waits for
// it; a profile change meanwhile drops the index of the old nodes, and the answer is the new one's.
TEST_F(NodePickerTest, aSearchBeforeTheIndexIsWholeIsAnsweredFromTheLatestProfile) {
    const NodeProfile alpha = makeNode(ProxyKind::shadowsocks, "alpha");
    const NodeProfile beta = makeNode(ProxyKind::shadowsocks, "beta");
    open({alpha, beta});
    NodePickerListModel background(*logic, nullptr, 0);  // every profile counts as long
    QSignalSpy updates(&background, &NodePickerListModel::rowsUpdated);
    const auto shown = [&] {
        QStringList names;
        for (int row = 0; row < background.rowCount(); ++row)
            if (background.kind(row) == RowKind::node) names << background.index(row).data().toString();
        return names;
    };
    logic->setSearch("be");
    // Still waiting for the worker, so the profile change below falls in the middle of the work.
    EXPECT_TRUE(background.filtering());
    NodeProfile renamed = beta;
    renamed.name = "bravo";
    // The save runs on a worker while the index is built: the old profile may answer first,
    // but the rows end on the new one's answer.
    test::waitFor(model->saveNode(renamed, std::string("secret"), beta.id, std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !background.filtering(); }, 5'000));
    // At least one and not exactly one, since an answer from the old profile may or may not be
    // shown before the final one.
    EXPECT_GE(updates.count(), 1);
    // "be" matched just the old name. Any row left here would come from the index of the old
    // profile.
    EXPECT_EQ(shown(), QStringList{});
    logic->setSearch("br");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !background.filtering(); }, 5'000));
    EXPECT_EQ(shown(), QStringList{"bravo"});
}

// A keystroke changes what no remaining node row shows, so no node row is announced as
// changed (a long list would measure and repaint them all); after a profile change every row
// may show something else, and the rows that stay are announced.
TEST_F(NodePickerTest, searchesAnnounceNoNodeRowAndProfileChangesAnnounceTheRowsThatStay) {
    const NodeProfile alpha = makeNode(ProxyKind::shadowsocks, "alpha");
    const NodeProfile beta = makeNode(ProxyKind::shadowsocks, "beta");
    const NodeProfile gamma = makeNode(ProxyKind::shadowsocks, "gamma");
    open({alpha, beta, gamma}, {group("Manual", {alpha.id})});
    std::vector<RowKind> announced;
    // Expands the announced spans into row kinds at the moment of the signal, while the row
    // numbers still fit the list.
    QObject::connect(list.get(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         for (int row = from.row(); row <= to.row(); ++row)
                             announced.push_back(list->kind(row));
                     });
    const auto announcedNodeRows = [&] {
        return std::count(announced.begin(), announced.end(), RowKind::node);
    };
    // Covers appending, deleting, a search without any match, clearing and a jump to an unrelated
    // text, so rows leave and return in different ways.
    for (const std::string search : {"a", "al", "alpha", "alphaz", "a", "", "gamma", ""}) {
        logic->setSearch(search);
        EXPECT_EQ(announcedNodeRows(), 0) << search;
    }
    EXPECT_FALSE(announced.empty()) << "the rows above the nodes follow the search";

    NodeProfile renamed = beta;
    renamed.name = "bravo";
    test::waitFor(model->saveNode(renamed, std::string("secret"), beta.id, std::nullopt));
    // The count was 0 up to the save, so these three all stem from it: one announcement for each
    // node row that stayed.
    EXPECT_EQ(announcedNodeRows(), 3) << "the renamed row among them";
    EXPECT_EQ(nodeNames(), (QStringList{"alpha", "bravo", "gamma"}));
}

TEST_F(NodePickerTest, longListsAreFilteredOffTheMainThreadAndOnlyTheLatestAnswerCounts) {
    std::vector<NodeProfile> nodes;
    for (const char* name : {"alpha", "beta", "gamma", "delta"})
        nodes.push_back(makeNode(ProxyKind::socks, name));
    open(nodes);
    NodePickerListModel background(*logic, nullptr, 0);
    QSignalSpy updates(&background, &NodePickerListModel::rowsUpdated);

    logic->setSearch("a");  // superseded before its answer arrives
    logic->setSearch("ta");
    EXPECT_TRUE(background.filtering());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !background.filtering(); }, 5'000));
    // The superseded answer could still arrive late. This pause gives it time to do so before the
    // updates are counted.
    QTest::qWait(50);
    EXPECT_EQ(updates.count(), 1) << "the first answer was dropped";
    QStringList names;
    for (int row = 0; row < background.rowCount(); ++row)
        if (background.kind(row) == RowKind::node) names << background.index(row).data().toString();
    EXPECT_EQ(names, (QStringList{"beta", "delta"}));

    // Clearing the search is answered on the spot, so the full list is back without waiting for a
    // worker.
    logic->setSearch("");  // the whole list needs no filter
    EXPECT_FALSE(background.filtering());
    EXPECT_EQ(background.nodeRowCount(), 4);
}

// A change that keeps the nodes (a choice, a new group) keeps what searches learnt of them:
// the next keystroke of a long list is answered at once, not after the list is indexed again.
TEST_F(NodePickerTest, aChangeThatKeepsTheNodesKeepsTheSearchIndexAndFollowsTheRest) {
    std::vector<NodeProfile> nodes;
    for (const char* name : {"alpha", "beta", "gamma", "delta"})
        nodes.push_back(makeNode(ProxyKind::socks, name));
    open(nodes);
    // The limit of 3 lies just below the four nodes, so a search goes to the worker unless earlier
    // results can answer it.
    NodePickerListModel background(*logic, nullptr, 3);  // four nodes make a long list
    const auto shown = [&](RowKind wanted) {
        QStringList names;
        for (int row = 0; row < background.rowCount(); ++row)
            if (background.kind(row) == wanted) names << background.index(row).data().toString();
        return names;
    };
    // Finds beta and delta and fills the index that the following changes must leave intact.
    logic->setSearch("e");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !background.filtering(); }, 5'000));

    // Saving a group changes the profile but none of its nodes. The new group holds "e" as well,
    // so it must show under the running search without another wait.
    test::waitFor(model->saveGroup(group("Velvet", {nodes[0].id, nodes[1].id})));
    EXPECT_EQ(shown(RowKind::group), QStringList{"Velvet"}) << "the search finds it";
    test::waitFor(model->select(nodes[3]));
    EXPECT_TRUE(
        background.index(background.rowOfNode(nodes[3].id)).data(NodePickerListModel::SelectedRole).toBool());
    logic->setSearch("el");  // tested among the two "e" found
    // Not filtering right after the keystroke proves that the index and the last matches survived
    // both changes. Had either been dropped, the worker would be busy here.
    EXPECT_FALSE(background.filtering());
    EXPECT_EQ(shown(RowKind::node), QStringList{"delta"});
}

}  // namespace
}  // namespace tavorin::testing
