#pragma once
// The core's static checks. Every failure of a throwing check is a ClientCoreError.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "clientcore/Models.h"

namespace clientcore::Validation {

// Host and address checks: lexical, pure, never throw.
bool domain(std::string_view text);                // host name of 1...253 bytes, LDH labels
std::optional<int> ipBits(std::string_view text);  // 32 for IPv4, 128 for IPv6, else nothing
bool cidr(std::string_view text);                  // address "/" prefix within its width
bool keyword(std::string_view text);               // 1...253 bytes, no ",", no space/control

// One node. Throws invalidProfile, or unsupportedOptions / the plugin check's error from
// protocolOptions unchanged.
void profile(const NodeProfile& node);
// The node's option set against its kind, server name and transport. Throws invalidProfile
// or unsupportedOptions (a flow, packet encoding or transport the engine cannot take).
void protocolOptions(const NodeProfile& node);
// A gateway's test address: http(s), a host, no user/query/fragment. Throws invalidProfile.
void enterpriseTestURL(std::string_view text);

// The whole profile: identifiers, selection, subscriptions, groups, every node and chain,
// the settings. Linear in the size of the profile. Throws invalidSnapshot for every fault.
void snapshot(const ProfileSnapshot& snapshot);
// The most upstream nodes a chain may hold; the upstream picker names it to the user.
inline constexpr std::size_t maxUpstreamNodes = 4;
// The upstream nodes of `first`, nearest first (empty without `via`): at most four, no
// repeat, no gateway anywhere. Throws invalidProfile.
std::vector<NodeProfile> chain(const NodeProfile& first, const std::vector<NodeProfile>& nodes);
// One routing rule's value against its kind. Throws invalidSettings.
void rule(const RouteRule& rule);

}  // namespace clientcore::Validation

namespace clientcore {

// The routing and DNS settings check: returns an unchanged copy, or throws invalidSettings.
ClientSettings validated(const ClientSettings& settings);

}  // namespace clientcore
