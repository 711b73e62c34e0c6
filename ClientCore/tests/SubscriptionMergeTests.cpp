/*
 * Exercises the merge that swaps a subscription's old nodes for newly fetched ones, or removes the
 * subscription, and returns the resulting snapshot. Most of the checks concern references to nodes
 * that disappear: the selection moves, groups lose members or vanish, and chains are cut. Refusals
 * must be a SubscriptionError with invalidContent. The refusal tests run both without a store and
 * with one that saved the same snapshot, and require equal results, so using the store may not
 * change what is accepted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ValidationFixtures.h"
#include "clientcore/Subscriptions.h"
#include "clientcore/Validation.h"

using namespace clientcore;
using clientcore::testing::makeNode;

namespace {

// A fixed value with a fraction, so the equality check on lastUpdated would also notice rounding
// to a whole number.
constexpr Timestamp refreshTime{800000000.5};

// A hand-made node, then a subscription's two nodes (trojan "A", shadowsocks "B"); the
// hand-made node chains through "A"; the selection is on "A".
struct MergeFixture {
    ProfileSnapshot snapshot;
    SubscriptionProfile subscription;

    // The snapshot receives copies at the end, once the links and the node list are set. Later
    // edits to the subscription member therefore do not reach snapshot.subscriptions, and the
    // other way round.
    MergeFixture() {
        NodeProfile manual = makeNode(ProxyKind::socks, "manual");
        NodeProfile a = makeNode(ProxyKind::trojan, "A");
        NodeProfile b = makeNode(ProxyKind::shadowsocks, "B");
        manual.via = a.id;
        subscription.id = Uuid::random();
        subscription.name = "机场";
        subscription.nodeIDs = {a.id, b.id};
        snapshot.nodes = {manual, a, b};
        snapshot.subscriptions = {subscription};
        snapshot.selectedID = a.id;
    }

    // These accessors go by position and return references into snapshot.nodes. They hold only
    // while that vector keeps its order and is not reallocated.
    const NodeProfile& manual() const { return snapshot.nodes[0]; }
    const NodeProfile& a() const { return snapshot.nodes[1]; }
    const NodeProfile& b() const { return snapshot.nodes[2]; }
};

// Gives the same node under a new identifier, as a refresh would deliver it. The merge refuses
// nodes that reuse an identifier of the profile, so tests pass existing nodes through here first.
NodeProfile fresh(NodeProfile node) {
    node.id = Uuid::random();
    return node;
}

// Keeps the identifier, so the result still has to go through fresh before it can be merged.
NodeProfile renamed(NodeProfile node, std::string name) {
    node.name = std::move(name);
    return node;
}

// Only a SubscriptionError is caught; an exception of another type leaves this function and fails
// the test. The failure after the action is reached only when nothing was thrown.
void expectInvalidContent(const std::function<void()>& action) {
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const SubscriptionError& error) {
        EXPECT_EQ(error.errorCase(), SubscriptionError::Case::invalidContent);
    }
}

TEST(SubscriptionMerge, UnchangedRefreshAppendsNewNodesAndMovesTheSelection) {
    MergeFixture f;
    // Kept in a variable because the identifiers are random and the assertions below must compare
    // against the very same nodes.
    const std::vector<NodeProfile> nodes = {fresh(f.a()), fresh(f.b())};
    const ProfileSnapshot result =
        SubscriptionMerge::replacing(f.snapshot, f.subscription, nodes, refreshTime);

    // Stops the test before the indexing below could run past the end. Nodes that are kept come
    // first, and the new ones follow in the order given.
    ASSERT_EQ(result.nodes.size(), 3u);
    EXPECT_EQ(result.nodes[0].id, f.manual().id);
    EXPECT_EQ(result.nodes[1], nodes[0]);
    EXPECT_EQ(result.nodes[2], nodes[1]);
    EXPECT_EQ(result.selectedID, nodes[0].id);
    ASSERT_EQ(result.subscriptions.size(), 1u);
    EXPECT_EQ(result.subscriptions[0].nodeIDs, (std::vector<Uuid>{nodes[0].id, nodes[1].id}));
    EXPECT_EQ(result.subscriptions[0].lastUpdated, refreshTime);
    EXPECT_EQ(result.subscriptions[0].name, "机场");
    // The chain through an old node is cut, not redirected.
    EXPECT_FALSE(result.nodes[0].via.has_value());
    // Checks the remaining references together. The old "A" no longer exists, so a via still
    // naming it would be refused here.
    EXPECT_NO_THROW(Validation::snapshot(result));
}

TEST(SubscriptionMerge, SelectionPrefersTheSameNameAmongEquivalentNodes) {
    MergeFixture f;
    // Both candidates match the old "A" apart from the name, and the renamed one stands first in
    // the list. Choosing the second shows that an equal name outranks position.
    const NodeProfile other = fresh(renamed(f.a(), "A-2"));
    const NodeProfile sameName = fresh(f.a());
    EXPECT_EQ(
        SubscriptionMerge::replacing(f.snapshot, f.subscription, {other, sameName}, refreshTime).selectedID,
        sameName.id);

    // Without an equal name, the first equivalent node wins. In the list of "B", "A-1" and "A-2",
    // "B" is passed over as a different endpoint and "A-1" is taken.
    const NodeProfile first = fresh(renamed(f.a(), "A-1"));
    EXPECT_EQ(
        SubscriptionMerge::replacing(f.snapshot, f.subscription, {fresh(f.b()), first, other}, refreshTime)
            .selectedID,
        first.id);
}

TEST(SubscriptionMerge, SelectionFallsBackToTheFirstNewNodeWhenTheEndpointIsGone) {
    MergeFixture f;
    // Still named "A" but on another port, so it is no longer equivalent. A matching name alone
    // does not hold the selection, which goes to the node at the front of the new list.
    NodeProfile moved = fresh(f.a());
    moved.port = 8443;
    const NodeProfile b = fresh(f.b());
    EXPECT_EQ(SubscriptionMerge::replacing(f.snapshot, f.subscription, {b, moved}, refreshTime).selectedID,
              b.id);
}

// Options are compared by the value that takes effect: a trojan node without options equals one
// with tls and udp on, and absent vmess security and alter id equal "auto" and 0. Other fields are
// compared as written, so a host differing in letter case or a server name on one side only makes
// the nodes different.
TEST(SubscriptionMerge, EquivalenceUsesEffectiveOptions) {
    struct Case {
        const char* what;
        std::function<NodeProfile()> old;
        // Receives a copy of the old node, so the two differ only by the row's edit.
        std::function<NodeProfile(NodeProfile)> changed;
        bool equivalent;
    };
    const std::vector<Case> cases = {
        {"trojan without options vs explicit tls and udp",
         [] {
             NodeProfile n = makeNode(ProxyKind::trojan, "T");
             n.options.reset();
             return n;
         },
         [](NodeProfile n) {
             n.options = ProtocolOptions(true);
             n.options->udp = true;
             return n;
         },
         true},
        {"trojan udp off is a different setting", [] { return makeNode(ProxyKind::trojan, "T"); },
         [](NodeProfile n) {
             n.options->udp = false;
             return n;
         },
         false},
        {"vmess absent security and alter id vs auto and 0", [] { return makeNode(ProxyKind::vmess, "V"); },
         [](NodeProfile n) {
             n.options->security = "auto";
             n.options->alterID = 0;
             return n;
         },
         true},
        {"vmess other security", [] { return makeNode(ProxyKind::vmess, "V"); },
         [](NodeProfile n) {
             n.options->security = "none";
             return n;
         },
         false},
        {"host letter case",
         [] {
             // The host is set here so that the edited one differs from it in a single capital
             // letter.
             NodeProfile n = makeNode(ProxyKind::trojan, "T");
             n.host = "proxy.example.com";
             return n;
         },
         [](NodeProfile n) {
             n.host = "Proxy.example.com";
             return n;
         },
         false},
        {"server name present vs absent", [] { return makeNode(ProxyKind::trojan, "T"); },
         [](NodeProfile n) {
             n.serverName = "example.com";
             return n;
         },
         false},
        {"plugin counts", [] { return makeNode(ProxyKind::shadowsocks, "S"); },
         [](NodeProfile n) {
             // Options are assigned before the plugin is written, so this row does not rely on the
             // fixture having supplied any.
             n.options = ProtocolOptions(false);
             n.options->plugin = ShadowsocksPlugin("obfs-local", {{"obfs", "http"}});
             return n;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileSnapshot snapshot;
        const NodeProfile old = c.old();
        snapshot.nodes = {old};
        snapshot.selectedID = old.id;
        SubscriptionProfile subscription{Uuid::random(), "s", {old.id}, std::nullopt};
        snapshot.subscriptions = {subscription};

        // The decoy goes first because the fallback picks the first new node. If the candidate
        // stood alone, it would be selected whether or not it was equivalent.
        NodeProfile decoy = makeNode(ProxyKind::socks, "decoy");
        // The edited node still has the old identifier, so a new one is given last; the merge
        // would otherwise refuse it.
        const NodeProfile candidate = fresh(c.changed(old));
        const ProfileSnapshot result =
            SubscriptionMerge::replacing(snapshot, subscription, {decoy, candidate}, refreshTime);
        EXPECT_EQ(result.selectedID, c.equivalent ? candidate.id : decoy.id);
    }
}

TEST(SubscriptionMerge, NewSubscriptionIsAppendedAndSelectsItsFirstNodeWhenNothingIsSelected) {
    MergeFixture f;
    f.snapshot.selectedID.reset();
    const SubscriptionProfile added{Uuid::random(), "新订阅", {}, std::nullopt};
    const std::vector<NodeProfile> nodes = {makeNode(ProxyKind::vless, "x"), makeNode(ProxyKind::vmess, "y")};
    // The record's identifier is not in the snapshot, so nothing is replaced: the three existing
    // nodes stay and two are added, making five.
    const ProfileSnapshot result = SubscriptionMerge::replacing(f.snapshot, added, nodes, refreshTime);

    EXPECT_EQ(result.selectedID, nodes[0].id);
    ASSERT_EQ(result.subscriptions.size(), 2u);
    EXPECT_EQ(result.subscriptions[0], f.subscription);
    EXPECT_EQ(result.subscriptions[1].id, added.id);
    EXPECT_EQ(result.nodes.size(), 5u);
    EXPECT_EQ(result.nodes[0].via, f.a().id);  // nothing was removed, so the chain stays
}

// The refreshed record is overwritten at its index and not moved to the end. The selection is on a
// node that survives, so it is left alone even though "A" disappears.
TEST(SubscriptionMerge, RefreshedRecordKeepsItsPlaceAndOtherSelectionsStay) {
    MergeFixture f;
    const SubscriptionProfile second{Uuid::random(), "第二", {}, std::nullopt};
    f.snapshot.subscriptions.push_back(second);
    f.snapshot.selectedID = f.manual().id;
    const ProfileSnapshot result =
        SubscriptionMerge::replacing(f.snapshot, f.subscription, {fresh(f.b())}, refreshTime);
    EXPECT_EQ(result.subscriptions[0].id, f.subscription.id);
    EXPECT_EQ(result.subscriptions[1], second);
    EXPECT_EQ(result.selectedID, f.manual().id);
}

TEST(SubscriptionMerge, GroupsArePrunedAndASelectedGroupThatVanishesGivesTheFirstNode) {
    MergeFixture f;
    // This group draws on the old "A" alone, so it is left without a source and dropped. An
    // equivalent new "A" arrives in the same merge, but groups are not redirected to it as the
    // selection is.
    ProxyGroup onlyOld{Uuid::random(), "old",    GroupKind::select, {f.a().id}, {},
                       std::nullopt,   f.a().id, std::nullopt};
    ProxyGroup mixed{Uuid::random(), "mixed",  GroupKind::select, {f.manual().id, f.b().id}, {},
                     std::nullopt,   f.b().id, std::nullopt};
    f.snapshot.groups = {onlyOld, mixed};

    f.snapshot.selectedID = mixed.id;
    ProfileSnapshot result =
        SubscriptionMerge::replacing(f.snapshot, f.subscription, {fresh(f.a())}, refreshTime);
    ASSERT_EQ(result.groups.size(), 1u);
    EXPECT_EQ(result.groups[0].id, mixed.id);
    // The old "B" is gone from the members and from the remembered node, while the hand-made node
    // keeps the group alive and selected.
    EXPECT_EQ(result.groups[0].nodeIDs, std::vector<Uuid>{f.manual().id});
    EXPECT_FALSE(result.groups[0].selectedNodeID.has_value());
    EXPECT_EQ(result.selectedID, mixed.id);

    // A selected group that vanishes hands the selection to the first node of the whole result,
    // here the hand-made one. A vanished node would instead give way to one of the new nodes.
    f.snapshot.selectedID = onlyOld.id;
    result = SubscriptionMerge::replacing(f.snapshot, f.subscription, {fresh(f.a())}, refreshTime);
    EXPECT_EQ(result.selectedID, f.manual().id);
}

// The stores that check a merge: none, and one that saved the profile merged into, whose
// check of its node list the merge uses.
class SubscriptionMergeChecks : public ::testing::Test {
   protected:
    // The store must hold this exact snapshot before a test runs, since the merge can rely on its
    // check only for a node list it has saved.
    void SetUp() override { saved.save(f.snapshot); }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // The null pointer stands for merging without a store. The other points to a member of the
    // fixture and must not outlive it.
    std::vector<const ProfileStore*> stores() const { return {nullptr, &saved}; }

    MergeFixture f;
    // Declared before the store because members are initialised in order of declaration and the
    // store's path is built from this one. The random part keeps separate runs apart.
    std::filesystem::path directory =
        std::filesystem::path(::testing::TempDir()) / ("merge-" + Uuid::random().text());
    ProfileStore saved{directory / "profiles.json"};
};

TEST_F(SubscriptionMergeChecks, ReplacingRefusals) {
    for (const ProfileStore* store : stores()) {
        SCOPED_TRACE(store ? "through the store" : "alone");
        const auto replacing = [&](const ProfileSnapshot& snapshot, const SubscriptionProfile& subscription,
                                   const std::vector<NodeProfile>& nodes) {
            return SubscriptionMerge::replacing(snapshot, subscription, nodes, refreshTime, store);
        };
        // An empty list is refused, so a refresh that yields nothing cannot wipe out the
        // subscription's nodes.
        expectInvalidContent([&] { replacing(f.snapshot, f.subscription, {}); });
        // Reusing an identifier of the profile, even one of the nodes being replaced.
        expectInvalidContent([&] { replacing(f.snapshot, f.subscription, {f.a()}); });
        expectInvalidContent([&] { replacing(f.snapshot, f.subscription, {f.manual()}); });
        // The identifier is new to the profile, but using it twice within one list is refused as
        // well.
        const NodeProfile twin = fresh(f.a());
        expectInvalidContent([&] { replacing(f.snapshot, f.subscription, {twin, twin}); });
        SubscriptionProfile blankName = f.subscription;
        blankName.name = "  ";
        expectInvalidContent([&] { replacing(f.snapshot, blankName, {fresh(f.a())}); });
        // The fault is in a node the merge would keep, so the existing profile is checked too.
        // With the store, this node list no longer equals the saved one.
        ProfileSnapshot broken = f.snapshot;
        broken.nodes[0].port = 0;
        expectInvalidContent([&] { replacing(broken, f.subscription, {fresh(f.a())}); });
        // The nodes the store knows, named wrongly by the rest.
        ProfileSnapshot misnamed = f.snapshot;
        misnamed.selectedID = Uuid::random();
        expectInvalidContent([&] { replacing(misnamed, f.subscription, {fresh(f.a())}); });

        const std::vector<NodeProfile> nodes = {fresh(f.a()), fresh(f.b())};
        // Both calls take the same list, as separately made nodes would differ in their random
        // identifiers.
        EXPECT_EQ(replacing(f.snapshot, f.subscription, nodes),
                  SubscriptionMerge::replacing(f.snapshot, f.subscription, nodes, refreshTime));
    }
}

TEST(SubscriptionMerge, RemovingDropsTheSubscriptionItsNodesAndMovesTheSelection) {
    MergeFixture f;
    // A group fed only by the subscription has no source left once that is removed, so it goes
    // too.
    ProxyGroup bySubscription{Uuid::random(),      "sub",        GroupKind::urltest, {},
                              {f.subscription.id}, std::nullopt, std::nullopt,       std::nullopt};
    f.snapshot.groups = {bySubscription};
    const ProfileSnapshot result = SubscriptionMerge::removing(f.subscription.id, f.snapshot);
    ASSERT_EQ(result.nodes.size(), 1u);
    EXPECT_EQ(result.nodes[0].id, f.manual().id);
    EXPECT_FALSE(result.nodes[0].via.has_value());
    EXPECT_TRUE(result.subscriptions.empty());
    EXPECT_TRUE(result.groups.empty());
    EXPECT_EQ(result.selectedID, f.manual().id);

    // Without the hand-made node, removal leaves no nodes at all. The selection must then be empty
    // and not name a node that is gone.
    ProfileSnapshot onlySubscription = f.snapshot;
    onlySubscription.nodes.erase(onlySubscription.nodes.begin());
    onlySubscription.groups.clear();
    EXPECT_FALSE(SubscriptionMerge::removing(f.subscription.id, onlySubscription).selectedID.has_value());
}

TEST_F(SubscriptionMergeChecks, RemovingRefusals) {
    for (const ProfileStore* store : stores()) {
        SCOPED_TRACE(store ? "through the store" : "alone");
        // An unknown subscription is an error, not a removal that quietly does nothing.
        expectInvalidContent([&] { SubscriptionMerge::removing(Uuid::random(), f.snapshot, store); });
        ProfileSnapshot broken = f.snapshot;
        // The nodes still equal the saved ones, so this shows that the selection is checked
        // separately from the node list.
        broken.selectedID = Uuid::random();
        expectInvalidContent([&] { SubscriptionMerge::removing(f.subscription.id, broken, store); });
        EXPECT_EQ(SubscriptionMerge::removing(f.subscription.id, f.snapshot, store),
                  SubscriptionMerge::removing(f.subscription.id, f.snapshot));
    }
}

}  // namespace
