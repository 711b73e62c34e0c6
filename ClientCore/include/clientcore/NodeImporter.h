#pragma once
// Share links ("ss://", "trojan://", "socks5://", "vless://", "vmess://", "fortinet://") to
// one checked node with its secrets beside it. Strict: whatever is not understood is refused.
#include <string_view>

#include "clientcore/Models.h"

namespace clientcore::NodeImporter {

// The entry for every link. Throws ClientCoreError, the VLESS/VMess importer's errors and
// PluginError for a Shadowsocks plugin.
ImportedNode parse(std::string_view link);

}  // namespace clientcore::NodeImporter
