/*
 * Turns enumerators into text and back, compares profile data with texts matched under canonical
 * equivalence, works out which nodes a group holds, and keeps references consistent when nodes go.
 * The single-group queries share one walk, forEachMember, and differ only in their visitor.
 * memberCounts reaches the same numbers for all groups at once by another path, over node
 * positions, so a change to the membership rules has to be made in both. removingNodes edits a
 * copy, prunes its groups, and only then settles the selection, since pruning may drop the
 * selected group.
 */
#include "clientcore/Models.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "clientcore/NodePositions.h"
#include "clientcore/support/Unicode.h"

namespace clientcore {

// Explicit instantiation compiles the list's members for NodeProfile here, including those no code
// in this source calls.
template class SharedList<NodeProfile>;

// Wall-clock seconds since the Unix epoch as a double, so fractions of a second are kept. The
// system clock can be set back: a later call may give a smaller value.
Timestamp Timestamp::now() {
    return fromUnixSeconds(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
}

namespace {

// Searches the enumerator list for the one whose rawValue is exactly this text, so each word is
// spelled in one place. The match is by bytes: "Rule" finds nothing where "rule" does. A new
// enumerator needs an entry in its all… array as well as a case in rawValue; with the entry alone,
// its raw value would be empty and empty text would match it.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(std::string_view text, const std::array<Enum, N>& all) {
    for (Enum value : all) {
        if (rawValue(value) == text) return value;
    }
    return std::nullopt;
}

// Texts as NFC pairs in sorted order, so maps compare as sets under canonical equivalence.
std::vector<std::pair<std::string, std::string>> canonicalPairs(
    const std::map<std::string, std::string>& map) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(map.size());
    for (const auto& [key, value] : map) pairs.emplace_back(unicode::nfc(key), unicode::nfc(value));
    // The map's own order cannot be relied on once keys are normalised. "e" plus a combining acute
    // (65 CC 81) sorts before "f" (66), but its NFC form (C3 A9) sorts after it. Two keys with the
    // same NFC form stay two pairs, so the number of pairs remains the map's size.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

}  // namespace

// These words are also what the …FromRaw functions accept, so changing one changes writing and
// reading together. The switch has no default, which lets a compiler warn when an enumerator has
// no case.
std::string_view rawValue(ProxyKind kind) {
    switch (kind) {
        case ProxyKind::shadowsocks:
            return "shadowsocks";
        case ProxyKind::trojan:
            return "trojan";
        case ProxyKind::socks:
            return "socks";
        case ProxyKind::vless:
            return "vless";
        case ProxyKind::vmess:
            return "vmess";
        case ProxyKind::fortinet:
            return "fortinet";
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum; the
    // result is then an empty view.
    return {};
}

std::string_view rawValue(GroupKind kind) {
    switch (kind) {
        case GroupKind::select:
            return "select";
        case GroupKind::urltest:
            return "urltest";
    }
    return {};
}

std::string_view rawValue(RoutingMode mode) {
    switch (mode) {
        case RoutingMode::rule:
            return "rule";
        case RoutingMode::global:
            return "global";
        case RoutingMode::direct:
            return "direct";
    }
    return {};
}

std::string_view rawValue(RuleKind kind) {
    switch (kind) {
        case RuleKind::domain:
            return "domain";
        case RuleKind::suffix:
            return "suffix";
        case RuleKind::cidr:
            return "cidr";
        case RuleKind::keyword:
            return "keyword";
        case RuleKind::geoip:
            return "geoip";
        case RuleKind::ruleSet:
            return "ruleSet";
    }
    return {};
}

std::string_view rawValue(RuleAction action) {
    switch (action) {
        case RuleAction::proxy:
            return "proxy";
        case RuleAction::direct:
            return "direct";
        case RuleAction::reject:
            return "reject";
    }
    return {};
}

std::optional<ProxyKind> proxyKindFromRaw(std::string_view text) { return fromRaw(text, allProxyKinds); }
std::optional<GroupKind> groupKindFromRaw(std::string_view text) { return fromRaw(text, allGroupKinds); }
std::optional<RoutingMode> routingModeFromRaw(std::string_view text) {
    return fromRaw(text, allRoutingModes);
}
std::optional<RuleKind> ruleKindFromRaw(std::string_view text) { return fromRaw(text, allRuleKinds); }
std::optional<RuleAction> ruleActionFromRaw(std::string_view text) { return fromRaw(text, allRuleActions); }

// Equal bytes are always canonically equal, so the Unicode comparison is paid for only when the
// bytes differ. A precomposed "é" and "e" with a combining acute compare equal; "E" and "e" do
// not.
bool textEqual(std::string_view a, std::string_view b) { return a == b || unicode::canonicallyEqual(a, b); }

// An exact match for two std::string arguments. Without it the call would be ambiguous, as a
// string converts equally well to a string_view and to an optional string.
bool textEqual(const std::string& a, const std::string& b) {
    return textEqual(std::string_view(a), std::string_view(b));
}

bool textEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // An absent text and a present but empty one are different. Past this line both are present or
    // both absent, so testing `a` alone is enough.
    if (a.has_value() != b.has_value()) return false;
    return !a || textEqual(*a, *b);
}

bool textEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Given both end iterators, std::equal returns false for lists of different length instead of
    // reading past the shorter one. Order counts: the same texts in another order are not equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return textEqual(x, y); });
}

bool textEqual(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    // Normalising never merges or drops pairs, so maps of different size cannot be equal. The
    // plain comparison that follows spares the usual identical maps the cost of building and
    // sorting normalised copies.
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    return canonicalPairs(a) == canonicalPairs(b);
}

bool textEqual(const std::optional<std::map<std::string, std::string>>& a,
               const std::optional<std::map<std::string, std::string>>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || textEqual(*a, *b);
}

// The fallback stands in only for an option that is missing; one present with an empty value shows
// as empty. With name "obfs-local" and no "obfs" option the label is "simple-obfs (http)".
std::string ShadowsocksPlugin::label() const {
    auto option = [this](const char* key, const char* fallback) {
        auto found = options.find(key);
        return found == options.end() ? std::string(fallback) : found->second;
    };
    if (name == "obfs-local") return "simple-obfs (" + option("obfs", "http") + ")";
    if (name == "v2ray-plugin") {
        // Only the presence of "tls" is tested, not its value. With that key and no "mode" the
        // label is "v2ray-plugin (websocket+tls)".
        return "v2ray-plugin (" + option("mode", "websocket") + (options.count("tls") ? "+tls" : "") + ")";
    }
    if (name == "gost-plugin") return "gost (" + option("mode", "ws") + ")";
    return "kcptun (" + option("crypt", "aes") + ")";
}

bool operator==(const ShadowsocksPlugin& a, const ShadowsocksPlugin& b) {
    return textEqual(a.name, b.name) && textEqual(a.options, b.options);
}

bool operator==(const SubscriptionProfile& a, const SubscriptionProfile& b) {
    return a.id == b.id && textEqual(a.name, b.name) && a.nodeIDs == b.nodeIDs &&
           a.lastUpdated == b.lastUpdated;
}

bool operator==(const TransportOptions& a, const TransportOptions& b) {
    return textEqual(a.type, b.type) && textEqual(a.path, b.path) && textEqual(a.headers, b.headers) &&
           textEqual(a.serviceName, b.serviceName);
}

bool operator==(const ProtocolOptions& a, const ProtocolOptions& b) {
    return a.tls == b.tls && textEqual(a.alpn, b.alpn) && a.transport == b.transport &&
           textEqual(a.security, b.security) && a.alterID == b.alterID && textEqual(a.flow, b.flow) &&
           textEqual(a.packetEncoding, b.packetEncoding) && a.udp == b.udp && a.plugin == b.plugin;
}

bool operator==(const EnterpriseOptions& a, const EnterpriseOptions& b) {
    return textEqual(a.authGroup, b.authGroup) && textEqual(a.serverPin, b.serverPin) &&
           textEqual(a.testURL, b.testURL);
}

// Texts go through textEqual, while identifiers, kinds and ports must match exactly. The fields
// are listed by hand, here and in the operators around it: a field added to the type but not to
// its operator would let two differing values compare equal.
bool operator==(const NodeProfile& a, const NodeProfile& b) {
    return a.id == b.id && textEqual(a.name, b.name) && a.kind == b.kind && textEqual(a.host, b.host) &&
           a.port == b.port && textEqual(a.username, b.username) && textEqual(a.method, b.method) &&
           textEqual(a.serverName, b.serverName) && a.options == b.options && a.enterprise == b.enterprise &&
           a.via == b.via;
}

bool operator==(const ProxyGroup& a, const ProxyGroup& b) {
    return a.id == b.id && textEqual(a.name, b.name) && a.kind == b.kind && a.nodeIDs == b.nodeIDs &&
           a.subscriptionIDs == b.subscriptionIDs && textEqual(a.filter, b.filter) &&
           a.selectedNodeID == b.selectedNodeID && a.allNodes == b.allNodes;
}

bool operator==(const RouteRule& a, const RouteRule& b) {
    return a.id == b.id && a.kind == b.kind && textEqual(a.value, b.value) && a.action == b.action;
}

bool operator==(const ClientSettings& a, const ClientSettings& b) {
    return a.mode == b.mode && textEqual(a.dnsServer, b.dnsServer) && a.rules == b.rules &&
           textEqual(a.bootstrapDNS, b.bootstrapDNS) && a.finalAction == b.finalAction;
}

bool operator==(const ProfileSnapshot& a, const ProfileSnapshot& b) {
    return a.nodes == b.nodes && a.selectedID == b.selectedID && a.settings == b.settings &&
           a.subscriptions == b.subscriptions && a.groups == b.groups;
}

// selectedID may name a node or a group, so an empty result here does not mean nothing is
// selected; selectedGroup looks the same identifier up among the groups. The node returned is a
// copy of the first match.
std::optional<NodeProfile> ProfileSnapshot::selectedNode() const {
    if (!selectedID) return std::nullopt;
    for (const NodeProfile& node : nodes) {
        if (node.id == *selectedID) return node;
    }
    return std::nullopt;
}

std::optional<ProxyGroup> ProfileSnapshot::selectedGroup() const {
    if (!selectedID) return std::nullopt;
    for (const ProxyGroup& group : groups) {
        if (group.id == *selectedID) return group;
    }
    return std::nullopt;
}

namespace {

// The subscriptions a group names, each once.
std::vector<const SubscriptionProfile*> namedSubscriptions(const ProfileSnapshot& snapshot,
                                                           const ProxyGroup& group) {
    // try_emplace keeps the first subscription of a repeated identifier. The result follows the
    // order in the group, skips identifiers no subscription has, and points into
    // snapshot.subscriptions, so it holds only while that list is unchanged.
    std::unordered_map<Uuid, const SubscriptionProfile*> subscriptionByID;
    if (!group.subscriptionIDs.empty()) {
        subscriptionByID.reserve(snapshot.subscriptions.size());
        for (const SubscriptionProfile& subscription : snapshot.subscriptions)
            subscriptionByID.try_emplace(subscription.id, &subscription);
    }
    // A subscription listed twice adds nothing new the second time.
    std::vector<const SubscriptionProfile*> subscriptions;
    std::unordered_set<Uuid> subscriptionsDone;
    for (const Uuid& subscriptionID : group.subscriptionIDs) {
        const auto found = subscriptionByID.find(subscriptionID);
        if (found != subscriptionByID.end() && subscriptionsDone.insert(subscriptionID).second)
            subscriptions.push_back(found->second);
    }
    return subscriptions;
}

// The keyword a group's subscription members must hold in their names; empty for none.
std::string keywordOf(const ProxyGroup& group) {
    // A filter that trims to nothing counts as no filter, and so lets every subscription member
    // through.
    return group.filter ? unicode::trimmed(*group.filter) : std::string();
}

// Calls visit(node) for each member of a group that does not take all nodes, in member order;
// findNode(id) gives the first node of an identifier, or nullptr.
template <typename Find, typename Visit>
void forEachNamedMember(const ProxyGroup& group, const std::vector<const SubscriptionProfile*>& subscriptions,
                        Find findNode, Visit visit) {
    std::unordered_set<Uuid> taken;
    auto add = [&](const NodeProfile& node) {
        // Gateways are never members, and a node reached twice is visited only the first time,
        // which fixes its place in the order.
        if (node.kind == ProxyKind::fortinet || !taken.insert(node.id).second) return;
        visit(node);
    };

    // Nodes named directly come first and skip the keyword, which applies to subscription members
    // alone. With nodeIDs [A], a subscription [B, A, C] and a keyword found only in C's name, the
    // visits are A, then C.
    for (const Uuid& id : group.nodeIDs) {
        if (const NodeProfile* node = findNode(id)) add(*node);
    }
    const std::string keyword = keywordOf(group);
    // The keyword is folded once for all the names it is tested against.
    std::optional<unicode::CaseInsensitiveSearch> search;
    if (!keyword.empty()) search.emplace(keyword);
    for (const SubscriptionProfile* subscription : subscriptions) {
        for (const Uuid& id : subscription->nodeIDs) {
            const NodeProfile* node = findNode(id);
            if (!node) continue;
            if (!search || search->foundIn(node->name)) add(*node);
        }
    }
}

template <typename Visit>
void forEachNodeButGateways(const ProfileSnapshot& snapshot, Visit visit) {
    // No check for repeated identifiers here: every entry of the list that is not a gateway is
    // visited, which is also how memberCounts arrives at `usable`.
    for (const NodeProfile& node : snapshot.nodes) {
        if (node.kind != ProxyKind::fortinet) visit(node);
    }
}

// Calls visit(node) for each member of `group` in member order.
template <typename Visit>
void forEachMember(const ProfileSnapshot& snapshot, const ProxyGroup& group, Visit visit) {
    // allNodes overrides the rest: the group's own lists and filter are not consulted.
    if (group.allNodes.value_or(false)) {
        forEachNodeButGateways(snapshot, visit);
        return;
    }
    const std::vector<const SubscriptionProfile*> subscriptions = namedSubscriptions(snapshot, group);

    // The first node of each identifier the group names, as a linear scan would find it: only
    // those are indexed, so a group of a few nodes in a long profile costs one pass over it.
    std::unordered_map<Uuid, const NodeProfile*> nodeByID;
    // The null entries mark which identifiers to look for. The pass over the nodes fills each one
    // once, with the first node that matches; an identifier no node has stays null and is skipped
    // later.
    for (const Uuid& id : group.nodeIDs) nodeByID.try_emplace(id, nullptr);
    for (const SubscriptionProfile* subscription : subscriptions)
        for (const Uuid& id : subscription->nodeIDs) nodeByID.try_emplace(id, nullptr);
    if (nodeByID.empty()) return;
    for (const NodeProfile& node : snapshot.nodes) {
        const auto found = nodeByID.find(node.id);
        if (found != nodeByID.end() && found->second == nullptr) found->second = &node;
    }
    // at() cannot throw here: the walk asks only for identifiers from group.nodeIDs and these same
    // subscriptions, and all of them were entered above.
    forEachNamedMember(
        group, subscriptions, [&nodeByID](const Uuid& id) { return nodeByID.at(id); }, visit);
}

}  // namespace

std::vector<NodeProfile> ProfileSnapshot::members(const ProxyGroup& group) const {
    std::vector<NodeProfile> result;
    // The visitor is passed on by value, so it has to collect through a captured reference; state
    // held in the lambda itself would be lost with the copy.
    forEachMember(*this, group, [&result](const NodeProfile& node) { result.push_back(node); });
    return result;
}

// The same members as members(), without copying them. The pointers lead into this snapshot's
// nodes and must not be used once that list changes or goes away.
std::vector<const NodeProfile*> ProfileSnapshot::memberPointers(const ProxyGroup& group) const {
    std::vector<const NodeProfile*> result;
    forEachMember(*this, group, [&result](const NodeProfile& node) { result.push_back(&node); });
    return result;
}

std::size_t ProfileSnapshot::memberCount(const ProxyGroup& group) const {
    std::size_t count = 0;
    forEachMember(*this, group, [&count](const NodeProfile&) { ++count; });
    return count;
}

// Gives for each group, in group order, what memberCount would return, but resolves each
// subscription once and folds each name once however many groups share them.
std::vector<std::size_t> ProfileSnapshot::memberCounts() const {
    // A long profile holds its nodes in far more memory than the cache: one pass gathers what
    // the counting reads of them, and a second reads the names that are tested.
    std::vector<Uuid> ids;
    ids.reserve(nodes.size());
    std::vector<char> gateway(nodes.size(), 0);
    std::size_t usable = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        ids.push_back(nodes[i].id);
        gateway[i] = nodes[i].kind == ProxyKind::fortinet ? 1 : 0;
        usable += gateway[i] ? 0 : 1;
    }
    // Every group starts with the count for allNodes. Groups that take all nodes keep it; the
    // others are reset to 0 in the last loop.
    std::vector<std::size_t> counts(groups.size(), usable);
    const auto takesAll = [](const ProxyGroup& group) { return group.allNodes.value_or(false); };
    if (std::all_of(groups.begin(), groups.end(), takesAll)) return counts;

    // The position of the first node of each identifier, as a linear scan would find it.
    NodePositions positions;
    positions.assign(std::move(ids));
    // Lists of identifiers mostly name nodes in profile order, so each guesses the position
    // after the one before.
    int guess = 0;
    const auto member = [&](const Uuid& id) -> std::optional<std::size_t> {
        const int position = positions.find(id, guess);
        if (position < 0) return std::nullopt;
        // Moved on before the gateway test, so a gateway in the middle of a list does not spoil
        // the guess for its successor. After a hit at 4 the next guess is 5; an unknown identifier
        // leaves the guess as it was.
        guess = position + 1;
        if (gateway[static_cast<std::size_t>(position)]) return std::nullopt;
        return static_cast<std::size_t>(position);
    };

    // Each subscription's members are looked up once, whichever groups name it.
    std::vector<std::optional<std::vector<std::size_t>>> subscriptionMembers(subscriptions.size());
    const auto membersOf = [&](const SubscriptionProfile* subscription) -> const std::vector<std::size_t>& {
        // The pointer difference is the subscription's index, which holds only for pointers into
        // this snapshot's own vector, as namedSubscriptions(*this, …) gives. The optional tells
        // "not looked up yet" from "looked up, no members".
        auto& resolved = subscriptionMembers[static_cast<std::size_t>(subscription - subscriptions.data())];
        if (!resolved) {
            resolved.emplace();
            resolved->reserve(subscription->nodeIDs.size());
            for (const Uuid& id : subscription->nodeIDs)
                if (const auto position = member(id)) resolved->push_back(*position);
        }
        // The reference stays valid because subscriptionMembers has its full size from the start
        // and never grows.
        return *resolved;
    };

    // Every keyword against every name it concerns, each name folded once for all of them.
    std::vector<std::vector<const SubscriptionProfile*>> named(groups.size());
    std::vector<std::string> keywords;
    std::vector<std::size_t> keywordIndex(groups.size(), 0);  // 1 + index into keywords, 0: none
    std::vector<char> tested(nodes.size(), 0);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (takesAll(groups[g])) continue;
        named[g] = namedSubscriptions(*this, groups[g]);
        const std::string keyword = keywordOf(groups[g]);
        // A keyword matters only for subscription members, so a group without any needs no search.
        // Its index stays 0, which the counting reads as "no keyword".
        if (keyword.empty() || named[g].empty()) continue;
        const auto known = std::find(keywords.begin(), keywords.end(), keyword);
        // Worked out before push_back, which may invalidate `known`. With keywords ["fast"], a new
        // "slow" gives end − begin = 1, hence index 2, and push_back then places it at position 1.
        keywordIndex[g] = static_cast<std::size_t>(known - keywords.begin()) + 1;
        if (known == keywords.end()) keywords.push_back(keyword);
        for (const SubscriptionProfile* subscription : named[g])
            for (const std::size_t position : membersOf(subscription)) tested[position] = 1;
    }
    std::vector<std::unique_ptr<unicode::CaseInsensitiveSearch>> searches;
    for (const std::string& keyword : keywords)
        searches.push_back(std::make_unique<unicode::CaseInsensitiveSearch>(keyword));
    // found[k * nodes + position]: the name at `position` holds keyword k.
    std::vector<char> found(keywords.size() * nodes.size(), 0);
    for (std::size_t position = 0; position < nodes.size(); ++position) {
        // Skipped names leave zeros in `found` that are never read: a group with a keyword looks
        // only at members of its subscriptions, and those were all marked above.
        if (!tested[position]) continue;
        const unicode::FoldedText name(nodes[position].name);
        for (std::size_t k = 0; k < searches.size(); ++k)
            found[k * nodes.size() + position] = searches[k]->foundIn(name) ? 1 : 0;
    }

    // counted[position] is 1 + the last group that counted the node.
    std::vector<std::size_t> counted(nodes.size(), 0);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (takesAll(groups[g])) continue;
        counts[g] = 0;
        const auto count = [&](std::size_t position) {
            // Using the group's number as the mark saves clearing the array between groups. Group
            // 2 leaves a 3 behind, and group 3 compares with 4, so the node counts afresh. Within
            // a group, a node both named directly and held by a subscription counts once.
            if (counted[position] == g + 1) return;
            counted[position] = g + 1;
            ++counts[g];
        };
        for (const Uuid& id : groups[g].nodeIDs)
            if (const auto position = member(id)) count(*position);
        const std::size_t k = keywordIndex[g];
        // The direct members are already counted without regard to the keyword. For the rest, k −
        // 1 undoes the offset in keywordIndex to reach the keyword's row in `found`.
        for (const SubscriptionProfile* subscription : named[g])
            for (const std::size_t position : membersOf(subscription))
                if (k == 0 || found[(k - 1) * nodes.size() + position]) count(position);
    }
    return counts;
}

// Removes from the groups whatever no longer exists in the snapshot, along with references to
// gateways. It leaves selectedID alone, so a caller has to deal with a selected group that is
// dropped here.
void ProfileSnapshot::pruneGroups() {
    // The groups name a few of 100,000 nodes: those are looked for, not every node indexed.
    std::unordered_set<Uuid> named;
    for (const ProxyGroup& group : groups) {
        named.insert(group.nodeIDs.begin(), group.nodeIDs.end());
        // A selected node may belong to the group through a subscription or allNodes and so be
        // missing from nodeIDs. If it were not gathered here, it would not reach allowedNodes and
        // the selection would be cleared below.
        if (group.selectedNodeID) named.insert(*group.selectedNodeID);
    }
    std::unordered_set<Uuid> allowedNodes;
    allowedNodes.reserve(named.size());
    if (!named.empty()) {
        for (const NodeProfile& node : std::as_const(nodes)) {
            if (node.kind != ProxyKind::fortinet && named.contains(node.id)) allowedNodes.insert(node.id);
        }
    }
    std::unordered_set<Uuid> allowedSubscriptions;
    allowedSubscriptions.reserve(subscriptions.size());
    for (const SubscriptionProfile& subscription : subscriptions)
        allowedSubscriptions.insert(subscription.id);

    for (ProxyGroup& group : groups) {
        std::erase_if(group.nodeIDs, [&](const Uuid& id) { return !allowedNodes.count(id); });
        std::erase_if(group.subscriptionIDs, [&](const Uuid& id) { return !allowedSubscriptions.count(id); });
        if (group.selectedNodeID && !allowedNodes.count(*group.selectedNodeID)) group.selectedNodeID.reset();
    }
    // Has to follow the erasures above, which are what empty the lists. A group is kept if it
    // takes all nodes or still names a subscription, even one that has no nodes left.
    std::erase_if(groups, [](const ProxyGroup& group) {
        return !group.allNodes.value_or(false) && group.nodeIDs.empty() && group.subscriptionIDs.empty();
    });
}

// This snapshot stays as it is; the changes are made in the copy that is returned. Identifiers
// that match no node do no harm.
ProfileSnapshot ProfileSnapshot::removingNodes(const std::unordered_set<Uuid>& ids) const {
    ProfileSnapshot copy = *this;
    erase_if(copy.nodes, [&](const NodeProfile& node) { return ids.count(node.id) != 0; });
    // A node that went through a removed one is kept and loses only its `via`, which would
    // otherwise name a node that is gone.
    copy.nodes.changeEach([&](const NodeProfile& node) { return node.via && ids.count(*node.via) != 0; },
                          [](NodeProfile& node) { node.via.reset(); });
    // A subscription stays even when its last node is removed, so groups that name it keep that
    // reference.
    for (SubscriptionProfile& subscription : copy.subscriptions) {
        std::erase_if(subscription.nodeIDs, [&](const Uuid& id) { return ids.count(id) != 0; });
    }
    // Must come after the nodes are erased, because pruneGroups decides from copy.nodes what a
    // group may still name.
    copy.pruneGroups();

    if (!selectedID) return copy;
    auto firstNode = [&copy]() -> std::optional<Uuid> {
        if (copy.nodes.empty()) return std::nullopt;
        return copy.nodes.front().id;
    };
    // When the selected node itself is removed, the selection moves to the first node left, or to
    // none if the list is now empty.
    if (ids.count(*selectedID)) {
        copy.selectedID = firstNode();
        return copy;
    }
    // The selection may also be a group that pruning has just dropped. If group G held only the
    // removed node and was selected, G is gone from copy.groups and the first remaining node takes
    // over. A selection that still names a node or a group is kept.
    const bool stillNamed = std::any_of(copy.nodes.cbegin(), copy.nodes.cend(),
                                        [&](const NodeProfile& n) { return n.id == *selectedID; }) ||
                            std::any_of(copy.groups.begin(), copy.groups.end(),
                                        [&](const ProxyGroup& g) { return g.id == *selectedID; });
    if (!stillNamed) copy.selectedID = firstNode();
    return copy;
}

}  // namespace clientcore
