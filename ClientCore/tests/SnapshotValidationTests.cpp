/*
 * Checks which profile snapshots, upstream chains, route rules and client settings validation
 * accepts, and which error case each refusal carries. The snapshot tests are tables: each row
 * edits a new copy of the fixture, and the outcome must be either no error or invalidSnapshot. The
 * chain tests link nodes through via and call the chain check directly, where a refusal is
 * invalidProfile. Rule and settings refusals are invalidSettings. The same fault can therefore
 * appear under two cases, depending on whether it is checked directly or as part of a whole
 * snapshot.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ValidationFixtures.h"
#include "clientcore/Errors.h"
#include "clientcore/Validation.h"

namespace clientcore {
namespace {

using Case = ClientCoreError::Case;
using testing::makeNode;
using testing::makeSnapshot;
using testing::outcome;

// Appends whole pieces, so a multi-byte character is never split: 80 times "订" gives 240 bytes but
// 80 characters. A count of zero or less gives an empty string.
std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// One table row. The change edits the snapshot in place and may replace it entirely, as the "empty
// profile" row does.
struct SnapshotCase {
    const char* label;
    std::function<void(ProfileSnapshot&)> change;
    bool valid;
};

// The snapshot is built inside the loop, so an edit made by one row cannot leak into the next and
// the order of the rows does not matter.
void runCases(const std::vector<SnapshotCase>& cases) {
    for (const auto& item : cases) {
        // The rows share one assertion, so the label is what tells a reader which of them failed.
        SCOPED_TRACE(item.label);
        ProfileSnapshot snapshot = makeSnapshot();
        item.change(snapshot);
        // An empty optional means that no error was reported. An invalid row thus fails both when
        // the snapshot is accepted and when it is refused with a different case.
        EXPECT_EQ(outcome([&] { Validation::snapshot(snapshot); }),
                  item.valid ? std::optional<Case>() : std::optional<Case>(Case::invalidSnapshot));
    }
}

// Fixture layout: nodes[0] shadowsocks (in the subscription), nodes[1] vmess (group member),
// nodes[2] gateway; one subscription, one group.
TEST(SnapshotValidation, IdentifiersAndSelection) {
    // Identifiers must be unique across nodes, subscriptions and groups together, not just inside
    // one list. The selection may be absent or name a node, a gateway included, or a group; a
    // subscription's identifier is refused although it exists in the snapshot.
    runCases({
        {"fixture", [](auto&) {}, true},
        {"empty profile", [](auto& s) { s = ProfileSnapshot::empty(); }, true},
        {"two nodes with one identifier", [](auto& s) { s.nodes[1].id = s.nodes[0].id; }, false},
        {"no selection", [](auto& s) { s.selectedID.reset(); }, true},
        {"selection on the group", [](auto& s) { s.selectedID = s.groups[0].id; }, true},
        {"selection on the gateway", [](auto& s) { s.selectedID = s.nodes[2].id; }, true},
        {"selection on the subscription", [](auto& s) { s.selectedID = s.subscriptions[0].id; }, false},
        {"selection on nothing", [](auto& s) { s.selectedID = Uuid::random(); }, false},
        {"subscription identifier of a node", [](auto& s) { s.subscriptions[0].id = s.nodes[1].id; }, false},
        {"two subscriptions with one identifier",
         [](auto& s) {
             // The copy's node list is emptied so that the shared identifier is the only fault.
             // Otherwise both records would list the same node, which is refused on its own
             // account.
             auto copy = s.subscriptions[0];
             copy.nodeIDs.clear();
             s.subscriptions.push_back(copy);
         },
         false},
        {"group identifier of a subscription", [](auto& s) { s.groups[0].id = s.subscriptions[0].id; },
         false},
        {"group identifier of a node", [](auto& s) { s.groups[0].id = s.nodes[0].id; }, false},
        {"two groups with one identifier", [](auto& s) { s.groups.push_back(s.groups[0]); }, false},
    });
}

TEST(SnapshotValidation, Subscriptions) {
    // Both the parameter and the capture hold the name by value, because the returned function is
    // stored in the table and runs after the argument's temporary string is gone.
    const auto named = [](std::string name) {
        return [name](ProfileSnapshot& s) { s.subscriptions[0].name = name; };
    };
    runCases({
        {"node listed twice in one subscription",
         [](auto& s) { s.subscriptions[0].nodeIDs.push_back(s.nodes[0].id); }, false},
        {"node listed by two subscriptions",
         [](auto& s) {
             // This record has its own identifier and a usable name, which leaves the shared node
             // as the reason for refusal: a node belongs to at most one subscription.
             SubscriptionProfile other{Uuid::random(), "second", {s.nodes[0].id}, std::nullopt};
             s.subscriptions.push_back(other);
         },
         false},
        {"subscription listing a missing node",
         [](auto& s) { s.subscriptions[0].nodeIDs.push_back(Uuid::random()); }, false},
        {"subscription without nodes", [](auto& s) { s.subscriptions[0].nodeIDs.clear(); }, true},
        {"name of 80 Chinese characters", named(repeated("订", 80)), true},
        {"name of 81 Chinese characters", named(repeated("订", 81)), false},
        {"80 decomposed accented letters", named(repeated("e\u0301", 80)), true},
        {"80 characters with spaces around", named("  " + repeated("a", 80) + "\n"), true},
        {"name of spaces", named(" \t "), false},
        {"empty name", named(""), false},
    });
}

TEST(SnapshotValidation, Groups) {
    // Hands the change a reference to the first group, so edits land in the snapshot under test,
    // plus the snapshot itself for looking up identifiers of nodes and subscriptions.
    const auto group = [](std::function<void(ProxyGroup&, ProfileSnapshot&)> change) {
        return [change](ProfileSnapshot& s) { change(s.groups[0], s); };
    };
    // A group needs a source: allNodes, a node or a subscription. Node members must exist, appear
    // once and not be gateways, while a subscription may be repeated but must exist. The
    // remembered node must exist and not be a gateway, yet need not be a member. Unlike a name, a
    // filter may be blank and is measured untrimmed, so 81 spaces are too long. The ideographic
    // space U+3000 counts as blank in a name.
    runCases({
        {"all nodes without lists", group([](auto& g, auto&) {
             g.allNodes = true;
             g.nodeIDs.clear();
             g.subscriptionIDs.clear();
         }),
         true},
        {"no members to draw from", group([](auto& g, auto&) {
             g.nodeIDs.clear();
             g.subscriptionIDs.clear();
         }),
         false},
        {"all nodes false without lists", group([](auto& g, auto&) {
             // An explicit false gives no source either, so with both lists empty the result is
             // the same as in the row before.
             g.allNodes = false;
             g.nodeIDs.clear();
             g.subscriptionIDs.clear();
         }),
         false},
        {"only a subscription", group([](auto& g, auto&) { g.nodeIDs.clear(); }), true},
        {"blank name", group([](auto& g, auto&) { g.name = "\u3000"; }), false},
        {"name of 81 characters", group([](auto& g, auto&) { g.name = repeated("组", 81); }), false},
        {"filter of 80 characters", group([](auto& g, auto&) { g.filter = repeated("港", 80); }), true},
        {"filter of 81 characters", group([](auto& g, auto&) { g.filter = repeated("港", 81); }), false},
        {"filter of spaces", group([](auto& g, auto&) { g.filter = "   "; }), true},
        {"filter of 81 spaces", group([](auto& g, auto&) { g.filter = std::string(81, ' '); }), false},
        {"empty filter", group([](auto& g, auto&) { g.filter = ""; }), true},
        {"member twice", group([](auto& g, auto& s) { g.nodeIDs.push_back(s.nodes[1].id); }), false},
        {"gateway member", group([](auto& g, auto& s) { g.nodeIDs.push_back(s.nodes[2].id); }), false},
        {"missing member", group([](auto& g, auto&) { g.nodeIDs.push_back(Uuid::random()); }), false},
        {"subscription twice",
         group([](auto& g, auto& s) { g.subscriptionIDs.push_back(s.subscriptions[0].id); }), true},
        {"missing subscription", group([](auto& g, auto&) { g.subscriptionIDs.push_back(Uuid::random()); }),
         false},
        {"remembered gateway", group([](auto& g, auto& s) { g.selectedNodeID = s.nodes[2].id; }), false},
        {"remembered non-member", group([](auto& g, auto& s) { g.selectedNodeID = s.nodes[0].id; }), true},
        {"remembered missing node", group([](auto& g, auto&) { g.selectedNodeID = Uuid::random(); }), false},
    });
}

// Checks of nodes, chains and settings have their own error cases. Seen through the snapshot
// check, each must come out as invalidSnapshot, so callers have a single case to handle.
TEST(SnapshotValidation, InnerFailuresBecomeInvalidSnapshot) {
    runCases({
        {"node with port 0", [](auto& s) { s.nodes[1].port = 0; }, false},
        {"node with unsupported transport",
         [](auto& s) {
             // Writes through options without testing it, so the row depends on the fixture giving
             // nodes[1] options.
             s.nodes[1].options->transport = TransportOptions{"h2", {}, {}, {}};
         },
         false},
        {"node that is its own upstream", [](auto& s) { s.nodes[1].via = s.nodes[1].id; }, false},
        {"valid chain", [](auto& s) { s.nodes[1].via = s.nodes[0].id; }, true},
        {"domain DNS server without bootstrap",
         [](auto& s) { s.settings.dnsServer = "https://dns.example/q"; }, false},
        {"bad rule", [](auto& s) { s.settings.rules[0].value = "not a domain"; }, false},
    });
}

// Six linked nodes are the fewest that show both sides of the limit of four: nodes[1] has four
// nodes ahead of it and nodes[0] has five.
class ChainValidation : public ::testing::Test {
   protected:
    // nodes[i] goes through nodes[i + 1]; the last has no upstream.
    void SetUp() override {
        for (int i = 0; i < 6; ++i) nodes.push_back(makeNode(ProxyKind::socks, "hop " + std::to_string(i)));
        // Linking waits until all nodes exist, since each needs the identifier of the one after
        // it. Comparing i + 1 with the size leaves the last node without an upstream.
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].via = nodes[i + 1].id;
    }
    // The first node is passed apart from the list, so a test can start from an edited copy or
    // from a node the list does not hold.
    std::optional<Case> chainOutcome(const NodeProfile& first) {
        return outcome([&] { Validation::chain(first, nodes); });
    }
    std::vector<NodeProfile> nodes;
};

TEST_F(ChainValidation, CollectsUpToFourUpstreamNodesNearestFirst) {
    // The starting node is not part of the result, and a node without via gives an empty list, not
    // an error.
    const auto upstream = Validation::chain(nodes[1], nodes);
    EXPECT_EQ(upstream, (std::vector<NodeProfile>{nodes[2], nodes[3], nodes[4], nodes[5]}));
    EXPECT_TRUE(Validation::chain(nodes[5], nodes).empty());
    // Five hops are refused outright; the chain is not cut down to the nearest four.
    EXPECT_EQ(chainOutcome(nodes[0]), Case::invalidProfile);
}

TEST_F(ChainValidation, RefusesLoopsMissingHopsAndGateways) {
    // Only this copy names itself, while nodes[5] in the list still has no upstream. The refusal
    // therefore depends on via being read from the argument.
    NodeProfile self = nodes[5];
    self.via = self.id;
    EXPECT_EQ(chainOutcome(self), Case::invalidProfile);

    nodes[5].via = nodes[4].id;  // 4 and 5 name each other
    EXPECT_EQ(chainOutcome(nodes[4]), Case::invalidProfile);

    NodeProfile toNothing = makeNode(ProxyKind::socks);
    toNothing.via = Uuid::random();
    EXPECT_EQ(chainOutcome(toNothing), Case::invalidProfile);

    NodeProfile gateway = makeNode(ProxyKind::fortinet);
    // The gateway is added to the list so that looking it up succeeds. The refusal then comes from
    // its kind and not from a missing node.
    nodes.push_back(gateway);
    NodeProfile toGateway = makeNode(ProxyKind::trojan);
    toGateway.via = gateway.id;
    EXPECT_EQ(chainOutcome(toGateway), Case::invalidProfile);

    gateway.via = nodes[3].id;
    EXPECT_EQ(chainOutcome(gateway), Case::invalidProfile);
}

// Upstream identifiers are looked up among nodes only, so a group's identifier fails even though
// the snapshot contains that group.
TEST(SnapshotValidation, ChainToAGroupFails) {
    ProfileSnapshot snapshot = makeSnapshot();
    snapshot.nodes[1].via = snapshot.groups[0].id;
    EXPECT_EQ(outcome([&] { Validation::chain(snapshot.nodes[1], snapshot.nodes); }), Case::invalidProfile);
    EXPECT_EQ(outcome([&] { Validation::snapshot(snapshot); }), Case::invalidSnapshot);
}

// A domain may not end in a dot, a suffix may be a single label, a CIDR value needs its prefix
// length and a keyword may not contain a comma. A geoip value is two lower-case letters or one of
// the words "private" and "lan"; "chn" shows that three letters are not enough in themselves.
TEST(RuleValidation, ValuesByKind) {
    struct RuleCase {
        RuleKind kind;
        std::string value;
        bool valid;
    };
    const RuleCase cases[] = {
        {RuleKind::domain, "www.example.com", true},
        {RuleKind::domain, "example.com.", false},
        {RuleKind::suffix, "cn", true},
        {RuleKind::suffix, "", false},
        {RuleKind::cidr, "10.0.0.0/8", true},
        {RuleKind::cidr, "10.0.0.0", false},
        {RuleKind::keyword, "google", true},
        {RuleKind::keyword, "a,b", false},
        {RuleKind::geoip, "cn", true},
        {RuleKind::geoip, "CN", false},
        {RuleKind::geoip, "chn", false},
        {RuleKind::geoip, "c", false},
        {RuleKind::geoip, "private", true},
        {RuleKind::geoip, "lan", true},
        {RuleKind::ruleSet, "https://rules.example.com/set.srs", true},
        {RuleKind::ruleSet, "HTTPS://rules.example.com/set.srs?ref=main", true},
        {RuleKind::ruleSet, "https://rules.example.com:8443/x?", true},
        {RuleKind::ruleSet, "https://[2001:db8::1]/set.srs", true},
        {RuleKind::ruleSet, "https://rules.example.com/caf%E9.srs", true},  // escape not UTF-8
        {RuleKind::ruleSet, "http://rules.example.com/set.srs", false},
        {RuleKind::ruleSet, "https://rules.example.com/a set.srs", false},
        {RuleKind::ruleSet, "https://rules.example.com/set.srs#", false},
        {RuleKind::ruleSet, "https://rules.example.com/set.srs#top", false},
        {RuleKind::ruleSet, "https://token@rules.example.com/set.srs", false},
        {RuleKind::ruleSet, "https:///set.srs", false},
        {RuleKind::ruleSet, "https://bad_host/set.srs", false},
        {RuleKind::ruleSet, "https://r.example.com/" + std::string(2048 - 22, 'a'), true},
        {RuleKind::ruleSet, "https://r.example.com/" + std::string(2048 - 21, 'a'), false},
    };
    for (const auto& item : cases) {
        // The value is cut to 60 characters because the longest addresses would swamp the failure
        // message.
        SCOPED_TRACE(std::string(rawValue(item.kind)) + " " + item.value.substr(0, 60));
        const RouteRule rule{Uuid::random(), item.kind, item.value, RuleAction::proxy};
        EXPECT_EQ(outcome([&] { Validation::rule(rule); }),
                  item.valid ? std::optional<Case>() : std::optional<Case>(Case::invalidSettings));
    }
}

// A server given by name needs a bootstrap address to resolve it; one given by IP address does
// not, even inside an https URL. The bootstrap must itself be an IP address, IPv4 or IPv6, and is
// not trimmed. An empty string is refused and does not count as absent.
TEST(SettingsValidation, DNSServerAndBootstrap) {
    struct SettingsCase {
        std::string dnsServer;
        std::optional<std::string> bootstrap;
        bool valid;
    };
    const SettingsCase cases[] = {
        {"1.1.1.1", std::nullopt, true},
        {"https://dns.example.com/dns-query", std::nullopt, false},
        {"https://dns.example.com/dns-query", "8.8.8.8", true},
        {"tls://dns.example.com", "2001:4860:4860::8888", true},
        {"https://dns.example.com/dns-query", "dns.google", false},
        {"https://dns.example.com/dns-query", "", false},
        {"https://dns.example.com/dns-query", " 8.8.8.8", false},
        {"https://1.1.1.1/dns-query", std::nullopt, true},
        {"not a server", std::nullopt, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.dnsServer + " / " + item.bootstrap.value_or("(none)"));
        // Everything but the two DNS fields keeps its default, so the valid rows also require the
        // defaults to pass.
        ClientSettings settings;
        settings.dnsServer = item.dnsServer;
        settings.bootstrapDNS = item.bootstrap;
        EXPECT_EQ(outcome([&] { validated(settings); }),
                  item.valid ? std::optional<Case>() : std::optional<Case>(Case::invalidSettings));
    }
}

TEST(SettingsValidation, RulesAndUnchangedCopy) {
    ClientSettings settings = makeSnapshot().settings;
    settings.mode = RoutingMode::global;
    settings.finalAction = RuleAction::reject;
    settings.rules.push_back({Uuid::random(), RuleKind::geoip, "cn", RuleAction::direct});
    // The accepted settings come back equal to the input, so validation does not normalise or
    // reorder anything.
    EXPECT_EQ(validated(settings), settings);

    // Each copy starts from settings that have just passed, so its one edit explains the refusal.
    // Here two rules share an identifier. Index 1 exists because a rule was appended to the
    // fixture's own.
    ClientSettings duplicated = settings;
    duplicated.rules[1].id = duplicated.rules[0].id;
    EXPECT_EQ(outcome([&] { validated(duplicated); }), Case::invalidSettings);

    ClientSettings badRule = settings;
    badRule.rules[1].value = "CN";
    EXPECT_EQ(outcome([&] { validated(badRule); }), Case::invalidSettings);
}

}  // namespace
}  // namespace clientcore
