// The group editor's logic over a real model: the draft (trimming, subscription order and
// pre-ticking, the chosen member, allNodes), the nodes that can be added one by one, and what
// a save or delete shows when the model refuses.
#include <QAbstractItemModelTester>

#include "AppModelFixture.h"
#include "Editors/Group/ChoiceRows.h"
#include "Editors/Group/GroupEditorLogic.h"
#include "Editors/Group/GroupNodeModel.h"
#include "State/ClientFeatures.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// editor() replaces both model and features on each call, so after a second call the assertions on
// model read the newer one. The groups passed to it are plain values the test builds first.
class GroupEditorLogicTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        a = makeNode(ProxyKind::shadowsocks, "HK A");
        b = makeNode(ProxyKind::trojan, "JP B");
        gateway = makeNode(ProxyKind::fortinet, "Office");
        hk = makeNode(ProxyKind::vless, "香港 01");
        us = makeNode(ProxyKind::vmess, "US 02");
        first.id = Uuid::random();
        first.name = "First";
        // First takes hk and us, which leaves a, b and the gateway outside any subscription.
        // Second gets no nodes, so ticking it would add no members.
        first.nodeIDs = {hk.id, us.id};
        second.id = Uuid::random();
        second.name = "Second";
    }

    // A model over these subscriptions (in this order) and groups; the subscription feature
    // as given.
    std::unique_ptr<GroupEditorLogic> editor(std::vector<SubscriptionProfile> subscriptions,
                                             std::optional<ProxyGroup> existing = std::nullopt,
                                             bool subscriptionFeature = true) {
        ProfileSnapshot snapshot;
        snapshot.nodes = {a, b, gateway, hk, us};
        snapshot.selectedID = a.id;
        snapshot.subscriptions = std::move(subscriptions);
        // Without an existing group the snapshot holds none, so a group found in the model later
        // was put there by a save.
        if (existing) snapshot.groups = {*existing};
        // The snapshot is stored before makeModel(), because the tests read these nodes,
        // subscriptions and groups back from the model.
        store(snapshot);
        model = makeModel();
        // The flag is written for true as well as false, since flags outlives the call: the table
        // of subscription rows turns the feature off in its second row and needs it on again in
        // the third.
        flags.setBoolean(preferencekeys::subscriptions, subscriptionFeature);
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"tavorin"}));
        return std::make_unique<GroupEditorLogic>(*model, *features, existing);
    }

    NodeProfile a, b, gateway, hk, us;
    SubscriptionProfile first, second;
    // Members are destroyed in reverse order, so the model goes first, then features, and the
    // flags that features was built from go last.
    InMemoryPreferences flags;
    std::unique_ptr<ClientFeatures> features;
    std::unique_ptr<AppModel> model;
};

TEST_F(GroupEditorLogicTest, theDraftTrimsNameAndKeywordAndDropsABlankKeyword) {
    auto logic = editor({first, second});
    const struct {
        std::string name, filter;
        std::string savedName;
        std::optional<std::string> savedFilter;
        bool saveEnabled;
    } rows[] = {{"  Work \n", "  香港\t", "Work", "香港", true},
                {"Work", " \n ", "Work", std::nullopt, true},
                {" \n\t ", "", "", std::nullopt, false},
                {"", "HK", "", "HK", false}};
    // One logic runs through all rows, so each pair of setters has to replace what the row before
    // left. In the second row the blank keyword must clear "香港" to nullopt, not keep it or store
    // an empty string.
    for (const auto& row : rows) {
        logic->setName(row.name);
        logic->setFilter(row.filter);
        EXPECT_EQ(logic->draft().name, row.savedName) << row.name;
        EXPECT_EQ(logic->draft().filter, row.savedFilter) << row.filter;
        // The name alone decides here: the last row has the keyword "HK" but an empty name and
        // still cannot be saved.
        EXPECT_EQ(logic->canSave(), row.saveEnabled) << row.name;
    }
}

TEST_F(GroupEditorLogicTest, aLoneSubscriptionIsTickedInANewGroupEvenWithItsSectionHidden) {
    const struct {
        std::vector<SubscriptionProfile> subscriptions;
        bool feature;
        std::vector<Uuid> ticked;
        bool shown;
    } rows[] = {{{first}, true, {first.id}, true},
                {{first}, false, {first.id}, false},
                {{first, second}, true, {}, true},
                {{}, true, {}, false}};
    for (const auto& row : rows) {
        // A fresh snapshot without groups is stored for every row, so groups.back() below is the
        // group this row saved and not one from an earlier row.
        auto logic = editor(row.subscriptions, std::nullopt, row.feature);
        EXPECT_EQ(logic->draft().subscriptionIDs, row.ticked);
        EXPECT_EQ(logic->showsSubscriptions(), row.shown);
        logic->setName("G");
        test::waitFor(logic->save());
        // These rows set no keyword and add no nodes, so a row with nothing ticked has no members
        // and the save is refused. That covers two subscriptions, where none is pre-ticked, and no
        // subscription at all.
        if (row.ticked.empty()) {
            EXPECT_EQ(logic->error(), emptyGroupMessage);
        } else {
            // The hidden subscription is saved with the group; its nodes are the members.
            EXPECT_EQ(logic->error(), std::nullopt);
            EXPECT_EQ(model->snapshot().groups.back().subscriptionIDs, row.ticked);
            // Saving a new group also selects it: the snapshot started with a selected.
            EXPECT_EQ(model->snapshot().selectedID, model->snapshot().groups.back().id);
        }
    }
}

TEST_F(GroupEditorLogicTest, subscriptionsKeepSnapshotOrderAndRemovedOnesDropOut) {
    ProxyGroup group;
    group.id = Uuid::random();
    group.name = "Mixed";
    // The stored order is second, first, while the snapshot lists first, second; the draft has to
    // come out in the snapshot's order.
    group.subscriptionIDs = {second.id, first.id};
    group.nodeIDs = {a.id};
    auto logic = editor({first, second}, group);
    EXPECT_EQ(logic->draft().subscriptionIDs, (std::vector<Uuid>{first.id, second.id}));
    logic->setTicked(second.id, false);
    const Uuid removed = Uuid::random();
    // The random id belongs to no subscription of the model. Ticking it stands for one removed
    // while the sheet is open, and the draft leaves it out.
    logic->setTicked(removed, true);
    EXPECT_EQ(logic->draft().subscriptionIDs, std::vector<Uuid>{first.id});
}

TEST_F(GroupEditorLogicTest, theChosenMemberStaysOnlyWhileItIsAMemberAndAllNodesIsKept) {
    ProxyGroup group;
    group.id = Uuid::random();
    group.name = "Manual";
    group.nodeIDs = {a.id, b.id};
    group.selectedNodeID = b.id;
    auto logic = editor({first}, group);
    EXPECT_EQ(logic->draft().selectedNodeID, b.id);
    // Taking b out of the members also clears it as the chosen member, or the draft would point at
    // a node the group does not have.
    logic->toggleNode(b.id);
    EXPECT_EQ(logic->draft().selectedNodeID, std::nullopt);
    // Tapped again, the node goes to the end.
    logic->toggleNode(b.id);
    // The node list goes from {a, b} to {a}, back to {a, b}, then {b} and finally {b, a}: a node
    // added again is appended and does not return to its old place.
    logic->toggleNode(a.id);
    logic->toggleNode(a.id);
    EXPECT_EQ(logic->draft().nodeIDs, (std::vector<Uuid>{b.id, a.id}));

    ProxyGroup everything = group;
    everything.allNodes = true;
    everything.nodeIDs = {a.id};
    // hk is in neither the group's nodeIDs nor its subscriptionIDs. It is a member through
    // allNodes alone, so removing a below must not clear the choice.
    everything.selectedNodeID = hk.id;
    logic = editor({first}, everything);
    logic->toggleNode(a.id);
    EXPECT_EQ(logic->draft().allNodes, true);
    EXPECT_EQ(logic->draft().selectedNodeID, hk.id);
    EXPECT_EQ(logic->memberCount(), 4u);  // every node but the gateway
    // A new group leaves allNodes unset, which is distinct from false.
    EXPECT_EQ(editor({first})->draft().allNodes, std::nullopt);
}

TEST_F(GroupEditorLogicTest, onlyLooseNonGatewayNodesCanBeAddedOneByOne) {
    auto logic = editor({first});
    const auto& nodes = model->snapshot().nodes;
    std::vector<Uuid> addable;
    // addableNodes() gives positions in the snapshot's nodes, not ids. Here they are 0 and 1, for
    // a and b; the gateway is left out for its kind, hk and us because first holds them.
    for (const std::size_t position : logic->addableNodes()) addable.push_back(nodes[position].id);
    EXPECT_EQ(addable, (std::vector<Uuid>{a.id, b.id}));

    GroupNodeModel rows(*logic);
    // The tester listens to the model's signals and checks them against Qt's item model rules; in
    // Fatal mode a broken rule aborts the run at once.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.index(1).data(Qt::DisplayRole).toString(), QStringLiteral("JP B"));
    EXPECT_FALSE(rows.index(1).data(ChoiceRows::MarkedRole).toBool());
    // The toggle goes to the logic, not to the row model, so the mark read next shows that the
    // rows reflect the logic's state.
    logic->toggleNode(b.id);
    EXPECT_TRUE(rows.index(1).data(ChoiceRows::MarkedRole).toBool());

    // Every node taken in by subscriptions or a gateway: nothing is left to add.
    SubscriptionProfile all = first;
    all.nodeIDs = {a.id, b.id, hk.id, us.id};
    EXPECT_TRUE(editor({all})->addableNodes().empty());
}

TEST_F(GroupEditorLogicTest, anEmptyGroupIsRefusedBeforeTheRunningTunnelAndTheSheetKeepsItsState) {
    auto logic = editor({first, second});
    bool dismissed = false;
    QObject::connect(logic.get(), &GroupEditorLogic::dismissRequested, [&] { dismissed = true; });
    model->setVpnActive(true);
    logic->setName("Empty");
    // A keyword that matches no node name leaves the group without members, so filling in the
    // field is not enough to pass the check for an empty group.
    logic->setFilter("nothing matches");
    test::waitFor(logic->save());
    // Two reasons to refuse hold at once here, the empty group and the active tunnel. The empty
    // group is reported first; once a is added, the same save reports the tunnel.
    EXPECT_EQ(logic->error(), emptyGroupMessage);
    EXPECT_EQ(logic->name(), "Empty");
    logic->toggleNode(a.id);
    test::waitFor(logic->save());
    EXPECT_EQ(logic->error(), activeVPNMessage);
    EXPECT_FALSE(dismissed);
    model->setVpnActive(false);
    test::waitFor(logic->save());
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(logic->error(), std::nullopt);
    // The two refused saves wrote nothing: the store holds the one group from the last save.
    EXPECT_EQ(stored().groups.size(), 1u);
}

TEST_F(GroupEditorLogicTest, deletingAndResavingAGroupThatWasDeletedMeanwhile) {
    ProxyGroup group;
    group.id = Uuid::random();
    group.name = "Old";
    group.nodeIDs = {a.id};
    auto logic = editor({}, group);
    // This logic is made before the deletion, so it keeps its own draft of a group that the model
    // is about to lose.
    auto other = std::make_unique<GroupEditorLogic>(*model, *features, group);
    test::waitFor(logic->deleteGroup());
    EXPECT_TRUE(model->snapshot().groups.empty());
    // The second sheet still edits it: saving adds it again and selects it.
    test::waitFor(other->save());
    ASSERT_EQ(model->snapshot().groups.size(), 1u);
    // The group comes back under its old id, not a new one.
    EXPECT_EQ(model->snapshot().selectedID, group.id);
}

}  // namespace
}  // namespace tavorin::testing
