#pragma once
// Which plugin a name selects; shared by normalisation and the Clash reader.
#include <optional>
#include <string_view>

namespace clientcore::plugins {

enum class PluginKind { simpleObfs, v2ray, gost, kcptun, cloak };

// The name trimmed of spaces and lower-cased, looked up among the accepted names and aliases.
std::optional<PluginKind> pluginKind(std::string_view name);

}  // namespace clientcore::plugins
