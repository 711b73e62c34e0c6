#pragma once
// The pieces of the engine configuration that the build assembles: completed node outbounds,
// written straight into text, and the DNS and route sections.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ConfigBuilderWriter.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/Models.h"
#include "clientcore/support/Json.h"

namespace clientcore::ConfigBuilder::sections {

// Writes nodeOutbound plus the Shadowsocks plugin and the upstream "detour" into `out`.
void writeCompletedOutbound(writer::JsonText& out, const NodeProfile& node, const std::string& secret,
                            std::string_view tag, const PluginSecretLookup& pluginSecret);

struct RouteRules {
    json::Json rules = json::Json::array();
    json::Json ruleSets = json::Json::array();
};

struct DNSSection {
    json::Json dns;
    std::string finalTag;  // the DNS final server
    bool hasRules = false;
};

// `settings` have passed the settings check.
RouteRules routeRules(const ClientSettings& settings, bool gateway,
                      const std::optional<std::filesystem::path>& ruleSetDirectory);
// Parses the DNS server text again; throws invalidSettings when it does not parse.
DNSSection dnsSection(const ClientSettings& settings, bool gateway);
json::Json routeObject(RouteRules routeRules, const ClientSettings& settings, bool gateway,
                       const DNSSection& dns);

}  // namespace clientcore::ConfigBuilder::sections
