// Proxy groups, the built-in fastest group, the member chosen inside a group, upstream nodes
// and the chain text.
#include <QCoreApplication>
#include <QThreadPool>

#include "AppModelFixture.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// `snapshot` stays the test's own copy of the starting profile, apart from what the model goes on
// to hold. Comparing the two shows that a refused change left nothing behind, and the ids in
// `snapshot.nodes` name the model's nodes.
class AppModelGroupsTest : public AppModelTest {
   protected:
    // Nodes A, B (SOCKS) and a gateway G, none selected, stored and loaded.
    std::unique_ptr<AppModel> modelWithNodes() {
        // The tests address these by position: 0 and 1 may be group members or upstreams, while 2,
        // the gateway, is refused as both. Reordering them changes what the tests below prove.
        snapshot.nodes = {makeNode(ProxyKind::socks, "A"), makeNode(ProxyKind::socks, "B"),
                          makeNode(ProxyKind::fortinet, "G")};
        store(snapshot);
        return makeModel();
    }

    // Builds a plain value under a fresh random id. The model knows nothing of it until saveGroup,
    // so two calls with the same members still give two different groups.
    ProxyGroup manualGroup(std::vector<Uuid> members) const {
        ProxyGroup group;
        group.id = Uuid::random();
        group.name = "手选";
        group.kind = GroupKind::select;
        group.nodeIDs = std::move(members);
        return group;
    }

    ProfileSnapshot snapshot;
};

TEST_F(AppModelGroupsTest, selectFastestAddsTheBuiltInGroupOnceAndSelectsIt) {
    const auto model = modelWithNodes();
    test::waitFor(model->selectFastest());
    ASSERT_EQ(model->snapshot().groups.size(), 1u);
    const ProxyGroup group = model->snapshot().groups[0];
    EXPECT_EQ(group.name, "自动选最快");
    EXPECT_EQ(group.kind, GroupKind::urltest);
    EXPECT_EQ(group.allNodes, true);
    // Membership rests on the allNodes flag alone, so the lists and the filter stay empty.
    EXPECT_TRUE(group.nodeIDs.empty());
    EXPECT_TRUE(group.subscriptionIDs.empty());
    EXPECT_EQ(group.filter, std::nullopt);
    EXPECT_EQ(model->snapshot().selectedID, group.id);
    // Adding the group and selecting it count as one change: a single revision, not two.
    EXPECT_EQ(model->revision(), 1);
    EXPECT_EQ(stored(), model->snapshot());

    // Moves the selection away so that the second call has something to do. Comparing the whole
    // vector then shows the same group with the same id, not a second one.
    test::waitFor(model->select(snapshot.nodes[0]));
    test::waitFor(model->selectFastest());
    EXPECT_EQ(model->snapshot().groups, std::vector<ProxyGroup>{group});
    EXPECT_EQ(model->snapshot().selectedID, group.id);
    EXPECT_TRUE(events().empty());
}

TEST_F(AppModelGroupsTest, selectFastestFindsARenamedBuiltInGroup) {
    const auto model = modelWithNodes();
    test::waitFor(model->selectFastest());
    // The copy keeps its id, so saveGroup replaces the group in place. After that its name can no
    // longer be what selectFastest finds it by.
    ProxyGroup renamed = model->snapshot().groups[0];
    renamed.name = "最快";
    test::waitFor(model->saveGroup(renamed));
    // Without this the renamed group would still be selected, and the last check would hold even
    // if selectFastest did nothing.
    test::waitFor(model->select(snapshot.nodes[1]));
    test::waitFor(model->selectFastest());
    EXPECT_EQ(model->snapshot().groups, std::vector<ProxyGroup>{renamed});
    EXPECT_EQ(model->snapshot().selectedID, renamed.id);
}

TEST_F(AppModelGroupsTest, selectFastestWithOnlyGatewaysChangesNothing) {
    // A gateway does not count as a member, so a group over all nodes would be empty here. The
    // refusal arrives as error text and the task ends normally, whereas saveGroup throws for the
    // same reason.
    snapshot.nodes = {makeNode(ProxyKind::fortinet, "G")};
    store(snapshot);
    const auto model = makeModel();
    test::waitFor(model->selectFastest());
    EXPECT_EQ(model->error(), emptyGroupMessage);
    EXPECT_EQ(model->snapshot(), snapshot);
    EXPECT_EQ(model->revision(), 0);
}

TEST_F(AppModelGroupsTest, selectionFailuresGoToTheErrorText) {
    const auto model = modelWithNodes();
    // The member itself is valid; the selection fails only because the group's id is not in the
    // profile.
    test::waitFor(model->selectGroup(manualGroup({snapshot.nodes[0].id})));  // not in the profile
    EXPECT_EQ(model->error(), "保存选择失败。");
    // The next failure sets the same text, so the old one must be cleared for the second check to
    // mean anything.
    model->setError(std::nullopt);
    model->setVpnActive(true);
    test::waitFor(model->selectFastest());
    EXPECT_EQ(model->error(), "保存选择失败。");
    // The built-in group is not left behind when its selection is refused: both are kept or
    // neither is.
    EXPECT_TRUE(model->snapshot().groups.empty());
    EXPECT_EQ(model->snapshot(), snapshot);
}

TEST_F(AppModelGroupsTest, savingANewGroupSelectsItAndSavingItAgainKeepsTheSelection) {
    const auto model = modelWithNodes();
    ProxyGroup group = manualGroup({snapshot.nodes[0].id, snapshot.nodes[1].id});
    test::waitFor(model->saveGroup(group));
    EXPECT_EQ(model->snapshot().groups, std::vector<ProxyGroup>{group});
    EXPECT_EQ(model->snapshot().selectedID, group.id);

    // Moves the selection off the group, so the second save would show if it selected again. A new
    // id is added and selected; a known id is replaced and the selection stays.
    test::waitFor(model->select(snapshot.nodes[1]));
    group.name = "改名";
    test::waitFor(model->saveGroup(group));
    EXPECT_EQ(model->snapshot().groups, std::vector<ProxyGroup>{group});
    EXPECT_EQ(model->snapshot().selectedID, snapshot.nodes[1].id);
    EXPECT_EQ(stored(), model->snapshot());
    EXPECT_EQ(events(), (std::vector<std::string>{"已保存代理组", "已保存代理组"}));
}

// The counts are made once per published profile: each save counts again.
TEST_F(AppModelGroupsTest, memberCountsFollowEachSavedProfile) {
    const auto model = modelWithNodes();
    ProxyGroup group = manualGroup({snapshot.nodes[0].id, snapshot.nodes[1].id});
    EXPECT_EQ(model->memberCount(group.id), 0u) << "not in the profile yet";
    test::waitFor(model->saveGroup(group));
    EXPECT_EQ(model->memberCount(group.id), 2u);
    group.nodeIDs = {snapshot.nodes[1].id};
    test::waitFor(model->saveGroup(group));
    EXPECT_EQ(model->memberCount(group.id), 1u);
    test::waitFor(model->selectFastest());
    // The built-in group is appended after the manual one, hence back(). It counts A and B but not
    // the gateway, so 2 of the 3 nodes.
    EXPECT_EQ(model->memberCount(model->snapshot().groups.back().id), 2u);
    EXPECT_EQ(model->memberCount(group.id), 1u);
    test::waitFor(model->deleteGroup(group.id));
    EXPECT_EQ(model->memberCount(group.id), 0u);
}

// Counts made on a worker for a profile already replaced never stand for the newer one.
TEST_F(AppModelGroupsTest, memberCountsOfAReplacedProfileAreDropped) {
    const auto model = modelWithNodes();
    ProxyGroup group = manualGroup({snapshot.nodes[0].id, snapshot.nodes[1].id});
    test::waitFor(model->saveGroup(group));
    group.nodeIDs = {snapshot.nodes[1].id};
    test::waitFor(model->saveGroup(group));
    // The order matters: first let the pool's workers finish, then handle the events they may have
    // posted to this thread. A late count of 2 from the first save would have replaced the 1 by
    // then.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->memberCount(group.id), 1u);
}

TEST_F(AppModelGroupsTest, groupWithoutUsableMembersIsRefused) {
    snapshot.nodes = {makeNode(ProxyKind::socks, "A")};
    SubscriptionProfile subscription;
    subscription.id = Uuid::random();
    subscription.name = "机场";
    subscription.nodeIDs = {snapshot.nodes[0].id};
    snapshot.subscriptions = {subscription};
    store(snapshot);
    const auto model = makeModel();

    // The subscription offers one node, "A", and the filter does not match its name, so no member
    // is left.
    ProxyGroup filtered = manualGroup({});
    filtered.subscriptionIDs = {subscription.id};
    filtered.filter = "日本";
    expectFailure<AppError>([&] { test::waitFor(model->saveGroup(filtered)); }, emptyGroupMessage);
    EXPECT_EQ(model->snapshot(), snapshot);
    EXPECT_TRUE(events().empty());

    // The list is not empty, but its one id names no node, so the usable members are still zero.
    ProxyGroup unknownMember = manualGroup({Uuid::random()});
    expectFailure<AppError>([&] { test::waitFor(model->saveGroup(unknownMember)); }, emptyGroupMessage);
}

TEST_F(AppModelGroupsTest, saveGroupPassesTheSaveRefusals) {
    const auto model = modelWithNodes();
    // Node A keeps the group from being empty, so the refusal comes from the profile's own checks,
    // with another error type and message than an empty group gets.
    ProxyGroup group = manualGroup({snapshot.nodes[0].id, snapshot.nodes[2].id});  // a gateway member
    expectFailure<ClientCoreError>([&] { test::waitFor(model->saveGroup(group)); }, invalidSnapshotMessage);
    model->setVpnActive(true);
    expectFailure<AppError>([&] { test::waitFor(model->saveGroup(manualGroup({snapshot.nodes[0].id}))); },
                            activeVPNMessage);
    EXPECT_EQ(model->snapshot(), snapshot);
    EXPECT_TRUE(events().empty());
}

TEST_F(AppModelGroupsTest, deletingTheSelectedGroupSelectsTheFirstNodeOrNothing) {
    const auto model = modelWithNodes();
    const ProxyGroup group = manualGroup({snapshot.nodes[1].id});
    test::waitFor(model->saveGroup(group));
    test::waitFor(model->deleteGroup(group.id));
    EXPECT_TRUE(model->snapshot().groups.empty());
    // The selection falls back to the first node of the profile, not to a member of the deleted
    // group: the group held only B, yet A is selected.
    EXPECT_EQ(model->snapshot().selectedID, snapshot.nodes[0].id);

    test::waitFor(model->deleteGroup(Uuid::random()));
    // The save made revision 1 and the deletion 2; deleting an id that is not there does not fail
    // and still counts as the third.
    EXPECT_EQ(model->revision(), 3);

    // With no node to fall back on, deleting the selected group must clear the selection too,
    // which leaves a profile equal to the empty one.
    ProfileSnapshot bare;
    ProxyGroup fastest = manualGroup({});
    fastest.allNodes = true;
    bare.groups = {fastest};
    bare.selectedID = fastest.id;
    store(bare);
    const auto empty = makeModel();
    test::waitFor(empty->deleteGroup(fastest.id));
    EXPECT_EQ(empty->snapshot(), ProfileSnapshot::empty());
}

TEST_F(AppModelGroupsTest, groupMemberChoiceIsSavedWhileTheTunnelIsActiveWithoutARevision) {
    const auto model = modelWithNodes();
    const ProxyGroup group = manualGroup({snapshot.nodes[0].id, snapshot.nodes[1].id});
    test::waitFor(model->saveGroup(group));
    const std::int64_t revision = model->revision();
    // A subscription refresh is under way as a witness: the member choice must neither cancel its
    // download nor end its updating state.
    const CancellationToken download;
    AppModelTestProbe::startRefresh(*model, Uuid::random(), download);

    model->setVpnActive(true);
    // An active tunnel makes saveGroup and selectFastest fail, but a choice inside a group goes
    // through and reaches the disk.
    test::waitFor(model->setGroupSelection(group.id, snapshot.nodes[1].id));
    EXPECT_EQ(model->snapshot().groups[0].selectedNodeID, snapshot.nodes[1].id);
    EXPECT_EQ(stored().groups[0].selectedNodeID, snapshot.nodes[1].id);
    EXPECT_EQ(model->revision(), revision);
    EXPECT_FALSE(download.isCancelled());
    EXPECT_TRUE(model->updatingSubscriptionID().has_value());

    const ProfileSnapshot before = model->snapshot();
    // An unknown group is ignored without error text; a known group with a node outside it, as
    // further down, does set one.
    test::waitFor(model->setGroupSelection(Uuid::random(), snapshot.nodes[0].id));
    EXPECT_EQ(model->snapshot(), before);
    EXPECT_EQ(model->error(), std::nullopt);

    test::waitFor(model->setGroupSelection(group.id, snapshot.nodes[2].id));  // a gateway is no member
    EXPECT_EQ(model->error(), "保存组内选择失败。");
    EXPECT_EQ(model->snapshot(), before);
}

TEST_F(AppModelGroupsTest, groupMemberChoiceWithoutAStoreDoesNothing) {
    { std::ofstream(storeURL) << "broken"; }
    const auto model = makeModel();
    // The unreadable file has already set an error while loading. Clearing it makes the later
    // check speak for setGroupSelection alone.
    model->setError(std::nullopt);
    test::waitFor(model->setGroupSelection(Uuid::random(), Uuid::random()));
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(fileBytes(), "broken");
}

TEST_F(AppModelGroupsTest, upstreamNodesAreSetValidatedAndCleared) {
    const auto model = modelWithNodes();
    const Uuid a = snapshot.nodes[0].id;
    const Uuid b = snapshot.nodes[1].id;
    test::waitFor(model->setVia(a, b));
    EXPECT_EQ(model->snapshot().nodes[0].via, b);
    EXPECT_EQ(events(), std::vector<std::string>{"已更新前置代理"});

    // A already goes through B, so B through A would close a loop. The next two calls try the
    // shortest loop, a node through itself, and a gateway as upstream.
    expectFailure<ClientCoreError>([&] { test::waitFor(model->setVia(b, a)); }, invalidSnapshotMessage);
    expectFailure<ClientCoreError>([&] { test::waitFor(model->setVia(b, b)); }, invalidSnapshotMessage);
    expectFailure<ClientCoreError>([&] { test::waitFor(model->setVia(b, snapshot.nodes[2].id)); },
                                   invalidSnapshotMessage);
    // Here the node to change is the unknown one, which is told apart by a different message from
    // that of a bad upstream.
    expectFailure<ClientCoreError>([&] { test::waitFor(model->setVia(Uuid::random(), a)); },
                                   invalidProfileMessage);
    EXPECT_EQ(model->snapshot().nodes[1].via, std::nullopt);
    EXPECT_EQ(events().size(), 1u);

    test::waitFor(model->setVia(a, std::nullopt));
    EXPECT_EQ(stored().nodes[0].via, std::nullopt);
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(AppModelGroupsTest, chainTextRunsFromTheFarthestUpstreamToTheNode) {
    snapshot.nodes = {makeNode(ProxyKind::socks, "A"), makeNode(ProxyKind::socks, "B"),
                      makeNode(ProxyKind::socks, "C")};
    snapshot.nodes[0].via = snapshot.nodes[1].id;
    snapshot.nodes[1].via = snapshot.nodes[2].id;
    store(snapshot);
    const auto model = makeModel();
    EXPECT_EQ(model->chainDescription(snapshot.nodes[0]), "C → B → A");
    EXPECT_EQ(model->chainDescription(snapshot.nodes[1]), "C → B");
    // A node without an upstream has no chain, so the answer is nothing rather than its own name.
    EXPECT_EQ(model->chainDescription(snapshot.nodes[2]), std::nullopt);

    NodeProfile dangling = makeNode(ProxyKind::socks, "D");
    dangling.via = Uuid::random();
    // An upstream id that names no node adds no link, so this reads like a node with no upstream.
    EXPECT_EQ(model->chainDescription(dangling), std::nullopt);
    // A loop in a node the profile does not hold stops at the repeated node.
    NodeProfile looping = snapshot.nodes[2];
    // The copy keeps C's id. The walk goes from C to A to B, whose upstream is C again, and stops
    // there; read from the far end that gives B, A, C.
    looping.via = snapshot.nodes[0].id;
    EXPECT_EQ(model->chainDescription(looping), "B → A → C");
}

}  // namespace
}  // namespace tavorin::testing
