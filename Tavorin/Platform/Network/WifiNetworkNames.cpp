/*
 * Talks generic netlink with the kernel to learn an interface's SSID. The constructor opens a
 * socket and resolves the nl80211 family number, which the kernel assigns at run time, and ssid
 * then addresses its query to that number. Both go through ask, which sends one request and
 * returns the raw datagram that matches its sequence number. The two free functions pick one
 * attribute out of such a datagram and work without a socket. A failure at any step ends as an
 * absent value.
 */
#include "Platform/Network/WifiNetworkNames.h"

#include <libmnl/libmnl.h>
#include <linux/genetlink.h>
#include <linux/nl80211.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cstring>

#include "Platform/Network/NetlinkMessages.h"

namespace tavorin {
namespace {

struct Wanted {
    std::uint16_t type;
    const nlattr* found = nullptr;
};

int findAttribute(const nlattr* attribute, void* data) {
    auto* wanted = static_cast<Wanted*>(data);
    // Parsing goes on after a match, so of repeated attributes the last one wins.
    if (mnl_attr_get_type(attribute) == wanted->type) wanted->found = attribute;
    return MNL_CB_OK;
}

// The given attribute of the first generic netlink message of a datagram that carries one.
const nlattr* genericAttribute(const void* data, std::size_t length, std::uint16_t type) {
    // Points into the caller's datagram, so it is valid only as long as that buffer.
    const nlattr* result = nullptr;
    forEachNetlinkMessage(data, length, [&](const nlmsghdr* message) {
        // Types below NLMSG_MIN_TYPE are netlink control messages such as errors and carry no
        // generic header. The length check keeps the attribute offset within the payload.
        if (result != nullptr || message->nlmsg_type < NLMSG_MIN_TYPE ||
            mnl_nlmsg_get_payload_len(message) < sizeof(genlmsghdr))
            return;
        Wanted wanted{type};
        mnl_attr_parse(message, sizeof(genlmsghdr), findAttribute, &wanted);
        result = wanted.found;
    });
    return result;
}

}  // namespace

std::optional<std::uint16_t> genericFamilyId(const void* data, std::size_t length) {
    const nlattr* id = genericAttribute(data, length, CTRL_ATTR_FAMILY_ID);
    // Validation requires exactly two payload bytes, which the getter itself does not check.
    if (id == nullptr || mnl_attr_validate(id, MNL_TYPE_U16) < 0) return std::nullopt;
    return mnl_attr_get_u16(id);
}

std::optional<std::string> interfaceSsid(const void* data, std::size_t length) {
    const nlattr* ssid = genericAttribute(data, length, NL80211_ATTR_SSID);
    // An SSID has at most 32 bytes; an empty one counts as no name.
    if (ssid == nullptr || mnl_attr_get_payload_len(ssid) == 0 || mnl_attr_get_payload_len(ssid) > 32)
        return std::nullopt;
    return std::string(static_cast<const char*>(mnl_attr_get_payload(ssid)), mnl_attr_get_payload_len(ssid));
}

WifiNetworkNames::WifiNetworkNames() {
    socket_ = mnl_socket_open2(NETLINK_GENERIC, SOCK_CLOEXEC);
    if (socket_ == nullptr) return;
    if (mnl_socket_bind(socket_, 0, MNL_SOCKET_AUTOPID) < 0) {
        mnl_socket_close(socket_);
        socket_ = nullptr;
        return;
    }
    // A kernel that does not answer must not hold the path reader up.
    const timeval wait{0, 200'000};
    // The limit of 200 ms holds for each receive. One that times out returns -1, which ask reports
    // as no answer.
    setsockopt(mnl_socket_get_fd(socket_), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    constexpr char name[] = NL80211_GENL_NAME;
    // The size includes the closing zero byte, as the attribute is a zero-terminated string.
    // Without an answer family_ stays empty and ssid returns at once.
    if (const std::optional<std::string> answer =
            ask(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, CTRL_ATTR_FAMILY_NAME, name, sizeof name))
        family_ = genericFamilyId(answer->data(), answer->size());
}

WifiNetworkNames::~WifiNetworkNames() {
    if (socket_ != nullptr) mnl_socket_close(socket_);
}

std::optional<std::string> WifiNetworkNames::ssid(int interfaceIndex) {
    if (!family_ || interfaceIndex <= 0) return std::nullopt;
    const auto index = static_cast<std::uint32_t>(interfaceIndex);
    const std::optional<std::string> answer =
        ask(*family_, NL80211_CMD_GET_INTERFACE, NL80211_ATTR_IFINDEX, &index, sizeof index);
    if (!answer) return std::nullopt;
    return interfaceSsid(answer->data(), answer->size());
}

std::optional<std::string> WifiNetworkNames::ask(std::uint16_t type, std::uint8_t command,
                                                 std::uint16_t attribute, const void* value,
                                                 std::size_t valueLength) {
    if (socket_ == nullptr) return std::nullopt;
    // Room for both requests made here: the family query takes 16 bytes of netlink header, 4 of
    // generic header and 12 of attribute, 32 in all. A longer value must still fit, as
    // mnl_attr_put checks no bounds.
    alignas(nlmsghdr) std::array<char, 256> request{};
    nlmsghdr* message = mnl_nlmsg_put_header(request.data());
    message->nlmsg_type = type;
    message->nlmsg_flags = NLM_F_REQUEST;
    // A new number for each request is what tells its answer from a late one.
    message->nlmsg_seq = ++sequence_;
    auto* header = static_cast<genlmsghdr*>(mnl_nlmsg_put_extra_header(message, sizeof(genlmsghdr)));
    header->cmd = command;
    header->version = 1;
    mnl_attr_put(message, attribute, valueLength, value);
    if (mnl_socket_sendto(socket_, message, message->nlmsg_len) < 0) return std::nullopt;
    alignas(nlmsghdr) std::array<char, 16 * 1024> buffer{};
    // Bounded, so that a run of unrelated datagrams cannot keep the caller here.
    for (int datagrams = 0; datagrams < 8; ++datagrams) {
        const ssize_t received = mnl_socket_recvfrom(socket_, buffer.data(), buffer.size());
        if (received <= 0) return std::nullopt;
        bool ours = false;
        bool failed = false;
        forEachNetlinkMessage(buffer.data(), static_cast<std::size_t>(received), [&](const nlmsghdr* answer) {
            if (answer->nlmsg_seq != sequence_) return;
            ours = true;
            // No acknowledgement was requested, so a message of this type means the request was
            // refused.
            failed = failed || answer->nlmsg_type == NLMSG_ERROR;
        });
        if (!ours) continue;  // an answer to an earlier request that timed out
        if (failed) return std::nullopt;
        return std::string(buffer.data(), static_cast<std::size_t>(received));
    }
    return std::nullopt;
}

}  // namespace tavorin
