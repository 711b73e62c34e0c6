#pragma once
// The name (SSID) of the Wi-Fi network an interface is connected to, as nl80211 tells it.
// Without Wi-Fi support in the kernel every name is absent.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct mnl_socket;

namespace tavorin {

// The family identifier in a generic netlink controller's answer to CTRL_CMD_GETFAMILY.
std::optional<std::uint16_t> genericFamilyId(const void* data, std::size_t length);
// The SSID in nl80211's answer to NL80211_CMD_GET_INTERFACE; absent when not connected. The
// bytes as sent: an SSID need not be UTF-8.
std::optional<std::string> interfaceSsid(const void* data, std::size_t length);

class WifiNetworkNames {
   public:
    WifiNetworkNames();
    ~WifiNetworkNames();
    WifiNetworkNames(const WifiNetworkNames&) = delete;
    WifiNetworkNames& operator=(const WifiNetworkNames&) = delete;

    // Asks the kernel, waiting at most a fraction of a second.
    std::optional<std::string> ssid(int interfaceIndex);

   private:
    // Sends one request with one attribute and returns the datagram that answers it.
    std::optional<std::string> ask(std::uint16_t type, std::uint8_t command, std::uint16_t attribute,
                                   const void* value, std::size_t valueLength);

    mnl_socket* socket_ = nullptr;
    std::optional<std::uint16_t> family_;
    std::uint32_t sequence_ = 0;
};

}  // namespace tavorin
