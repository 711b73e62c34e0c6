// Node outbounds, the Shadowsocks plugin and upstream detour, and the gateway endpoint, as
// they appear in a built configuration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "ConfigBuilderFixtures.h"
#include "clientcore/Errors.h"
#include "clientcore/Plugins.h"

namespace clientcore {
namespace {

using testing::buildDocument;
using testing::makeNode;
using testing::outboundTagged;
using testing::parsedJson;
using testing::selecting;
using Json = json::Json;

// The upper-case hex letters matter: the vless and vmess rows expect exactly these characters back
// under "uuid", so a build that changed the case of the credential would fail them.
constexpr const char* userUUID = "6B0C1A57-1E5F-4B7A-9F3D-2C8E4A1B9D70";

// One row of the outbound table. The test starts from makeNode(kind), applies change, serves the
// secrets under the node's id and compares the resulting "proxy" outbound with the common keys
// plus expectedKeys.
struct OutboundCase {
    const char* name;
    ProxyKind kind;
    // Called unconditionally after makeNode and before the build, so it must hold a callable; a
    // row with nothing to alter passes an empty lambda.
    std::function<void(NodeProfile&)> change;
    std::string secret;
    // With nullopt the node gets no entry at all among the plugin secrets, which is not the same
    // as storing an empty string.
    std::optional<std::string> pluginSecret;
    const char* expectedKeys;  // merged over the keys every outbound has
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutboundCase. Failures then show the row's name instead of the raw bytes of the struct.
void PrintTo(const OutboundCase& c, std::ostream* out) { *out << c.name; }

Json expectedOutbound(const OutboundCase& c) {
    Json expected = parsedJson(R"({"tag":"proxy","server":"203.0.113.7","server_port":443,
                                   "domain_resolver":"dns-bootstrap"})");
    // No row repeats a common key, so the merge only adds. A key that is expected to be missing,
    // such as "network", is simply left out of the row.
    expected.update(parsedJson(c.expectedKeys));
    return expected;
}

// Runs the text through PluginCodec, so a row holds the plugin in the form the parser yields.
// StoredPluginOutsideTheNormalFormIsRefused builds its plugin by hand to get round that step.
ShadowsocksPlugin plugin(const char* text) { return PluginCodec::parse(text).plugin; }

// The tls flag goes through the constructor and change sees a fresh object, so each field a row
// doesn't touch keeps its default. Rows rely on that to test what an absent value does.
ProtocolOptions optionsWith(bool tls, const std::function<void(ProtocolOptions&)>& change) {
    ProtocolOptions options(tls);
    change(options);
    return options;
}

// Each name becomes part of a test name, so it must be unique and use only letters, digits and
// underscores. The plugin texts are parsed inside the lambdas, that is while a test runs and not
// during static initialisation.
const std::vector<OutboundCase> outboundCases = {
    {"ShadowsocksPlain", ProxyKind::shadowsocks, [](NodeProfile&) {}, "pw", std::nullopt,
     R"({"type":"shadowsocks","method":"aes-256-gcm","password":"pw"})"},
    {"ShadowsocksUdpOffWithoutPlugin", ProxyKind::shadowsocks,
     [](NodeProfile& n) { n.options = optionsWith(false, [](ProtocolOptions& o) { o.udp = false; }); }, "pw",
     std::nullopt, R"({"type":"shadowsocks","method":"aes-256-gcm","password":"pw","network":"tcp"})"},
    {"ShadowsocksUdpOnWithoutPlugin", ProxyKind::shadowsocks,
     [](NodeProfile& n) { n.options = optionsWith(false, [](ProtocolOptions& o) { o.udp = true; }); }, "pw",
     std::nullopt, R"({"type":"shadowsocks","method":"aes-256-gcm","password":"pw"})"},
    {"ShadowsocksPluginUdpAbsent", ProxyKind::shadowsocks,
     [](NodeProfile& n) {
         // udp stays unset here. Together with a plugin this gives "network":"tcp", while the
         // ShadowsocksPlain row, with no plugin, gets no "network" key.
         n.options = optionsWith(false, [](ProtocolOptions& o) {
             // The text is split at the first semicolon: "obfs-local" comes out as "plugin" and
             // the remainder, "obfs=http;obfs-host=cdn.example.com", as "plugin_opts".
             o.plugin = plugin("obfs-local;obfs=http;obfs-host=cdn.example.com");
         });
     },
     "pw", std::nullopt,
     R"({"type":"shadowsocks","method":"aes-256-gcm","password":"pw","network":"tcp","plugin":"obfs-local",
         "plugin_opts":"obfs=http;obfs-host=cdn.example.com"})"},
    {"ShadowsocksPluginUdpOn", ProxyKind::shadowsocks,
     [](NodeProfile& n) {
         n.options = optionsWith(false, [](ProtocolOptions& o) {
             o.plugin = plugin("obfs-local;obfs=http;obfs-host=cdn.example.com");
             // An explicit true lifts the TCP-only limit a plugin otherwise brings, so the same
             // plugin text now yields no "network" key.
             o.udp = true;
         });
     },
     "pw", std::nullopt,
     R"({"type":"shadowsocks","method":"aes-256-gcm","password":"pw","plugin":"obfs-local",
         "plugin_opts":"obfs=http;obfs-host=cdn.example.com"})"},
    {"ShadowsocksGostGoesAsV2ray", ProxyKind::shadowsocks,
     [](NodeProfile& n) {
         n.options =
             optionsWith(false, [](ProtocolOptions& o) { o.plugin = plugin("gost-plugin;mode=wss"); });
     },
     "pw", std::nullopt,
     R"({"type":"shadowsocks","method":"aes-256-gcm","password":"pw","network":"tcp","plugin":"v2ray-plugin",
         "plugin_opts":"host=203.0.113.7;mode=websocket;mux=0;path=/;tls"})"},
    {"ShadowsocksKcptunWithPluginSecret", ProxyKind::shadowsocks,
     [](NodeProfile& n) {
         // The options are merged from three places: crypt=aes comes from the text, key=kcp-key
         // from the separate plugin secret, and mode=fast is added although the text doesn't
         // mention it.
         n.options = optionsWith(false, [](ProtocolOptions& o) { o.plugin = plugin("kcptun;crypt=aes"); });
     },
     "pw", std::string("kcp-key"),
     R"({"type":"shadowsocks","method":"aes-256-gcm","password":"pw","network":"tcp","plugin":"kcptun",
         "plugin_opts":"crypt=aes;key=kcp-key;mode=fast"})"},
    {"TrojanWithoutOptions", ProxyKind::trojan, [](NodeProfile& n) { n.options.reset(); }, "pw", std::nullopt,
     R"({"type":"trojan","password":"pw","tls":{"enabled":true,"server_name":"203.0.113.7"}})"},
    {"TrojanServerNameAndAlpn", ProxyKind::trojan,
     [](NodeProfile& n) {
         // A set server name replaces the fallback seen in TrojanWithoutOptions, where
         // "server_name" is the node's address. The ALPN list must keep its order, since JSON
         // arrays compare element by element.
         n.serverName = "sni.example.org";
         n.options = optionsWith(true, [](ProtocolOptions& o) { o.alpn = {"h2", "http/1.1"}; });
     },
     "pw", std::nullopt,
     R"({"type":"trojan","password":"pw","tls":{"enabled":true,"server_name":"sni.example.org","alpn":["h2","http/1.1"]}})"},
    {"TrojanEmptyAlpnWebSocket", ProxyKind::trojan,
     [](NodeProfile& n) {
         // The ALPN list is left as constructed and the expected "tls" object has no "alpn" key,
         // so an empty list must not be written as [].
         n.options = optionsWith(true, [](ProtocolOptions& o) {
             // The members are filled by position: type, path, headers, service name. The nullopt
             // at the end must not leave a "service_name" key in the transport.
             o.transport = TransportOptions{
                 "ws", "/ws", std::map<std::string, std::string>{{"Host", "cdn.example.com"}}, std::nullopt};
         });
     },
     "pw", std::nullopt,
     R"({"type":"trojan","password":"pw","tls":{"enabled":true,"server_name":"203.0.113.7"},
         "transport":{"type":"ws","path":"/ws","headers":{"Host":"cdn.example.com"}}})"},
    {"SocksWithoutUser", ProxyKind::socks, [](NodeProfile&) {}, "", std::nullopt,
     R"({"type":"socks","version":"5"})"},
    {"SocksWithUser", ProxyKind::socks, [](NodeProfile& n) { n.username = "bob"; }, "pw", std::nullopt,
     R"({"type":"socks","version":"5","username":"bob","password":"pw"})"},
    {"SocksUdpOff", ProxyKind::socks,
     [](NodeProfile& n) { n.options = optionsWith(false, [](ProtocolOptions& o) { o.udp = false; }); }, "",
     std::nullopt, R"({"type":"socks","version":"5","network":"tcp"})"},
    {"VlessUpperCaseUuidKeptAsWritten", ProxyKind::vless, [](NodeProfile&) {}, userUUID, std::nullopt,
     R"({"type":"vless","uuid":"6B0C1A57-1E5F-4B7A-9F3D-2C8E4A1B9D70",
         "tls":{"enabled":true,"server_name":"example.com"}})"},
    {"VlessVisionEmptyPacketEncodingUdpOff", ProxyKind::vless,
     [](NodeProfile& n) {
         n.options = optionsWith(true, [](ProtocolOptions& o) {
             o.flow = "xtls-rprx-vision";
             // Set but empty differs from unset: this row expects "packet_encoding":"" in the
             // output, while the upper-case UUID row, which never sets the field, expects no such
             // key.
             o.packetEncoding = "";
             // Without a plugin, only an explicit false restricts the outbound to TCP; the
             // Shadowsocks and SOCKS rows check the same mapping.
             o.udp = false;
             o.alpn = {"h2"};
         });
     },
     userUUID, std::nullopt,
     R"({"type":"vless","uuid":"6B0C1A57-1E5F-4B7A-9F3D-2C8E4A1B9D70","flow":"xtls-rprx-vision",
         "packet_encoding":"","network":"tcp","tls":{"enabled":true,"server_name":"example.com","alpn":["h2"]}})"},
    {"VlessWithoutTls", ProxyKind::vless,
     [](NodeProfile& n) {
         // The other vless rows expect "example.com" without setting it, so the name comes from
         // makeNode. It is removed along with TLS here, and the whole "tls" object has to vanish.
         n.serverName.reset();
         n.options = ProtocolOptions(false);
     },
     userUUID, std::nullopt, R"({"type":"vless","uuid":"6B0C1A57-1E5F-4B7A-9F3D-2C8E4A1B9D70"})"},
    {"VmessWithoutOptions", ProxyKind::vmess, [](NodeProfile& n) { n.options.reset(); }, userUUID,
     std::nullopt,
     R"({"type":"vmess","uuid":"6B0C1A57-1E5F-4B7A-9F3D-2C8E4A1B9D70","security":"auto","alter_id":0})"},
    {"VmessOptionsGrpcTls", ProxyKind::vmess,
     [](NodeProfile& n) {
         // Compare with VmessWithoutOptions, where missing options mean security "auto", alter_id
         // 0 and no "tls". Trojan differs there: its outbound keeps TLS enabled even when the
         // options are reset.
         n.options = optionsWith(true, [](ProtocolOptions& o) {
             o.security = "aes-128-gcm";
             o.alterID = 16;
             o.packetEncoding = "xudp";
             // Path and headers are nullopt, so a gRPC transport carries nothing but its type and
             // "service_name".
             o.transport = TransportOptions{"grpc", std::nullopt, std::nullopt, std::string("svc")};
         });
     },
     userUUID, std::nullopt,
     R"({"type":"vmess","uuid":"6B0C1A57-1E5F-4B7A-9F3D-2C8E4A1B9D70","security":"aes-128-gcm","alter_id":16,
         "packet_encoding":"xudp","tls":{"enabled":true,"server_name":"203.0.113.7"},
         "transport":{"type":"grpc","service_name":"svc"}})"},
};

// The leading :: selects GoogleTest's namespace; the unqualified testing in this code is where
// project helpers such as testing::Secrets are found.
class NodeOutbound : public ::testing::TestWithParam<OutboundCase> {};

TEST_P(NodeOutbound, MatchesTheEngineForm) {
    const OutboundCase& c = GetParam();
    NodeProfile node = makeNode(c.kind);
    c.change(node);
    testing::Secrets secrets;
    // Secrets are looked up by node id, so the entry has to use the id of the very node handed to
    // selecting.
    secrets.byNode[node.id] = c.secret;
    if (c.pluginSecret) secrets.pluginByNode[node.id] = *c.pluginSecret;
    const Json document = buildDocument(selecting({node}), secrets);
    // Whole objects are compared, so an unexpected extra key fails the case just as a missing or
    // wrong one does.
    EXPECT_EQ(outboundTagged(document, "proxy"), expectedOutbound(c));
}

// The last argument turns the row name into the test suffix, giving names like
// Kinds/NodeOutbound.MatchesTheEngineForm/ShadowsocksPlain that can be used in a filter.
INSTANTIATE_TEST_SUITE_P(Kinds, NodeOutbound, ::testing::ValuesIn(outboundCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A credential that is wrong for its protocol. SOCKS takes a user and a secret together or
// neither, Shadowsocks and Trojan need a non-empty secret, and vless and vmess need a UUID written
// with hyphens.
struct RefusedSecret {
    const char* name;
    ProxyKind kind;
    std::optional<std::string> username;
    std::string secret;
};

void PrintTo(const RefusedSecret& c, std::ostream* out) { *out << c.name; }

class SecretThatDoesNotFit : public ::testing::TestWithParam<RefusedSecret> {};

TEST_P(SecretThatDoesNotFit, IsAnInvalidProfile) {
    const RefusedSecret& c = GetParam();
    NodeProfile node = makeNode(c.kind);
    node.username = c.username;
    try {
        // This overload takes one node and its secret directly, so no snapshot or lookup stands
        // between the row's value and the check.
        ConfigBuilder::build(node, c.secret, ClientSettings{}, ConfigBuilder::Inbound::tun, 2080);
        // Reached only if the build accepted the secret. FAIL returns from the test, so a missing
        // exception cannot pass unnoticed.
        FAIL() << "built";
    } catch (const ClientCoreError& error) {
        EXPECT_EQ(error.errorCase(), ClientCoreError::Case::invalidProfile);
        // The message must not repeat the secret. Searching for an empty string always succeeds at
        // position 0, so empty secrets are swapped for the control character \x01, which keeps the
        // check from failing for that reason alone.
        EXPECT_EQ(std::string(error.what()).find(c.secret.empty() ? "\x01" : c.secret), std::string::npos);
    }
}

// The vmess row holds the same 32 hex digits as userUUID with the hyphens taken out, so it shows
// that the form is checked and not merely the digits.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SecretThatDoesNotFit,
    ::testing::Values(RefusedSecret{"SocksUserWithoutSecret", ProxyKind::socks, "bob", ""},
                      RefusedSecret{"SocksSecretWithoutUser", ProxyKind::socks, std::nullopt, "pw"},
                      RefusedSecret{"ShadowsocksEmpty", ProxyKind::shadowsocks, std::nullopt, ""},
                      RefusedSecret{"TrojanEmpty", ProxyKind::trojan, std::nullopt, ""},
                      RefusedSecret{"VlessNotUuid", ProxyKind::vless, std::nullopt, "not-a-uuid-secret"},
                      RefusedSecret{"VmessUuidWithoutHyphens", ProxyKind::vmess, std::nullopt,
                                    "6B0C1A571E5F4B7A9F3D2C8E4A1B9D70"}),
    [](const auto& info) { return std::string(info.param.name); });

// A gateway is built into the "endpoints" array, as the GatewayEndpoint tests show, so asking for
// it as an outbound must throw instead of returning a partial object.
TEST(NodeOutbound, GatewayIsNeverAnOutbound) {
    EXPECT_THROW(ConfigBuilder::nodeOutbound(makeNode(ProxyKind::fortinet), "pw", "proxy"), ClientCoreError);
}

TEST(NodeOutbound, UpstreamBecomesDetourByLowerCaseTag) {
    NodeProfile upstream = makeNode(ProxyKind::trojan, "upstream");
    NodeProfile node = makeNode(ProxyKind::shadowsocks, "node");
    // via holds the id of another node in the same snapshot; the build turns it into the tag of
    // that node's outbound.
    node.via = upstream.id;
    const Json document = buildDocument(selecting({node, upstream}));
    // The selected node is tagged "proxy" and the upstream "node-" plus its id in lower case. The
    // detour must match that tag character for character to refer to it.
    const std::string upstreamTag = "node-" + upstream.id.lowerText();
    EXPECT_EQ(outboundTagged(document, "proxy").at("detour"), upstreamTag);
    // The upstream has no via of its own, so the chain ends there.
    EXPECT_FALSE(outboundTagged(document, upstreamTag).contains("detour"));
}

TEST(NodeOutbound, StoredPluginOutsideTheNormalFormIsRefused) {
    NodeProfile node = makeNode(ProxyKind::shadowsocks);
    ProtocolOptions options(false);
    // Built without PluginCodec, so the option "unknown" reaches the build as it would from stored
    // data. The ShadowsocksPlain row builds with the same secret "pw", which leaves the plugin as
    // the cause of the refusal.
    options.plugin = ShadowsocksPlugin("obfs-local", {{"obfs", "http"}, {"unknown", "1"}});
    node.options = options;
    try {
        ConfigBuilder::build(node, "pw", ClientSettings{}, ConfigBuilder::Inbound::tun, 2080);
        FAIL() << "built";
    } catch (const ClientCoreError& error) {
        EXPECT_EQ(error.errorCase(), ClientCoreError::Case::invalidProfile);
    }
}

// One gateway shape: change edits a fortinet node, and expected lists the keys that vary, which
// always include "server".
struct EndpointCase {
    const char* name;
    std::function<void(NodeProfile&)> change;
    const char* expected;
};

void PrintTo(const EndpointCase& c, std::ostream* out) { *out << c.name; }

class GatewayEndpoint : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(GatewayEndpoint, MatchesTheEngineForm) {
    NodeProfile gateway = makeNode(ProxyKind::fortinet);
    GetParam().change(gateway);
    testing::Secrets secrets;
    secrets.byNode[gateway.id] = "gw-pass";
    const Json document = buildDocument(selecting({gateway}), secrets);
    // Must be an ASSERT: the test indexes element 0 further down, and going on with an empty array
    // would be an invalid access.
    ASSERT_EQ(document.at("endpoints").size(), 1u);
    Json expected = parsedJson(R"({"type":"openconnect","tag":"proxy","system":false,"flavor":"fortinet",
        "username":"alice","password":"gw-pass","domain_resolver":"dns-bootstrap","no_udp":false})");
    // Adds the row's "server" and, where given, "auth_group" and "tls". Rows without those two
    // prove that they are absent by default, since the objects are compared whole.
    expected.update(parsedJson(GetParam().expected));
    EXPECT_EQ(document.at("endpoints")[0], expected);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GatewayEndpoint,
    ::testing::Values(
        EndpointCase{"BareDomain", [](NodeProfile&) {}, R"({"server":"https://vpn.example.com:443"})"},
        EndpointCase{"IPv6Port443", [](NodeProfile& n) { n.host = "2001:db8::1"; },
                     R"({"server":"https://[2001:db8::1]:443"})"},
        EndpointCase{"IPv4OtherPort",
                     [](NodeProfile& n) {
                         n.host = "198.51.100.4";
                         n.port = 10443;
                     },
                     R"({"server":"https://198.51.100.4:10443"})"},
        EndpointCase{"EnterpriseAndServerName",
                     [](NodeProfile& n) {
                         // The override shows up only in "tls"; the URL under "server" keeps the
                         // node's own host.
                         n.serverName = "vpn.corp.example";
                         // Three members by position. The group becomes "auth_group" and the
                         // fingerprint, 64 hex digits after its prefix, is wrapped in a
                         // one-element array. The intranet URL has no counterpart in the expected
                         // endpoint.
                         n.enterprise = EnterpriseOptions{"staff", "sha256:" + std::string(64, 'a'),
                                                          std::string("https://intranet.example/")};
                     },
                     R"({"server":"https://vpn.example.com:443","auth_group":"staff",
                         "tls":{"server_name":"vpn.corp.example",
                                "peer_fingerprint":["sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"]}})"},
        EndpointCase{"EmptyEnterprise", [](NodeProfile& n) { n.enterprise = EnterpriseOptions{}; },
                     R"({"server":"https://vpn.example.com:443"})"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace clientcore
