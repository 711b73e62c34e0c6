// Writes the configuration the tunnel hands the engine for profiles covering every node kind
// but the SSL-VPN gateway (its endpoint and DNS server are newer than the public schema), so
// scripts/check-engine-schema can validate them against the engine's JSON schema.
// Usage: tunnel-engine-samples OUTPUT_DIRECTORY
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "EngineDocument.h"
#include "ValidationFixtures.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/Plugins.h"

namespace {

using namespace clientcore;
using clientcore::testing::makeNode;
using tavorin::tunnel::EngineDocument;

// The name goes into error messages and, with its spaces replaced, into the output file's name.
struct Sample {
    std::string name;
    ProfileSnapshot snapshot;
};

// Replaces the node's options altogether, so options set before this call are lost. The text is in
// SIP002 form: the plugin's name, then its options separated by semicolons.
NodeProfile withPlugin(NodeProfile node, const std::string& sip002) {
    node.options = ProtocolOptions(false);
    node.options->plugin = PluginCodec::parse(sip002).plugin;
    return node;
}

// Unlike withPlugin, keeps options the node already has and only sets the transport, so what
// makeNode gave a VLESS or VMess node survives.
NodeProfile withTransport(NodeProfile node, TransportOptions transport) {
    if (!node.options) node.options = ProtocolOptions(true);
    node.options->transport = std::move(transport);
    return node;
}

// The order matters to samples(): it takes the first node for direct mode and the second as a
// group's selected member, so the list needs at least two entries. Names must differ, as they tell
// the samples apart.
std::vector<NodeProfile> everyKind() {
    NodeProfile socksUser = makeNode(ProxyKind::socks, "socks user");
    socksUser.username = "user";
    NodeProfile vless = makeNode(ProxyKind::vless, "vless");
    // Written without a check, here and for VMess below, so makeNode has to supply options for
    // these kinds.
    vless.options->flow = "xtls-rprx-vision";
    NodeProfile vmess = makeNode(ProxyKind::vmess, "vmess");
    vmess.options->alterID = 0;
    vmess.options->security = "auto";
    return {
        makeNode(ProxyKind::shadowsocks, "ss"),
        withPlugin(makeNode(ProxyKind::shadowsocks, "ss obfs"),
                   "obfs-local;obfs=tls;obfs-host=cdn.example.com"),
        withPlugin(makeNode(ProxyKind::shadowsocks, "ss v2ray"),
                   "v2ray-plugin;mode=websocket;tls;host=ws.example.com"),
        withPlugin(makeNode(ProxyKind::shadowsocks, "ss gost"), "gost-plugin;mode=wss"),
        withPlugin(makeNode(ProxyKind::shadowsocks, "ss kcptun"), "kcptun;crypt=aes;mode=fast2;mtu=1350"),
        makeNode(ProxyKind::trojan, "trojan"),
        withTransport(
            makeNode(ProxyKind::trojan, "trojan ws"),
            {"ws", "/ws", std::map<std::string, std::string>{{"Host", "cdn.example.com"}}, std::nullopt}),
        makeNode(ProxyKind::socks, "socks"),
        socksUser,
        vless,
        withTransport(makeNode(ProxyKind::vless, "vless grpc"),
                      {"grpc", std::nullopt, std::nullopt, std::string("svc")}),
        vmess,
        withTransport(makeNode(ProxyKind::vmess, "vmess ws"), {"ws", "/ray", std::nullopt, std::nullopt}),
    };
}

// The random identifier keeps rules distinct.
RouteRule rule(RuleKind kind, std::string value, RuleAction action) {
    return {Uuid::random(), kind, std::move(value), action};
}

// Uses all three actions and several kinds of match, so that one configuration exercises the rule
// translation broadly. The DNS server is given by host name, which itself has to be resolved
// first; the bootstrap server is a plain address for that reason.
ClientSettings ruleSettings() {
    ClientSettings settings;
    settings.dnsServer = "https://dns.example.net/dns-query";
    settings.bootstrapDNS = "8.8.8.8";
    settings.rules = {rule(RuleKind::domain, "ads.example.com", RuleAction::reject),
                      rule(RuleKind::suffix, "example.cn", RuleAction::direct),
                      rule(RuleKind::keyword, "tracker", RuleAction::proxy),
                      rule(RuleKind::cidr, "10.0.0.0/8", RuleAction::direct),
                      rule(RuleKind::geoip, "private", RuleAction::direct),
                      rule(RuleKind::geoip, "cn", RuleAction::direct),
                      rule(RuleKind::ruleSet, "https://rules.example.com/set.srs", RuleAction::proxy)};
    settings.finalAction = RuleAction::proxy;
    return settings;
}

// Gives one sample per node, one per group kind over all nodes, then a chain and direct mode.
// Testing nodes singly ties a schema error to one kind; the groups show that they also fit
// together in one document.
std::vector<Sample> samples() {
    std::vector<Sample> result;
    const std::vector<NodeProfile> nodes = everyKind();
    for (const NodeProfile& node : nodes) {
        Sample sample{"node " + node.name, {}};
        sample.snapshot.nodes = {node};
        // The builder works from the selection, so each sample has to select the node or group it
        // is about.
        sample.snapshot.selectedID = node.id;
        result.push_back(std::move(sample));
    }
    for (const GroupKind kind : allGroupKinds) {
        Sample sample{std::string("group ") + std::string(rawValue(kind)), {}};
        sample.snapshot.nodes = nodes;
        ProxyGroup group;
        group.id = Uuid::random();
        group.name = "group";
        group.kind = kind;
        for (const NodeProfile& node : nodes) group.nodeIDs.push_back(node.id);
        // The second member is selected, not the first, so the choice differs from what simply
        // taking the head of the list would give.
        group.selectedNodeID = nodes[1].id;
        sample.snapshot.groups = {group};
        sample.snapshot.selectedID = group.id;
        sample.snapshot.settings = ruleSettings();
        result.push_back(std::move(sample));
    }
    Sample chain{"chain global mode", {}};
    NodeProfile exit = makeNode(ProxyKind::vmess, "exit");
    NodeProfile entry = makeNode(ProxyKind::trojan, "entry");
    // "exit" is reached through "entry", so both must be in the snapshot although only "exit" is
    // selected.
    exit.via = entry.id;
    chain.snapshot.nodes = {exit, entry};
    chain.snapshot.selectedID = exit.id;
    chain.snapshot.settings.mode = RoutingMode::global;
    chain.snapshot.settings.dnsServer = "tls://dns.example.net";
    chain.snapshot.settings.bootstrapDNS = "9.9.9.9";
    result.push_back(std::move(chain));
    Sample direct{"direct mode", {}};
    direct.snapshot.nodes = {nodes[0]};
    direct.snapshot.selectedID = nodes[0].id;
    direct.snapshot.settings.mode = RoutingMode::direct;
    result.push_back(std::move(direct));
    return result;
}

// What the tunnel writes after the builder: bridges for kcptun nodes, the control API and the
// check inbound, on made-up ports.
std::string engineConfiguration(const ProfileSnapshot& snapshot, const std::filesystem::path& ruleSets) {
    // The builder and addCheckInbound below must get the same port, since both describe the one
    // check inbound.
    const std::uint16_t checkPort = 41000;
    EngineDocument document(ConfigBuilder::build(
        snapshot,
        [&snapshot](const Uuid& id) {
            // A SOCKS node without a user has no password either.
            // VLESS and VMess nodes take a user identifier.
            for (const NodeProfile& node : snapshot.nodes) {
                // The callback receives only an identifier, so the node is looked up again to
                // learn which form of secret its kind takes. Other kinds, and identifiers not
                // found, reach the made-up password after the loop.
                if (node.id != id) continue;
                if (node.kind == ProxyKind::socks && !node.username) return std::string();
                if (node.kind == ProxyKind::vless || node.kind == ProxyKind::vmess) return id.lowerText();
            }
            return "secret-" + id.lowerText();
        },
        [](const Uuid&) -> std::optional<std::string> { return "plugin-key"; }, ConfigBuilder::Inbound::tun,
        checkPort, ruleSets));
    // Counts up so that no two bridges share a port: a first kcptun node gets 42000, a second
    // would get 42001. The bridges, control API and check inbound are edits to the built document,
    // so they come after the build and before text().
    std::uint16_t bridgePort = 42000;
    for (const auto& node : document.kcptunNodes())
        document.bridgeKcptun({node.tag, bridgePort++, "203.0.113.7", 443});
    document.addControlApi(43000, std::string(64, 'a'));
    document.addCheckInbound(checkPort, "check-user", "check-password");
    return document.text();
}

}  // namespace

// Exits with 2 for wrong usage, 1 when a configuration cannot be built and 0 when all samples are
// through, so a calling script can tell them apart.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tunnel-engine-samples OUTPUT_DIRECTORY\n";
        return 2;
    }
    const std::filesystem::path output = argv[1];
    std::filesystem::create_directories(output);
    // The running number keeps file names unique and in sample order: the second sample, "node ss
    // obfs", becomes "1-node-ss-obfs.json".
    int index = 0;
    for (const Sample& sample : samples()) {
        std::string name = sample.name;
        for (char& c : name)
            if (c == ' ') c = '-';
        const std::filesystem::path file = output / (std::to_string(index++) + "-" + name + ".json");
        try {
            std::ofstream(file) << engineConfiguration(sample.snapshot, "/var/lib/tavorin/rule-sets");
        } catch (const std::exception& error) {
            // The first failure ends the run and names its sample; files of earlier samples stay
            // in the directory.
            std::cerr << sample.name << ": " << error.what() << "\n";
            return 1;
        }
    }
    std::cout << index << " engine configurations written to " << output.string() << "\n";
    return 0;
}
