// Checks that span the whole profile: identifiers, subscriptions, groups, upstream chains,
// routing rules and settings. The profile check runs on every load and save, so it stays
// linear: one hash index of the nodes, hash sets for the other identifier spaces.
#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "clientcore/DNSServerSpec.h"
#include "clientcore/Errors.h"
#include "clientcore/Validation.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/Url.h"
#include "model/CheckedNodes.h"

namespace clientcore::Validation {
namespace {

using Case = ClientCoreError::Case;

constexpr std::size_t maxDisplayNameCharacters = 80;
constexpr std::size_t maxFilterCharacters = 80;
constexpr std::size_t maxRuleSetAddressBytes = 2048;

void require(bool condition, Case failure) {
    if (!condition) throw ClientCoreError(failure);
}

// Characters are grapheme clusters; a text of at most `limit` bytes cannot hold more, which
// spares the segmenter for nearly every name.
bool atMostCharacters(std::string_view text, std::size_t limit) {
    return text.size() <= limit || unicode::graphemeCount(text) <= limit;
}

bool isDisplayName(std::string_view name) {
    const auto trimmed = unicode::trimmed(name);
    return !trimmed.empty() && atMostCharacters(trimmed, maxDisplayNameCharacters);
}

bool isHost(std::string_view text) { return ipBits(text).has_value() || domain(text); }

bool isGeoIP(std::string_view value) {
    if (value == "private" || value == "lan") return true;
    return value.size() == 2 && value[0] >= 'a' && value[0] <= 'z' && value[1] >= 'a' && value[1] <= 'z';
}

bool isRuleSetAddress(std::string_view value) {
    if (value.size() > maxRuleSetAddressBytes || unicode::containsWhiteSpace(value)) return false;
    const auto components = url::parse(value);
    if (!components || !components->scheme || unicode::asciiLowercased(*components->scheme) != "https") {
        return false;
    }
    if (components->user || components->password || components->rawFragment) return false;
    const auto host = components->hostWithoutBrackets();
    return host && isHost(*host);
}

// The chain walk shared by the public check and the profile check; `find` returns the first
// node with an identifier, or nullptr. `visit` receives each upstream node, nearest first.
template <typename Find, typename Visit>
void walkChain(const NodeProfile& first, const Find& find, const Visit& visit) {
    // The walk fails before the seen list can exceed the first node plus the upstream
    // limit, so a fixed array is enough and keeps the walk constant per node.
    std::array<Uuid, maxUpstreamNodes + 2> seen{};
    std::size_t seenCount = 0;
    seen[seenCount++] = first.id;
    std::size_t collected = 0;
    const NodeProfile* current = &first;
    while (current->via) {
        require(current->kind != ProxyKind::fortinet, Case::invalidProfile);
        const Uuid next = *current->via;
        for (std::size_t i = 0; i < seenCount; ++i) require(seen[i] != next, Case::invalidProfile);
        require(collected < maxUpstreamNodes, Case::invalidProfile);
        seen[seenCount++] = next;
        const NodeProfile* upstream = find(next);
        require(upstream != nullptr && upstream->kind != ProxyKind::fortinet, Case::invalidProfile);
        visit(*upstream);
        ++collected;
        current = upstream;
    }
}

bool isMemberCandidate(const CheckedNodes& nodes, const Uuid& id) {
    const NodeProfile* node = nodes.find(id);
    return node != nullptr && node->kind != ProxyKind::fortinet;
}

void checkGroup(const ProxyGroup& group, const CheckedNodes& nodes,
                const std::unordered_set<Uuid>& subscriptionIDs) {
    constexpr Case failure = Case::invalidSnapshot;
    require(isDisplayName(group.name), failure);
    require(!group.filter || atMostCharacters(*group.filter, maxFilterCharacters), failure);
    require(group.allNodes.value_or(false) || !group.nodeIDs.empty() || !group.subscriptionIDs.empty(),
            failure);
    std::unordered_set<Uuid> members;
    members.reserve(group.nodeIDs.size());
    for (const Uuid& id : group.nodeIDs) {
        require(members.insert(id).second && isMemberCandidate(nodes, id), failure);
    }
    for (const Uuid& id : group.subscriptionIDs) require(subscriptionIDs.contains(id), failure);
    require(!group.selectedNodeID || isMemberCandidate(nodes, *group.selectedNodeID), failure);
}

void checkAllButNodes(const ProfileSnapshot& snapshot, const CheckedNodes& nodes) {
    constexpr Case failure = Case::invalidSnapshot;
    const auto isNode = [&nodes](const Uuid& id) { return nodes.find(id) != nullptr; };

    if (snapshot.selectedID) {
        bool named = isNode(*snapshot.selectedID);
        for (const ProxyGroup& group : snapshot.groups) named = named || group.id == *snapshot.selectedID;
        require(named, failure);
    }

    std::unordered_set<Uuid> subscriptionIDs;
    subscriptionIDs.reserve(snapshot.subscriptions.size());
    // By position in the node list: a node belongs to one subscription at most.
    std::vector<bool> subscribed(nodes.nodes().size());
    for (const SubscriptionProfile& subscription : snapshot.subscriptions) {
        require(subscriptionIDs.insert(subscription.id).second && !isNode(subscription.id), failure);
        for (const Uuid& id : subscription.nodeIDs) {
            const NodeProfile* node = nodes.find(id);
            require(node != nullptr && !subscribed[nodes.position(*node)], failure);
            subscribed[nodes.position(*node)] = true;
        }
        require(isDisplayName(subscription.name), failure);
    }

    std::unordered_set<Uuid> groupIDs;
    groupIDs.reserve(snapshot.groups.size());
    for (const ProxyGroup& group : snapshot.groups) {
        require(groupIDs.insert(group.id).second && !isNode(group.id) && !subscriptionIDs.contains(group.id),
                failure);
        checkGroup(group, nodes, subscriptionIDs);
    }

    validated(snapshot.settings);
}

// The caller learns only that the profile is unacceptable, whichever check refused it.
template <typename Check>
void checkProfile(const Check& check) {
    try {
        check();
    } catch (const Error&) {
        throw ClientCoreError(Case::invalidSnapshot);
    }
}

}  // namespace

CheckedNodes::CheckedNodes(const std::vector<NodeProfile>& nodes) : nodes_(nodes) {
    checkProfile([this] {
        index_.reserve(nodes_.size());
        for (const NodeProfile& node : nodes_) {
            const std::size_t before = index_.size();
            index_[node.id] = &node;
            require(index_.size() > before, Case::invalidSnapshot);
        }
        const auto find = [this](const Uuid& id) { return this->find(id); };
        for (const NodeProfile& node : nodes_) {
            profile(node);
            walkChain(node, find, [](const NodeProfile&) {});
        }
    });
}

const NodeProfile* CheckedNodes::find(const Uuid& id) const {
    const auto found = index_.find(id);
    return found == index_.end() ? nullptr : found->second;
}

std::size_t CheckedNodes::position(const NodeProfile& node) const {
    return static_cast<std::size_t>(&node - nodes_.data());
}

void snapshot(const ProfileSnapshot& snapshot, const CheckedNodes& nodes) {
    checkProfile([&] { checkAllButNodes(snapshot, nodes); });
}

void snapshot(const ProfileSnapshot& snapshot) {
    Validation::snapshot(snapshot, CheckedNodes(snapshot.nodes));
}

std::vector<NodeProfile> chain(const NodeProfile& first, const std::vector<NodeProfile>& nodes) {
    const auto find = [&nodes](const Uuid& id) -> const NodeProfile* {
        for (const NodeProfile& node : nodes) {
            if (node.id == id) return &node;
        }
        return nullptr;
    };
    std::vector<NodeProfile> upstream;
    walkChain(first, find, [&upstream](const NodeProfile& node) { upstream.push_back(node); });
    return upstream;
}

void rule(const RouteRule& rule) {
    bool valid = false;
    switch (rule.kind) {
        case RuleKind::domain:
        case RuleKind::suffix:
            valid = domain(rule.value);
            break;
        case RuleKind::cidr:
            valid = cidr(rule.value);
            break;
        case RuleKind::keyword:
            valid = keyword(rule.value);
            break;
        case RuleKind::geoip:
            valid = isGeoIP(rule.value);
            break;
        case RuleKind::ruleSet:
            valid = isRuleSetAddress(rule.value);
            break;
    }
    require(valid, Case::invalidSettings);
}

}  // namespace clientcore::Validation

namespace clientcore {

ClientSettings validated(const ClientSettings& settings) {
    constexpr auto failure = ClientCoreError::Case::invalidSettings;
    const DNSServerSpec server = DNSServerSpec::parse(settings.dnsServer);
    if (settings.bootstrapDNS) {
        Validation::require(Validation::ipBits(*settings.bootstrapDNS).has_value(), failure);
    } else {
        // A server named by a domain needs an address to resolve that name first.
        Validation::require(server.hostIsIP(), failure);
    }
    std::unordered_set<Uuid> ruleIDs;
    ruleIDs.reserve(settings.rules.size());
    for (const RouteRule& rule : settings.rules) {
        Validation::require(ruleIDs.insert(rule.id).second, failure);
        Validation::rule(rule);
    }
    return settings;
}

}  // namespace clientcore
