/*
 * Decides an interface's type by a run of tests in which the first match wins. Facts from
 * rtnetlink are combined with what the device's sysfs directory shows, and a sysfs read that fails
 * counts as a test not met, so a link that vanishes midway still gets an answer.
 */
#include "Platform/Network/InterfaceTypes.h"

#include <linux/if.h>
#include <linux/if_arp.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>
#include <system_error>

namespace tavorin {
namespace {

// The kernel refuses such names; refusing them here too keeps a name from ever leaving the
// interface's own sysfs directory.
bool isPlainInterfaceName(std::string_view name) {
    // IFNAMSIZ includes the closing NUL, so the longest name let through has 15 characters.
    return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string deviceType(const std::filesystem::path& device) {
    std::ifstream uevent(device / "uevent");
    std::string line;
    constexpr std::string_view key = "DEVTYPE=";
    for (int lines = 0; lines < 64 && std::getline(uevent, line); ++lines) {
        if (line.starts_with(key)) return line.substr(key.size());
    }
    return {};
}

bool isVirtual(const std::filesystem::path& sysfsRoot, const std::filesystem::path& device,
               const LinkFacts& link) {
    constexpr std::array virtualKinds = {std::string_view("tun"), std::string_view("wireguard"),
                                         std::string_view("bridge"), std::string_view("veth")};
    for (const std::string_view kind : virtualKinds) {
        if (link.linkKind == kind) return true;
    }
    std::error_code error;
    // These entries show a tun device or a bridge even when linkKind is empty.
    if (std::filesystem::exists(device / "tun_flags", error) ||
        std::filesystem::exists(device / "bridge", error))
        return true;
    // The entry under class/net is a symbolic link; its target shows whether the device sits under
    // devices/virtual.
    const std::filesystem::path resolved = std::filesystem::canonical(device, error);
    if (error) return false;
    const std::filesystem::path virtualDevices =
        std::filesystem::weakly_canonical(sysfsRoot / "devices/virtual", error);
    if (error) return false;
    // Compares whole path components: reaching the end of virtualDevices means that it is a prefix
    // of the resolved path. Both ends are given, so a shorter resolved path is not read past.
    const auto [end, unused] =
        std::mismatch(virtualDevices.begin(), virtualDevices.end(), resolved.begin(), resolved.end());
    return end == virtualDevices.end();
}

}  // namespace

InterfaceTypeReader::InterfaceTypeReader(std::filesystem::path sysfsRoot)
    : sysfsRoot_(std::move(sysfsRoot)) {}

NetworkInterface::Type InterfaceTypeReader::type(const LinkFacts& link) const {
    if (link.hardwareType == ARPHRD_LOOPBACK) return NetworkInterface::Type::loopback;
    if (!isPlainInterfaceName(link.name)) return NetworkInterface::Type::other;
    const std::filesystem::path device = sysfsRoot_ / "class/net" / link.name;
    std::error_code error;
    const std::string devtype = deviceType(device);
    if (devtype == "wlan" || std::filesystem::is_directory(device / "wireless", error))
        return NetworkInterface::Type::wifi;
    if (devtype == "wwan" || link.hardwareType == ARPHRD_RAWIP) return NetworkInterface::Type::cellular;
    // Has to come before the Ethernet test, because veth and bridge links report ARPHRD_ETHER as
    // well.
    if (isVirtual(sysfsRoot_, device, link)) return NetworkInterface::Type::other;
    if (link.hardwareType == ARPHRD_ETHER) return NetworkInterface::Type::wired;
    return NetworkInterface::Type::other;
}

}  // namespace tavorin
