// The configuration document: the nodes a connection needs, the order of the build and its
// errors, the group outbound, the inbound and the top level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConfigBuilderFixtures.h"
#include "clientcore/Errors.h"

namespace clientcore {
namespace {

using ::testing::ElementsAre;
using testing::buildDocument;
using testing::lowerTag;
using testing::makeNode;
using testing::outboundTags;
using testing::parsedJson;
using testing::selecting;
using Json = json::Json;
using Case = ClientCoreError::Case;

std::vector<Uuid> ids(const std::vector<NodeProfile>& nodes) {
    std::vector<Uuid> result;
    for (const NodeProfile& node : nodes) result.push_back(node.id);
    return result;
}

template <typename Call>
Case errorCaseOf(Call call) {
    try {
        call();
    } catch (const ClientCoreError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no ClientCoreError";
    return Case::invalidURL;
}

ProxyGroup groupOf(GroupKind kind, const std::vector<NodeProfile>& members) {
    ProxyGroup group;
    group.id = Uuid::random();
    group.name = "group";
    group.kind = kind;
    group.nodeIDs = ids(members);
    return group;
}

ProfileSnapshot selectingGroup(const std::vector<NodeProfile>& nodes, const ProxyGroup& group) {
    ProfileSnapshot snapshot;
    snapshot.nodes = nodes;
    snapshot.groups = {group};
    snapshot.selectedID = group.id;
    return snapshot;
}

struct Chain : ::testing::Test {
    NodeProfile a = makeNode(ProxyKind::shadowsocks, "a");
    NodeProfile b = makeNode(ProxyKind::trojan, "b");
    NodeProfile c = makeNode(ProxyKind::shadowsocks, "c");
};

TEST_F(Chain, SelectedNodeComesFirstThenItsUpstreamNearestFirst) {
    a.via = b.id;
    b.via = c.id;
    const ProfileSnapshot snapshot = selecting({c, b, a}, 2);
    EXPECT_EQ(ids(ConfigBuilder::requiredNodes(snapshot)), (std::vector<Uuid>{a.id, b.id, c.id}));
    EXPECT_THAT(outboundTags(buildDocument(snapshot)), ElementsAre("proxy", lowerTag(b), lowerTag(c), "direct"));
}

TEST_F(Chain, GroupMemberThatIsAlsoAnUpstreamIsBuiltOnce) {
    b.via = a.id;
    const ProxyGroup group = groupOf(GroupKind::urltest, {a, b});
    const ProfileSnapshot snapshot = selectingGroup({a, b}, group);
    EXPECT_EQ(ids(ConfigBuilder::requiredNodes(snapshot)), (std::vector<Uuid>{a.id, b.id}));
    EXPECT_THAT(outboundTags(buildDocument(snapshot)), ElementsAre("proxy", lowerTag(a), lowerTag(b), "direct"));
}

TEST_F(Chain, SharedUpstreamIsListedAtItsFirstPosition) {
    a.via = c.id;
    b.via = c.id;
    const ProfileSnapshot snapshot = selectingGroup({a, b, c}, groupOf(GroupKind::select, {a, b}));
    EXPECT_EQ(ids(ConfigBuilder::requiredNodes(snapshot)), (std::vector<Uuid>{a.id, c.id, b.id}));
}

TEST_F(Chain, BrokenChainsAreInvalidProfiles) {
    a.via = Uuid::random();
    EXPECT_EQ(errorCaseOf([&] { ConfigBuilder::requiredNodes(selecting({a})); }), Case::invalidProfile);
    a.via = b.id;
    b.via = a.id;
    EXPECT_EQ(errorCaseOf([&] { ConfigBuilder::requiredNodes(selecting({a, b})); }), Case::invalidProfile);
}

TEST(RequiredNodes, NoSelectionOrEmptyGroupIsAnInvalidProfile) {
    const NodeProfile node = makeNode(ProxyKind::shadowsocks, "香港");
    ProfileSnapshot snapshot = selecting({node});
    snapshot.selectedID.reset();
    EXPECT_EQ(errorCaseOf([&] { ConfigBuilder::requiredNodes(snapshot); }), Case::invalidProfile);
    snapshot.selectedID = Uuid::random();
    EXPECT_EQ(errorCaseOf([&] { ConfigBuilder::requiredNodes(snapshot); }), Case::invalidProfile);

    // Every member comes from a subscription and the filter drops them all.
    SubscriptionProfile subscription{Uuid::random(), "sub", {node.id}, std::nullopt};
    ProxyGroup group = groupOf(GroupKind::select, {});
    group.subscriptionIDs = {subscription.id};
    group.filter = "日本";
    snapshot = selectingGroup({node}, group);
    snapshot.subscriptions = {subscription};
    EXPECT_EQ(errorCaseOf([&] { ConfigBuilder::requiredNodes(snapshot); }), Case::invalidProfile);
    EXPECT_EQ(errorCaseOf([&] { buildDocument(snapshot); }), Case::invalidProfile);
}

TEST(GroupOutbound, UrltestCarriesTheTestSettings) {
    const NodeProfile a = makeNode(ProxyKind::shadowsocks, "a");
    const NodeProfile b = makeNode(ProxyKind::trojan, "b");
    ProxyGroup group = groupOf(GroupKind::urltest, {b, a});
    group.selectedNodeID = a.id;
    const Json document = buildDocument(selectingGroup({a, b}, group));
    Json expected{{"type", "urltest"},
                  {"tag", "proxy"},
                  {"outbounds", {lowerTag(b), lowerTag(a)}},
                  {"interrupt_exist_connections", true},
                  {"url", std::string(ConfigBuilder::urlTestURL)},
                  {"interval", "5m"},
                  {"tolerance", 50},
                  {"idle_timeout", "30m"}};
    EXPECT_EQ(document.at("outbounds")[0], expected);
    EXPECT_TRUE(std::string(ConfigBuilder::urlTestURL).starts_with("https://"));
}

TEST(GroupOutbound, SelectorDefaultsOnlyToAMember) {
    const NodeProfile a = makeNode(ProxyKind::shadowsocks, "a");
    const NodeProfile b = makeNode(ProxyKind::trojan, "b");
    const NodeProfile outsider = makeNode(ProxyKind::socks, "outsider");
    ProxyGroup group = groupOf(GroupKind::select, {a, b});
    group.selectedNodeID = b.id;
    Json selector = buildDocument(selectingGroup({a, b, outsider}, group)).at("outbounds")[0];
    EXPECT_EQ(selector, (Json{{"type", "selector"},
                              {"tag", "proxy"},
                              {"outbounds", {lowerTag(a), lowerTag(b)}},
                              {"interrupt_exist_connections", true},
                              {"default", lowerTag(b)}}));
    group.selectedNodeID = outsider.id;
    selector = buildDocument(selectingGroup({a, b, outsider}, group)).at("outbounds")[0];
    EXPECT_FALSE(selector.contains("default"));
}

TEST(Inbound, TunAndLocalProxy) {
    const ProfileSnapshot snapshot = selecting({makeNode(ProxyKind::shadowsocks)});
    EXPECT_EQ(buildDocument(snapshot, {}, false, 2080).at("inbounds"),
              parsedJson(R"([{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":2080}])"));
    EXPECT_EQ(buildDocument(snapshot, {}, true, 2080).at("inbounds"),
              parsedJson(R"([{"type":"tun","tag":"tun-in","address":["172.19.0.1/30","fd00::1/126"],
                              "auto_route":true,"stack":"gvisor"}])"));
    EXPECT_EQ(buildDocument(snapshot, {}, false, 65535).at("inbounds")[0].at("listen_port"), 65535);
}

TEST(Inbound, PortOutOfRangeIsRefusedEvenWithTun) {
    const ProfileSnapshot snapshot = selecting({makeNode(ProxyKind::shadowsocks)});
    for (const std::int64_t port : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{65536}}) {
        EXPECT_EQ(errorCaseOf([&] { buildDocument(snapshot, {}, true, port); }), Case::invalidProfile) << port;
    }
}

TEST(Document, TopLevelIsCompactSortedAndHoldsOnlyWhatTheSelectionNeeds) {
    ProfileSnapshot snapshot = testing::makeSnapshot();  // selects its first node; has a group and a gateway
    const std::string text =
        ConfigBuilder::build(snapshot, [](const Uuid&) { return std::string("pw"); }, {}, true, 2080, std::nullopt);
    const Json document = parsedJson(text);
    EXPECT_EQ(json::dump(document), text);  // compact, keys sorted at every level
    std::vector<std::string> keys;
    for (const auto& item : document.items()) keys.push_back(item.key());
    EXPECT_THAT(keys, ElementsAre("dns", "inbounds", "log", "outbounds", "route"));
    EXPECT_EQ(document.at("log"), parsedJson(R"({"level":"warn"})"));
    EXPECT_THAT(outboundTags(document), ElementsAre("proxy", "direct"));
    EXPECT_EQ(document.at("outbounds")[1], parsedJson(R"({"type":"direct","tag":"direct"})"));
}

TEST(Document, SelectedGatewayIsTheEndpointAndNotAnOutbound) {
    const NodeProfile gateway = makeNode(ProxyKind::fortinet);
    const Json document = buildDocument(selecting({makeNode(ProxyKind::trojan), gateway}, 1));
    EXPECT_THAT(outboundTags(document), ElementsAre("direct"));
    ASSERT_EQ(document.at("endpoints").size(), 1u);
    EXPECT_EQ(document.at("endpoints")[0].at("tag"), "proxy");

    testing::Secrets secrets;
    secrets.byNode[gateway.id] = "";
    EXPECT_EQ(errorCaseOf([&] { buildDocument(selecting({gateway}), secrets); }), Case::invalidProfile);
}

TEST(Document, NodeTagIsLowerCaseWhateverTheStoredCase) {
    const auto id = Uuid::parse("ABCDEF01-2345-4789-ABCD-EF0123456789");
    ASSERT_TRUE(id);
    EXPECT_EQ(ConfigBuilder::nodeTag(*id), "node-abcdef01-2345-4789-abcd-ef0123456789");
}

TEST(Document, SingleNodeBuildIgnoresTheUpstream) {
    NodeProfile node = makeNode(ProxyKind::shadowsocks);
    node.via = Uuid::random();  // names nothing: a snapshot build would refuse the chain
    const Json document = parsedJson(ConfigBuilder::build(node, "pw", ClientSettings{}, false, 2080));
    EXPECT_THAT(outboundTags(document), ElementsAre("proxy", "direct"));
    EXPECT_FALSE(document.at("outbounds")[0].contains("detour"));
    EXPECT_EQ(document.at("outbounds")[0].at("password"), "pw");
}

TEST(BuildOrder, SettingsAreCheckedBeforeThePortAndTheSelection) {
    ProfileSnapshot snapshot = selecting({makeNode(ProxyKind::shadowsocks)});
    snapshot.selectedID.reset();
    snapshot.settings.dnsServer = "udp://dns.example.com";
    EXPECT_EQ(errorCaseOf([&] { buildDocument(snapshot, {}, true, 0); }), Case::invalidSettings);
}

struct LookupFailure : std::exception {};

TEST(BuildOrder, NodesAreValidatedBeforeAnySecretIsAskedAndLookupErrorsPassThrough) {
    NodeProfile good = makeNode(ProxyKind::shadowsocks, "good");
    NodeProfile bad = makeNode(ProxyKind::trojan, "bad");
    bad.port = 0;
    good.via = bad.id;
    int lookups = 0;
    const auto countingLookup = [&lookups](const Uuid&) {
        ++lookups;
        return std::string("pw");
    };
    EXPECT_EQ(errorCaseOf([&] { ConfigBuilder::build(selecting({good, bad}), countingLookup, {}, true, 2080, {}); }),
              Case::invalidProfile);
    EXPECT_EQ(lookups, 0);

    bad.port = 443;
    EXPECT_THROW(ConfigBuilder::build(
                     selecting({good, bad}), [](const Uuid&) -> std::string { throw LookupFailure(); }, {}, true, 2080,
                     {}),
                 LookupFailure);
}

}  // namespace
}  // namespace clientcore
