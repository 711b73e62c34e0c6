/*
 * Keeps tables of links, addresses and default routes up to date from raw rtnetlink datagrams and
 * works out the network path from them. apply() sends each message to the function for its kind,
 * and these record in the outcome whether a table really changed; ends and failures of dumps are
 * noted with their sequence numbers for the caller to match. path() then only reads the tables.
 * Fields that are missing or malformed in a message lead to a fallback or to the message being
 * left out.
 */
#include "Platform/Network/RtnetlinkState.h"

#include <libmnl/libmnl.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>

#include "Platform/Network/NetlinkMessages.h"

namespace tavorin {
namespace {

// The last attribute of each type up to the table's size; later repeats win.
struct AttributeTable {
    const nlattr** at;
    int size;

    const nlattr* operator[](int type) const { return type < size ? at[type] : nullptr; }
};

// Types past the table's end, as a newer kernel may send, are skipped; MNL_CB_OK lets the walk go
// on.
int collectAttribute(const nlattr* attribute, void* data) {
    auto* table = static_cast<AttributeTable*>(data);
    const int type = mnl_attr_get_type(attribute);
    if (type < table->size) table->at[type] = attribute;
    return MNL_CB_OK;
}

template <std::size_t Size>
struct Attributes {
    std::array<const nlattr*, Size> at{};
    AttributeTable table() { return AttributeTable{at.data(), static_cast<int>(Size)}; }
};

// Size is the highest attribute type wanted plus one, so that the type itself is the index. The
// pointers lead into the message and are good only while its buffer is.
template <std::size_t Size>
Attributes<Size> parseAttributes(const nlmsghdr* message, std::size_t headerSize) {
    Attributes<Size> attributes;
    AttributeTable table = attributes.table();
    mnl_attr_parse(message, static_cast<unsigned>(headerSize), collectAttribute, &table);
    return attributes;
}

template <std::size_t Size>
Attributes<Size> parseNested(const nlattr* nest) {
    Attributes<Size> attributes;
    AttributeTable table = attributes.table();
    mnl_attr_parse_nested(nest, collectAttribute, &table);
    return attributes;
}

std::optional<std::uint32_t> u32(const nlattr* attribute) {
    if (attribute == nullptr || mnl_attr_validate(attribute, MNL_TYPE_U32) < 0) return std::nullopt;
    return mnl_attr_get_u32(attribute);
}

std::optional<std::string> text(const nlattr* attribute) {
    if (attribute == nullptr || mnl_attr_validate(attribute, MNL_TYPE_NUL_STRING) < 0) return std::nullopt;
    const char* payload = static_cast<const char*>(mnl_attr_get_payload(attribute));
    return std::string(payload, strnlen(payload, mnl_attr_get_payload_len(attribute)));
}

std::string bytes(const nlattr* attribute) {
    if (attribute == nullptr) return {};
    return std::string(static_cast<const char*>(mnl_attr_get_payload(attribute)),
                       mnl_attr_get_payload_len(attribute));
}

// fe80::/10 comes by itself on every IPv6 link that is up, so it says nothing about a path.
bool isIPv6LinkLocal(int family, std::string_view address) {
    // A /10 fixes the first byte and the top two bits of the second: febf::1 matches (bf & c0 =
    // 80), fec0::1 does not.
    return family == AF_INET6 && address.size() == 16 && static_cast<unsigned char>(address[0]) == 0xfe &&
           (static_cast<unsigned char>(address[1]) & 0xc0) == 0x80;
}

template <typename Header>
const Header* payloadOf(const nlmsghdr* message) {
    if (mnl_nlmsg_get_payload_len(message) < sizeof(Header)) return nullptr;
    return static_cast<const Header*>(mnl_nlmsg_get_payload(message));
}

}  // namespace

RtnetlinkState::Outcome RtnetlinkState::apply(const void* data, std::size_t length) {
    Outcome outcome;
    forEachNetlinkMessage(data, length, [&](const nlmsghdr* message) {
        switch (message->nlmsg_type) {
            // The kernel sets NLM_F_DUMP_INTR when the table changed while it was being dumped, so
            // the copy may be inconsistent.
            case NLMSG_DONE:
                ((message->nlmsg_flags & NLM_F_DUMP_INTR) != 0 ? outcome.dumpsInterrupted : outcome.dumpsDone)
                    .push_back(message->nlmsg_seq);
                break;
            case NLMSG_ERROR:
                // An error code of 0 is an acknowledgement, not a failure.
                if (const auto* error = payloadOf<nlmsgerr>(message); error != nullptr && error->error != 0)
                    outcome.dumpsFailed.push_back(message->nlmsg_seq);
                break;
            case RTM_NEWLINK:
            case RTM_DELLINK:
                applyLink(message, message->nlmsg_type == RTM_NEWLINK, outcome);
                break;
            case RTM_NEWADDR:
            case RTM_DELADDR:
                applyAddress(message, message->nlmsg_type == RTM_NEWADDR, outcome);
                break;
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
                applyRoute(message, message->nlmsg_type == RTM_NEWROUTE, outcome);
                break;
            default:
                break;
        }
    });
    return outcome;
}

void RtnetlinkState::clear() {
    links_.clear();
    addresses_.clear();
    defaultRoutes_.clear();
}

void RtnetlinkState::applyLink(const nlmsghdr* message, bool added, Outcome& outcome) {
    const auto* header = payloadOf<ifinfomsg>(message);
    if (header == nullptr || header->ifi_index <= 0) return;
    const int index = header->ifi_index;
    if (!added) {
        // The erase stands first: after a true changed, || would skip it.
        outcome.changed = links_.erase(index) > 0 || outcome.changed;
        addresses_.erase(index);
        forgetRoutesThrough(index);
        return;
    }
    auto attributes = parseAttributes<IFLA_MAX + 1>(message, sizeof(ifinfomsg));
    Link link;
    const auto found = links_.find(index);
    if (found != links_.end()) link = found->second;
    // A change message may leave out what did not change.
    if (std::optional<std::string> name = text(attributes.at[IFLA_IFNAME]))
        link.facts.name = std::move(*name);
    if (attributes.at[IFLA_LINKINFO] != nullptr) {
        auto info = parseNested<IFLA_INFO_MAX + 1>(attributes.at[IFLA_LINKINFO]);
        link.facts.linkKind = text(info.at[IFLA_INFO_KIND]).value_or("");
    }
    link.facts.hardwareType = header->ifi_type;
    // Taken before links_[index] is overwritten, since found points at that same entry.
    const bool wasUp = found != links_.end() && (found->second.flags & IFF_UP) != 0;
    link.flags = header->ifi_flags;
    if (link.facts.name.empty()) return;
    if (found != links_.end() && found->second == link) return;
    links_[index] = std::move(link);
    // The kernel drops IPv4 routes through a link taken down without saying so.
    if (wasUp && (header->ifi_flags & IFF_UP) == 0) forgetRoutesThrough(index);
    outcome.changed = true;
}

void RtnetlinkState::applyAddress(const nlmsghdr* message, bool added, Outcome& outcome) {
    const auto* header = payloadOf<ifaddrmsg>(message);
    if (header == nullptr || header->ifa_index == 0 || header->ifa_index > INT_MAX) return;
    const int family = header->ifa_family;
    if (family != AF_INET && family != AF_INET6) return;
    auto attributes = parseAttributes<IFA_MAX + 1>(message, sizeof(ifaddrmsg));
    // On a point-to-point IPv4 link IFA_ADDRESS is the peer's address and IFA_LOCAL our own; IPv6
    // messages often carry just IFA_ADDRESS.
    const nlattr* local =
        attributes.at[IFA_LOCAL] != nullptr ? attributes.at[IFA_LOCAL] : attributes.at[IFA_ADDRESS];
    const std::string address = bytes(local);
    if (address.size() != (family == AF_INET ? 4u : 16u) || isIPv6LinkLocal(family, address)) return;
    const int index = static_cast<int>(header->ifa_index);
    const Address key{family, header->ifa_prefixlen, address};
    if (added) {
        outcome.changed = addresses_[index].insert(key).second || outcome.changed;
        return;
    }
    const auto found = addresses_.find(index);
    if (found == addresses_.end() || found->second.erase(key) == 0) return;
    // path() takes an index in addresses_ as proof of an address, so no empty set may stay.
    if (found->second.empty()) addresses_.erase(found);
    outcome.changed = true;
}

// Keeps only default routes, those with a destination length of 0, of the unicast kind and in the
// main table; others leave no trace.
void RtnetlinkState::applyRoute(const nlmsghdr* message, bool added, Outcome& outcome) {
    const auto* header = payloadOf<rtmsg>(message);
    if (header == nullptr || header->rtm_dst_len != 0 || header->rtm_type != RTN_UNICAST) return;
    const int family = header->rtm_family;
    if (family != AF_INET && family != AF_INET6) return;
    auto attributes = parseAttributes<RTA_MAX + 1>(message, sizeof(rtmsg));
    // rtm_table is one byte; RTA_TABLE holds the full number and wins when present.
    if (u32(attributes.at[RTA_TABLE]).value_or(header->rtm_table) != RT_TABLE_MAIN) return;
    // A route without a priority has metric 0, the most preferred.
    const std::uint32_t metric = u32(attributes.at[RTA_PRIORITY]).value_or(0);

    // One entry per next hop: a multipath route counts for each of its interfaces.
    std::vector<std::pair<int, std::string>> hops;
    if (const std::optional<std::uint32_t> interface = u32(attributes.at[RTA_OIF]))
        hops.emplace_back(static_cast<int>(*interface), bytes(attributes.at[RTA_GATEWAY]));
    if (const nlattr* multipath = attributes.at[RTA_MULTIPATH]) {
        const auto* cursor = static_cast<const unsigned char*>(mnl_attr_get_payload(multipath));
        std::size_t left = mnl_attr_get_payload_len(multipath);
        while (left >= sizeof(rtnexthop)) {
            rtnexthop hop;
            std::memcpy(&hop, cursor, sizeof hop);
            // A length below the header's would make the subtraction further down wrap, and 0
            // would keep the loop from advancing; one above what is left would read past the
            // attribute.
            if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > left) break;
            std::string gateway;
            std::array<const nlattr*, RTA_MAX + 1> hopAttributes{};
            AttributeTable table{hopAttributes.data(), RTA_MAX + 1};
            mnl_attr_parse_payload(cursor + RTNH_LENGTH(0), hop.rtnh_len - RTNH_LENGTH(0), collectAttribute,
                                   &table);
            hops.emplace_back(hop.rtnh_ifindex, bytes(hopAttributes[RTA_GATEWAY]));
            // Hops are padded to four bytes: a length of 18 moves on by 20. The last may lack its
            // padding, so the step is capped, or left would wrap.
            const std::size_t step = std::min<std::size_t>(RTNH_ALIGN(hop.rtnh_len), left);
            cursor += step;
            left -= step;
        }
    }
    for (auto& [interface, gateway] : hops) {
        if (interface <= 0) continue;
        const DefaultRoute route{family, header->rtm_tos, metric, interface, std::move(gateway)};
        // Adding a known route or removing an unknown one moves nothing. A removal has to match in
        // every part, metric and gateway included.
        const bool moved = added ? defaultRoutes_.insert(route).second : defaultRoutes_.erase(route) > 0;
        outcome.changed = moved || outcome.changed;
    }
}

// Element 3 of a route is its interface. Records no change itself; that is left to applyLink.
void RtnetlinkState::forgetRoutesThrough(int index) {
    std::erase_if(defaultRoutes_, [index](const DefaultRoute& route) { return std::get<3>(route) == index; });
}

// Lists the links that are up and running and have an address, best route first. The path is
// satisfied when at least one of them also has a default route.
NetworkPath RtnetlinkState::path(
    const std::function<NetworkInterface::Type(int index, const LinkFacts&)>& typeOf) const {
    struct Candidate {
        std::optional<std::uint32_t> metric;
        NetworkInterface interface;
    };
    std::vector<Candidate> candidates;
    for (const auto& [index, link] : links_) {
        constexpr unsigned usable = IFF_UP | IFF_RUNNING;
        if ((link.flags & usable) != usable || !addresses_.contains(index)) continue;
        Candidate candidate{std::nullopt,
                            NetworkInterface{link.facts.name, index, typeOf(index, link.facts)}};
        // The lowest metric over both families counts: IPv4 at 600 and IPv6 at 100 give 100.
        for (const DefaultRoute& route : defaultRoutes_) {
            if (std::get<3>(route) == index)
                candidate.metric = std::min(candidate.metric.value_or(UINT32_MAX), std::get<2>(route));
        }
        candidates.push_back(std::move(candidate));
    }
    // Links with a route come before those without, then lower metrics: 600, none, 100 becomes
    // 100, 600, none. Equal ones keep their order from links_.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& left, const Candidate& right) {
        if (left.metric.has_value() != right.metric.has_value()) return left.metric.has_value();
        return left.metric.value_or(0) < right.metric.value_or(0);
    });
    NetworkPath path;
    // After the sort, a first entry without a metric means that no entry has one.
    path.satisfied = !candidates.empty() && candidates.front().metric.has_value();
    for (Candidate& candidate : candidates) path.interfaces.push_back(std::move(candidate.interface));
    return path;
}

}  // namespace tavorin
