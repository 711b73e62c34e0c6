// The engine configuration document: the build's order of steps, the nodes a connection
// needs, the group outbound, the inbound and the top level, written as text.
#include <unordered_map>
#include <unordered_set>

#include "ConfigBuilderSections.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/Errors.h"
#include "clientcore/Validation.h"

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

void writeGroupOutbound(writer::JsonText& out, const ProxyGroup& group, const std::vector<NodeProfile>& members) {
    writer::JsonArray tags;
    tags.out.text.reserve(members.size() * (nodeTagLength + 3) + 2);
    bool rememberedIsMember = false;
    for (const NodeProfile& member : members) {
        tags.next().string(nodeTag(member.id));
        rememberedIsMember = rememberedIsMember || member.id == group.selectedNodeID;
    }

    writer::SortedObject outbound;
    outbound.text("tag", "proxy").json("outbounds", tags.closed()).boolean("interrupt_exist_connections", true);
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

void writeInbound(writer::JsonText& out, bool tun, std::int64_t mixedPort) {
    writer::SortedObject inbound;
    if (tun) {
        inbound.text("type", "tun")
            .text("tag", "tun-in")
            .json("address", R"(["172.19.0.1/30","fd00::1/126"])")
            .boolean("auto_route", true)
            .text("stack", "gvisor");
    } else {
        inbound.text("type", "mixed").text("tag", "mixed-in").text("listen", "127.0.0.1").integer("listen_port", mixedPort);
    }
    inbound.write(out);
}

// The base list: the selected node, or the members of the selected group.
std::vector<NodeProfile> baseNodes(const ProfileSnapshot& snapshot, std::optional<ProxyGroup>& group) {
    if (std::optional<NodeProfile> node = snapshot.selectedNode()) return {std::move(*node)};
    group = snapshot.selectedGroup();
    requireProfile(group.has_value());
    std::vector<NodeProfile> members = snapshot.members(*group);
    requireProfile(!members.empty());
    return members;
}

// The required nodes as pointers into `members` and the snapshot, which outlive the list.
std::vector<const NodeProfile*> requiredNodes(const ProfileSnapshot& snapshot, std::optional<ProxyGroup>& group,
                                              std::vector<NodeProfile>& members) {
    members = baseNodes(snapshot, group);
    ChainFinder chains(snapshot.nodes);
    std::vector<const NodeProfile*> result;
    result.reserve(members.size());
    std::unordered_set<Uuid> listed;
    listed.reserve(members.size());
    for (const NodeProfile& base : members) {
        const std::vector<const NodeProfile*> upstream = chains.upstream(base);
        if (listed.insert(base.id).second) result.push_back(&base);
        for (const NodeProfile* node : upstream) {
            if (listed.insert(node->id).second) result.push_back(node);
        }
    }
    return result;
}

}  // namespace

std::vector<NodeProfile> requiredNodes(const ProfileSnapshot& snapshot) {
    std::optional<ProxyGroup> group;
    std::vector<NodeProfile> members;
    std::vector<NodeProfile> result;
    for (const NodeProfile* node : requiredNodes(snapshot, group, members)) result.push_back(*node);
    return result;
}

std::string build(const ProfileSnapshot& snapshot, const SecretLookup& secret,
                  const PluginSecretLookup& pluginSecret, bool tun, std::int64_t mixedPort,
                  const std::optional<std::filesystem::path>& ruleSetDirectory) {
    const ClientSettings settings = validated(snapshot.settings);
    requireProfile(mixedPort >= 1 && mixedPort <= 65535);
    std::optional<ProxyGroup> group;
    std::vector<NodeProfile> members;
    const std::vector<const NodeProfile*> nodes = requiredNodes(snapshot, group, members);
    for (const NodeProfile* node : nodes) Validation::profile(*node);

    // Without a group the only base node is the selected one, first in the list.
    const NodeProfile& first = *nodes.front();
    const bool gateway = !group && first.kind == ProxyKind::fortinet;
    // The outbounds, the bulk of the document.
    writer::JsonArray outbounds;
    outbounds.out.text.reserve(nodes.size() * usualOutboundLength + 2 * usualOutboundLength);
    writer::JsonArray endpoints;
    if (gateway) {
        const std::string gatewaySecret = secret(first.id);
        requireProfile(!gatewaySecret.empty());
        sections::writeFortinetEndpoint(endpoints.next(), first, gatewaySecret);
    } else {
        if (group) writeGroupOutbound(outbounds.next(), *group, members);
        for (const NodeProfile* node : nodes) {
            const bool selected = !group && node == &first;
            const std::string tag = selected ? std::string("proxy") : nodeTag(node->id);
            sections::writeCompletedOutbound(outbounds.next(), *node, secret(node->id), tag, pluginSecret);
        }
    }
    writer::SortedObject().text("type", "direct").text("tag", "direct").write(outbounds.next());

    sections::RouteRules routeRules = sections::routeRules(settings, gateway, ruleSetDirectory);
    writer::JsonArray inbounds;
    writeInbound(inbounds.next(), tun, mixedPort);
    const sections::DNSSection dns = sections::dnsSection(settings, gateway);
    const writer::JsonText route = sections::routeObject(routeRules, settings, gateway, dns);

    writer::SortedObject log;
    log.text("level", "warn");
    writer::SortedObject document;
    document.object("log", log)
        .json("dns", dns.dns)
        .json("inbounds", inbounds.closed())
        .json("outbounds", outbounds.closed())
        .json("route", route);
    if (gateway) document.json("endpoints", endpoints.closed());
    writer::JsonText text;
    text.text.reserve(outbounds.out.text.size() + dns.dns.text.size() + inbounds.out.text.size() +
                      route.text.size() + endpoints.out.text.size() + 128);
    document.write(text);
    // A text value that is not UTF-8 fails the build only now, as the tree writer would have.
    text.requireUTF8();
    return std::move(text.text);
}

std::string build(const NodeProfile& profile, const std::string& secret, const ClientSettings& settings,
                  bool tun, std::int64_t mixedPort) {
    NodeProfile alone = profile;
    alone.via.reset();
    ProfileSnapshot snapshot;
    snapshot.selectedID = alone.id;
    snapshot.nodes.push_back(std::move(alone));
    snapshot.settings = settings;
    return build(
        snapshot, [&secret](const Uuid&) { return secret; }, [](const Uuid&) { return std::optional<std::string>(); },
        tun, mixedPort, std::nullopt);
}

}  // namespace clientcore::ConfigBuilder
