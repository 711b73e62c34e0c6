#pragma once
// The pieces of the engine configuration that the build assembles: completed node outbounds,
// the gateway endpoint and the DNS and route sections, all written straight into text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "clientcore/ConfigBuilder.h"
#include "clientcore/Models.h"
#include "config/ConfigBuilderWriter.h"

namespace clientcore::ConfigBuilder::sections {

// Writes nodeOutbound plus the Shadowsocks plugin and the upstream "detour" into `out`.
void writeCompletedOutbound(writer::JsonText& out, const NodeProfile& node, const std::string& secret,
                            std::string_view tag, const PluginSecretLookup& pluginSecret);

// What writeCompletedOutbound(out, node, secret, tag, no plugin secret) would throw, checked
// without writing: the secret, the plugin, then, as the document's writer, any text that is
// not UTF-8 (json::JsonError). The upstream is left out, as the trial build leaves it.
void checkLoneOutbound(const NodeProfile& node, const std::string& secret, std::string_view tag);

// Writes the SSL-VPN endpoint of a validated gateway node into `out`.
void writeFortinetEndpoint(writer::JsonText& out, const NodeProfile& node, const std::string& secret);

struct RouteRules {
    writer::JsonArray rules;
    writer::JsonArray ruleSets;
    bool hasRuleSets = false;
};

struct DNSSection {
    writer::JsonText dns;
    std::string_view finalTag;  // the DNS final server
    bool hasRules = false;
};

// `settings` have passed the settings check.
RouteRules routeRules(const ClientSettings& settings, bool gateway,
                      const std::optional<std::filesystem::path>& ruleSetDirectory);
// Parses the DNS server text again; throws invalidSettings when it does not parse.
DNSSection dnsSection(const ClientSettings& settings, bool gateway);
// Closes the route rule lists.
writer::JsonText routeObject(RouteRules& routeRules, const ClientSettings& settings, bool gateway,
                             const DNSSection& dns);

}  // namespace clientcore::ConfigBuilder::sections
