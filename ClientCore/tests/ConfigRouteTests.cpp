// The "dns" and "route" sections: servers by kind and mode, the gateway's DNS rules, route
// rules per kind and action, rule-set entries and the finals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConfigBuilderFixtures.h"
#include "clientcore/DNSServerSpec.h"
#include "clientcore/RuleSetFiles.h"

namespace clientcore {
namespace {

using testing::buildDocument;
using testing::makeNode;
using testing::parsedJson;
using testing::selecting;
using Json = json::Json;

// Settings are assigned as a whole after selecting, so whatever it put there is replaced. The
// gateway flag picks the kind of the single node, which is what switches the DNS and route
// sections to their gateway form.
ProfileSnapshot withSettings(const ClientSettings& settings, bool gateway) {
    ProfileSnapshot snapshot = selecting({makeNode(gateway ? ProxyKind::fortinet : ProxyKind::shadowsocks)});
    snapshot.settings = settings;
    return snapshot;
}

// One DNS setup and the section it must produce. The bootstrap server is missing from the expected
// text because the test builds that entry itself.
struct DNSCase {
    const char* name;
    const char* dnsServer;
    // With nullopt the bootstrap address is taken from dnsServer, so rows whose server is a domain
    // name give an address here.
    std::optional<std::string> bootstrap;
    RoutingMode mode;
    bool gateway;
    // A comma-separated run of objects without the enclosing brackets; it isn't valid JSON until
    // the test wraps it.
    const char* expectedServersAfterBootstrap;
    const char* expectedFinal;
};

void PrintTo(const DNSCase& c, std::ostream* out) { *out << c.name; }

// The two servers a gateway always gets after the bootstrap entry. The first one's "endpoint" must
// equal the tag of the gateway endpoint, "proxy".
constexpr const char* gatewayServers =
    R"({"type":"openconnect","tag":"dns-company","endpoint":"proxy","accept_default_resolvers":true,
        "accept_search_domain":true},{"type":"local","tag":"dns-local"})";

class DNSSection : public ::testing::TestWithParam<DNSCase> {};

TEST_P(DNSSection, ServersAndFinal) {
    const DNSCase& c = GetParam();
    ClientSettings settings;
    settings.dnsServer = c.dnsServer;
    settings.bootstrapDNS = c.bootstrap;
    settings.mode = c.mode;
    const Json document = buildDocument(withSettings(settings, c.gateway));
    const Json dns = document.at("dns");

    const std::string bootstrapHost = c.bootstrap ? *c.bootstrap : DNSServerSpec::parse(c.dnsServer).host;
    Json expectedServers = parsedJson("[" + std::string(c.expectedServersAfterBootstrap) + "]");
    expectedServers.insert(
        expectedServers.begin(),
        Json{{"type", "udp"}, {"tag", "dns-bootstrap"}, {"server", bootstrapHost}, {"server_port", 53}});
    EXPECT_EQ(dns.at("servers"), expectedServers);
    EXPECT_EQ(dns.at("final"), c.expectedFinal);
    // Only a gateway has DNS rules; for the other nodes the key must be absent, not an empty
    // array.
    EXPECT_EQ(dns.contains("rules"), c.gateway);
    const Json route = document.at("route");
    if (c.gateway) {
        // For a gateway the key must be missing; for other nodes it names the same server as the
        // DNS "final".
        EXPECT_FALSE(route.contains("default_domain_resolver"));
    } else {
        EXPECT_EQ(route.at("default_domain_resolver"), c.expectedFinal);
    }
}

// Outside gateways "dns-proxy" is present in each mode and goes through the proxy. Direct mode
// adds a "dns-direct" twin without a detour, except for a plain or udp server, where
// "dns-bootstrap" already does that job and becomes the final. "domain_resolver" appears only when
// the host is a domain name.
INSTANTIATE_TEST_SUITE_P(
    ModesAndKinds, DNSSection,
    ::testing::Values(
        DNSCase{"PlainRule", "1.1.1.1", std::nullopt, RoutingMode::rule, false,
                R"({"type":"tcp","tag":"dns-proxy","server":"1.1.1.1","server_port":53,"detour":"proxy"})",
                "dns-proxy"},
        DNSCase{"HttpsDomainWithBootstrapRule", "https://dns.example.net/q", "8.8.8.8", RoutingMode::rule,
                false,
                R"({"type":"https","tag":"dns-proxy","server":"dns.example.net","server_port":443,"path":"/q",
                    "detour":"proxy","domain_resolver":"dns-bootstrap"})",
                "dns-proxy"},
        DNSCase{"HttpsDomainDirect", "https://dns.example.net/q", "8.8.8.8", RoutingMode::direct, false,
                R"({"type":"https","tag":"dns-proxy","server":"dns.example.net","server_port":443,"path":"/q",
                    "detour":"proxy","domain_resolver":"dns-bootstrap"},
                   {"type":"https","tag":"dns-direct","server":"dns.example.net","server_port":443,"path":"/q",
                    "domain_resolver":"dns-bootstrap"})",
                "dns-direct"},
        DNSCase{"PlainDirect", "udp://9.9.9.9", std::nullopt, RoutingMode::direct, false,
                R"({"type":"tcp","tag":"dns-proxy","server":"9.9.9.9","server_port":53,"detour":"proxy"})",
                "dns-bootstrap"},
        DNSCase{
            "TcpDirectIPv6", "tcp://[2001:db8::53]:5353", std::nullopt, RoutingMode::direct, false,
            R"({"type":"tcp","tag":"dns-proxy","server":"2001:db8::53","server_port":5353,"detour":"proxy"},
                   {"type":"tcp","tag":"dns-direct","server":"2001:db8::53","server_port":5353})",
            "dns-direct"},
        DNSCase{
            "TlsGlobal", "tls://dns.example.net", "9.9.9.9", RoutingMode::global, false,
            R"({"type":"tls","tag":"dns-proxy","server":"dns.example.net","server_port":853,"detour":"proxy",
                    "domain_resolver":"dns-bootstrap"})",
            "dns-proxy"},
        DNSCase{"H3IPv4Rule", "h3://1.0.0.1", std::nullopt, RoutingMode::rule, false,
                R"({"type":"h3","tag":"dns-proxy","server":"1.0.0.1","server_port":443,"path":"/dns-query",
                    "detour":"proxy"})",
                "dns-proxy"},
        DNSCase{
            "GatewayQuic", "quic://dns.example.net:784", "8.8.4.4", RoutingMode::global, true,
            R"({"type":"openconnect","tag":"dns-company","endpoint":"proxy","accept_default_resolvers":true,
                    "accept_search_domain":true},{"type":"local","tag":"dns-local"},
                   {"type":"quic","tag":"dns-direct","server":"dns.example.net","server_port":784,
                    "domain_resolver":"dns-bootstrap"})",
            "dns-direct"},
        DNSCase{"GatewayPlain", "1.1.1.1", std::nullopt, RoutingMode::rule, true, gatewayServers,
                "dns-bootstrap"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DNSSection, GatewayRulesEvaluateLocalThenCompany) {
    // The order of these rules is the behaviour: names the company server prefers go straight to
    // it, then the local answer is tried and returned only on NOERROR, and then the company server
    // gets the same treatment. The tag "company" set by one rule must match the "match_response"
    // of the next.
    const Json dns = buildDocument(withSettings(ClientSettings{}, true)).at("dns");
    EXPECT_EQ(dns.at("rules"), parsedJson(R"([
        {"preferred_by":["dns-company"],"action":"route","server":"dns-company"},
        {"action":"evaluate","server":"dns-local","timeout":"3s"},
        {"match_response":true,"response_rcode":"NOERROR","action":"respond"},
        {"action":"evaluate","server":"dns-company","tag":"company","timeout":"3s"},
        {"match_response":"company","response_rcode":"NOERROR","action":"respond"}])"));
}

// Each rule gets a random id, so no expected value may depend on it.
RouteRule rule(RuleKind kind, std::string value, RuleAction action) {
    return RouteRule{Uuid::random(), kind, std::move(value), action};
}

// These two head the rule list in both route tests that use them, for gateways too. Like the
// server text above, this is a fragment that needs brackets around it.
constexpr const char* firstTwoRules = R"({"action":"sniff"},{"protocol":"dns","action":"hijack-dns"})";

TEST(RouteSection, EveryKindAndActionInRuleMode) {
    // The upper-case extension still has to count as a binary list, while list.txt is treated as
    // source.
    const std::string binaryList = "https://rules.example.com/set.SRS";
    const std::string sourceList = "https://rules.example.com/list.txt";
    ClientSettings settings;
    // Positions matter: the tags below are read from indexes 7 and 8, so a rule inserted earlier
    // in the list would shift them.
    settings.rules = {
        rule(RuleKind::domain, "example.com", RuleAction::proxy),
        rule(RuleKind::suffix, "example.cn", RuleAction::direct),
        rule(RuleKind::cidr, "10.0.0.0/8", RuleAction::reject),
        rule(RuleKind::keyword, "tracker", RuleAction::proxy),
        rule(RuleKind::geoip, "private", RuleAction::direct),
        rule(RuleKind::geoip, "lan", RuleAction::proxy),
        rule(RuleKind::geoip, "cn", RuleAction::direct),
        rule(RuleKind::ruleSet, binaryList, RuleAction::reject),
        rule(RuleKind::ruleSet, sourceList, RuleAction::direct),
        rule(RuleKind::ruleSet, binaryList, RuleAction::proxy),
    };
    // Entry 9 has the same URL as entry 7 but another id, and both are expected to carry this tag,
    // so the tag follows the URL and not the rule's identity.
    const std::string binaryTag = RuleSetFiles::tag(settings.rules[7]);
    const std::string sourceTag = RuleSetFiles::tag(settings.rules[8]);
    const Json route = buildDocument(withSettings(settings, false), {}, ConfigBuilder::Inbound::tun, 2080,
                                     "/shared/RuleSets")
                           .at("route");

    // Rules keep the user's order. "private" and "lan" both become "ip_is_private" and need no
    // rule set, while "cn" refers to the set "geoip-cn". A reject carries no "outbound".
    Json expectedRules = parsedJson("[" + std::string(firstTwoRules) + R"(,
        {"domain":["example.com"],"action":"route","outbound":"proxy"},
        {"domain_suffix":["example.cn"],"action":"route","outbound":"direct"},
        {"ip_cidr":["10.0.0.0/8"],"action":"reject"},
        {"domain_keyword":["tracker"],"action":"route","outbound":"proxy"},
        {"ip_is_private":true,"action":"route","outbound":"direct"},
        {"ip_is_private":true,"action":"route","outbound":"proxy"},
        {"rule_set":["geoip-cn"],"action":"route","outbound":"direct"}])");
    expectedRules.push_back({{"rule_set", Json::array({binaryTag})}, {"action", "reject"}});
    expectedRules.push_back(
        {{"rule_set", Json::array({sourceTag})}, {"action", "route"}, {"outbound", "direct"}});
    expectedRules.push_back(
        {{"rule_set", Json::array({binaryTag})}, {"action", "route"}, {"outbound", "proxy"}});
    EXPECT_EQ(route.at("rules"), expectedRules);

    // Four rules use rule sets but only three entries are expected: the binary list is used twice
    // and listed once. Entries stand in order of first use.
    Json expectedSets = parsedJson(
        R"([{"type":"local","tag":"geoip-cn","format":"binary","path":"/shared/RuleSets/geoip-cn.srs"}])");
    expectedSets.push_back({{"type", "local"},
                            {"tag", binaryTag},
                            {"format", "binary"},
                            {"path", "/shared/RuleSets/" + binaryTag + ".srs"}});
    // A source list is stored with the extension .json, whatever the URL ended in; here list.txt
    // becomes the tag plus ".json".
    expectedSets.push_back({{"type", "local"},
                            {"tag", sourceTag},
                            {"format", "source"},
                            {"path", "/shared/RuleSets/" + sourceTag + ".json"}});
    EXPECT_EQ(route.at("rule_set"), expectedSets);
    // No final action was set, and in rule mode that falls back to the proxy.
    EXPECT_EQ(route.at("final"), "proxy");
    EXPECT_EQ(route.at("auto_detect_interface"), true);
}

TEST(RouteSection, WithoutDirectoryThePathIsTheFileNameAndPrivateNeedsNoEntry) {
    ClientSettings settings;
    settings.rules = {rule(RuleKind::geoip, "private", RuleAction::direct)};
    // The private range is matched by address, so there is nothing to load and the "rule_set" key
    // has to be absent altogether.
    EXPECT_FALSE(buildDocument(withSettings(settings, false)).at("route").contains("rule_set"));
    settings.rules.push_back(rule(RuleKind::geoip, "jp", RuleAction::proxy));
    // The default directory is empty, and the path must then be the bare file name with no leading
    // slash.
    EXPECT_EQ(buildDocument(withSettings(settings, false)).at("route").at("rule_set")[0].at("path"),
              "geoip-jp.srs");
}

// A rule-set directory whose name is not UTF-8 cannot be written into the document: the build
// fails as the JSON writer does, however deep in the route section the path sits.
TEST(RouteSection, DirectoryThatIsNotUTF8FailsTheBuild) {
    ClientSettings settings;
    settings.rules = {rule(RuleKind::geoip, "jp", RuleAction::proxy)};
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is an opening parenthesis and not a
    // continuation byte, so the name cannot be valid UTF-8.
    const std::filesystem::path directory("/run/rules-\xC3\x28");
    const testing::Secrets secrets;
    // Captures by reference and takes the snapshot on each call, so clearing the rules between the
    // two calls changes what the second one builds.
    const auto build = [&] {
        return ConfigBuilder::build(withSettings(settings, false), secrets.lookup(), secrets.pluginLookup(),
                                    ConfigBuilder::Inbound::tun, 2080, directory);
    };
    // The writer's own exception type is expected, not a ClientCoreError; callers that catch only
    // the latter would miss it.
    EXPECT_THROW(build(), json::JsonError);
    settings.rules.clear();  // no entry names the directory
    EXPECT_NO_THROW(build());
}

// One combination of mode, final action and node kind. The test always supplies a single user
// rule, and the two flags say whether it survives into the output.
struct FinalCase {
    const char* name;
    RoutingMode mode;
    std::optional<RuleAction> finalAction;
    bool gateway;
    const char* expectedFinal;
    // Implies the user rule as well, so userRuleOnly stays false beside it. With both flags false
    // the user rule must not appear.
    bool userRulesAndCatchAll;  // the one user rule, then the catch-all reject
    bool userRuleOnly;
};

void PrintTo(const FinalCase& c, std::ostream* out) { *out << c.name; }

class RouteFinal : public ::testing::TestWithParam<FinalCase> {};

TEST_P(RouteFinal, ByModeAndFinalAction) {
    const FinalCase& c = GetParam();
    ClientSettings settings;
    settings.mode = c.mode;
    settings.finalAction = c.finalAction;
    // Also present in the global, direct and gateway cases, where its absence from the output is
    // what shows that user rules are ignored.
    settings.rules = {rule(RuleKind::suffix, "example.org", RuleAction::direct)};
    const Json route = buildDocument(withSettings(settings, c.gateway)).at("route");
    EXPECT_EQ(route.at("final"), c.expectedFinal);

    Json expected = parsedJson("[" + std::string(firstTwoRules) + "]");
    // A gateway replaces the user's rules with one that sends what the endpoint prefers through
    // it; the rest falls to "direct".
    if (c.gateway) {
        expected.push_back(parsedJson(R"({"preferred_by":["proxy"],"action":"route","outbound":"proxy"})"));
    } else if (c.userRulesAndCatchAll || c.userRuleOnly) {
        expected.push_back(
            parsedJson(R"({"domain_suffix":["example.org"],"action":"route","outbound":"direct"})"));
        // Rejecting by default has no "final" value of its own: "final" stays "proxy", and a last
        // rule matching both tcp and udp rejects whatever reached it. It has to come after the
        // user rule, or it would shadow it.
        if (c.userRulesAndCatchAll)
            expected.push_back(parsedJson(R"({"network":["tcp","udp"],"action":"reject"})"));
    }
    EXPECT_EQ(route.at("rules"), expected);
}

// The final action counts only in rule mode. Global with reject still ends in "proxy" without a
// catch-all, direct with proxy ends in "direct", and a gateway ends in "direct" even though its
// mode is global.
INSTANTIATE_TEST_SUITE_P(
    Modes, RouteFinal,
    ::testing::Values(
        FinalCase{"RuleAbsent", RoutingMode::rule, std::nullopt, false, "proxy", false, true},
        FinalCase{"RuleProxy", RoutingMode::rule, RuleAction::proxy, false, "proxy", false, true},
        FinalCase{"RuleDirect", RoutingMode::rule, RuleAction::direct, false, "direct", false, true},
        FinalCase{"RuleReject", RoutingMode::rule, RuleAction::reject, false, "proxy", true, false},
        FinalCase{"GlobalIgnoresRules", RoutingMode::global, RuleAction::reject, false, "proxy", false,
                  false},
        FinalCase{"DirectIgnoresRules", RoutingMode::direct, RuleAction::proxy, false, "direct", false,
                  false},
        FinalCase{"GatewayIgnoresModeAndRules", RoutingMode::global, RuleAction::reject, true, "direct",
                  false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An address without a scheme becomes a "tcp" server on port 53. Tag and detour are taken from the
// arguments, so the caller decides whether the server goes through the proxy.
TEST(DNSServerObject, PlainIsAskedOverTcpWithTheGivenDetour) {
    const DNSServerSpec spec = DNSServerSpec::parse("8.8.8.8");
    EXPECT_EQ(ConfigBuilder::dnsServer(spec, "x", std::string("proxy")),
              parsedJson(R"({"type":"tcp","tag":"x","server":"8.8.8.8","server_port":53,"detour":"proxy"})"));
}

}  // namespace
}  // namespace clientcore
