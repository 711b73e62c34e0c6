// The engine configuration document: the build's order of steps, the nodes a connection
// needs, the group outbound, the inbound and the top level, written as text.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "clientcore/ConfigBuilder.h"
#include "clientcore/Errors.h"
#include "clientcore/Validation.h"
#include "config/ConfigBuilderSections.h"

namespace clientcore::ConfigBuilder {

namespace {

using Case = ClientCoreError::Case;

// More hops than any valid chain holds; the chain check refuses longer ones before it would
// look further.
constexpr std::size_t maxChainLookups = 8;

// "node-" and a UUID text.
constexpr std::size_t nodeTagLength = 41;
// Room reserved per outbound, about what a node with TLS and a transport takes.
constexpr std::size_t usualOutboundLength = 384;
constexpr std::size_t usualInboundLength = 128;

// The trial build of an imported node runs with TUN on and this mixed port.
constexpr std::int64_t trialMixedPort = 2080;

void requireProfile(bool condition) {
    if (!condition) throw ClientCoreError(Case::invalidProfile);
}

// The chain check searches the list it is given; handing it only the nodes along this
// node's path (first node per identifier, as its search finds them) keeps the whole walk
// constant per node instead of a scan of the profile.
class ChainFinder {
   public:
    explicit ChainFinder(const std::vector<NodeProfile>& nodes) : nodes_(nodes) {}

    // The checked upstream nodes of `first`, nearest first, as nodes of the profile.
    std::vector<const NodeProfile*> upstream(const NodeProfile& first) {
        if (!first.via) return {};
        if (index_.empty()) {
            index_.reserve(nodes_.size());
            for (const NodeProfile& node : nodes_) index_.try_emplace(node.id, &node);
        }
        std::vector<NodeProfile> path;
        std::optional<Uuid> next = first.via;
        while (next && path.size() < maxChainLookups) {
            const auto found = index_.find(*next);
            if (found == index_.end()) break;
            path.push_back(*found->second);
            next = found->second->via;
        }
        std::vector<const NodeProfile*> result;
        for (const NodeProfile& node : Validation::chain(first, path)) result.push_back(index_.at(node.id));
        return result;
    }

   private:
    const std::vector<NodeProfile>& nodes_;
    std::unordered_map<Uuid, const NodeProfile*> index_;
};

void writeGroupOutbound(writer::JsonText& out, const ProxyGroup& group,
                        const std::vector<const NodeProfile*>& members) {
    writer::JsonArray tags;
    tags.out.text.reserve(members.size() * (nodeTagLength + 3) + 2);
    bool rememberedIsMember = false;
    for (const NodeProfile* member : members) {
        tags.next().string(nodeTag(member->id));
        rememberedIsMember = rememberedIsMember || member->id == group.selectedNodeID;
    }

    writer::SortedObject outbound;
    outbound.text("tag", "proxy")
        .json("outbounds", tags.closed())
        .boolean("interrupt_exist_connections", true);
    std::string defaultTag;
    if (group.kind == GroupKind::select) {
        outbound.text("type", "selector");
        if (rememberedIsMember) {
            defaultTag = nodeTag(*group.selectedNodeID);
            outbound.text("default", defaultTag);
        }
    } else {
        outbound.text("type", "urltest")
            .text("url", urlTestURL)
            .text("interval", "5m")
            .integer("tolerance", 50)
            .text("idle_timeout", "30m");
    }
    outbound.write(out);
}

void writeInbound(writer::JsonText& out, Inbound kind, std::int64_t mixedPort) {
    writer::SortedObject inbound;
    if (kind == Inbound::tun) {
        inbound.text("type", "tun")
            .text("tag", "tun-in")
            .json("address", R"(["172.19.0.1/30","fd00::1/126"])")
            .boolean("auto_route", true)
            .text("stack", "gvisor");
    } else {
        inbound.text("type", "mixed")
            .text("tag", "mixed-in")
            .text("listen", "127.0.0.1")
            .integer("listen_port", mixedPort);
    }
    inbound.write(out);
}

// The base list: the selected node (the one selectedNode() gives, found in place rather than
// copied), or the members of the selected group, kept in `members`.
std::vector<const NodeProfile*> baseNodes(const ProfileSnapshot& snapshot, std::optional<ProxyGroup>& group,
                                          std::vector<const NodeProfile*>& members) {
    if (snapshot.selectedID) {
        const auto selected =
            std::find_if(snapshot.nodes.begin(), snapshot.nodes.end(),
                         [&](const NodeProfile& node) { return node.id == *snapshot.selectedID; });
        if (selected != snapshot.nodes.end()) return {&*selected};
    }
    group = snapshot.selectedGroup();
    requireProfile(group.has_value());
    members = snapshot.memberPointers(*group);
    requireProfile(!members.empty());
    return members;
}

// The required nodes as pointers into the snapshot, which outlives the list.
std::vector<const NodeProfile*> requiredNodes(const ProfileSnapshot& snapshot,
                                              std::optional<ProxyGroup>& group,
                                              std::vector<const NodeProfile*>& members) {
    const std::vector<const NodeProfile*> bases = baseNodes(snapshot, group, members);
    ChainFinder chains(snapshot.nodes);
    std::vector<const NodeProfile*> result;
    result.reserve(bases.size());
    std::unordered_set<Uuid> listed;
    listed.reserve(bases.size());
    for (const NodeProfile* base : bases) {
        const std::vector<const NodeProfile*> upstream = chains.upstream(*base);
        if (listed.insert(base->id).second) result.push_back(base);
        for (const NodeProfile* node : upstream) {
            if (listed.insert(node->id).second) result.push_back(node);
        }
    }
    return result;
}

}  // namespace

std::vector<Uuid> requiredNodeIDs(const ProfileSnapshot& snapshot) {
    std::optional<ProxyGroup> group;
    std::vector<const NodeProfile*> members;
    const std::vector<const NodeProfile*> nodes = requiredNodes(snapshot, group, members);
    std::vector<Uuid> result;
    result.reserve(nodes.size());
    for (const NodeProfile* node : nodes) result.push_back(node->id);
    return result;
}

namespace {

// What the nodes make of the document: the build's steps up to the direct outbound.
struct NodeSections {
    ClientSettings settings;
    bool gateway = false;
    writer::JsonArray outbounds;
    writer::JsonArray endpoints;
};

NodeSections writeNodeSections(const ProfileSnapshot& snapshot, const SecretLookup& secret,
                               const PluginSecretLookup& pluginSecret, std::int64_t mixedPort) {
    NodeSections result;
    result.settings = validated(snapshot.settings);
    requireProfile(mixedPort >= 1 && mixedPort <= 65535);
    std::optional<ProxyGroup> group;
    std::vector<const NodeProfile*> members;
    const std::vector<const NodeProfile*> nodes = requiredNodes(snapshot, group, members);
    for (const NodeProfile* node : nodes) Validation::profile(*node);

    // Without a group the only base node is the selected one, first in the list.
    const NodeProfile& first = *nodes.front();
    result.gateway = !group && first.kind == ProxyKind::fortinet;
    writer::JsonArray& outbounds = result.outbounds;
    outbounds.out.text.reserve(nodes.size() * usualOutboundLength + 2 * usualOutboundLength);
    if (result.gateway) {
        const std::string gatewaySecret = secret(first.id);
        requireProfile(!gatewaySecret.empty());
        sections::writeFortinetEndpoint(result.endpoints.next(), first, gatewaySecret);
    } else {
        if (group) writeGroupOutbound(outbounds.next(), *group, members);
        for (const NodeProfile* node : nodes) {
            const bool selected = !group && node == &first;
            const std::string tag = selected ? std::string("proxy") : nodeTag(node->id);
            sections::writeCompletedOutbound(outbounds.next(), *node, secret(node->id), tag, pluginSecret);
        }
    }
    writer::SortedObject().text("type", "direct").text("tag", "direct").write(outbounds.next());
    return result;
}

// The node alone, selected, with the given settings.
ProfileSnapshot aloneInSnapshot(const NodeProfile& profile, const ClientSettings& settings) {
    NodeProfile alone = profile;
    alone.via.reset();
    ProfileSnapshot snapshot;
    snapshot.selectedID = alone.id;
    snapshot.nodes.push_back(std::move(alone));
    snapshot.settings = settings;
    return snapshot;
}

SecretLookup sameSecret(const std::string& secret) {
    return [&secret](const Uuid&) { return secret; };
}

std::optional<std::string> noPluginSecret(const Uuid&) { return std::nullopt; }

}  // namespace

std::string build(const ProfileSnapshot& snapshot, const SecretLookup& secret,
                  const PluginSecretLookup& pluginSecret, Inbound inbound, std::int64_t mixedPort,
                  const std::optional<std::filesystem::path>& ruleSetDirectory) {
    NodeSections nodes = writeNodeSections(snapshot, secret, pluginSecret, mixedPort);
    const ClientSettings& settings = nodes.settings;
    const bool gateway = nodes.gateway;

    sections::RouteRules routeRules = sections::routeRules(settings, gateway, ruleSetDirectory);
    writer::JsonArray inbounds;
    inbounds.out.text.reserve(usualInboundLength);
    writeInbound(inbounds.next(), inbound, mixedPort);
    const sections::DNSSection dns = sections::dnsSection(settings, gateway);
    const writer::JsonText route = sections::routeObject(routeRules, settings, gateway, dns);

    writer::SortedObject log;
    log.text("level", "warn");
    writer::SortedObject document;
    document.object("log", log)
        .json("dns", dns.dns)
        .json("inbounds", inbounds.closed())
        .json("outbounds", nodes.outbounds.closed())
        .json("route", route);
    if (gateway) document.json("endpoints", nodes.endpoints.closed());
    writer::JsonText text;
    text.text.reserve(nodes.outbounds.out.text.size() + dns.dns.text.size() + inbounds.out.text.size() +
                      route.text.size() + nodes.endpoints.out.text.size() + 128);
    document.write(text);
    // A text value that is not UTF-8 fails the build only now, as the tree writer would have.
    text.requireUTF8();
    return std::move(text.text);
}

std::string build(const NodeProfile& profile, const std::string& secret, const ClientSettings& settings,
                  Inbound inbound, std::int64_t mixedPort) {
    return build(aloneInSnapshot(profile, settings), sameSecret(secret), noPluginSecret, inbound, mixedPort,
                 std::nullopt);
}

void trialBuild(const NodeProfile& profile, const std::string& secret, const ClientSettings& settings) {
    // Settings of the user's own: their DNS and route sections are checked by writing them.
    if (!(settings == ClientSettings())) {
        (void)build(profile, secret, settings, Inbound::tun, trialMixedPort);
        return;
    }
    // The default settings and the trial port pass their checks, and the node alone is the
    // whole selection: what is left of the build's steps is the node's check and its
    // outbound, which is checked rather than written. A gateway takes the whole way.
    static const bool defaultSettingsPass = (validated(ClientSettings()), true);
    if (defaultSettingsPass && profile.kind != ProxyKind::fortinet) {
        Validation::profile(profile);
        sections::checkLoneOutbound(profile, secret, "proxy");
        return;
    }
    const NodeSections nodes = writeNodeSections(aloneInSnapshot(profile, ClientSettings()),
                                                 sameSecret(secret), noPluginSecret, trialMixedPort);
    // The inbound, DNS and route sections of the default settings are constant ASCII text that
    // cannot fail: only the nodes' text is left to check.
    nodes.outbounds.out.requireUTF8();
    nodes.endpoints.out.requireUTF8();
}

}  // namespace clientcore::ConfigBuilder
