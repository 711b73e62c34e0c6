#pragma once
// The kind of a network interface, from what the kernel says of it in sysfs.
#include <filesystem>
#include <string>

#include "Platform/NetworkPath.h"

namespace tavorin {

// What rtnetlink tells about a link besides its name.
struct LinkFacts {
    std::string name;
    unsigned hardwareType = 0;  // ARPHRD_* of the link
    std::string linkKind;       // IFLA_INFO_KIND: "veth", "tun", "bridge", "wireguard", ...; may be empty

    friend bool operator==(const LinkFacts&, const LinkFacts&) = default;
};

class InterfaceTypeReader {
   public:
    // `sysfsRoot` is "/sys" on a running system; tests point it at a tree of their own.
    explicit InterfaceTypeReader(std::filesystem::path sysfsRoot = "/sys");

    // Loopback; Wi-Fi (a wireless/ directory or DEVTYPE=wlan); cellular (DEVTYPE=wwan or a raw
    // IP link); other for virtual links (tun, wireguard, bridge, veth, anything under
    // devices/virtual); wired for the remaining Ethernet devices; other for the rest.
    NetworkInterface::Type type(const LinkFacts& link) const;

   private:
    std::filesystem::path sysfsRoot_;
};

}  // namespace tavorin
