// The connection draft: empty drafts per kind, the protocol properties' write rules, switching
// kinds (host, port and user name carried over), and the conversion back into a node with
// its refusals, the SSL-VPN half included.
#include <gtest/gtest.h>

#include "Editors/Connection/ConnectionDraft.h"
#include "Editors/Connection/EnterpriseConnectionDraft.h"
#include "clientcore/Errors.h"

namespace tavorin {
namespace {

using clientcore::ClientCoreError;
using clientcore::NodeProfile;
using clientcore::ProtocolOptions;
using clientcore::ProxyKind;

// profile() refuses bad ports and blank hosts with the first text, and an SSL-VPN address that
// does not parse with the second. The text therefore tells which check stopped a draft.
const std::string invalidProfileText = "节点配置无效。";
const std::string invalidURLText = "节点链接或凭据无效。";

// Turns the outcome of the conversion into a string, so one table column can hold both success and
// refusal texts. Only ClientCoreError is caught; any other exception escapes and fails the test.
std::string refusal(const ConnectionDraft& draft, const std::optional<NodeProfile>& existing = std::nullopt) {
    try {
        (void)draft.profile(existing);
    } catch (const ClientCoreError& error) {
        return error.message();
    }
    return "saved";
}

// Each call draws a new random identifier, so a test that compares identifiers must keep the node
// it made.
NodeProfile gatewayNode() {
    NodeProfile node;
    node.id = clientcore::Uuid::random();
    node.name = "Office";
    node.kind = ProxyKind::fortinet;
    node.host = "vpn.example.com";
    node.port = 443;
    node.username = "alice";
    node.serverName = "sni.example.com";
    node.enterprise = clientcore::EnterpriseOptions{"staff", std::nullopt, std::nullopt};
    return node;
}

TEST(ConnectionDraft, EmptyDraftsTakeTheKindsDefaults) {
    const ConnectionDraft socks(ProxyKind::socks);
    EXPECT_EQ(socks.port, "1080");
    EXPECT_EQ(socks.method, "aes-256-gcm");
    EXPECT_FALSE(socks.options);
    EXPECT_EQ(ConnectionDraft(ProxyKind::shadowsocks).port, "8388");
    // VLESS starts with stored options, while the Trojan draft below has none until a setter
    // writes.
    EXPECT_EQ(ConnectionDraft(ProxyKind::vless).options, ProtocolOptions(true));

    // A Trojan draft reads TLS on without options; writing it stores them.
    ConnectionDraft trojan(ProxyKind::trojan);
    EXPECT_EQ(trojan.port, "443");
    EXPECT_FALSE(trojan.options);
    EXPECT_TRUE(trojan.tls());
    // Writing the value that is already read still changes the draft, because the options go from
    // absent to present.
    trojan.setTls(true);
    EXPECT_EQ(trojan.options, ProtocolOptions(true));
}

TEST(ConnectionDraft, TlsOffDropsAlpnFlowAndServerNameForGood) {
    ConnectionDraft draft(ProxyKind::vless);
    draft.setAlpn("h2,http/1.1");
    draft.setFlow("xtls-rprx-vision");
    draft.serverName = "sni.example.com";
    // Off clears the values instead of hiding them. TLS is turned on again below because values
    // merely masked by the getters would come back there.
    draft.setTls(false);
    EXPECT_EQ(draft.alpn(), "");
    EXPECT_EQ(draft.flow(), "");
    EXPECT_EQ(draft.serverName, "");
    draft.setTls(true);
    EXPECT_EQ(draft.alpn(), "");
    EXPECT_EQ(draft.flow(), "");
}

TEST(ConnectionDraft, AlpnPiecesAreKeptAsTyped) {
    ConnectionDraft draft(ProxyKind::trojan);
    // The text is split at commas without trimming or dropping empty pieces, so joining them gives
    // back exactly what was typed. Here that makes three pieces, the second with a leading space
    // and the last empty.
    draft.setAlpn("h2, http/1.1,");
    EXPECT_EQ(draft.options->alpn, (std::vector<std::string>{"h2", " http/1.1", ""}));
    EXPECT_EQ(draft.alpn(), "h2, http/1.1,");
    // Empty text gives an empty list, not a list with one empty piece.
    draft.setAlpn("");
    EXPECT_TRUE(draft.options->alpn.empty());
}

TEST(ConnectionDraft, TransportChoicesAndTheirFields) {
    ConnectionDraft draft(ProxyKind::vless);
    draft.setFlow("xtls-rprx-vision");
    // Choosing tcp leaves the flow alone; ws and grpc below both clear it.
    draft.setTransport("tcp");
    EXPECT_EQ(draft.flow(), "xtls-rprx-vision");

    draft.setTransport("ws");
    EXPECT_EQ(draft.flow(), "");
    EXPECT_EQ(draft.options->transport->path, "/");
    EXPECT_FALSE(draft.options->transport->headers);
    draft.setWsHost("cdn.example.com");
    EXPECT_EQ(draft.wsHost(), "cdn.example.com");
    // An empty host removes the headers altogether instead of storing an empty value.
    draft.setWsHost("");
    EXPECT_FALSE(draft.options->transport->headers);
    // The "/" is only a starting value: once ws is chosen, the path may be emptied and stays
    // empty.
    draft.setPath("");
    EXPECT_EQ(draft.path(), "");

    draft.setFlow("xtls-rprx-vision");
    draft.setTransport("grpc");
    EXPECT_EQ(draft.flow(), "");
    // The path emptied under ws is not carried over; after the switch it reads "/" again.
    EXPECT_EQ(draft.path(), "/");
    EXPECT_EQ(draft.options->transport->serviceName, "");

    draft.setTransport("tcp");
    EXPECT_EQ(draft.transport(), "tcp");
    // Plain tcp is stored as the absence of a transport, although transport() reads "tcp".
    EXPECT_FALSE(draft.options->transport);
}

TEST(ConnectionDraft, TransportFieldsWithoutTransportOnlyMakeOptionsPresent) {
    ConnectionDraft draft(ProxyKind::trojan);
    // Without a transport these three values have nowhere to go and are dropped, but each setter
    // may still create the options. The draft then differs from a fresh one though no field shows
    // a new value.
    draft.setPath("/x");
    draft.setWsHost("h");
    draft.setServiceName("s");
    EXPECT_EQ(draft.options, ProtocolOptions(true));
    EXPECT_NE(draft, ConnectionDraft(ProxyKind::trojan));
}

TEST(ConnectionDraft, VmessAndPacketEncodingProperties) {
    ConnectionDraft draft(ProxyKind::vmess);
    EXPECT_EQ(draft.security(), "auto");
    EXPECT_EQ(draft.alterID(), 0);
    EXPECT_EQ(draft.packetEncoding(), "default");
    // An emptied security is stored as it is and does not fall back to "auto".
    draft.setSecurity("");
    EXPECT_EQ(draft.options->security, "");
    draft.setPacketEncoding("xudp");
    EXPECT_EQ(draft.options->packetEncoding, "xudp");
    // "default" is the getter's word for an absent value, so writing it removes the stored one.
    draft.setPacketEncoding("default");
    EXPECT_FALSE(draft.options->packetEncoding);
}

TEST(ConnectionDraft, SwitchingKeepsAPortThatIsNotTheOldDefault) {
    struct Case {
        std::string port;
        bool custom;
        std::string expected;
    };
    // 1080 is the SOCKS5 default and gives way to 8388, while 2000 was chosen and stays. With the
    // custom flag even 1080 counts as chosen.
    for (const Case& c :
         {Case{"1080", false, "8388"}, Case{"2000", false, "2000"}, Case{"1080", true, "1080"}}) {
        ConnectionDraft draft(ProxyKind::socks);
        draft.port = c.port;
        draft.switchProtocol(ProxyKind::shadowsocks, c.custom);
        EXPECT_EQ(draft.port, c.expected) << c.port << (c.custom ? " custom" : "");
    }
}

TEST(ConnectionDraft, SwitchingToSslVpnFoldsThePortIntoTheAddress) {
    struct Case {
        std::string port;
        std::string host;
        std::string saved;
    };
    // The port is added as text unless it is 443. An empty port is not 443 either, so it leaves a
    // bare colon, "vpn.example.com:", which the conversion then refuses.
    for (const Case& c :
         {Case{"8443", "vpn.example.com:8443", "saved"}, Case{"443", "vpn.example.com", "saved"},
          Case{"", "vpn.example.com:", invalidURLText}}) {
        ConnectionDraft draft(ProxyKind::socks);
        draft.host = " VPN.Example.COM ";
        draft.port = c.port;
        draft.switchProtocol(ProxyKind::fortinet, true);
        EXPECT_EQ(draft.host, c.host) << c.port;
        EXPECT_EQ(refusal(draft), c.saved) << c.port;
    }
}

TEST(ConnectionDraft, SwitchingFromSslVpnCarriesTheGatewaysHostPortAndUser) {
    ConnectionDraft draft(ProxyKind::fortinet);
    draft.host = "https://VPN.Example.com:10443/";
    draft.username = "alice";
    draft.serverPin = "sha256:00";

    // Each switch works on its own copy, so both start from the same SSL-VPN draft.
    ConnectionDraft trojan = draft;
    trojan.switchProtocol(ProxyKind::trojan, false);
    EXPECT_EQ(trojan.host, "vpn.example.com");
    EXPECT_EQ(trojan.port, "10443");
    EXPECT_EQ(trojan.username, "");
    EXPECT_EQ(trojan.serverPin, "");

    ConnectionDraft socks = draft;
    socks.switchProtocol(ProxyKind::socks, false);
    EXPECT_EQ(socks.username, "alice");
    // Authentication must come on with the carried name, because the conversion leaves out a
    // SOCKS5 user name while it is off.
    EXPECT_TRUE(socks.authentication);

    // SOCKS5 without authentication has no user name to carry.
    ConnectionDraft anonymous(ProxyKind::socks);
    anonymous.username = "bob";
    anonymous.switchProtocol(ProxyKind::fortinet, false);
    EXPECT_EQ(anonymous.username, "");
}

TEST(ConnectionDraft, PortTextIsReadWithAnOptionalSignAndNoTrimming) {
    struct Case {
        std::string port;
        std::string outcome;
    };
    // A leading plus is accepted, blanks are not, and the number must lie between 1 and 65535. The
    // last case is too large for a 64-bit integer and must be refused, not wrapped into range.
    for (const Case& c :
         {Case{"+443", "saved"}, Case{"443", "saved"}, Case{" 443", invalidProfileText},
          Case{"443 ", invalidProfileText}, Case{"0", invalidProfileText}, Case{"65536", invalidProfileText},
          Case{"44a", invalidProfileText}, Case{"", invalidProfileText}, Case{"-1", invalidProfileText},
          Case{"99999999999999999999", invalidProfileText}}) {
        ConnectionDraft draft(ProxyKind::trojan);
        draft.host = "example.com";
        draft.port = c.port;
        EXPECT_EQ(refusal(draft), c.outcome) << "'" << c.port << "'";
    }
    EXPECT_EQ(wholeNumber("+443"), 443);
    // Reading the number and checking its range are separate steps: -7 is a whole number here,
    // while the port "-1" is refused above.
    EXPECT_EQ(wholeNumber("-7"), -7);
    EXPECT_EQ(wholeNumber("+"), std::nullopt);
}

TEST(ConnectionDraft, ConversionCleansAndDefaultsPerKind) {
    ConnectionDraft draft(ProxyKind::shadowsocks);
    draft.host = "  SS.Example.com ";
    draft.name = "  ";
    draft.method = " aes-128-gcm";
    draft.serverName = "ignored";
    NodeProfile node = draft.profile(std::nullopt);
    EXPECT_EQ(node.host, "ss.example.com");
    // A blank name falls back to the cleaned host, not to the host as typed.
    EXPECT_EQ(node.name, "ss.example.com");
    // The method passes through untouched, leading space included, unlike the host.
    EXPECT_EQ(node.method, " aes-128-gcm");
    EXPECT_FALSE(node.serverName);

    ConnectionDraft trojan(ProxyKind::trojan);
    trojan.host = "t.example.com";
    trojan.serverName = "  ";
    EXPECT_FALSE(trojan.profile(std::nullopt).serverName);

    ConnectionDraft socks(ProxyKind::socks);
    socks.host = "s.example.com";
    socks.username = "bob";
    EXPECT_FALSE(socks.profile(std::nullopt).username);
    socks.authentication = true;
    EXPECT_EQ(socks.profile(std::nullopt).username, "bob");

    ConnectionDraft blank(ProxyKind::vless);
    // The host is trimmed before it is tested for being empty, line breaks included.
    blank.host = " \n";
    EXPECT_EQ(refusal(blank), invalidProfileText);
}

TEST(ConnectionDraft, EditedNodesKeepTheirIdentifier) {
    NodeProfile existing = gatewayNode();
    existing.kind = ProxyKind::trojan;
    ConnectionDraft draft = ConnectionDraft::of(existing);
    EXPECT_EQ(draft.profile(existing).id, existing.id);
}

TEST(ConnectionDraft, SslVpnKeepsTheServerNameOnlyAtTheSameGateway) {
    const NodeProfile existing = gatewayNode();
    ConnectionDraft draft = ConnectionDraft::of(existing);
    EXPECT_EQ(draft.host, "vpn.example.com");
    EXPECT_EQ(draft.authGroup, "staff");

    // Gateways are compared after parsing, so the scheme, capitals, an explicit 443 and the
    // closing slash make no difference.
    draft.host = "HTTPS://vpn.example.com:443/";
    EXPECT_EQ(draft.profile(existing).serverName, "sni.example.com");
    // The other fields stay empty although the node has a user name and a group, and still no
    // password is required: this check looks at the gateway only.
    EnterpriseConnectionDraft half{draft.host, "", "", "", "", ""};
    EXPECT_FALSE(half.requiresPassword(existing));

    // The port is part of the gateway, so the same host at 8443 is another gateway and loses the
    // stored server name.
    draft.host = "vpn.example.com:8443";
    EXPECT_FALSE(draft.profile(existing).serverName);
    half.gateway = draft.host;
    EXPECT_TRUE(half.requiresPassword(existing));
    EXPECT_TRUE(half.requiresPassword(std::nullopt));
}

TEST(ConnectionDraft, NewSslVpnNodesStoreTheCleanedServerNameAndAlwaysEnterpriseOptions) {
    ConnectionDraft draft(ProxyKind::fortinet);
    // The brackets separate the IPv6 address from its port. The node stores the address without
    // them, and of() has to put them back, or the port would read as part of the address.
    draft.host = "[2001:DB8::1]:8443";
    draft.serverName = " sni.example.com ";
    draft.username = " alice ";
    const NodeProfile node = draft.profile(std::nullopt);
    EXPECT_EQ(node.host, "2001:db8::1");
    EXPECT_EQ(node.port, 8443);
    EXPECT_EQ(node.name, "2001:db8::1");
    EXPECT_EQ(node.username, "alice");
    EXPECT_EQ(node.serverName, "sni.example.com");
    EXPECT_EQ(node.enterprise, (clientcore::EnterpriseOptions{}));
    EXPECT_EQ(ConnectionDraft::of(node).host, "[2001:db8::1]:8443");
}

}  // namespace
}  // namespace tavorin
