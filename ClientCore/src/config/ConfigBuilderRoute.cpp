// The "dns" and "route" sections of the engine configuration, written straight into text:
// every build pays for them once, and the trial build of one imported node pays mostly them.
#include <unordered_set>

#include "clientcore/DNSServerSpec.h"
#include "clientcore/RuleSetFiles.h"
#include "clientcore/Validation.h"
#include "config/ConfigBuilderSections.h"

namespace clientcore::ConfigBuilder {

namespace {

using writer::JsonArray;
using writer::JsonText;
using writer::SortedObject;

// Node outbounds name this tag through bootstrapResolver in ConfigBuilderOutbounds.cpp, so change
// both together.
constexpr std::string_view bootstrapTag = "dns-bootstrap";

// Room reserved up front, about what the sections take, so their texts rarely grow.
constexpr std::size_t usualRuleLength = 96;
constexpr std::size_t usualDNSLength = 768;

std::string_view serverType(DNSServerSpec::Kind kind) {
    switch (kind) {
        // A plain server is always asked over TCP: UDP through the proxy is not guaranteed.
        case DNSServerSpec::Kind::plain:
        case DNSServerSpec::Kind::tcp:
            return "tcp";
        case DNSServerSpec::Kind::https:
            return "https";
        case DNSServerSpec::Kind::tls:
            return "tls";
        case DNSServerSpec::Kind::quic:
            return "quic";
        case DNSServerSpec::Kind::h3:
            return "h3";
    }
    return "";
}

// Used by routeRules and writeRouteRule alike, which must agree: such a rule matches on
// "ip_is_private" and needs no rule-set file. The comparison is exact, so "LAN" in capitals is
// treated as an ordinary rule set.
bool isPrivateGeoIP(const RouteRule& rule) {
    return rule.kind == RuleKind::geoip && (rule.value == "private" || rule.value == "lan");
}

std::string_view matchKey(RuleKind kind) {
    switch (kind) {
        case RuleKind::domain:
            return "domain";
        case RuleKind::suffix:
            return "domain_suffix";
        case RuleKind::cidr:
            return "ip_cidr";
        case RuleKind::keyword:
            return "domain_keyword";
        case RuleKind::geoip:
        case RuleKind::ruleSet:
            return "rule_set";
    }
    return "";
}

void writeRuleSetEntry(JsonText& out, const RouteRule& rule, const std::string& tag,
                       const std::optional<std::filesystem::path>& ruleSetDirectory) {
    const std::string fileName = RuleSetFiles::fileName(rule);
    // Without a directory the path is the bare file name, which leaves the place to the reader of
    // the configuration.
    const std::string path = ruleSetDirectory ? (*ruleSetDirectory / fileName).string() : fileName;
    SortedObject()
        .text("type", "local")
        .text("tag", tag)
        .text("format", RuleSetFiles::rawValue(RuleSetFiles::format(rule)))
        .text("path", path)
        .write(out);
}

// `ruleSetTags` is the "rule_set" match of a rule-set rule.
void writeRouteRule(JsonText& out, const RouteRule& rule, const JsonText& ruleSetTags) {
    SortedObject routeRule;
    // Tested before the general geoip case; a private rule has no rule-set tag, so there it would
    // get an empty "rule_set" list.
    if (isPrivateGeoIP(rule)) {
        routeRule.boolean("ip_is_private", true);
    } else if (rule.kind == RuleKind::geoip || rule.kind == RuleKind::ruleSet) {
        routeRule.json("rule_set", ruleSetTags);
    } else {
        routeRule.texts(matchKey(rule.kind), std::span(&rule.value, 1));
    }
    routeRule.text("action", rule.action == RuleAction::reject ? "reject" : "route");
    // A reject rule names no outbound. Of the rest, proxy goes to "proxy" and anything else to
    // "direct".
    if (rule.action != RuleAction::reject)
        routeRule.text("outbound", rule.action == RuleAction::proxy ? "proxy" : "direct");
    routeRule.write(out);
}

void writeDNSServer(JsonText& out, const DNSServerSpec& spec, std::string_view tag,
                    const std::optional<std::string>& detour) {
    SortedObject server;
    server.text("type", serverType(spec.kind))
        .text("tag", tag)
        .text("server", spec.host)
        .integer("server_port", spec.port);
    if (spec.path) server.text("path", *spec.path);
    if (detour) server.text("detour", *detour);
    if (!Validation::ipBits(spec.host)) server.text("domain_resolver", bootstrapTag);
    server.write(out);
}

// Names the gateway's resolvers prefer go to them; every other name is answered by the
// local resolver, then by the gateway's, whichever first says NOERROR.
constexpr std::string_view gatewayDNSRules =
    R"([{"action":"route","preferred_by":["dns-company"],"server":"dns-company"},)"
    R"({"action":"evaluate","server":"dns-local","timeout":"3s"},)"
    R"({"action":"respond","match_response":true,"response_rcode":"NOERROR"},)"
    R"({"action":"evaluate","server":"dns-company","tag":"company","timeout":"3s"},)"
    R"({"action":"respond","match_response":"company","response_rcode":"NOERROR"}])";

// The outbound for traffic that no route rule has claimed. With a gateway that is "direct",
// because the preferred_by rule in routeRules has already sent the gateway's own traffic to
// "proxy".
std::string_view routeFinal(const ClientSettings& settings, bool gateway) {
    if (gateway) return "direct";
    switch (settings.mode) {
        case RoutingMode::direct:
            return "direct";
        case RoutingMode::global:
            return "proxy";
        case RoutingMode::rule:
            // A final reject also yields "proxy" here, but routeRules has then appended a rule
            // that rejects TCP and UDP before this value matters.
            return settings.finalAction == RuleAction::direct ? "direct" : "proxy";
    }
    return "proxy";
}

}  // namespace

// Uses the same writer as dnsSection and parses the text back, so the tree and the built document
// cannot drift apart.
json::Json dnsServer(const DNSServerSpec& spec, const std::string& tag,
                     const std::optional<std::string>& detour) {
    JsonText text;
    writeDNSServer(text, spec, tag, detour);
    text.requireUTF8();
    return json::parse(text.text);
}

namespace sections {

RouteRules routeRules(const ClientSettings& settings, bool gateway,
                      const std::optional<std::filesystem::path>& ruleSetDirectory) {
    RouteRules result;
    result.rules.out.text.reserve((settings.rules.size() + 4) * usualRuleLength);
    // Comes first because the next rule matches on the protocol, which sniffing has to detect.
    result.rules.next().raw(R"({"action":"sniff"})");
    result.rules.next().raw(R"({"action":"hijack-dns","protocol":"dns"})");
    if (gateway) {
        // Returns before the mode and the user's rules are looked at, so neither affects the route
        // rules of a gateway.
        result.rules.next().raw(R"({"action":"route","outbound":"proxy","preferred_by":["proxy"]})");
        return result;
    }
    // Global and direct modes keep just the two rules above and leave the choice to routeFinal.
    if (settings.mode != RoutingMode::rule) return result;

    std::unordered_set<std::string> declaredRuleSets;
    for (const RouteRule& rule : settings.rules) {
        // Holds one tag for a rule-set rule and stays empty for other rules, where writeRouteRule
        // does not use it.
        JsonArray ruleSetTags;
        if (!isPrivateGeoIP(rule) && (rule.kind == RuleKind::geoip || rule.kind == RuleKind::ruleSet)) {
            const std::string tag = RuleSetFiles::tag(rule);
            ruleSetTags.next().string(tag);
            // Rules that share a tag share one declaration: tags a, b, a give three route rules
            // but two "rule_set" entries, the first rule with a tag writing its entry.
            if (declaredRuleSets.insert(tag).second) {
                writeRuleSetEntry(result.ruleSets.next(), rule, tag, ruleSetDirectory);
                result.hasRuleSets = true;
            }
        }
        writeRouteRule(result.rules.next(), rule, ruleSetTags.closed());
    }
    // Added last, since rules are tried in order: placed earlier, it would hide the user's rules
    // behind it.
    if (settings.finalAction == RuleAction::reject) {
        result.rules.next().raw(R"({"action":"reject","network":["tcp","udp"]})");
    }
    return result;
}

DNSSection dnsSection(const ClientSettings& settings, bool gateway) {
    const DNSServerSpec spec = DNSServerSpec::parse(settings.dnsServer);
    // A plain server gets no "dns-direct" entry. Where a direct answer is wanted, the final server
    // is then the bootstrap one: in direct mode a plain server ends at "dns-bootstrap", an https
    // one at "dns-direct".
    const bool directServer = spec.kind != DNSServerSpec::Kind::plain;
    JsonArray servers;
    servers.out.text.reserve(usualDNSLength);
    // Has no detour, so a node's host name can be resolved before the proxy is up. The port is 53
    // even when the configured server uses another.
    SortedObject()
        .text("type", "udp")
        .text("tag", bootstrapTag)
        .text("server",
              settings.bootstrapDNS ? std::string_view(*settings.bootstrapDNS) : std::string_view(spec.host))
        .integer("server_port", 53)
        .write(servers.next());

    DNSSection section;
    SortedObject dns;
    if (gateway) {
        servers.next().raw(
            R"({"accept_default_resolvers":true,"accept_search_domain":true,"endpoint":"proxy","tag":"dns-company",)"
            R"("type":"openconnect"})");
        servers.next().raw(R"({"tag":"dns-local","type":"local"})");
        if (directServer) writeDNSServer(servers.next(), spec, "dns-direct", std::nullopt);
        // The view points at constant text, so it stays valid when the section is returned and
        // routeObject reads it.
        section.finalTag = directServer ? "dns-direct" : bootstrapTag;
        // Makes routeObject leave out "default_domain_resolver", which would name a single server
        // where the rules choose between several.
        section.hasRules = true;
        dns.json("rules", gatewayDNSRules);
    } else {
        // Asked through the outbound tagged "proxy". It is declared in direct mode too, although
        // the final server is then another one.
        writeDNSServer(servers.next(), spec, "dns-proxy", std::string("proxy"));
        if (settings.mode == RoutingMode::direct) {
            if (directServer) writeDNSServer(servers.next(), spec, "dns-direct", std::nullopt);
            section.finalTag = directServer ? "dns-direct" : bootstrapTag;
        } else {
            section.finalTag = "dns-proxy";
        }
    }
    section.dns.text.reserve(servers.out.text.size() + gatewayDNSRules.size() + 64);
    dns.json("servers", servers.closed()).text("final", section.finalTag).write(section.dns);
    return section;
}

JsonText routeObject(RouteRules& routeRules, const ClientSettings& settings, bool gateway,
                     const DNSSection& dns) {
    SortedObject route;
    route.json("rules", routeRules.rules.closed())
        .text("final", routeFinal(settings, gateway))
        .boolean("auto_detect_interface", true);
    // Needs the finished DNS section, which is why the build calls dnsSection first. In global
    // mode, for example, this writes "dns-proxy".
    if (!dns.hasRules) route.text("default_domain_resolver", dns.finalTag);
    // Without declared rule sets the key is left out instead of being written as an empty list.
    if (routeRules.hasRuleSets) route.json("rule_set", routeRules.ruleSets.closed());
    JsonText text;
    text.text.reserve(routeRules.rules.out.text.size() + routeRules.ruleSets.out.text.size() + 128);
    route.write(text);
    return text;
}

}  // namespace sections
}  // namespace clientcore::ConfigBuilder
