/*
 * Pins how gateway addresses, JSON object keys and gateway templates are read, normalised and
 * written back. The tables pair an input with an outcome string that outcomeOf takes from what the
 * call throws: "ok" for nothing, "json" for a JSON reader error, otherwise the name of the
 * ClientCoreError case. Accepted input is then compared in its normal form and, where it can be
 * written out, read back again. Template cases start from one valid object and alter it, so a
 * refusal can be put down to that alteration.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GatewayTestSupport.h"
#include "clientcore/EnterpriseConfiguration.h"

namespace clientcore {
namespace {

using testing::outcomeOf;

// The last three members are compared only when the text parses, so rows that expect a refusal
// leave them at their defaults.
struct ParseCase {
    std::string text;
    std::string outcome;
    std::string host = {};
    std::int64_t port = 0;
    std::string display = {};
};

// Two refusals are kept apart. Text with the wrong shape, such as a path, a bad port or a stray
// space, is invalidURL; text that splits cleanly but yields an unusable host, such as
// "vpn_example.com", is invalidProfile.
TEST(EnterpriseGateway, ParsesUserText) {
    // Port 443 is the default and is left out of the display text: "vpn.example.com:00443" reads
    // as 443 and shows as "vpn.example.com", while port 8443 stays visible. IPv6 hosts are stored
    // without brackets and shown with them, because a bare address followed by a port could not be
    // told from a longer address. A closing slash is accepted only after an explicit https scheme.
    const std::vector<ParseCase> cases = {
        {"VPN.Example.COM", "ok", "vpn.example.com", 443, "vpn.example.com"},
        {"vpn.example.com:8443", "ok", "vpn.example.com", 8443, "vpn.example.com:8443"},
        {"HTTPS://Vpn.Example.com/", "ok", "vpn.example.com", 443, "vpn.example.com"},
        {"hTtPs://vpn.example.com", "ok", "vpn.example.com", 443, "vpn.example.com"},
        {"https://vpn.example.com:10443/", "ok", "vpn.example.com", 10443, "vpn.example.com:10443"},
        {"vpn.example.com:00443", "ok", "vpn.example.com", 443, "vpn.example.com"},
        {"vpn.example.com:1", "ok", "vpn.example.com", 1, "vpn.example.com:1"},
        {"vpn.example.com:65535", "ok", "vpn.example.com", 65535, "vpn.example.com:65535"},
        {"192.0.2.1:443", "ok", "192.0.2.1", 443, "192.0.2.1"},
        {"[2001:DB8:0:0:0:0:0:0001]", "ok", "2001:db8::1", 443, "[2001:db8::1]"},
        {"[2001:db8::1]:8443", "ok", "2001:db8::1", 8443, "[2001:db8::1]:8443"},
        {"https://[2001:0db8::1]:8443/", "ok", "2001:db8::1", 8443, "[2001:db8::1]:8443"},
        {"2001:db8:0:0:1:0:0:1", "ok", "2001:db8::1:0:0:1", 443, "[2001:db8::1:0:0:1]"},
        {"[::FFFF:192.0.2.1]", "ok", "::ffff:192.0.2.1", 443, "[::ffff:192.0.2.1]"},

        {"", "invalidURL"},
        {"vpn.example.com/", "invalidURL"},
        {"https://vpn.example.com//", "invalidURL"},
        {"https://vpn.example.com/path", "invalidURL"},
        {"http://vpn.example.com", "invalidURL"},
        {"vpn.example.com:", "invalidURL"},
        {"vpn.example.com:0", "invalidURL"},
        {"vpn.example.com:65536", "invalidURL"},
        {"vpn.example.com:+443", "invalidURL"},
        {"vpn.example.com:44a3", "invalidURL"},
        {"vpn.example.com:99999999999999999999", "invalidURL"},
        {"vpn.example.com:443:1", "invalidURL"},
        {" vpn.example.com", "invalidURL"},
        {"vpn.example.com ", "invalidURL"},
        {"vpn.\texample.com", "invalidURL"},
        {"vpn.example.com\xC2\xA0", "invalidURL"},  // no-break space
        {"vpn.\xE2\x80\x8B"
         "example.com",
         "invalidURL"},  // zero-width space (Cf)
        {"vpn\\example.com", "invalidURL"},
        {"vpn.example.com?", "invalidURL"},
        {"vpn.example.com#top", "invalidURL"},
        {"alice@vpn.example.com", "invalidURL"},
        {"vpn.example.com\xFF", "invalidURL"},
        {"[2001:db8::1]8443", "invalidURL"},
        {"[2001:db8::1]:", "invalidURL"},
        {"[2001:db8::1", "invalidURL"},
        {"[vpn.example.com]", "invalidURL"},
        {"[192.0.2.1]", "invalidURL"},
        {"https://2001:db8::1", "invalidURL"},

        {":443", "invalidProfile"},
        {"https://", "invalidProfile"},
        {"vpn_example.com", "invalidProfile"},
        {"-vpn.example.com:8443", "invalidProfile"},
        {"vpn.example.com.", "invalidProfile"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Stays empty when parse throws, which is how the loop tells a refused row from an
        // accepted one.
        std::optional<EnterpriseGateway> gateway;
        EXPECT_EQ(outcomeOf([&] { gateway = EnterpriseGateway::parse(c.text); }), c.outcome);
        if (!gateway) continue;
        EXPECT_EQ(gateway->host(), c.host);
        EXPECT_EQ(gateway->port(), c.port);
        // The display text has to be valid input itself, since the next check parses it again; for
        // IPv6 that depends on the brackets.
        EXPECT_EQ(gateway->displayAddress(), c.display);
        // What is shown reads back as the same gateway.
        EXPECT_EQ(EnterpriseGateway::parse(gateway->displayAddress()), *gateway);
    }
}

// The constructor takes a host already separated from its port, so its refusals are invalidProfile
// even for text that parse calls invalidURL, such as a leading space. Brackets belong to the
// address text, not to the host, and are refused here although parse accepts them.
TEST(EnterpriseGateway, NormalisesSeparateHostAndPort) {
    EXPECT_EQ(EnterpriseGateway("Vpn.EXAMPLE.com", 443).host(), "vpn.example.com");
    EXPECT_EQ(EnterpriseGateway("2001:0DB8:0000::0001", 8443).host(), "2001:db8::1");
    EXPECT_EQ(EnterpriseGateway("vpn.example.com", 443),
              EnterpriseGateway::parse("HTTPS://VPN.example.com/"));
    // The port takes part in equality, so two gateways on one host remain distinct.
    EXPECT_NE(EnterpriseGateway("vpn.example.com", 443), EnterpriseGateway("vpn.example.com", 8443));

    // The last row gives its length, 16 bytes, so that the string keeps the zero byte and the text
    // after it. Built from the bare literal it would end at "vpn" and the embedded zero would go
    // untested.
    for (const auto& [host, port] : std::vector<std::pair<std::string, std::int64_t>>{
             {"vpn.example.com", 0},
             {"vpn.example.com", 65536},
             {"vpn.example.com", -443},
             {"vpn example.com", 443},
             {" vpn.example.com", 443},
             {"[2001:db8::1]", 443},
             {"", 443},
             {std::string("vpn\0.example.com", 16), 443},
         }) {
        SCOPED_TRACE(host);
        // The captures need initialisers because C++17 does not let a lambda capture a structured
        // binding by name.
        EXPECT_EQ(outcomeOf([&host = host, port = port] { EnterpriseGateway(host, port); }),
                  "invalidProfile");
    }
}

// A key keeps its text and gains an integer only when the whole text is one: "-7" gives -7, while
// "4x" gives nothing rather than 4.
TEST(EnterpriseJSONKey, KeepsTextAndInteger) {
    const auto keys = EnterpriseJSONKey::keysOf(json::parse(R"({"name":1,"42":2,"-7":3,"4x":4,"":5})"));
    // Without this count an empty result would pass, because the loop below would have nothing to
    // check. The loop goes by key text, so the order of the keys does not matter.
    ASSERT_EQ(keys.size(), 5U);
    for (const EnterpriseJSONKey& key : keys) {
        SCOPED_TRACE(key.stringValue);
        if (key.stringValue == "42")
            EXPECT_EQ(key.intValue, 42);
        else if (key.stringValue == "-7")
            EXPECT_EQ(key.intValue, -7);
        else
            EXPECT_EQ(key.intValue, std::nullopt);
    }
}

// ---- Gateway templates

const std::string validPin = "sha256:" + std::string(64, 'A');

// A template that satisfies every field rule. Its host is in mixed case so that decoding has
// something to normalise, and the id can be varied because a list refuses duplicates.
json::Json templateObject(std::int64_t id = 7) {
    return json::Json{{"id", id},
                      {"version", 3},
                      {"name", "总部"},
                      {"host", "VPN.Example.com"},
                      {"port", 10443},
                      {"authGroup", ""},
                      {"serverPin", validPin},
                      {"testURL", "https://intranet.example.com/health"}};
}

// The decoded template is dropped; only whether and how decoding throws matters to the callers.
std::string outcomeOfObject(const json::Json& object) {
    return outcomeOf([&] { EnterpriseTemplate::fromJson(object); });
}

TEST(EnterpriseTemplate, DecodesAndWritesInFieldOrder) {
    const EnterpriseTemplate decoded = EnterpriseTemplate::fromJson(templateObject());
    EXPECT_EQ(decoded.id, 7);
    EXPECT_EQ(decoded.host, "vpn.example.com");
    ASSERT_TRUE(decoded.gateway());
    EXPECT_EQ(decoded.gateway()->displayAddress(), "vpn.example.com:10443");
    // An empty authGroup becomes an absent option here, yet encode below still writes it as an
    // empty string, because the written form must carry all eight keys.
    EXPECT_EQ(decoded.enterpriseOptions(),
              (EnterpriseOptions{std::nullopt, validPin, "https://intranet.example.com/health"}));

    // The comparison is byte for byte, so it fixes the key order, the lack of spaces and the name
    // being written as plain UTF-8 rather than as escapes.
    EXPECT_EQ(decoded.encode(),
              R"({"id":7,"version":3,"name":"总部","host":"vpn.example.com","port":10443,"authGroup":"",)"
              R"("serverPin":")" +
                  validPin + R"(","testURL":"https://intranet.example.com/health"})");
    // Equality holds because the host was lowered on the first decode, so the second pass finds
    // nothing left to change.
    EXPECT_EQ(EnterpriseTemplate::fromJson(json::parse(decoded.encode())), decoded);
}

TEST(EnterpriseTemplate, RefusesKeySetsOtherThanTheEight) {
    json::Json ninth = templateObject();
    ninth["extra"] = 1;
    json::Json missing = templateObject();
    missing.erase("testURL");
    EXPECT_EQ(outcomeOfObject(ninth), "invalidProfile");
    EXPECT_EQ(outcomeOfObject(missing), "invalidProfile");
    // The key set is checked before any value: a wrong type beside a ninth key is still structural.
    ninth["port"] = "443";
    // On its own, a text port gives "json", as the field rules below show. Getting invalidProfile
    // here is what proves the order of the two checks.
    EXPECT_EQ(outcomeOfObject(ninth), "invalidProfile");
    EXPECT_EQ(outcomeOfObject(json::Json::array()), "json");
}

// A value of the wrong JSON type is "json"; one of the right type but outside its rule is
// invalidProfile. A fractional id counts as a wrong type and is not cut down to 7.
TEST(EnterpriseTemplate, AppliesFieldRules) {
    struct Case {
        const char* key;
        json::Json value;
        std::string outcome;
    };
    // Limits are tested on both sides: 256 bytes of authGroup pass and 257 fail, and 63 digits are
    // one too few for a pin. An empty pin or test URL is accepted, but an empty or blank name is
    // not.
    const std::vector<Case> cases = {
        {"port", "10443", "json"},
        {"id", nullptr, "json"},
        {"id", 7.5, "json"},
        {"name", 5, "json"},
        {"id", 0, "invalidProfile"},
        {"version", 0, "invalidProfile"},
        {"version", -1, "invalidProfile"},
        {"port", 0, "invalidProfile"},
        {"host", "vpn example.com", "invalidProfile"},
        {"name", "", "invalidProfile"},
        {"name", "   ", "invalidProfile"},
        {"authGroup", std::string(256, 'g'), "ok"},
        {"authGroup", std::string(257, 'g'), "invalidProfile"},
        {"serverPin", "sha256:" + std::string(63, 'a'), "invalidProfile"},
        {"serverPin", "", "ok"},
        {"testURL", "ftp://intranet.example.com/", "invalidProfile"},
        {"testURL", "https://intranet.example.com/?q", "invalidProfile"},
        {"testURL", "", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        json::Json object = templateObject();
        // This replaces a member the object already has, so the key set stays complete and only
        // the value can cause a refusal.
        object[c.key] = c.value;
        EXPECT_EQ(outcomeOfObject(object), c.outcome);
    }

    // Names count user-perceived characters: 120 three-byte characters pass, 121 fail.
    std::string name;
    // The result is 360 bytes long, so a limit counted in bytes at 120 would refuse it.
    for (int i = 0; i < 120; ++i) name += "网";
    json::Json object = templateObject();
    object["name"] = name;
    EXPECT_EQ(outcomeOfObject(object), "ok");
    object["name"] = name + "网";
    EXPECT_EQ(outcomeOfObject(object), "invalidProfile");
}

// Wraps the items in the one-member object that decodeResponse expects; a second member beside
// "items" is refused.
std::string listBody(const std::vector<json::Json>& items) {
    return json::dump(json::Json{{"items", items}});
}

TEST(EnterpriseTemplate, DecodesBoundedLists) {
    EXPECT_TRUE(EnterpriseTemplate::decodeResponse(R"({"items":[]})").empty());

    // The ids run downwards to show that the result keeps the order of the body and is not sorted.
    const auto decoded = EnterpriseTemplate::decodeResponse(listBody({templateObject(9), templateObject(2)}));
    ASSERT_EQ(decoded.size(), 2U);
    EXPECT_EQ(decoded[0].id, 9);
    EXPECT_EQ(decoded[1].id, 2);

    std::vector<json::Json> many;
    // Each id is distinct, because a duplicate is refused in its own right and would hide whether
    // the limit of 200 was the cause.
    for (int id = 1; id <= 200; ++id) many.push_back(templateObject(id));
    EXPECT_EQ(EnterpriseTemplate::decodeResponse(listBody(many)).size(), 200U);
    many.push_back(templateObject(201));
    EXPECT_EQ(outcomeOf([&] { EnterpriseTemplate::decodeResponse(listBody(many)); }), "invalidProfile");

    // A wrong envelope or a repeated id is invalidProfile, while malformed text, a wrong type
    // inside the envelope or a repeated member name is "json". A bare array counts as a wrong
    // envelope here, although a single template given as an array is "json".
    const std::vector<std::pair<std::string, std::string>> faults = {
        {listBody({templateObject(7), templateObject(7)}), "invalidProfile"},
        {R"({"items":[],"next":null})", "invalidProfile"},
        {R"({})", "invalidProfile"},
        {R"([])", "invalidProfile"},
        {R"({"items":{}})", "json"},
        {R"({"items":[1]})", "json"},
        {R"({"items":[)", "json"},
        {R"({"items":[],"items":[]})", "json"},
    };
    for (const auto& [body, outcome] : faults) {
        SCOPED_TRACE(body);
        EXPECT_EQ(outcomeOf([&body = body] { EnterpriseTemplate::decodeResponse(body); }), outcome);
    }
}

TEST(EnterpriseTemplate, RefusesOversizedBodiesBeforeParsing) {
    std::string body = listBody({templateObject()});
    // Trailing spaces are legal JSON whitespace, so the body grows to exactly 131072 bytes, the
    // largest size accepted, without changing its meaning.
    body.resize(131072, ' ');
    EXPECT_EQ(EnterpriseTemplate::decodeResponse(body).size(), 1U);
    // One byte more fails on size alone, even though the text is not JSON at all.
    EXPECT_EQ(outcomeOf([&] { EnterpriseTemplate::decodeResponse(std::string(131073, '{')); }),
              "invalidProfile");
    // The body is still valid JSON, now 131073 bytes long, so only its size can be the reason for
    // refusal.
    body.push_back(' ');
    EXPECT_EQ(outcomeOf([&] { EnterpriseTemplate::decodeResponse(body); }), "invalidProfile");
}

}  // namespace
}  // namespace clientcore
