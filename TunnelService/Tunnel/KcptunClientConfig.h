#pragma once
// The JSON configuration of Debian's kcptun client for one node: the node's stored plugin
// options and key, listening on a loopback port. It holds the key: it goes to the client
// through a pipe only.
#include <cstdint>
#include <string>

#include "clientcore/Plugins.h"

namespace tavorin::tunnel {

// `remoteAddress` is an address literal (IPv6 without brackets). Throws
// clientcore::json::JsonError for an option value that is not the stored form.
std::string kcptunClientConfig(const clientcore::PluginCodec::Arguments& options, std::uint16_t localPort,
                               const std::string& remoteAddress, std::uint16_t remotePort);

}  // namespace tavorin::tunnel
