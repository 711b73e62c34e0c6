// The advanced settings' logic: choice entries (peers, current value, default, NFC order),
// the ALPN entries, gateway and server peers found by normalised address, the manual pin
// check and which rows each draft shows; the index's lookups against normalising each node.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Editors/Connection/ConnectionAdvancedLogic.h"
#include "clientcore/EnterpriseConfiguration.h"

namespace tavorin {
namespace {

namespace advanced = ConnectionAdvancedSettings;
using clientcore::EnterpriseOptions;
using clientcore::NodeProfile;
using clientcore::ProtocolOptions;
using clientcore::ProxyKind;
using clientcore::TransportOptions;

// Each node gets a random identifier, so nodes with the same host and port remain different
// entries.
NodeProfile node(ProxyKind kind, std::string host, std::int64_t port) {
    NodeProfile made;
    made.id = clientcore::Uuid::random();
    made.kind = kind;
    made.host = std::move(host);
    made.port = port;
    return made;
}

std::shared_ptr<const std::vector<NodeProfile>> shared(std::vector<NodeProfile> nodes) {
    return std::make_shared<const std::vector<NodeProfile>>(std::move(nodes));
}

TEST(ConnectionAdvancedSettings, ChoiceValuesDropTheDefaultSortAndDeduplicate) {
    // The blank is the default and is dropped, the second "b" is merged, and the current "c" is
    // added before sorting.
    EXPECT_EQ(advanced::choiceValues({"b", "", "a", "b"}, "c", ""),
              (std::vector<std::string>{"a", "b", "c"}));
    // The default is left out even when it is the current value, because here both are "/".
    EXPECT_EQ(advanced::choiceValues({"/", "/ws"}, "/", "/"), (std::vector<std::string>{"/ws"}));
    // Canonically equal spellings are one entry, shown in the current value's spelling.
    EXPECT_EQ(advanced::choiceValues({"e\xCC\x81"}, "\xC3\xA9", ""), (std::vector<std::string>{"\xC3\xA9"}));
}

TEST(ConnectionAdvancedSettings, AlpnKeepsAnUnlistedValueAsItsOwnEntry) {
    // This value is one of the listed choices, so nothing is added to the four entries.
    EXPECT_EQ(advanced::alpnEntries("h2,http/1.1").size(), 4u);
    // The same protocols the other way round are a different value, since ALPN lists are in order
    // of preference. It becomes a fifth entry at the end, with its text kept as written, so that
    // opening the settings does not change it.
    const auto entries = advanced::alpnEntries("http/1.1,h2");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.back(), (advanced::Entry{"保留：http/1.1,h2", "http/1.1,h2"}));
}

TEST(ConnectionAdvancedSettings, GatewayPeersMatchTheNormalisedGateway) {
    // Differs from the draft's address only in letter case, and so counts as the same gateway.
    NodeProfile same = node(ProxyKind::fortinet, "VPN.example.com", 443);
    same.enterprise = EnterpriseOptions{"staff", "sha256:x", std::nullopt};
    // The same host on another port is another gateway, so its group "other" must not be offered.
    NodeProfile otherPort = node(ProxyKind::fortinet, "vpn.example.com", 8443);
    otherPort.enterprise = EnterpriseOptions{"other", std::nullopt, std::nullopt};
    // The address matches but the kind does not: a gateway draft takes no server name from a proxy
    // node.
    NodeProfile trojan = node(ProxyKind::trojan, "vpn.example.com", 443);
    trojan.serverName = "sni";
    // The last node's host cannot be normalised; it is passed over and does not make the search
    // fail.
    const auto saved = shared({same, otherPort, trojan, node(ProxyKind::fortinet, "bad host", 443)});
    const SavedEndpoints endpoints(saved);

    ConnectionDraft draft(ProxyKind::fortinet);
    // A pasted URL works too: scheme and trailing slash are removed, and with no port given it
    // matches the node on 443.
    draft.host = "https://vpn.example.com/";
    const auto peers = advanced::peerValues(draft, *saved, endpoints);
    EXPECT_EQ(peers.authGroups, (std::vector<std::string>{"staff"}));
    EXPECT_EQ(peers.serverPins, (std::vector<std::string>{"sha256:x"}));
    EXPECT_TRUE(peers.serverNames.empty());
    // A colon without a port after it is not a valid address, so no peers are found.
    draft.host = "vpn.example.com:";
    EXPECT_TRUE(advanced::peerValues(draft, *saved, endpoints).authGroups.empty());
}

TEST(ConnectionAdvancedSettings, ServerPeersOfAnyKindByHostAndPortText) {
    NodeProfile ws = node(ProxyKind::vless, "203.0.113.5", 443);
    ws.serverName = "a.example";
    ws.options = ProtocolOptions(true);
    // The fields are the transport type, the path, the headers and the gRPC service name; the peer
    // lists below are filled from the last three.
    ws.options->transport =
        TransportOptions{"ws", "/ws", std::map<std::string, std::string>{{"Host", "cdn"}}, {}};
    // A gRPC node with a Host header: "g" is still offered among the WebSocket hosts, because Host
    // headers are collected whatever the transport type.
    NodeProfile grpc = node(ProxyKind::trojan, "203.0.113.5", 443);
    grpc.options = ProtocolOptions(true);
    grpc.options->transport = TransportOptions{
        "grpc", std::nullopt, std::map<std::string, std::string>{{"Host", "g"}}, std::string("svc")};
    const auto saved = shared({ws, grpc, node(ProxyKind::vmess, "203.0.113.5", 8443)});
    const SavedEndpoints endpoints(saved);

    ConnectionDraft draft(ProxyKind::trojan);
    draft.host = "203.0.113.5";
    // The port is typed text and is read as a number, so "+443" means the same as "443".
    for (const char* port : {"443", "+443"}) {
        draft.port = port;
        const auto peers = advanced::peerValues(draft, *saved, endpoints);
        EXPECT_EQ(peers.serverNames, (std::vector<std::string>{"a.example"})) << port;
        EXPECT_EQ(peers.wsPaths, (std::vector<std::string>{"/ws"})) << port;
        EXPECT_EQ(peers.wsHosts, (std::vector<std::string>{"cdn", "g"})) << port;
        EXPECT_EQ(peers.grpcServiceNames, (std::vector<std::string>{"svc"})) << port;
    }
    // Empty text and text with spaces are no port numbers, so nothing matches, even though " 443"
    // looks close.
    for (const char* port : {"", " 443", "4 43"}) {
        draft.port = port;
        EXPECT_TRUE(advanced::peerValues(draft, *saved, endpoints).serverNames.empty()) << port;
    }
}

TEST(SavedEndpoints, FindsNormalisedAddressesUntilTheListGoes) {
    auto nodes =
        shared({node(ProxyKind::trojan, "Edge.example", 443), node(ProxyKind::vless, "edge.example", 443),
                node(ProxyKind::vless, "edge.example", 8443), node(ProxyKind::socks, "2001:DB8:0::1", 443),
                node(ProxyKind::socks, "not a host", 443)});
    const SavedEndpoints index(nodes);
    // at() expects an address that is already normalised. Node 0 was saved as "Edge.example" but
    // is filed in lower case, so it is found together with node 1, in list order.
    EXPECT_EQ(index.at("edge.example", 443), (std::vector<std::size_t>{0, 1}));
    // normalising() first brings the asked address into the same form, so upper case and a
    // shortened IPv6 address find their nodes.
    EXPECT_EQ(index.normalising("EDGE.example", 443), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(index.normalising("2001:db8::1", 443), (std::vector<std::size_t>{3}));
    // A saved node has this very text, but a host that cannot be normalised is never matched.
    EXPECT_TRUE(index.normalising("not a host", 443).empty());
    EXPECT_TRUE(index.at("edge.example", 80).empty());
    // This was the last owner of the list: the index does not keep it alive, and afterwards finds
    // nothing instead of reading freed nodes.
    nodes.reset();
    EXPECT_TRUE(index.at("edge.example", 443).empty());
}

// Where the index files a node (its host's folding, an IPv6 literal's canonical text) and in
// which bucket: every address finds exactly the nodes that normalise to it, in order, as
// normalising each node would.
TEST(SavedEndpoints, EveryAddressFindsWhatNormalisingEachNodeFinds) {
    // The braces are replaced by a number below. The literal starting with \xC3\x80 is split in
    // two because the "d" that follows is a hex digit and would be read as part of the escape.
    const std::vector<std::string> hosts{"Edge{}.Example",
                                         "edge{}.example",
                                         "EDGE{}.EXAMPLE.",
                                         "2001:DB8:0::{}",
                                         "2001:db8::{}",
                                         "203.0.113.{}",
                                         "bad host {}",
                                         "\xC3\x80"
                                         "dge{}.example",
                                         "",
                                         "::ffff:203.0.113.{}"};
    // 0 and 70000 lie outside the range of usable TCP ports, so the list also holds nodes with bad
    // ports.
    const std::vector<std::int64_t> ports{443, 8443, 0, 70000};
    std::vector<NodeProfile> list;
    // Host, number and port run through cycles of 10, 13 and 40 nodes: i = 14 gives 2001:db8::1
    // with port 8443. The whole pattern repeats after 520 nodes, so each address occurs five or
    // six times and has to return several positions.
    for (std::size_t i = 0; i < 3000; ++i) {
        std::string host = hosts[i % hosts.size()];
        if (const auto slot = host.find("{}"); slot != std::string::npos)
            host.replace(slot, 2, std::to_string(i % 13));
        list.push_back(node(ProxyKind::fortinet, host, ports[i / hosts.size() % ports.size()]));
    }
    const auto nodes = shared(list);
    const SavedEndpoints index(nodes);

    // The reference for the test: a node's address is what EnterpriseGateway makes of it, and a
    // node it rejects has none.
    const auto normalised = [](const NodeProfile& saved) -> std::optional<clientcore::EnterpriseGateway> {
        try {
            return clientcore::EnterpriseGateway(saved.host, saved.port);
        } catch (const clientcore::Error&) {
            return std::nullopt;
        }
    };
    std::vector<std::optional<clientcore::EnterpriseGateway>> gateways;
    // Holds the addresses as saved and as normalised, each once. A saved spelling that differs
    // from its normalised form must find nothing through at().
    std::set<std::pair<std::string, std::int64_t>> addresses;
    for (const NodeProfile& saved : *nodes) {
        gateways.push_back(normalised(saved));
        addresses.emplace(saved.host, saved.port);
        if (gateways.back()) addresses.emplace(gateways.back()->host(), gateways.back()->port());
    }
    std::size_t found = 0;
    for (const auto& [host, port] : addresses) {
        std::vector<std::size_t> expected;
        // Goes through the nodes in list order, so the expected positions are ascending and the
        // index must return them in that order too.
        for (std::size_t i = 0; i < gateways.size(); ++i) {
            if (gateways[i] && gateways[i]->host() == host && gateways[i]->port() == port)
                expected.push_back(i);
        }
        ASSERT_EQ(index.at(host, port), expected) << host << ":" << port;
        found += expected.size();
    }
    // At least 750 of the 3000 nodes must have been found; otherwise empty results on both sides
    // would let the test pass.
    EXPECT_GE(found, nodes->size() / 4);  // not a table of addresses that find nothing
}

TEST(ConnectionAdvancedSettings, ManualPinCheckOnlyForAPinOtherThanTheTrustedOne) {
    ConnectionDraft draft(ProxyKind::fortinet);
    // An empty pin leaves nothing to check.
    EXPECT_FALSE(advanced::showsManualPinCheck(draft, std::nullopt));
    draft.serverPin = "sha256:ab";
    EXPECT_TRUE(advanced::showsManualPinCheck(draft, std::nullopt));
    EXPECT_FALSE(advanced::showsManualPinCheck(draft, std::string("sha256:ab")));
    // Pins are compared as exact text, so a difference in letter case alone counts as another pin.
    EXPECT_TRUE(advanced::showsManualPinCheck(draft, std::string("sha256:AB")));
}

TEST(ConnectionAdvancedSettings, RowsFollowKindTlsAndTransport) {
    ConnectionDraft trojan(ProxyKind::trojan);
    auto rows = advanced::rowsFor(trojan);
    // Trojan offers no switch for TLS, yet its TLS rows are shown.
    EXPECT_FALSE(rows.tlsToggle);
    EXPECT_TRUE(rows.serverName && rows.alpn && rows.transport);

    ConnectionDraft vless(ProxyKind::vless);
    EXPECT_TRUE(advanced::rowsFor(vless).flow);
    // Flow is offered for plain VLESS but goes away with a WebSocket transport, which brings its
    // own path and host rows.
    vless.setTransport("ws");
    rows = advanced::rowsFor(vless);
    EXPECT_FALSE(rows.flow);
    EXPECT_TRUE(rows.wsPath && rows.wsHost && !rows.grpcServiceName);
    // Turning TLS off hides the rows that need it; the switch itself has to stay, or TLS could not
    // be turned on again.
    vless.setTls(false);
    rows = advanced::rowsFor(vless);
    EXPECT_FALSE(rows.serverName || rows.alpn || rows.flow);
    EXPECT_TRUE(rows.tlsToggle && rows.packetEncoding);

    EXPECT_TRUE(advanced::rowsFor(ConnectionDraft(ProxyKind::vmess)).vmess);
    // A default Rows has nothing to show, so SOCKS has no advanced rows at all.
    EXPECT_EQ(advanced::rowsFor(ConnectionDraft(ProxyKind::socks)), advanced::Rows{});
    EXPECT_TRUE(advanced::rowsFor(ConnectionDraft(ProxyKind::fortinet)).gateway);
}

}  // namespace
}  // namespace tavorin
