#include "clientcore/Plugins.h"

namespace clientcore::PluginCodec {

PluginParseResult parse(std::string_view sip002) {
    // The name ends at the first ";" even after a backslash: escapes belong to the options.
    const std::size_t separator = sip002.find(';');
    const std::string_view name = sip002.substr(0, separator);
    const std::string_view options =
        separator == std::string_view::npos ? std::string_view() : sip002.substr(separator + 1);
    return normalize(name, parseArguments(options));
}

void validate(const ShadowsocksPlugin& plugin) {
    try {
        const PluginParseResult normalized = normalize(plugin.name, plugin.options);
        if (normalized.plugin.name == plugin.name && normalized.plugin.options == plugin.options &&
            !normalized.secret) {
            return;
        }
    } catch (const PluginError&) {
        // Reported as a bad profile below; the plugin's own message is not shown here.
    }
    throw ClientCoreError(ClientCoreError::Case::invalidProfile);
}

EnginePlugin kernel(const ShadowsocksPlugin& plugin, std::string_view serverHost,
                    const std::optional<std::string>& secret) {
    const auto storedOr = [&plugin](const std::string& key, std::string_view fallback) {
        const auto found = plugin.options.find(key);
        return found != plugin.options.end() ? found->second : std::string(fallback);
    };
    if (plugin.name == "obfs-local" || plugin.name == "v2ray-plugin") {
        return {plugin.name, formatArguments(plugin.options)};
    }
    if (plugin.name == "gost-plugin") {
        // The engine speaks gost's websocket transport through v2ray-plugin.
        Arguments options{{"mode", "websocket"},
                          {"mux", "0"},
                          {"path", storedOr("path", "/")},
                          {"host", storedOr("host", serverHost)}};
        if (storedOr("mode", "") == "wss") options["tls"] = "";
        return {"v2ray-plugin", formatArguments(options)};
    }
    if (plugin.name == "kcptun") {
        Arguments options = plugin.options;
        // An empty key would be written as a bare flag; leave it out like a missing one.
        if (secret && !secret->empty()) options["key"] = *secret;
        return {"kcptun", formatArguments(options)};
    }
    throw ClientCoreError(ClientCoreError::Case::unsupportedOptions);
}

}  // namespace clientcore::PluginCodec
