#pragma once
// Walks the netlink messages of one datagram, checking each length against what is left.
// (mnl_nlmsg_ok takes a length near 2^32 for a negative one and reads past the datagram.)
#include <linux/netlink.h>

#include <algorithm>
#include <cstddef>

namespace tavorin {

template <typename Visit>
void forEachNetlinkMessage(const void* data, std::size_t length, Visit visit) {
    const auto* cursor = static_cast<const unsigned char*>(data);
    std::size_t remaining = length;
    while (remaining >= sizeof(nlmsghdr)) {
        const auto* message = reinterpret_cast<const nlmsghdr*>(cursor);
        if (message->nlmsg_len < sizeof(nlmsghdr) || message->nlmsg_len > remaining) return;
        const std::size_t step = std::min<std::size_t>(NLMSG_ALIGN(message->nlmsg_len), remaining);
        cursor += step;
        remaining -= step;
        visit(message);
    }
}

}  // namespace tavorin
