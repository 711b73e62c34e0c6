#include <algorithm>
#include <unordered_set>

#include "clientcore/Subscriptions.h"
#include "clientcore/Validation.h"

namespace clientcore::SubscriptionMerge {
namespace {

using IdSet = std::unordered_set<Uuid>;

SubscriptionError invalidContent() { return SubscriptionError(SubscriptionError::Case::invalidContent); }

// The caller only learns that the merge is refused; which check failed stays inside.
void requireValid(const ProfileSnapshot& snapshot, const ProfileStore* store) {
    try {
        if (store != nullptr) {
            store->check(snapshot);
        } else {
            Validation::snapshot(snapshot);
        }
    } catch (const Error&) {
        throw invalidContent();
    }
}

// Options as the engine sees them, so a stored node without options matches a freshly
// imported one that spells the same defaults out.
ProtocolOptions effectiveOptions(const NodeProfile& node) {
    ProtocolOptions options = node.options.value_or(ProtocolOptions(node.kind == ProxyKind::trojan));
    if (!options.udp) options.udp = true;
    if (node.kind == ProxyKind::vmess) {
        if (!options.security) options.security = "auto";
        if (!options.alterID) options.alterID = 0;
    }
    return options;
}

bool sameEndpointAndSettings(const NodeProfile& a, const NodeProfile& b) {
    return a.kind == b.kind && textEqual(a.host, b.host) && a.port == b.port &&
           textEqual(a.username, b.username) && textEqual(a.method, b.method) &&
           textEqual(a.serverName, b.serverName) && effectiveOptions(a) == effectiveOptions(b);
}

// The new node that takes over the selection of `old`: a matching node with the same name,
// else the first matching node, else the first new node.
Uuid successor(const NodeProfile& old, const std::vector<NodeProfile>& nodes) {
    const NodeProfile* firstMatch = nullptr;
    for (const NodeProfile& node : nodes) {
        if (!sameEndpointAndSettings(old, node)) continue;
        if (textEqual(node.name, old.name)) return node.id;
        if (firstMatch == nullptr) firstMatch = &node;
    }
    return firstMatch != nullptr ? firstMatch->id : nodes.front().id;
}

bool namesNodeOrGroup(const ProfileSnapshot& snapshot, const Uuid& id) {
    return std::any_of(snapshot.nodes.begin(), snapshot.nodes.end(),
                       [&](const NodeProfile& n) { return n.id == id; }) ||
           std::any_of(snapshot.groups.begin(), snapshot.groups.end(),
                       [&](const ProxyGroup& g) { return g.id == id; });
}

void clean(ProfileSnapshot& snapshot, const IdSet& removed) {
    snapshot.nodes.changeEach(
        [&](const NodeProfile& node) { return node.via && removed.contains(*node.via); },
        [](NodeProfile& node) { node.via.reset(); });
    snapshot.pruneGroups();
    if (snapshot.selectedID && !namesNodeOrGroup(snapshot, *snapshot.selectedID)) {
        snapshot.selectedID.reset();
        if (!snapshot.nodes.empty()) snapshot.selectedID = snapshot.nodes.front().id;
    }
}

void eraseNodes(ProfileSnapshot& snapshot, const IdSet& removed) {
    erase_if(snapshot.nodes, [&](const NodeProfile& node) { return removed.contains(node.id); });
}

std::vector<SubscriptionProfile>::const_iterator findSubscription(const ProfileSnapshot& snapshot,
                                                                  const Uuid& id) {
    return std::find_if(snapshot.subscriptions.begin(), snapshot.subscriptions.end(),
                        [&](const SubscriptionProfile& s) { return s.id == id; });
}

}  // namespace

ProfileSnapshot replacing(const ProfileSnapshot& snapshot, const SubscriptionProfile& subscription,
                          const std::vector<NodeProfile>& nodes, Timestamp updatedAt,
                          const ProfileStore* store) {
    requireValid(snapshot, store);
    if (nodes.empty()) throw invalidContent();

    IdSet removed;
    const auto old = findSubscription(snapshot, subscription.id);
    if (old != snapshot.subscriptions.end()) removed.insert(old->nodeIDs.begin(), old->nodeIDs.end());
    // A new node may not take an identifier the profile has: one of a node that stays makes
    // two nodes of one identifier, which the result's check refuses; one of a node replaced
    // is refused here.
    for (const NodeProfile& node : nodes) {
        if (removed.contains(node.id)) throw invalidContent();
    }

    ProfileSnapshot result = snapshot;
    // Copied once at the size it ends with, then changed in place: copied without the old
    // nodes first, a list of 100,000 was moved again when the new ones did not fit.
    result.nodes.reserve(result.nodes.size() + nodes.size());
    eraseNodes(result, removed);
    result.nodes.insert(result.nodes.cend(), nodes.begin(), nodes.end());

    SubscriptionProfile stored = subscription;
    stored.nodeIDs.clear();
    for (const NodeProfile& node : nodes) stored.nodeIDs.push_back(node.id);
    stored.lastUpdated = updatedAt;
    if (old != snapshot.subscriptions.end()) {
        result.subscriptions[static_cast<std::size_t>(old - snapshot.subscriptions.begin())] =
            std::move(stored);
    } else {
        result.subscriptions.push_back(std::move(stored));
    }

    if (!snapshot.selectedID) {
        result.selectedID = nodes.front().id;
    } else if (removed.contains(*snapshot.selectedID)) {
        const auto selected =
            std::find_if(snapshot.nodes.begin(), snapshot.nodes.end(),
                         [&](const NodeProfile& n) { return n.id == *snapshot.selectedID; });
        if (selected != snapshot.nodes.end()) result.selectedID = successor(*selected, nodes);
    }

    clean(result, removed);
    requireValid(result, store);
    return result;
}

ProfileSnapshot removing(const Uuid& id, const ProfileSnapshot& snapshot, const ProfileStore* store) {
    requireValid(snapshot, store);
    const auto subscription = findSubscription(snapshot, id);
    if (subscription == snapshot.subscriptions.end()) throw invalidContent();
    const IdSet removed(subscription->nodeIDs.begin(), subscription->nodeIDs.end());

    ProfileSnapshot result = snapshot;
    eraseNodes(result, removed);
    std::erase_if(result.subscriptions, [&](const SubscriptionProfile& s) { return s.id == id; });
    if (result.selectedID && removed.contains(*result.selectedID)) {
        result.selectedID.reset();
        if (!result.nodes.empty()) result.selectedID = result.nodes.front().id;
    }

    clean(result, removed);
    requireValid(result, store);
    return result;
}

}  // namespace clientcore::SubscriptionMerge
