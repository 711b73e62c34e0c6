#pragma once
// The profile's value records: nodes, groups, routing settings, subscriptions, plugins, and
// the snapshot that is the root of "profiles.json". Plain values with structural equality;
// no secret is ever held here.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "clientcore/SharedList.h"
#include "clientcore/SharedOptional.h"
#include "clientcore/support/Json.h"
#include "clientcore/support/Uuid.h"

namespace clientcore {

enum class ProxyKind { shadowsocks, trojan, socks, vless, vmess, fortinet };
enum class GroupKind { select, urltest };
enum class RoutingMode { rule, global, direct };
enum class RuleKind { domain, suffix, cidr, keyword, geoip, ruleSet };
enum class RuleAction { proxy, direct, reject };

// Stored text of each enumeration, and reading from exactly that text.
std::string_view rawValue(ProxyKind);
std::string_view rawValue(GroupKind);
std::string_view rawValue(RoutingMode);
std::string_view rawValue(RuleKind);
std::string_view rawValue(RuleAction);
std::optional<ProxyKind> proxyKindFromRaw(std::string_view);
std::optional<GroupKind> groupKindFromRaw(std::string_view);
std::optional<RoutingMode> routingModeFromRaw(std::string_view);
std::optional<RuleKind> ruleKindFromRaw(std::string_view);
std::optional<RuleAction> ruleActionFromRaw(std::string_view);
inline constexpr std::array allProxyKinds{ProxyKind::shadowsocks, ProxyKind::trojan, ProxyKind::socks,
                                          ProxyKind::vless,       ProxyKind::vmess,  ProxyKind::fortinet};
inline constexpr std::array allGroupKinds{GroupKind::select, GroupKind::urltest};
inline constexpr std::array allRoutingModes{RoutingMode::rule, RoutingMode::global, RoutingMode::direct};
inline constexpr std::array allRuleKinds{RuleKind::domain,  RuleKind::suffix, RuleKind::cidr,
                                         RuleKind::keyword, RuleKind::geoip,  RuleKind::ruleSet};
inline constexpr std::array allRuleActions{RuleAction::proxy, RuleAction::direct, RuleAction::reject};

// Canonical-equivalence equality of texts, used by every record's operator==.
bool textEqual(std::string_view a, std::string_view b);
// Exact match for std::string, which would otherwise convert to both the view and the optional.
bool textEqual(const std::string& a, const std::string& b);
bool textEqual(const std::optional<std::string>& a, const std::optional<std::string>& b);
bool textEqual(const std::vector<std::string>& a, const std::vector<std::string>& b);
bool textEqual(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b);
bool textEqual(const std::optional<std::map<std::string, std::string>>& a,
               const std::optional<std::map<std::string, std::string>>& b);

// Seconds since 2001-01-01 00:00:00 UTC, fraction included.
// A point in time as stored: seconds since 2001-01-01T00:00:00Z.
struct Timestamp {
    // That reference date in Unix time.
    static constexpr double referenceDateUnixSeconds = 978'307'200;

    double secondsSinceReferenceDate = 0;

    static Timestamp fromUnixSeconds(double seconds) { return {seconds - referenceDateUnixSeconds}; }
    // The system clock's time now.
    static Timestamp now();
    double unixSeconds() const { return secondsSinceReferenceDate + referenceDateUnixSeconds; }
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

struct ShadowsocksPlugin {
    std::string name;
    std::map<std::string, std::string> options;

    ShadowsocksPlugin() = default;
    ShadowsocksPlugin(std::string name, std::map<std::string, std::string> options)
        : name(std::move(name)), options(std::move(options)) {}
    // Short display text ("simple-obfs (tls)", "v2ray-plugin (quic+tls)", ...); not localized.
    std::string label() const;
    friend bool operator==(const ShadowsocksPlugin& a, const ShadowsocksPlugin& b);
};

struct SubscriptionProfile {
    Uuid id;
    std::string name;
    std::vector<Uuid> nodeIDs;
    std::optional<Timestamp> lastUpdated;
    friend bool operator==(const SubscriptionProfile& a, const SubscriptionProfile& b);
};

struct TransportOptions {
    std::string type;
    std::optional<std::string> path;
    std::optional<std::map<std::string, std::string>> headers;
    std::optional<std::string> serviceName;
    friend bool operator==(const TransportOptions& a, const TransportOptions& b);
};

struct ProtocolOptions {
    bool tls = false;
    std::vector<std::string> alpn;
    SharedOptional<TransportOptions> transport;
    std::optional<std::string> security;
    std::optional<std::int64_t> alterID;
    std::optional<std::string> flow;
    std::optional<std::string> packetEncoding;
    std::optional<bool> udp;
    SharedOptional<ShadowsocksPlugin> plugin;

    ProtocolOptions() = default;
    explicit ProtocolOptions(bool tls) : tls(tls) {}
    friend bool operator==(const ProtocolOptions& a, const ProtocolOptions& b);
};

struct EnterpriseOptions {
    std::optional<std::string> authGroup;
    std::optional<std::string> serverPin;
    std::optional<std::string> testURL;
    friend bool operator==(const EnterpriseOptions& a, const EnterpriseOptions& b);
};

struct NodeProfile {
    Uuid id;
    std::string name;
    ProxyKind kind = ProxyKind::shadowsocks;
    std::string host;
    std::int64_t port = 0;
    std::optional<std::string> username;
    std::optional<std::string> method;
    std::optional<std::string> serverName;
    // Shared by copies of the node until one changes them: most of a node's size when present.
    SharedOptional<ProtocolOptions> options;
    SharedOptional<EnterpriseOptions> enterprise;
    std::optional<Uuid> via;
    friend bool operator==(const NodeProfile& a, const NodeProfile& b);
};

// Defined once, in the core: the profile's node list.
extern template class SharedList<NodeProfile>;

// An imported node with its secret (password, or the user UUID for VLESS/VMess) beside it.
struct ImportedNode {
    NodeProfile profile;
    std::string secret;
    std::optional<std::string> pluginSecret;
};

struct ProxyGroup {
    Uuid id;
    std::string name;
    GroupKind kind = GroupKind::select;
    std::vector<Uuid> nodeIDs;
    std::vector<Uuid> subscriptionIDs;
    std::optional<std::string> filter;
    std::optional<Uuid> selectedNodeID;
    std::optional<bool> allNodes;
    friend bool operator==(const ProxyGroup& a, const ProxyGroup& b);
};

struct RouteRule {
    Uuid id;
    RuleKind kind = RuleKind::domain;
    std::string value;
    RuleAction action = RuleAction::proxy;
    friend bool operator==(const RouteRule& a, const RouteRule& b);
};

struct ClientSettings {
    RoutingMode mode = RoutingMode::rule;
    std::string dnsServer = "1.1.1.1";
    std::vector<RouteRule> rules;
    std::optional<std::string> bootstrapDNS;
    std::optional<RuleAction> finalAction;
    friend bool operator==(const ClientSettings& a, const ClientSettings& b);
};

struct ProfileSnapshot {
    // Shared by copies of the snapshot until one changes its nodes.
    SharedList<NodeProfile> nodes;
    std::optional<Uuid> selectedID;
    ClientSettings settings;
    std::vector<SubscriptionProfile> subscriptions;
    std::vector<ProxyGroup> groups;

    static ProfileSnapshot empty() { return {}; }

    // First node / group whose id equals selectedID.
    std::optional<NodeProfile> selectedNode() const;
    std::optional<ProxyGroup> selectedGroup() const;
    // Members of any group value resolved against this snapshot: each node once, never a
    // gateway; explicit members first, then subscription members matching the filter.
    std::vector<NodeProfile> members(const ProxyGroup& group) const;
    // members(group) as pointers into `nodes`, without copying them.
    std::vector<const NodeProfile*> memberPointers(const ProxyGroup& group) const;
    // members(group).size() without copying them.
    std::size_t memberCount(const ProxyGroup& group) const;
    // memberCount(group) of every group, in the order of `groups`: each node looked up and
    // each name folded once for all groups and keywords.
    std::vector<std::size_t> memberCounts() const;
    // A copy without the given nodes: chains cut, subscriptions and groups pruned, the
    // selection moved. Not validated.
    ProfileSnapshot removingNodes(const std::unordered_set<Uuid>& ids) const;
    // Drops member ids that name nothing allowed, and groups left with no members.
    void pruneGroups();

    friend bool operator==(const ProfileSnapshot& a, const ProfileSnapshot& b);
};

// JSON coding with the field names as keys. Readers throw json::JsonError.
json::Json toJson(const ShadowsocksPlugin&);
json::Json toJson(const SubscriptionProfile&);
json::Json toJson(const TransportOptions&);
json::Json toJson(const ProtocolOptions&);
json::Json toJson(const EnterpriseOptions&);
json::Json toJson(const NodeProfile&);
json::Json toJson(const ProxyGroup&);
json::Json toJson(const RouteRule&);
json::Json toJson(const ClientSettings&);
json::Json toJson(const ProfileSnapshot&);

ShadowsocksPlugin shadowsocksPluginFromJson(const json::Json&);
SubscriptionProfile subscriptionFromJson(const json::Json&);
TransportOptions transportOptionsFromJson(const json::Json&);
ProtocolOptions protocolOptionsFromJson(const json::Json&);
EnterpriseOptions enterpriseOptionsFromJson(const json::Json&);
NodeProfile nodeFromJson(const json::Json&);
ProxyGroup groupFromJson(const json::Json&);
RouteRule ruleFromJson(const json::Json&);
ClientSettings settingsFromJson(const json::Json&);
ProfileSnapshot snapshotFromJson(const json::Json&);

// Whole document text: compact JSON, UTF-8, no byte-order mark. Throws json::JsonError for a
// text that is not UTF-8 or a date that is not a finite number, which no document can hold.
std::string encodeSnapshot(const ProfileSnapshot&);
// Throws json::JsonError on any fault (no validation here; see ProfileStore).
ProfileSnapshot decodeSnapshot(std::string_view text);

}  // namespace clientcore
