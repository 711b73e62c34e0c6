// The "dns" and "route" sections of the engine configuration.
#include <unordered_set>

#include "ConfigBuilderSections.h"
#include "clientcore/DNSServerSpec.h"
#include "clientcore/RuleSetFiles.h"
#include "clientcore/Validation.h"

namespace clientcore::ConfigBuilder {

namespace {

using Json = json::Json;

const char* serverType(DNSServerSpec::Kind kind) {
    switch (kind) {
        // A plain server is always asked over TCP: UDP through the proxy is not guaranteed.
        case DNSServerSpec::Kind::plain:
        case DNSServerSpec::Kind::tcp: return "tcp";
        case DNSServerSpec::Kind::https: return "https";
        case DNSServerSpec::Kind::tls: return "tls";
        case DNSServerSpec::Kind::quic: return "quic";
        case DNSServerSpec::Kind::h3: return "h3";
    }
    return "";
}

// These two values become the "ip_is_private" match in routeRules and so need no rule set file.
bool isPrivateGeoIP(const RouteRule& rule) {
    return rule.kind == RuleKind::geoip && (rule.value == "private" || rule.value == "lan");
}

// In routeRules the geoip and rule set kinds take their own branches first, so only the domain,
// suffix, CIDR and keyword keys are asked for there.
const char* matchKey(RuleKind kind) {
    switch (kind) {
        case RuleKind::domain: return "domain";
        case RuleKind::suffix: return "domain_suffix";
        case RuleKind::cidr: return "ip_cidr";
        case RuleKind::keyword: return "domain_keyword";
        case RuleKind::geoip:
        case RuleKind::ruleSet: return "rule_set";
    }
    return "";
}

// Without a directory the path is the bare file name, which leaves its location to whoever reads
// the configuration.
Json ruleSetEntry(const RouteRule& rule, const std::string& tag,
                  const std::optional<std::filesystem::path>& ruleSetDirectory) {
    const std::string fileName = RuleSetFiles::fileName(rule);
    return Json{{"type", "local"},
                {"tag", tag},
                {"format", RuleSetFiles::rawValue(RuleSetFiles::format(rule))},
                {"path", ruleSetDirectory ? (*ruleSetDirectory / fileName).string() : fileName}};
}

// The order is the logic. Names that "dns-company" claims go straight to it. Others are tried on
// "dns-local" for up to 3 seconds, and a NOERROR reply is returned. If the local reply is
// NXDOMAIN, the third rule does not match and the company server is asked. Should that give no
// NOERROR either, the "final" server of the section is left.
Json gatewayDNSRules() {
    return Json::array({
        {{"preferred_by", Json::array({"dns-company"})}, {"action", "route"}, {"server", "dns-company"}},
        {{"action", "evaluate"}, {"server", "dns-local"}, {"timeout", "3s"}},
        {{"match_response", true}, {"response_rcode", "NOERROR"}, {"action", "respond"}},
        {{"action", "evaluate"}, {"server", "dns-company"}, {"tag", "company"}, {"timeout", "3s"}},
        {{"match_response", "company"}, {"response_rcode", "NOERROR"}, {"action", "respond"}},
    });
}

std::string routeFinal(const ClientSettings& settings, bool gateway) {
    // With a gateway only the destinations it prefers enter the tunnel, by the rule in routeRules;
    // the rest goes direct, whatever the mode.
    if (gateway) return "direct";
    switch (settings.mode) {
        case RoutingMode::direct: return "direct";
        case RoutingMode::global: return "proxy";
        // A final reject also yields "proxy" here, but the closing reject rule from routeRules
        // catches TCP and UDP before this value counts.
        case RoutingMode::rule: return settings.finalAction == RuleAction::direct ? "direct" : "proxy";
    }
    return "proxy";
}

}  // namespace

// Without a detour the server is asked directly.
Json dnsServer(const DNSServerSpec& spec, const std::string& tag, const std::optional<std::string>& detour) {
    Json server{{"type", serverType(spec.kind)}, {"tag", tag}, {"server", spec.host}, {"server_port", spec.port}};
    if (spec.path) server["path"] = *spec.path;
    if (detour) server["detour"] = *detour;
    if (!Validation::ipBits(spec.host)) server["domain_resolver"] = "dns-bootstrap";
    return server;
}

namespace sections {

// Rules are matched in list order, so the built-in ones come first, then those of the settings in
// their given order, then the catch-all.
RouteRules routeRules(const ClientSettings& settings, bool gateway,
                      const std::optional<std::filesystem::path>& ruleSetDirectory) {
    RouteRules result;
    // Sniffing has to come before the next rule, which matches on the protocol that sniffing
    // finds.
    result.rules.push_back({{"action", "sniff"}});
    result.rules.push_back({{"protocol", "dns"}, {"action", "hijack-dns"}});
    if (gateway) {
        result.rules.push_back({{"preferred_by", Json::array({"proxy"})}, {"action", "route"}, {"outbound", "proxy"}});
        return result;
    }
    // Global and direct mode ignore the listed rules and rest on routeFinal alone.
    if (settings.mode != RoutingMode::rule) return result;

    std::unordered_set<std::string> declaredRuleSets;
    for (const RouteRule& rule : settings.rules) {
        Json routeRule = Json::object();
        // Tested before the general geoip branch, which would otherwise declare a rule set for
        // these values.
        if (isPrivateGeoIP(rule)) {
            routeRule["ip_is_private"] = true;
        } else if (rule.kind == RuleKind::geoip || rule.kind == RuleKind::ruleSet) {
            const std::string tag = RuleSetFiles::tag(rule);
            routeRule["rule_set"] = Json::array({tag});
            // Rules may share a tag, for example one set used twice with different actions. Each
            // still gets its route rule, but the set is declared once.
            if (declaredRuleSets.insert(tag).second) {
                result.ruleSets.push_back(ruleSetEntry(rule, tag, ruleSetDirectory));
            }
        } else {
            routeRule[matchKey(rule.kind)] = Json::array({rule.value});
        }
        routeRule["action"] = rule.action == RuleAction::reject ? "reject" : "route";
        // A reject has no destination, so it carries no "outbound".
        if (rule.action != RuleAction::reject) {
            routeRule["outbound"] = rule.action == RuleAction::proxy ? "proxy" : "direct";
        }
        result.rules.push_back(std::move(routeRule));
    }
    // "final" can only name an outbound, so a final reject is written as a rule. It must stay
    // last, or it would shadow the rules above.
    if (settings.finalAction == RuleAction::reject) {
        result.rules.push_back({{"network", Json::array({"tcp", "udp"})}, {"action", "reject"}});
    }
    return result;
}

DNSSection dnsSection(const ClientSettings& settings, bool gateway) {
    const DNSServerSpec spec = DNSServerSpec::parse(settings.dnsServer);
    // False for a plain server: where a direct server is needed, the bootstrap entry then serves,
    // and no "dns-direct" is added.
    const bool directServer = spec.kind != DNSServerSpec::Kind::plain;
    Json servers = Json::array();
    servers.push_back({{"type", "udp"},
                       {"tag", "dns-bootstrap"},
                       {"server", settings.bootstrapDNS.value_or(spec.host)},
                       {"server_port", 53}});

    DNSSection section;
    if (gateway) {
        servers.push_back({{"type", "openconnect"},
                           {"tag", "dns-company"},
                           {"endpoint", "proxy"},
                           {"accept_default_resolvers", true},
                           {"accept_search_domain", true}});
        servers.push_back({{"type", "local"}, {"tag", "dns-local"}});
        if (directServer) servers.push_back(dnsServer(spec, "dns-direct", std::nullopt));
        section.finalTag = directServer ? "dns-direct" : "dns-bootstrap";
        // Tells routeObject to leave out "default_domain_resolver".
        section.hasRules = true;
        section.dns = Json{{"servers", std::move(servers)}, {"rules", gatewayDNSRules()}, {"final", section.finalTag}};
        return section;
    }

    servers.push_back(dnsServer(spec, "dns-proxy", std::string("proxy")));
    // In direct mode lookups must not depend on the proxy, so the final server is one without a
    // detour; "dns-proxy" stays listed but is not the final one.
    if (settings.mode == RoutingMode::direct) {
        if (directServer) servers.push_back(dnsServer(spec, "dns-direct", std::nullopt));
        section.finalTag = directServer ? "dns-direct" : "dns-bootstrap";
    } else {
        section.finalTag = "dns-proxy";
    }
    section.dns = Json{{"servers", std::move(servers)}, {"final", section.finalTag}};
    return section;
}

// Takes the rules by value in order to move both arrays out. "rule_set" is written only when at
// least one set was declared.
Json routeObject(RouteRules routeRules, const ClientSettings& settings, bool gateway, const DNSSection& dns) {
    Json route{{"rules", std::move(routeRules.rules)},
               {"final", routeFinal(settings, gateway)},
               {"auto_detect_interface", true}};
    if (!dns.hasRules) route["default_domain_resolver"] = dns.finalTag;
    if (!routeRules.ruleSets.empty()) route["rule_set"] = std::move(routeRules.ruleSets);
    return route;
}

}  // namespace sections
}  // namespace clientcore::ConfigBuilder
