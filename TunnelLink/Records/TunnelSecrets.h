#pragma once
// The "secrets" start option: the keychain secrets of exactly the nodes a connection needs,
// handed from the application to the tunnel in memory only. Both maps travel as flat arrays
// of upper-case node identifiers and texts.
#include <optional>
#include <string>
#include <string_view>

#include "clientcore/TunnelJson.h"
#include "clientcore/UuidMap.h"

namespace tavorin::TunnelHandoff {

// The one key of the start options.
inline constexpr std::string_view optionKey = "secrets";

struct Secrets {
    // The node's password, or the user identifier of VLESS and VMess nodes.
    clientcore::UuidMap<std::string> secrets;
    // The plugin key of each needed node that has one.
    clientcore::UuidMap<std::string> pluginSecrets;

    static std::optional<Secrets> decode(std::string_view option);
    static Secrets fromJson(const clientcore::json::Json& value);  // throws JsonError
    std::string encode() const;  // throws JsonError for a text that is not UTF-8
    clientcore::json::OrderedJson toJson() const;

    friend bool operator==(const Secrets&, const Secrets&) = default;
};

}  // namespace tavorin::TunnelHandoff
