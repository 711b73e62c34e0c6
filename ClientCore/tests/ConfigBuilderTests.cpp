// The configuration document: the nodes a connection needs, the order of the build and its
// errors, the group outbound, the inbound and the top level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "ConfigBuilderFixtures.h"
#include "clientcore/Errors.h"
#include "clientcore/Plugins.h"

namespace clientcore {
namespace {

using testing::buildDocument;
using ::testing::ElementsAre;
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

// Returns the case of the ClientCoreError that the call throws. If nothing is thrown, the test is
// already marked as failed and the final return only satisfies the signature. Other exception
// types pass through, which lets a JsonError or a failing lookup show up as itself.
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

// The members keep the order given, which later decides the order of the group's outbounds. The ID
// is random, so such a group is no use where the built text is compared with a stored one.
ProxyGroup groupOf(GroupKind kind, const std::vector<NodeProfile>& members) {
    ProxyGroup group;
    group.id = Uuid::random();
    group.name = "group";
    group.kind = kind;
    group.nodeIDs = ids(members);
    return group;
}

// A selection may name a node or a group through the same selectedID; here it is the group's ID,
// which makes the group itself the outbound tagged "proxy".
ProfileSnapshot selectingGroup(const std::vector<NodeProfile>& nodes, const ProxyGroup& group) {
    ProfileSnapshot snapshot;
    snapshot.nodes = nodes;
    snapshot.groups = {group};
    snapshot.selectedID = group.id;
    return snapshot;
}

// The test framework creates a new object for each test, so a test may change via on these nodes
// without affecting another. The three start out without links between them.
struct Chain : ::testing::Test {
    NodeProfile a = makeNode(ProxyKind::shadowsocks, "a");
    NodeProfile b = makeNode(ProxyKind::trojan, "b");
    NodeProfile c = makeNode(ProxyKind::shadowsocks, "c");
};

// Rich profiles whose built text was stored once; the build must keep producing exactly it.
Uuid fixedID(int n) {
    // A UUID text has 36 characters, here 24 of fixed prefix and 12 digits, plus the closing zero.
    // For n = 11 the last group is 000000000011; decimal digits are valid hexadecimal ones, so the
    // text parses. A number of more than 12 digits would be cut short.
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

// Node tags contain the ID, so a random one from makeNode would change the built text on each run
// and could never match the stored file.
NodeProfile fixedNode(int n, ProxyKind kind, const std::string& name) {
    NodeProfile node = makeNode(kind, name);
    node.id = fixedID(n);
    return node;
}

// Adding 900 keeps the rule IDs apart from the nodes, which use 1 to 12, and the groups, which use
// 100 and 101.
RouteRule fixedRule(int n, RuleKind kind, std::string value, RuleAction action) {
    return RouteRule{fixedID(900 + n), kind, std::move(value), action};
}

// Every node kind with the options that shape its outbound: plugins, TLS with and without
// ALPN, transports, UDP off, an IPv6 server, an upstream chain, and a gateway that groups skip.
std::vector<NodeProfile> everyKindOfNode() {
    // Other functions address this list by position: 0 is the obfs node, 1 the kcptun node, 2 and
    // 3 the two trojan nodes, 7 the vmess node with ws, and the gateway is last. Inserting a node
    // before the end shifts these and changes the stored builds.
    std::vector<NodeProfile> nodes;
    NodeProfile obfs = fixedNode(1, ProxyKind::shadowsocks, "香港 01");
    obfs.method = "chacha20-ietf-poly1305";
    obfs.host = "hk.edge.example.com";
    obfs.options = ProtocolOptions(false);
    obfs.options->plugin = PluginCodec::parse("obfs-local;obfs=tls;obfs-host=cdn.example.com").plugin;
    nodes.push_back(obfs);

    NodeProfile kcptun = fixedNode(2, ProxyKind::shadowsocks, "kcp");
    kcptun.options = ProtocolOptions(false);
    kcptun.options->plugin = PluginCodec::parse("kcptun;crypt=aes").plugin;
    kcptun.options->udp = true;
    nodes.push_back(kcptun);

    NodeProfile trojan = fixedNode(3, ProxyKind::trojan, "trojan");
    trojan.serverName = "sni.example.org";
    trojan.options->alpn = {"h2", "http/1.1"};
    trojan.options->udp = false;
    nodes.push_back(trojan);

    NodeProfile bareTrojan = fixedNode(4, ProxyKind::trojan, "bare");
    // This node has no options object at all, unlike one with default options, so the build has to
    // cope with its absence.
    bareTrojan.options.reset();
    bareTrojan.host = "2001:db8::7";
    bareTrojan.via = trojan.id;
    nodes.push_back(bareTrojan);

    NodeProfile socksUser = fixedNode(5, ProxyKind::socks, "socks user");
    // The quotes in the user name, and the quote and backslash in the gRPC service name below,
    // have to be escaped in the JSON text.
    socksUser.username = "user \"one\"";
    nodes.push_back(socksUser);
    nodes.push_back(fixedNode(6, ProxyKind::socks, "socks open"));

    NodeProfile vless = fixedNode(7, ProxyKind::vless, "日本 vless");
    vless.options->flow = "xtls-rprx-vision";
    vless.options->packetEncoding = "";
    nodes.push_back(vless);

    NodeProfile vmess = fixedNode(8, ProxyKind::vmess, "vmess ws");
    vmess.options = ProtocolOptions(true);
    vmess.options->security = "aes-128-gcm";
    vmess.options->alterID = 2;
    vmess.options->alpn = {"http/1.1"};
    vmess.options->transport = TransportOptions{
        "ws", "/ray?ed=2048", std::map<std::string, std::string>{{"Host", "cdn.example.com"}}, std::nullopt};
    nodes.push_back(vmess);

    nodes.push_back(fixedNode(9, ProxyKind::vmess, "vmess bare"));
    NodeProfile grpc = fixedNode(11, ProxyKind::vless, "vless grpc");
    // The IDs here do not follow the list positions: 11 and 12 come before the gateway, which has
    // 10.
    grpc.options->transport = TransportOptions{"grpc", std::nullopt, std::nullopt, "tun\"nel\\"};
    grpc.options->udp = false;
    nodes.push_back(grpc);
    NodeProfile tcpOnly = fixedNode(12, ProxyKind::shadowsocks, "udp off");
    tcpOnly.options = ProtocolOptions(false);
    tcpOnly.options->plugin =
        PluginCodec::parse("v2ray-plugin;mode=websocket;tls;host=ws.example.com").plugin;
    tcpOnly.options->udp = false;
    nodes.push_back(tcpOnly);
    NodeProfile gateway = fixedNode(10, ProxyKind::fortinet, "office");
    nodes.push_back(gateway);
    return nodes;
}

// Supplies secrets that the build accepts for each kind: a UUID for vless and vmess, for which the
// node's own ID serves, and an empty one for a socks node without a user name. Nodes left out get
// the default "secret" from the lookup.
testing::Secrets richSecrets(const std::vector<NodeProfile>& nodes) {
    testing::Secrets secrets;
    for (const NodeProfile& node : nodes) {
        if (node.kind == ProxyKind::vless || node.kind == ProxyKind::vmess) {
            secrets.byNode[node.id] = node.id.text();
        } else if (node.kind == ProxyKind::socks && !node.username) {
            secrets.byNode[node.id] = "";
        }
    }
    // Quotes, backslashes, control characters and non-ASCII text must be escaped the same way.
    secrets.byNode[nodes[0].id] = "p\"w\\d\n\t\x01\x1f\x7f 密码 🔑";
    // Index 1 is the kcptun node. Its key comes through the plugin lookup, separate from the
    // node's password.
    secrets.pluginByNode[nodes[1].id] = "kcp-key";
    return secrets;
}

// The geoip value "cn" appears twice, as direct in rule 6 and as proxy in rule 8, so the stored
// text also records what happens when two rules share a value and differ in action.
ClientSettings everyRuleKind() {
    ClientSettings settings;
    settings.dnsServer = "https://dns.example.net/dns-query";
    settings.bootstrapDNS = "8.8.8.8";
    settings.finalAction = RuleAction::reject;
    settings.rules = {
        fixedRule(1, RuleKind::suffix, "example.cn", RuleAction::direct),
        fixedRule(2, RuleKind::domain, "ads.example.com", RuleAction::reject),
        fixedRule(3, RuleKind::keyword, "tracker", RuleAction::proxy),
        fixedRule(4, RuleKind::cidr, "fd00::/8", RuleAction::direct),
        fixedRule(5, RuleKind::geoip, "private", RuleAction::direct),
        fixedRule(6, RuleKind::geoip, "cn", RuleAction::direct),
        fixedRule(7, RuleKind::ruleSet, "https://rules.example.com/geosite-cn.srs", RuleAction::proxy),
        fixedRule(8, RuleKind::geoip, "cn", RuleAction::proxy),
    };
    return settings;
}

// The name is both the label in a failure and the stem of the stored file. The build is kept as a
// function, so nothing runs until the test asks for it.
struct StoredBuild {
    const char* name;
    std::function<std::string()> build;
};

const std::vector<StoredBuild>& storedBuilds() {
    static const std::vector<StoredBuild> builds = {
        {"urltest-every-kind",
         [] {
             // This is the only stored build that passes a rule set directory. ProxyGroup is
             // filled by position, so a field added in the middle of that type would shift the
             // values here.
             ProfileSnapshot snapshot;
             snapshot.nodes = everyKindOfNode();
             ProxyGroup group{fixedID(100), "自动",       GroupKind::urltest, {},
                              {},           std::nullopt, fixedID(3),         true};
             snapshot.groups = {group};
             snapshot.selectedID = group.id;
             snapshot.settings = everyRuleKind();
             const testing::Secrets secrets = richSecrets(snapshot.nodes);
             return ConfigBuilder::build(snapshot, secrets.lookup(), secrets.pluginLookup(),
                                         ConfigBuilder::Inbound::tun, 2080,
                                         std::filesystem::path("/run/user/1000/规则"));
         }},
        {"select-direct-mode",
         [] {
             // Node 4 reaches its server through node 3, which is not a member. The build
             // therefore needs 8, 4, 3 and 5, in that order, because an upstream follows the
             // member that first needs it.
             ProfileSnapshot snapshot;
             snapshot.nodes = everyKindOfNode();
             ProxyGroup group{
                 fixedID(101), "手动",       GroupKind::select, {fixedID(8), fixedID(4), fixedID(5)},
                 {},           std::nullopt, fixedID(4),        std::nullopt};
             snapshot.groups = {group};
             snapshot.selectedID = group.id;
             snapshot.settings.mode = RoutingMode::direct;
             snapshot.settings.dnsServer = "tls://dns.example.net";
             snapshot.settings.bootstrapDNS = "9.9.9.9";
             const testing::Secrets secrets = richSecrets(snapshot.nodes);
             return ConfigBuilder::build(snapshot, secrets.lookup(), secrets.pluginLookup(),
                                         ConfigBuilder::Inbound::mixed, 7890, std::nullopt);
         }},
        {"node-chain-global-mode",
         [] {
             ProfileSnapshot snapshot;
             snapshot.nodes = everyKindOfNode();
             // Node 4 already goes through node 3; linking node 3 to node 1 makes a chain of
             // three. Position 2 holds node 3 and position 0 holds node 1.
             snapshot.nodes[2].via = snapshot.nodes[0].id;
             snapshot.selectedID = snapshot.nodes[3].id;
             snapshot.settings.mode = RoutingMode::global;
             const testing::Secrets secrets = richSecrets(snapshot.nodes);
             return ConfigBuilder::build(snapshot, secrets.lookup(), secrets.pluginLookup(),
                                         ConfigBuilder::Inbound::tun, 2080, std::nullopt);
         }},
        {"gateway",
         [] {
             ProfileSnapshot snapshot;
             snapshot.nodes = everyKindOfNode();
             // The gateway is found by being the last node. The reference stays usable through the
             // edits below because no node is added or removed in between.
             NodeProfile& gateway = snapshot.nodes.mutableItems().back();
             gateway.host = "2001:db8::443";
             gateway.serverName = "vpn.example.com";
             gateway.enterprise =
                 EnterpriseOptions{"staff", "sha256:" + std::string(64, 'b'), "https://intranet.example/"};
             snapshot.selectedID = gateway.id;
             snapshot.settings = everyRuleKind();
             const testing::Secrets secrets = richSecrets(snapshot.nodes);
             return ConfigBuilder::build(snapshot, secrets.lookup(), secrets.pluginLookup(),
                                         ConfigBuilder::Inbound::tun, 2080, std::nullopt);
         }},
        {"single-node",
         [] {
             // Position 7 is the vmess node with ws, copied out of the temporary list. Its ID in
             // lower case serves as the UUID secret. The upstream set on the next line names a
             // node this form of build is not given, so it must leave no trace in the text.
             NodeProfile node = everyKindOfNode()[7];
             node.via = fixedID(1);
             return ConfigBuilder::build(node, node.id.lowerText(), everyRuleKind(),
                                         ConfigBuilder::Inbound::tun, 2080);
         }},
    };
    return builds;
}

// Binary mode keeps the bytes as stored, since the comparison is exact. A file that cannot be
// opened gives empty text, which then fails that comparison. The stored file must not end in a
// line break, because the built text has none.
std::string storedText(const std::string& name) {
    std::ifstream file(std::string(PELLUX_TEST_DATA) + "/config-builder/" + name + ".json", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(StoredBuilds, TextIsCompactSortedAndUnchanged) {
    for (const StoredBuild& stored : storedBuilds()) {
        const std::string text = stored.build();
        // Parsing and writing again must reproduce the text, which holds only if it is already in
        // the writer's compact, sorted form. This would still catch a formatting mistake if the
        // stored file contained the same one.
        EXPECT_EQ(json::dump(json::parse(text)), text) << stored.name;
        EXPECT_EQ(text, storedText(stored.name)) << stored.name;
    }
}

TEST_F(Chain, SelectedNodeComesFirstThenItsUpstreamNearestFirst) {
    a.via = b.id;
    b.via = c.id;
    // The snapshot lists the nodes as c, b, a and selects index 2, which is a. The result still
    // starts at a and follows the links, so the order of the list plays no part.
    const ProfileSnapshot snapshot = selecting({c, b, a}, 2);
    EXPECT_EQ(ConfigBuilder::requiredNodeIDs(snapshot), (std::vector<Uuid>{a.id, b.id, c.id}));
    // The selected node is tagged "proxy" instead of getting a tag from its ID, while its
    // upstreams keep theirs. The direct outbound closes the list.
    EXPECT_THAT(outboundTags(buildDocument(snapshot)),
                ElementsAre("proxy", lowerTag(b), lowerTag(c), "direct"));
}

TEST_F(Chain, GroupMemberThatIsAlsoAnUpstreamIsBuiltOnce) {
    // The walk over the members yields a, then b, then b's upstream a again. The repeat must be
    // dropped, or the document would hold two outbounds with the same tag.
    b.via = a.id;
    const ProxyGroup group = groupOf(GroupKind::urltest, {a, b});
    const ProfileSnapshot snapshot = selectingGroup({a, b}, group);
    EXPECT_EQ(ConfigBuilder::requiredNodeIDs(snapshot), (std::vector<Uuid>{a.id, b.id}));
    // Here "proxy" is the group, so both members appear under their own tags, unlike a node that
    // is selected directly.
    EXPECT_THAT(outboundTags(buildDocument(snapshot)),
                ElementsAre("proxy", lowerTag(a), lowerTag(b), "direct"));
}

TEST_F(Chain, SharedUpstreamIsListedAtItsFirstPosition) {
    a.via = c.id;
    b.via = c.id;
    // Member a brings in c at once, so c stands before b; when b asks for c again, it is already
    // listed.
    const ProfileSnapshot snapshot = selectingGroup({a, b, c}, groupOf(GroupKind::select, {a, b}));
    EXPECT_EQ(ConfigBuilder::requiredNodeIDs(snapshot), (std::vector<Uuid>{a.id, c.id, b.id}));
}

TEST_F(Chain, BrokenChainsAreInvalidProfiles) {
    // The upstream ID belongs to no node in the snapshot. Skipping it silently would connect
    // without the upstream the user chose.
    a.via = Uuid::random();
    EXPECT_EQ(errorCaseOf([&] { ConfigBuilder::requiredNodeIDs(selecting({a})); }), Case::invalidProfile);
    // Now a leads to b and b back to a. The walk has to notice the return, as following the links
    // would never end.
    a.via = b.id;
    b.via = a.id;
    EXPECT_EQ(errorCaseOf([&] { ConfigBuilder::requiredNodeIDs(selecting({a, b})); }), Case::invalidProfile);
}

TEST(RequiredNodes, NoSelectionOrEmptyGroupIsAnInvalidProfile) {
    const NodeProfile node = makeNode(ProxyKind::shadowsocks, "香港");
    ProfileSnapshot snapshot = selecting({node});
    // Two ways of having no selection: first no ID at all, then one that matches neither a node
    // nor a group.
    snapshot.selectedID.reset();
    EXPECT_EQ(errorCaseOf([&] { ConfigBuilder::requiredNodeIDs(snapshot); }), Case::invalidProfile);
    snapshot.selectedID = Uuid::random();
    EXPECT_EQ(errorCaseOf([&] { ConfigBuilder::requiredNodeIDs(snapshot); }), Case::invalidProfile);

    // Every member comes from a subscription and the filter drops them all.
    SubscriptionProfile subscription{Uuid::random(), "sub", {node.id}, std::nullopt};
    // The group lists no nodes of its own. Its only candidate comes from the subscription and is
    // named 香港, which the filter 日本 does not match, leaving no members.
    ProxyGroup group = groupOf(GroupKind::select, {});
    group.subscriptionIDs = {subscription.id};
    group.filter = "日本";
    snapshot = selectingGroup({node}, group);
    snapshot.subscriptions = {subscription};
    EXPECT_EQ(errorCaseOf([&] { ConfigBuilder::requiredNodeIDs(snapshot); }), Case::invalidProfile);
    // The full build has to refuse the empty group too, rather than write a group outbound with
    // nothing in it.
    EXPECT_EQ(errorCaseOf([&] { buildDocument(snapshot); }), Case::invalidProfile);
}

TEST(GroupOutbound, UrltestCarriesTheTestSettings) {
    const NodeProfile a = makeNode(ProxyKind::shadowsocks, "a");
    const NodeProfile b = makeNode(ProxyKind::trojan, "b");
    // The members are given as b, a while the snapshot holds a, b, so the expected outbounds show
    // that the group's order is kept.
    ProxyGroup group = groupOf(GroupKind::urltest, {b, a});
    group.selectedNodeID = a.id;
    const Json document = buildDocument(selectingGroup({a, b}, group));
    // The whole object is compared, so an extra key fails as well. The group has a selected node,
    // yet no "default" may appear, because a urltest group chooses by its own measurements.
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
    // The group outbound comes first in the document, before its members, hence index 0.
    Json selector = buildDocument(selectingGroup({a, b, outsider}, group)).at("outbounds")[0];
    EXPECT_EQ(selector, (Json{{"type", "selector"},
                              {"tag", "proxy"},
                              {"outbounds", {lowerTag(a), lowerTag(b)}},
                              {"interrupt_exist_connections", true},
                              {"default", lowerTag(b)}}));
    // The outsider exists in the snapshot but is not a member. A default that is missing from the
    // selector's own list would be inconsistent, so the key is left out and the build goes on.
    group.selectedNodeID = outsider.id;
    selector = buildDocument(selectingGroup({a, b, outsider}, group)).at("outbounds")[0];
    EXPECT_FALSE(selector.contains("default"));
}

// The local proxy listens on the loopback address only, so other machines cannot reach it. The
// port appears only in that form; the tun inbound has none.
TEST(Inbound, TunAndLocalProxy) {
    const ProfileSnapshot snapshot = selecting({makeNode(ProxyKind::shadowsocks)});
    EXPECT_EQ(buildDocument(snapshot, {}, ConfigBuilder::Inbound::mixed, 2080).at("inbounds"),
              parsedJson(R"([{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":2080}])"));
    EXPECT_EQ(buildDocument(snapshot, {}, ConfigBuilder::Inbound::tun, 2080).at("inbounds"),
              parsedJson(R"([{"type":"tun","tag":"tun-in","address":["172.19.0.1/30","fd00::1/126"],
                              "auto_route":true,"stack":"gvisor"}])"));
    // 65535 is the highest valid port and must pass; the next test refuses 65536.
    EXPECT_EQ(
        buildDocument(snapshot, {}, ConfigBuilder::Inbound::mixed, 65535).at("inbounds")[0].at("listen_port"),
        65535);
}

TEST(Inbound, PortOutOfRangeIsRefusedEvenWithTun) {
    const ProfileSnapshot snapshot = selecting({makeNode(ProxyKind::shadowsocks)});
    // The tun inbound does not use the port, but a bad one is refused all the same. The 64-bit
    // type lets -1 and 65536 arrive as they are; in 16 bits they would wrap to 65535 and 0.
    for (const std::int64_t port : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{65536}}) {
        EXPECT_EQ(errorCaseOf([&] { buildDocument(snapshot, {}, ConfigBuilder::Inbound::tun, port); }),
                  Case::invalidProfile)
            << port;
    }
}

TEST(Document, TopLevelIsCompactSortedAndHoldsOnlyWhatTheSelectionNeeds) {
    ProfileSnapshot snapshot = testing::makeSnapshot();  // selects its first node; has a group and a gateway
    const std::string text = ConfigBuilder::build(
        snapshot, [](const Uuid&) { return std::string("pw"); }, {}, ConfigBuilder::Inbound::tun, 2080,
        std::nullopt);
    const Json document = parsedJson(text);
    EXPECT_EQ(json::dump(document), text);  // compact, keys sorted at every level
    std::vector<std::string> keys;
    for (const auto& item : document.items()) keys.push_back(item.key());
    // There is no "endpoints" key although the snapshot holds a gateway, since only a selected
    // gateway adds it.
    EXPECT_THAT(keys, ElementsAre("dns", "inbounds", "log", "outbounds", "route"));
    EXPECT_EQ(document.at("log"), parsedJson(R"({"level":"warn"})"));
    // The group and the unselected nodes leave no outbound behind: just the chosen node and direct
    // remain.
    EXPECT_THAT(outboundTags(document), ElementsAre("proxy", "direct"));
    EXPECT_EQ(document.at("outbounds")[1], parsedJson(R"({"type":"direct","tag":"direct"})"));
}

TEST(Document, SelectedGatewayIsTheEndpointAndNotAnOutbound) {
    const NodeProfile gateway = makeNode(ProxyKind::fortinet);
    const Json document = buildDocument(selecting({makeNode(ProxyKind::trojan), gateway}, 1));
    // The gateway is written under "endpoints" and takes the tag "proxy" there, so no outbound may
    // use that tag. The trojan node is not selected and does not appear either.
    EXPECT_THAT(outboundTags(document), ElementsAre("direct"));
    ASSERT_EQ(document.at("endpoints").size(), 1u);
    EXPECT_EQ(document.at("endpoints")[0].at("tag"), "proxy");

    testing::Secrets secrets;
    // The explicit empty entry replaces the default "secret" of the lookup; a gateway without a
    // secret is refused.
    secrets.byNode[gateway.id] = "";
    EXPECT_EQ(errorCaseOf([&] { buildDocument(selecting({gateway}), secrets); }), Case::invalidProfile);
}

TEST(Document, NodeTagIsLowerCaseWhateverTheStoredCase) {
    // The text is given in capitals on purpose. Tags are compared as text, so a stored ID in
    // either case has to lead to the same tag.
    const auto id = Uuid::parse("ABCDEF01-2345-4789-ABCD-EF0123456789");
    ASSERT_TRUE(id);
    EXPECT_EQ(ConfigBuilder::nodeTag(*id), "node-abcdef01-2345-4789-abcd-ef0123456789");
}

TEST(Document, SingleNodeBuildIgnoresTheUpstream) {
    NodeProfile node = makeNode(ProxyKind::shadowsocks);
    node.via = Uuid::random();  // names nothing: a snapshot build would refuse the chain
    const Json document =
        parsedJson(ConfigBuilder::build(node, "pw", ClientSettings{}, ConfigBuilder::Inbound::mixed, 2080));
    EXPECT_THAT(outboundTags(document), ElementsAre("proxy", "direct"));
    // A link to an upstream would show as "detour". This form of build receives only one node, so
    // such a link would name an outbound that is not in the document.
    EXPECT_FALSE(document.at("outbounds")[0].contains("detour"));
    EXPECT_EQ(document.at("outbounds")[0].at("password"), "pw");
}

TEST(BuildOrder, SettingsAreCheckedBeforeThePortAndTheSelection) {
    // Three faults at once: no selection, a refused DNS server and port 0. The latter two checks
    // would give invalidProfile, so invalidSettings shows that the settings were judged first.
    ProfileSnapshot snapshot = selecting({makeNode(ProxyKind::shadowsocks)});
    snapshot.selectedID.reset();
    snapshot.settings.dnsServer = "udp://dns.example.com";
    EXPECT_EQ(errorCaseOf([&] { buildDocument(snapshot, {}, ConfigBuilder::Inbound::tun, 0); }),
              Case::invalidSettings);
}

TEST(BuildOrder, TextThatIsNotUTF8FailsLikeTheWriterAfterEveryOtherStep) {
    NodeProfile first = makeNode(ProxyKind::shadowsocks, "first");
    NodeProfile second = makeNode(ProxyKind::trojan, "second");
    first.via = second.id;
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so the text is
    // invalid.
    const std::string notUTF8 = "pw\xC3\x28";
    testing::Secrets secrets;
    secrets.byNode[first.id] = notUTF8;
    secrets.byNode[second.id] = "";  // refused for a Trojan node, after the first node was written
    // The first node already carries the broken text, yet the refusal of the second one is
    // reported. The encoding is judged only when the finished document is written out as text.
    EXPECT_EQ(errorCaseOf([&] { buildDocument(selecting({first, second}), secrets); }), Case::invalidProfile);

    secrets.byNode[second.id] = "pw";
    try {
        buildDocument(selecting({first, second}), secrets);
        ADD_FAILURE() << "built";
    } catch (const json::JsonError& error) {
        // The writer's message could quote the text it stumbled over, which is a password here, so
        // the message is searched for it.
        EXPECT_EQ(std::string(error.what()).find(notUTF8), std::string::npos);
    }
    // Building the outbound of one node fails in the same way, without a whole document around it.
    EXPECT_THROW(ConfigBuilder::nodeOutbound(first, notUTF8, "proxy"), json::JsonError);
}

// How a call ended, with enough detail to tell two errors apart.
std::string outcomeOf(const std::function<void()>& call) {
    // The numeric case or the message is added so that two failures of the same type but different
    // cause do not compare equal. Exception types not listed here pass through and fail the test.
    try {
        call();
        return "built";
    } catch (const ClientCoreError& error) {
        return "ClientCoreError " + std::to_string(static_cast<int>(error.errorCase()));
    } catch (const PluginError& error) {
        return "PluginError " + error.message();
    } catch (const json::JsonError& error) {
        return std::string("JsonError ") + error.what();
    }
}

TEST(TrialBuild, EndsExactlyAsTheOneNodeBuildWithDefaultSettings) {
    // This local type hides the alias Case for the error cases inside this test. The outcome holds
    // only the beginning of the expected result, so the table need not repeat numbers or messages.
    struct Case {
        const char* name;
        NodeProfile node;
        std::string secret;
        const char* outcome;  // how both must end
    };
    const std::string uuid = "B831381D-6324-4D53-AD4F-8CDA48B30811";
    std::vector<Case> cases;
    cases.push_back({"vless", makeNode(ProxyKind::vless), uuid, "built"});
    cases.push_back({"vless secret not a UUID", makeNode(ProxyKind::vless), "user", "ClientCoreError"});
    NodeProfile badPort = makeNode(ProxyKind::vmess);
    badPort.port = 0;
    cases.push_back({"port out of range", badPort, uuid, "ClientCoreError"});
    NodeProfile chained = makeNode(ProxyKind::trojan);
    // The upstream does not exist, and both calls must still succeed, since neither looks at it.
    chained.via = Uuid::random();
    cases.push_back({"upstream ignored", chained, "pw", "built"});
    cases.push_back({"trojan without secret", makeNode(ProxyKind::trojan), "", "ClientCoreError"});
    cases.push_back({"secret not UTF-8", makeNode(ProxyKind::trojan), "pw\xC3\x28", "JsonError"});
    NodeProfile socks = makeNode(ProxyKind::socks);
    socks.username = "user";
    cases.push_back({"socks user without password", socks, "", "ClientCoreError"});
    NodeProfile kcptun = makeNode(ProxyKind::shadowsocks);
    kcptun.options = ProtocolOptions(false);
    kcptun.options->plugin = PluginCodec::parse("kcptun;crypt=aes").plugin;
    // Neither call is given a plugin secret, and its absence does not stop the build.
    cases.push_back({"plugin without its secret", kcptun, "pw", "built"});
    cases.push_back({"gateway", makeNode(ProxyKind::fortinet), "pw", "built"});
    cases.push_back({"gateway without secret", makeNode(ProxyKind::fortinet), "", "ClientCoreError"});
    for (const Case& c : cases) {
        const std::string trial = outcomeOf([&] { ConfigBuilder::trialBuild(c.node, c.secret); });
        const std::string built = outcomeOf([&] {
            // Default settings and a valid port leave only the node and its secret as possible
            // causes of failure, which is what trialBuild has to judge alike.
            ConfigBuilder::build(c.node, c.secret, ClientSettings(), ConfigBuilder::Inbound::tun, 2080);
        });
        EXPECT_EQ(trial, built) << c.name;
        // rfind with position 0 matches only at the start, so this asks whether the result begins
        // with the expected text. The check is needed beside the equality, which would also hold
        // if both calls failed in the same wrong way.
        EXPECT_EQ(trial.rfind(c.outcome, 0), 0u) << c.name << ": " << trial;
    }
}

// A type of its own, unrelated to the client's errors, so that catching it proves the exception
// came from the lookup unchanged.
struct LookupFailure : std::exception {};

TEST(BuildOrder, NodesAreValidatedBeforeAnySecretIsAskedAndLookupErrorsPassThrough) {
    NodeProfile good = makeNode(ProxyKind::shadowsocks, "good");
    NodeProfile bad = makeNode(ProxyKind::trojan, "bad");
    // The fault is put in the upstream, not in the selected node. The selected node is valid and
    // comes first, so a build that asked for secrets node by node would call the lookup once
    // before noticing.
    bad.port = 0;
    good.via = bad.id;
    int lookups = 0;
    const auto countingLookup = [&lookups](const Uuid&) {
        ++lookups;
        return std::string("pw");
    };
    EXPECT_EQ(errorCaseOf([&] {
                  ConfigBuilder::build(selecting({good, bad}), countingLookup, {},
                                       ConfigBuilder::Inbound::tun, 2080, {});
              }),
              Case::invalidProfile);
    // The count shows that the whole chain is checked before the first request, so a bad profile
    // does not cause needless access to stored secrets.
    EXPECT_EQ(lookups, 0);

    // With a valid port the chain passes validation, so the build now reaches the lookup that
    // throws.
    bad.port = 443;
    EXPECT_THROW(ConfigBuilder::build(selecting({good, bad}),
                                      [](const Uuid&) -> std::string { throw LookupFailure(); }, {},
                                      ConfigBuilder::Inbound::tun, 2080, {}),
                 LookupFailure);
}

}  // namespace
}  // namespace clientcore
