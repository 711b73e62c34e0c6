#pragma once
// VLESS and VMess share links, and the rules the Clash importer shares with them: the ALPN
// list, the transport rule and the trial build of the engine configuration.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/ImportFields.h"
#include "clientcore/Models.h"

namespace clientcore::ExtendedNodeImporter {

// The whole "vless://" link.
ImportedNode vless(std::string_view link);
// The text after "vmess://": Base64 (standard or URL-safe, padding optional) of a JSON object.
ImportedNode vmess(std::string_view payload);

// Builds the engine configuration for this node alone and discards it, so that a node the
// engine would refuse is refused now. Errors of the build pass through unchanged.
ImportedNode validated(const NodeProfile& profile, const std::string& secret);

// Comma-separated ALPN text; empty gives no entries, an empty, over-long (255 bytes) or
// spaced entry is invalidProfile.
std::vector<std::string> list(std::string_view text);

// "tcp" (all three empty): none; "ws" (no service): path or "/", Host header when given;
// "grpc" (no path, no host): the service name. Anything else is unsupportedOptions.
std::optional<TransportOptions> transportOptions(std::string_view type, std::string_view path,
                                                 std::string_view host, std::string_view service);

}  // namespace clientcore::ExtendedNodeImporter
