// Feeds netlink datagrams to the path monitor's state and the Wi-Fi name readers: each datagram is a 16-bit
// length (little end first) and that many bytes. Whatever they hold, the path built afterwards only lists
// links the state knows, each once, and is satisfied only with some link listed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "Platform/Network/RtnetlinkState.h"
#include "Platform/Network/WifiNetworkNames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavorin::RtnetlinkState state;
    std::vector<std::uint32_t> datagram;  // nlmsghdr alignment
    while (size >= 2) {
        const std::size_t length = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
        datagram.assign((length + 3) / 4, 0);
        if (length > 0) std::memcpy(datagram.data(), data + 2, length);  // an empty vector has no data
        state.apply(datagram.data(), length);
        // The same bytes as answers of the Wi-Fi name queries.
        tavorin::genericFamilyId(datagram.data(), length);
        if (const auto ssid = tavorin::interfaceSsid(datagram.data(), length); ssid && ssid->size() > 32)
            std::abort();
        data += 2 + length;
        size -= 2 + length;
    }
    const tavorin::NetworkPath path =
        state.path([](int, const tavorin::LinkFacts&) { return tavorin::NetworkInterface::Type::other; });
    std::set<int> seen;
    for (const tavorin::NetworkInterface& interface : path.interfaces) {
        if (!state.links().contains(interface.index) || !seen.insert(interface.index).second) std::abort();
    }
    if (path.satisfied && path.interfaces.empty()) std::abort();
    return 0;
}
