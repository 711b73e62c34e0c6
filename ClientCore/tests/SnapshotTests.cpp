// The profile snapshot: its document form, the selection, group members and node removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "clientcore/Models.h"
#include "clientcore/support/Unicode.h"

using namespace clientcore;
using json::Json;
using json::JsonError;

namespace {

// Each node gets a new id, so two nodes with the same name are still different ones to groups,
// subscriptions and chains.
NodeProfile makeNode(std::string name, ProxyKind kind = ProxyKind::shadowsocks) {
    NodeProfile node;
    node.id = Uuid::random();
    node.name = std::move(name);
    node.kind = kind;
    node.host = "server.example";
    node.port = 8388;
    return node;
}

// The last three fields start unset. Tests switch on allNodes, filter or selectedNodeID only where
// they need them.
ProxyGroup makeGroup(std::vector<Uuid> nodeIDs, std::vector<Uuid> subscriptionIDs = {}) {
    return ProxyGroup{
        Uuid::random(), "Group",      GroupKind::select, std::move(nodeIDs), std::move(subscriptionIDs),
        std::nullopt,   std::nullopt, std::nullopt};
}

std::vector<std::string> names(const std::vector<NodeProfile>& nodes) {
    std::vector<std::string> result;
    for (const NodeProfile& node : nodes) result.push_back(node.name);
    return result;
}

// Four nodes (one a gateway), a subscription owning two of them, a group over both.
struct Profile {
    NodeProfile a = makeNode("Alpha");
    NodeProfile gateway = makeNode("Gateway", ProxyKind::fortinet);
    NodeProfile hk = makeNode("HK 01");
    NodeProfile us = makeNode("us-west");
    // Members are initialised in the order of their declaration, so hk and us have to stand above
    // this line: their ids are read here.
    SubscriptionProfile subscription{Uuid::random(), "Sub", {hk.id, us.id}, Timestamp{700000000.25}};
    ProfileSnapshot snapshot;

    Profile() {
        // The snapshot holds copies. Changing p.a later does not reach it; a test has to change
        // snapshot.nodes, where the positions are 0 Alpha, 1 Gateway, 2 HK 01 and 3 us-west.
        snapshot.nodes = {a, gateway, hk, us};
        snapshot.subscriptions = {subscription};
    }
};

// A member of a larger object without braces of its own: each test joins it to the end of the
// document it builds.
const char* const emptySettings = R"("settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]})";

}  // namespace

// A missing list of groups or subscriptions reads as empty, and null does for groups and
// selectedID. Null is refused for subscriptions and nodes, an object in place of the groups array
// is refused too, and the settings must be present.
TEST(SnapshotJsonTest, ListDefaultsAndNulls) {
    const ProfileSnapshot bare = decodeSnapshot(std::string(R"({"nodes":[],)") + emptySettings + "}");
    EXPECT_EQ(bare, ProfileSnapshot::empty());
    EXPECT_EQ(
        decodeSnapshot(std::string(R"({"nodes":[],"groups":null,"selectedID":null,)") + emptySettings + "}"),
        ProfileSnapshot::empty());
    EXPECT_THROW(decodeSnapshot(std::string(R"({"nodes":[],"subscriptions":null,)") + emptySettings + "}"),
                 JsonError);
    EXPECT_THROW(decodeSnapshot(std::string(R"({"nodes":[],"groups":{},)") + emptySettings + "}"), JsonError);
    EXPECT_THROW(decodeSnapshot(std::string(R"({"nodes":null,)") + emptySettings + "}"), JsonError);
    EXPECT_THROW(decodeSnapshot(R"({"nodes":[]})"), JsonError);
}

TEST(SnapshotJsonTest, WritesEveryListAndTheSelectionOnlyWhenPresent) {
    // Keys come out in alphabetical order and without spaces, which is what makes a comparison of
    // the exact text possible. Empty lists are written, but an unset selection leaves no
    // "selectedID" key.
    EXPECT_EQ(
        encodeSnapshot(ProfileSnapshot::empty()),
        R"({"groups":[],"nodes":[],"settings":{"dnsServer":"1.1.1.1","mode":"rule","rules":[]},"subscriptions":[]})");
    ProfileSnapshot selected;
    selected.selectedID = Uuid::random();
    EXPECT_EQ(json::parse(encodeSnapshot(selected))["selectedID"], selected.selectedID->text());
}

TEST(SnapshotJsonTest, EnumerationsReadOnlyFromTheirStoredText) {
    // Each case has one fault: "Direct" or "Rule" in the wrong case, no "rules", the kind
    // "ruleset" in an unknown spelling, and a rule without an action. A reader that ignored case
    // or filled in defaults would accept some of them.
    const char* const settingsCases[] = {
        R"({"mode":"rule","dnsServer":"1.1.1.1","rules":[],"finalAction":"Direct"})",
        R"({"mode":"Rule","dnsServer":"1.1.1.1","rules":[]})",
        R"({"mode":"rule","dnsServer":"1.1.1.1"})",
        R"({"mode":"rule","dnsServer":"1.1.1.1","rules":[{"id":"6A1F3C3B-1D2E-4F5A-8B9C-0D1E2F3A4B5C","kind":"ruleset","value":"x","action":"proxy"}]})",
        R"({"mode":"rule","dnsServer":"1.1.1.1","rules":[{"id":"6A1F3C3B-1D2E-4F5A-8B9C-0D1E2F3A4B5C","kind":"domain","value":"x"}]})",
    };
    for (const char* settings : settingsCases)
        EXPECT_THROW(settingsFromJson(json::parse(settings)), JsonError) << settings;
    // The counterpart to the refused cases: the stored spellings are read, and a null bootstrapDNS
    // counts as unset.
    const ClientSettings read = settingsFromJson(json::parse(
        R"({"mode":"global","dnsServer":"1.1.1.1","rules":[],"finalAction":"reject","bootstrapDNS":null})"));
    EXPECT_EQ(read.mode, RoutingMode::global);
    EXPECT_EQ(read.finalAction, RuleAction::reject);
    EXPECT_FALSE(read.bootstrapDNS);
    EXPECT_THROW(
        groupFromJson(json::parse(
            R"({"id":"6A1F3C3B-1D2E-4F5A-8B9C-0D1E2F3A4B5C","name":"G","kind":"URLTest","nodeIDs":[],"subscriptionIDs":[]})")),
        JsonError);
    // Here the kind is spelled correctly and only "subscriptionIDs" is missing: unlike the lists
    // of the snapshot, those of a group have no default.
    EXPECT_THROW(
        groupFromJson(json::parse(
            R"({"id":"6A1F3C3B-1D2E-4F5A-8B9C-0D1E2F3A4B5C","name":"G","kind":"urltest","nodeIDs":[]})")),
        JsonError);
}

TEST(SnapshotJsonTest, FullProfileRoundTripsExactly) {
    Profile p;
    ProfileSnapshot& s = p.snapshot;
    s.nodes[0].options.emplace(true);
    s.nodes[0].options->udp = false;
    s.nodes[3].via = s.nodes[0].id;
    ProxyGroup group = makeGroup({p.a.id}, {p.subscription.id});
    group.kind = GroupKind::urltest;
    // The filter is stored with its spaces. They are ignored when names are matched, not removed
    // on writing, so the text has to come back unchanged.
    group.filter = " hk ";
    group.selectedNodeID = p.hk.id;
    ProxyGroup everything = makeGroup({});
    // False is not the same as unset: this group must come back with an explicit false, which the
    // check on groups[1] looks for.
    everything.allNodes = false;
    s.groups = {group, everything};
    s.selectedID = group.id;
    s.settings.mode = RoutingMode::direct;
    s.settings.bootstrapDNS = "8.8.8.8";
    s.settings.finalAction = RuleAction::direct;
    s.settings.rules = {RouteRule{Uuid::random(), RuleKind::suffix, "example.com", RuleAction::reject},
                        RouteRule{Uuid::random(), RuleKind::geoip, "cn", RuleAction::direct}};

    const std::string text = encodeSnapshot(s);
    const ProfileSnapshot back = decodeSnapshot(text);
    EXPECT_EQ(back, s);
    // Writing the decoded snapshot gives the same bytes, so reading and saving an unchanged
    // profile does not alter its document.
    EXPECT_EQ(encodeSnapshot(back), text);
    // The fraction .25 is exact in binary, so the comparison needs no tolerance and shows that the
    // time is not cut to whole seconds.
    EXPECT_EQ(back.subscriptions[0].lastUpdated->secondsSinceReferenceDate, 700000000.25);
    EXPECT_EQ(back.groups[1].allNodes, false);
    EXPECT_EQ(back.nodes[0].options->udp, false);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(SnapshotJsonTest, OneBadFieldFailsTheWholeDocument) {
    Profile p;
    Json document = json::parse(encodeSnapshot(p.snapshot));
    // The port is a number written as a string. It is not converted, and the node is not dropped
    // from the list: the whole document is refused.
    document["nodes"][3]["port"] = "8388";
    EXPECT_THROW(decodeSnapshot(json::dump(document)), JsonError);

    // Parsed afresh, so that the bad identifier is the only fault and the port from before cannot
    // cause the exception.
    document = json::parse(encodeSnapshot(p.snapshot));
    document["subscriptions"][0]["nodeIDs"][1] = "nope";
    EXPECT_THROW(decodeSnapshot(json::dump(document)), JsonError);
}

// JSON has no form for NaN or infinity, and its text must be UTF-8, in which the byte FF cannot
// occur. Writing throws in these cases, so no document is produced that could not be read back.
TEST(SnapshotJsonTest, WritingRefusesWhatNoDocumentCanHold) {
    Profile p;
    p.snapshot.subscriptions[0].lastUpdated = Timestamp{std::numeric_limits<double>::quiet_NaN()};
    EXPECT_THROW(encodeSnapshot(p.snapshot), JsonError);
    p.snapshot.subscriptions[0].lastUpdated = Timestamp{std::numeric_limits<double>::infinity()};
    EXPECT_THROW(encodeSnapshot(p.snapshot), JsonError);

    // A second profile is needed because the first still holds the infinite time, which would
    // throw by itself and hide what the name does.
    Profile q;
    q.snapshot.nodes[0].name = "bad \xFF byte";
    EXPECT_THROW(encodeSnapshot(q.snapshot), JsonError);
}

// One selectedID serves for nodes and groups alike. The lists are searched for it, so for a given
// id one of the two lookups finds its entry and the other stays empty; with nothing selected both
// are empty.
TEST(SnapshotSelectionTest, NodeOrGroup) {
    Profile p;
    ProxyGroup group = makeGroup({p.a.id});
    p.snapshot.groups = {group};
    EXPECT_FALSE(p.snapshot.selectedNode());
    EXPECT_FALSE(p.snapshot.selectedGroup());
    p.snapshot.selectedID = group.id;
    EXPECT_FALSE(p.snapshot.selectedNode());
    EXPECT_EQ(p.snapshot.selectedGroup(), group);
    p.snapshot.selectedID = p.hk.id;
    EXPECT_EQ(p.snapshot.selectedNode(), p.hk);
    EXPECT_FALSE(p.snapshot.selectedGroup());
}

// With allNodes set, the listed us-west neither limits the result nor moves to the front: members
// follow the order of the node list, and the gateway is left out.
TEST(GroupMembersTest, AllNodesTakesEveryNodeButGateways) {
    Profile p;
    ProxyGroup group = makeGroup({p.us.id});
    group.allNodes = true;
    EXPECT_EQ(names(p.snapshot.members(group)), (std::vector<std::string>{"Alpha", "HK 01", "us-west"}));
}

TEST(GroupMembersTest, FilterAppliesToSubscriptionMembersOnly) {
    Profile p;
    // The new name contains neither "hk" nor "US", yet the node stays in every result: it is
    // listed directly in the group, and the filter is applied only to nodes that come from a
    // subscription.
    p.snapshot.nodes[0].name = "Alpha no match";
    ProxyGroup group = makeGroup({p.a.id}, {p.subscription.id});
    group.filter = "  hk\n";
    EXPECT_EQ(names(p.snapshot.members(group)), (std::vector<std::string>{"Alpha no match", "HK 01"}));
    group.filter = "US";
    EXPECT_EQ(names(p.snapshot.members(group)), (std::vector<std::string>{"Alpha no match", "us-west"}));
    // A filter of nothing but spaces is empty after trimming and then counts as no filter, so both
    // nodes of the subscription are back.
    group.filter = "   ";
    EXPECT_EQ(names(p.snapshot.members(group)),
              (std::vector<std::string>{"Alpha no match", "HK 01", "us-west"}));
}

TEST(GroupMembersTest, EachNodeOnceAtItsFirstPositionAndNeverAGateway) {
    Profile p;
    // Nodes listed directly come before those of subscriptions. us-west is taken first, the
    // gateway, the unknown ids and the repeats are dropped, and the subscription then adds only HK
    // 01, because us-west is already in.
    ProxyGroup group = makeGroup({p.us.id, p.gateway.id, Uuid::random(), p.us.id},
                                 {Uuid::random(), p.subscription.id, p.subscription.id});
    EXPECT_EQ(names(p.snapshot.members(group)), (std::vector<std::string>{"us-west", "HK 01"}));
}

TEST(GroupMembersTest, CountIsTheNumberOfMembers) {
    Profile p;
    ProxyGroup all = makeGroup({});
    all.allNodes = true;
    ProxyGroup filtered = makeGroup({p.a.id}, {p.subscription.id});
    filtered.filter = "hk";
    const ProxyGroup repeated = makeGroup({p.us.id, p.gateway.id, Uuid::random(), p.us.id},
                                          {Uuid::random(), p.subscription.id, p.subscription.id});
    const ProxyGroup dead = makeGroup({p.gateway.id, Uuid::random()});
    // A later node with the identifier of an earlier one is never a member of its own.
    NodeProfile shadow = p.hk;
    shadow.name = "Shadow hk";
    // Lookups by identifier find the original HK 01 first. The copy would match the filter "hk"
    // too, but it adds nothing to the filtered group.
    p.snapshot.nodes.push_back(shadow);
    p.snapshot.groups = {all, filtered, repeated, dead};
    const std::vector<std::size_t> counts = p.snapshot.memberCounts();
    ASSERT_EQ(counts.size(), 4u);
    // Counting all groups together, counting one group and building its member list are three ways
    // to the same number and have to agree for every group.
    for (std::size_t g = 0; g < counts.size(); ++g) {
        const ProxyGroup& group = p.snapshot.groups[g];
        EXPECT_EQ(p.snapshot.memberCount(group), p.snapshot.members(group).size());
        EXPECT_EQ(counts[g], p.snapshot.members(group).size());
    }
    // The all-nodes group has Alpha, HK 01, us-west and Shadow hk, which makes 4. The filtered one
    // has Alpha, listed directly, and HK 01. The repeated one has us-west and HK 01, and the dead
    // one has nothing left.
    EXPECT_EQ(counts, (std::vector<std::size_t>{4, 2, 2, 0}));
}

// Keywords over names that differ in case, composition and script: counting all groups
// together finds what ICU's folding finds in each name alone.
TEST(GroupMembersTest, CountsTogetherMatchEachNameTestedAlone) {
    const std::string eAcute = "\xC3\xA9";
    const std::string eCombining = "e\xCC\x81";
    // Some names below are split into two literals or end an escape before a space. A hex escape
    // takes in every hex digit that follows, so the "e" of "Straße" written directly after \x9F
    // would become part of the escape.
    const std::vector<std::string> names{
        "\xE9\xA6\x99\xE6\xB8\xAF 01",                                       // 香港 01
        "HK \xE9\xA6\x99\xE6\xB8\xAF IPLC",                                  // HK 香港 IPLC
        "\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0 Hong Kong",                        // a flag
        "\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0",  // two flags
        "\xF0\x9F\x87\xB0\xF0\x9F\x87\xAD Phnom Penh",
        "hk-02",
        "\xEF\xBC\xA8\xEF\xBC\xAB 03",  // full-width ＨＫ
        "CAF\xC3\x89 Paris",            // CAFÉ
        "Caf" + eCombining + " Lyon",
        "caf" + eAcute + " Nice",
        "Cafe Rome",
        "Stra\xC3\x9F"
        "e 5",  // Straße
        "STRASSE 6",
        "\xE8\xB1\x88 compatibility",                         // 豈 (U+8C48)
        "\xEF\xA4\x80 compatibility",                         // U+F900, NFC 豈
        "\xE6\x97\xA5\xE6\x9C\xAC \xE6\x9D\xB1\xE4\xBA\xAC",  // 日本 東京
        "\xED\x95\x9C\xEA\xB5\xAD Seoul",                     // 한국
        "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB Jamo",          // 한 spelled in jamo
        "line\r\nbreak",
        "\xC2\xB5 micro",
        "\xCE\xBC mu",
    };
    const std::vector<std::string> keywords{
        "\xE9\xA6\x99\xE6\xB8\xAF",  // 香港
        "hk",
        "\xF0\x9F\x87\xB0\xF0\x9F\x87\xAD",  // the regional indicators K H
        "caf" + eAcute,
        "CAF" + eCombining,
        "\xC3\x9F",      // ß
        "\xE8\xB1\x88",  // 豈
        "\xED\x95\x9C",  // 한
        "\xEF\xBD\x88",  // full-width small h
        "\xCE\x9C",      // capital mu
        "  \xE6\x97\xA5\xE6\x9C\xAC ",
    };
    ProfileSnapshot snapshot;
    SubscriptionProfile subscription{Uuid::random(), "Sub", {}, std::nullopt};
    for (const std::string& name : names) {
        snapshot.nodes.push_back(makeNode(name));
        // The nodes have to come from a subscription, because the filter does not apply to nodes
        // listed directly in a group.
        subscription.nodeIDs.push_back(snapshot.nodes.back().id);
    }
    snapshot.subscriptions = {subscription};
    std::vector<std::size_t> expected;
    for (const std::string& keyword : keywords) {
        ProxyGroup group = makeGroup({}, {subscription.id});
        group.filter = keyword;
        snapshot.groups.push_back(group);
        // The reference works on one name and one keyword and knows nothing of filters, so the
        // spaces around the last keyword are removed here, as the snapshot does for its groups.
        const std::string trimmed = unicode::trimmed(keyword);
        // A leading "Ā" and line feed send every name through ICU and change nothing after them.
        expected.push_back(
            static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [&](const std::string& name) {
                return unicode::containsCaseInsensitive("\xC4\x80\n" + name, trimmed);
            })));
    }
    EXPECT_EQ(snapshot.memberCounts(), expected);
    for (std::size_t g = 0; g < keywords.size(); ++g)
        EXPECT_EQ(snapshot.memberCount(snapshot.groups[g]), expected[g]) << keywords[g];
    // Fixed numbers as well, in case both ways of counting go wrong together. "hk" finds 2 names
    // and not the full-width one. The indicators K H find 1: inside two joined flags H K H K they
    // would cut through characters. The accented keyword finds 3 in either composition but not
    // "Cafe". "ß" also finds "SS", and capital mu finds both the micro sign and the Greek letter.
    EXPECT_EQ(expected, (std::vector<std::size_t>{2, 2, 1, 3, 3, 2, 2, 2, 1, 2, 1}));
}

TEST(PruneGroupsTest, DropsDeadReferencesAndEmptyGroups) {
    Profile p;
    // The group has no ids at all, but allNodes keeps it from counting as empty. Its selected node
    // is a gateway, which cannot be a member, so that choice is cleared.
    ProxyGroup keepAll = makeGroup({});
    keepAll.allNodes = true;
    keepAll.selectedNodeID = p.gateway.id;
    ProxyGroup onlyDead = makeGroup({p.gateway.id, Uuid::random()}, {Uuid::random()});
    ProxyGroup mixed =
        makeGroup({Uuid::random(), p.hk.id, p.gateway.id, p.a.id}, {Uuid::random(), p.subscription.id});
    // The choice of us-west survives although the filter "x" matches neither name in the
    // subscription: pruning goes by what the group refers to, not by what its filter lets through.
    mixed.selectedNodeID = p.us.id;
    mixed.filter = "x";
    p.snapshot.groups = {keepAll, onlyDead, mixed};
    p.snapshot.selectedID = onlyDead.id;

    p.snapshot.pruneGroups();
    ASSERT_EQ(p.snapshot.groups.size(), 2u);
    EXPECT_EQ(p.snapshot.groups[0].id, keepAll.id);
    EXPECT_FALSE(p.snapshot.groups[0].selectedNodeID);
    EXPECT_EQ(p.snapshot.groups[1].nodeIDs, (std::vector<Uuid>{p.hk.id, p.a.id}));
    EXPECT_EQ(p.snapshot.groups[1].subscriptionIDs, (std::vector<Uuid>{p.subscription.id}));
    EXPECT_EQ(p.snapshot.groups[1].selectedNodeID, p.us.id);
    EXPECT_EQ(p.snapshot.groups[1].filter, "x");
    // Pruning leaves the selection alone even when the selected group is dropped. Moving it is the
    // work of removingNodes.
    EXPECT_EQ(p.snapshot.selectedID, onlyDead.id);
}

TEST(RemovingNodesTest, CutsChainsSubscriptionsAndGroups) {
    Profile p;
    // us-west reaches out through HK 01. With HK 01 gone its via must be cleared, or it would
    // refer to a node that no longer exists.
    p.snapshot.nodes[3].via = p.hk.id;
    p.snapshot.groups = {makeGroup({p.hk.id}), makeGroup({p.hk.id, p.a.id})};
    p.snapshot.selectedID = p.a.id;
    const ProfileSnapshot before = p.snapshot;

    const ProfileSnapshot after = p.snapshot.removingNodes({p.hk.id});
    // removingNodes returns a new snapshot and leaves the one it is called on as it was, so the
    // caller can still compare the two or go back.
    EXPECT_EQ(p.snapshot, before);
    EXPECT_EQ(names(after.nodes), (std::vector<std::string>{"Alpha", "Gateway", "us-west"}));
    EXPECT_FALSE(after.nodes[2].via);
    EXPECT_EQ(after.subscriptions[0].nodeIDs, (std::vector<Uuid>{p.us.id}));
    // The first group had only the removed node and is gone, so the group now at position 0 is the
    // second one, left with Alpha.
    ASSERT_EQ(after.groups.size(), 1u);
    EXPECT_EQ(after.groups[0].nodeIDs, (std::vector<Uuid>{p.a.id}));
    EXPECT_EQ(after.selectedID, p.a.id);

    // A subscription stays even when all its nodes are removed, unlike a group with no members
    // left.
    const ProfileSnapshot emptied = p.snapshot.removingNodes({p.hk.id, p.us.id});
    ASSERT_EQ(emptied.subscriptions.size(), 1u);
    EXPECT_TRUE(emptied.subscriptions[0].nodeIDs.empty());
}

TEST(RemovingNodesTest, MovesTheSelection) {
    Profile p;
    ProfileSnapshot& s = p.snapshot;
    s.selectedID = p.a.id;
    // The first remaining node takes over, and it may be a gateway: a gateway cannot be in a group
    // but can be selected itself.
    EXPECT_EQ(s.removingNodes({p.a.id}).selectedID, p.gateway.id);

    ProxyGroup all = makeGroup({});
    all.allNodes = true;
    s.groups = {all};
    // With no node left nothing is selected; the all-nodes group does not take the place of the
    // removed node.
    EXPECT_EQ(s.removingNodes({p.a.id, p.gateway.id, p.hk.id, p.us.id}).selectedID, std::nullopt);

    // The selected group loses its only member and is pruned: the first remaining node takes over.
    ProxyGroup single = makeGroup({p.hk.id});
    s.groups = {all, single};
    s.selectedID = single.id;
    EXPECT_EQ(s.removingNodes({p.hk.id}).selectedID, p.a.id);
    s.selectedID = all.id;
    // The selected group still has members after the removal, so the selection does not move.
    EXPECT_EQ(s.removingNodes({p.hk.id}).selectedID, all.id);
    s.selectedID.reset();
    // Without a selection there is nothing to replace, and none is made up.
    EXPECT_EQ(s.removingNodes({p.a.id}).selectedID, std::nullopt);
}

// The profile has to be consistent, because removingNodes also prunes: a dead reference would be
// cut even with an empty set. The nodes still share their vector afterwards, so the call did not
// copy them.
TEST(RemovingNodesTest, EmptySetOfAConsistentProfileChangesNothing) {
    Profile p;
    p.snapshot.groups = {makeGroup({p.a.id}, {p.subscription.id})};
    p.snapshot.selectedID = p.snapshot.groups[0].id;
    const ProfileSnapshot after = p.snapshot.removingNodes({});
    EXPECT_EQ(after, p.snapshot);
    EXPECT_TRUE(after.nodes.sharesItemsWith(p.snapshot.nodes));
}

// A copy costs the nodes only when its nodes change, and then once.
TEST(SnapshotCopyTest, SharesTheNodesUntilOneOfThemChanges) {
    Profile p;
    // A const reference to the profile's own snapshot, not another copy: reading through it cannot
    // separate the nodes.
    const ProfileSnapshot& saved = p.snapshot;
    ProfileSnapshot copy = saved;
    copy.settings.mode = RoutingMode::global;
    copy.selectedID = p.hk.id;
    copy.groups.push_back(makeGroup({p.hk.id}));
    copy.subscriptions[0].name = "Renamed";
    copy.pruneGroups();
    // The id belongs to no node. The subscriptions and groups are gone through, but the node list
    // must come back as the same vector.
    copy = copy.removingNodes({Uuid::random()});
    EXPECT_TRUE(copy.nodes.sharesItemsWith(saved.nodes));

    copy.nodes[0].name = "Alpha 2";
    // Taken after the first change, when the copy has its own vector. The second rename and the
    // append must leave this address as it is; had each change copied again, it would differ.
    const std::vector<NodeProfile>* changed = &copy.nodes.items();
    EXPECT_NE(changed, &saved.nodes.items());
    copy.nodes[1].name = "Gateway 2";
    copy.nodes.push_back(makeNode("Beta"));
    EXPECT_EQ(&copy.nodes.items(), changed);
    EXPECT_EQ(names(saved.nodes), (std::vector<std::string>{"Alpha", "Gateway", "HK 01", "us-west"}));
}
