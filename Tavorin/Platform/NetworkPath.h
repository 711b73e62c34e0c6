#pragma once
// The network the machine is on, as the path monitor reports it: plain values, no Qt, so the
// tunnel service can use them too.
#include <string>
#include <vector>

namespace tavorin {

struct NetworkInterface {
    enum class Type { wifi, cellular, wired, loopback, other };

    std::string name;  // e.g. "wlan0"
    int index = 0;     // the kernel's interface index
    Type type = Type::other;

    friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

struct NetworkPath {
    // A default route through an interface that is up, running and has an address.
    bool satisfied = false;
    // Interfaces that are up with an address, those carrying a default route first, by
    // route metric.
    std::vector<NetworkInterface> interfaces;

    friend bool operator==(const NetworkPath&, const NetworkPath&) = default;
};

}  // namespace tavorin
