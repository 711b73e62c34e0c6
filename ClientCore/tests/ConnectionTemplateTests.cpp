/*
 * Checks how ConnectionTemplate turns JSON into a validated object, writes it back as text and
 * builds a NodeProfile from it. templateOf supplies a valid object for a given kind, and the tests
 * alter it before passing it to fromJson, or wrap several with listBody for decodeResponse.
 * outcomeOf reduces a call to a short text, ok or a word for the error, so a table row can hold
 * the expected result. Tests share only constants and helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GatewayTestSupport.h"
#include "clientcore/ConnectionTemplate.h"

namespace clientcore {
namespace {

using testing::outcomeOf;
using Pointer = json::Json::json_pointer;

// The prefix is followed by exactly 64 digits; the mutation table shows that 63 are refused.
const std::string validPin = "sha256:" + std::string(64, 'b');

// One valid template object of each kind.
json::Json templateOf(ProxyKind kind, std::int64_t id = 7) {
    json::Json object{{"id", id},
                      {"version", 1},
                      {"name", "东京"},
                      {"kind", rawValue(kind)},
                      {"host", "203.0.113.9"},
                      {"port", 443},
                      {"auth", false},
                      {"method", ""},
                      {"serverName", ""},
                      {"options", nullptr},
                      {"authGroup", ""},
                      {"serverPin", ""},
                      {"testURL", ""}};
    switch (kind) {
        case ProxyKind::shadowsocks:
            object["method"] = "aes-256-gcm";
            break;
        case ProxyKind::trojan:
            object["serverName"] = "trojan.example.com";
            object["options"] = {{"tls", true}, {"alpn", {"h2", "http/1.1"}}, {"udp", false}};
            break;
        case ProxyKind::socks:
            object["auth"] = true;
            break;
        case ProxyKind::vless:
            // The empty list is spelled out because empty braces would give null, and a null alpn
            // is refused as a type error.
            object["options"] = {{"tls", true},
                                 {"alpn", json::Json::array()},
                                 {"flow", "xtls-rprx-vision"},
                                 {"packetEncoding", "xudp"}};
            break;
        case ProxyKind::vmess:
            // The nested transport and its Host header must stay here, since several mutation rows
            // point inside them.
            object["options"] = {
                {"tls", false},
                {"alpn", json::Json::array()},
                {"transport", {{"type", "ws"}, {"path", "/ws"}, {"headers", {{"Host", "cdn.example.com"}}}}},
                {"security", "auto"},
                {"alterID", 0}};
            break;
        case ProxyKind::fortinet:
            object["host"] = "vpn.example.com";
            object["authGroup"] = "staff";
            object["serverPin"] = validPin;
            object["testURL"] = "https://intranet.example.com/";
            break;
    }
    return object;
}

std::string outcomeOfObject(const json::Json& object) {
    return outcomeOf([&] { ConnectionTemplate::fromJson(object); });
}

// Decodes a template, encodes it, parses that text and decodes again; the two objects must be
// equal, so a field lost by encode shows up here.
TEST(ConnectionTemplate, DecodesEveryKindAndWritesItBack) {
    for (const ProxyKind kind : allProxyKinds) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        const ConnectionTemplate decoded = ConnectionTemplate::fromJson(templateOf(kind));
        EXPECT_EQ(decoded.kind, kind);
        EXPECT_TRUE(decoded.gateway());
        EXPECT_EQ(ConnectionTemplate::fromJson(json::parse(decoded.encode())), decoded);
    }
    // Compares the exact text. The outer keys keep a fixed order starting with id and version,
    // while the options come out alphabetically: templateOf lists tls before alpn, yet alpn is
    // written first.
    EXPECT_EQ(
        ConnectionTemplate::fromJson(templateOf(ProxyKind::trojan)).encode(),
        R"({"id":7,"version":1,"name":"东京","kind":"trojan","host":"203.0.113.9","port":443,"auth":false,)"
        R"("method":"","serverName":"trojan.example.com","options":{"alpn":["h2","http/1.1"],"tls":true,)"
        R"("udp":false},"authGroup":"","serverPin":"","testURL":""})");
    // Missing options are written as an explicit null, not left out.
    EXPECT_NE(ConnectionTemplate::fromJson(templateOf(ProxyKind::socks)).encode().find(R"("options":null,)"),
              std::string::npos);
}

TEST(ConnectionTemplate, StoresTheNormalisedHost) {
    // The stored host is the normalised form, not the input. Upper case is folded, and in
    // 2001:DB8:0::1 the lone zero group is absorbed into the double colon, giving 2001:db8::1.
    json::Json object = templateOf(ProxyKind::fortinet);
    object["host"] = "VPN.EXAMPLE.COM";
    EXPECT_EQ(ConnectionTemplate::fromJson(object).host, "vpn.example.com");
    object = templateOf(ProxyKind::trojan);
    object["host"] = "2001:DB8:0::1";
    EXPECT_EQ(ConnectionTemplate::fromJson(object).host, "2001:db8::1");
}

// One change to a valid template and the result expected from decoding it. The pointer is a JSON
// pointer such as /options/transport/type, and remove stands last with a default so that rows
// which set a value can omit it.
struct Mutation {
    ProxyKind kind;
    std::string pointer;
    json::Json value;  // discarded (the key removed) when `remove`
    std::string outcome;
    bool remove = false;
};

TEST(ConnectionTemplate, RefusesWhatBreaksTheRules) {
    using K = ProxyKind;
    // The letter takes two bytes in UTF-8, so this name has 120 characters but 240 bytes. It is
    // accepted and one more letter is refused, which shows that the limit of 120 does not count
    // bytes.
    const std::string name120 = [] {
        std::string text;
        for (int i = 0; i < 120; ++i) text += "é";
        return text;
    }();
    // The expected word also pins the order of checks. The options row with tls set to "yes" and
    // an extra plugin key has two faults; it yields invalidProfile rather than json because the
    // key set is examined first. Boundary rows come in pairs, such as an authGroup of 256
    // characters accepted and 257 refused.
    const std::vector<Mutation> cases = {
        // Key sets, checked before any value is read.
        {K::socks, "/testURL", nullptr, "invalidProfile", true},
        {K::socks, "/extra", 1, "invalidProfile"},
        {K::socks,
         "/options",
         {{"tls", "yes"}, {"alpn", json::Json::array()}, {"plugin", "obfs"}},
         "invalidProfile"},
        {K::socks, "/options", {{"tls", false}}, "invalidProfile"},
        {K::vmess, "/options/transport/type", nullptr, "invalidProfile", true},
        {K::vmess, "/options/transport/host", "x", "invalidProfile"},
        {K::vmess, "/options/transport/headers", {{"host", "cdn.example.com"}}, "invalidProfile"},
        {K::vmess, "/options/transport/headers", {{"Host", "a.example"}, {"Origin", "b"}}, "invalidProfile"},
        {K::vmess, "/options/transport/headers", json::Json::object(), "ok"},
        // Types: the JSON reader's error.
        {K::socks, "/port", "443", "json"},
        {K::socks, "/kind", "Socks", "json"},
        {K::socks, "/kind", 2, "json"},
        {K::socks, "/auth", nullptr, "json"},
        {K::socks, "/options", json::Json::array(), "json"},
        {K::trojan, "/options/udp", nullptr, "json"},
        {K::trojan, "/options/alpn", nullptr, "json"},
        {K::vmess, "/options/transport", nullptr, "json"},
        {K::vmess, "/options/transport/headers/Host", 5, "json"},
        // Field rules.
        {K::socks, "/id", 0, "invalidProfile"},
        {K::socks, "/version", 0, "invalidProfile"},
        {K::socks, "/port", 0, "invalidProfile"},
        {K::socks, "/host", "bad host", "invalidProfile"},
        {K::socks, "/name", "", "invalidProfile"},
        {K::socks, "/name", " \n", "invalidProfile"},
        {K::socks, "/name", name120, "ok"},
        {K::socks, "/name", name120 + "é", "invalidProfile"},
        {K::fortinet, "/authGroup", std::string(256, 'g'), "ok"},
        {K::fortinet, "/authGroup", std::string(257, 'g'), "invalidProfile"},
        {K::vless, "/method", "aes-256-gcm", "invalidProfile"},
        {K::trojan, "/auth", true, "invalidProfile"},
        {K::fortinet, "/auth", true, "invalidProfile"},
        {K::fortinet, "/serverName", "vpn.example.com", "invalidProfile"},
        {K::trojan, "/serverPin", validPin, "invalidProfile"},
        {K::vless, "/authGroup", "staff", "invalidProfile"},
        {K::socks, "/testURL", "https://example.com/", "invalidProfile"},
        // The trial node check.
        {K::shadowsocks, "/method", "AES-256-GCM", "invalidProfile"},
        {K::shadowsocks, "/method", "", "invalidProfile"},
        {K::fortinet, "/serverPin", "sha256:" + std::string(63, 'b'), "invalidProfile"},
        {K::fortinet, "/testURL", "https://intranet.example.com/#", "invalidProfile"},
        {K::fortinet, "/options", {{"tls", true}, {"alpn", json::Json::array()}}, "invalidProfile"},
        {K::trojan, "/options/tls", false, "invalidProfile"},
        {K::vless, "/options/transport", {{"type", "ws"}, {"path", "/"}}, "unsupportedOptions"},
        {K::vmess, "/options/transport/type", "h2", "unsupportedOptions"},
        {K::vmess, "/options/transport/headers/Host", "a b", "invalidProfile"},
    };
    for (const Mutation& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.kind)) + " " + c.pointer + " = " + c.value.dump());
        // A fresh object for each row keeps earlier mutations from piling up.
        json::Json object = templateOf(c.kind);
        const Pointer pointer(c.pointer);
        // Removing a key and setting it to null are different faults: without testURL the result
        // is invalidProfile, while a null auth gives json. For /options/transport/type the erase
        // runs on /options/transport with the key type. Assignment creates a key that is not there
        // yet, which is how /extra gets in.
        if (c.remove)
            object[pointer.parent_pointer()].erase(pointer.back());
        else
            object[pointer] = c.value;
        EXPECT_EQ(outcomeOfObject(object), c.outcome);
    }
}

TEST(ConnectionTemplate, BuildsNodes) {
    const ConnectionTemplate socks = ConnectionTemplate::fromJson(templateOf(ProxyKind::socks));
    // The template's empty method and serverName and its null options become absent values in the
    // node, not empty strings.
    const NodeProfile withUser = socks.profile("bob");
    EXPECT_EQ(withUser.username, "bob");
    EXPECT_EQ(withUser.method, std::nullopt);
    EXPECT_EQ(withUser.serverName, std::nullopt);
    EXPECT_EQ(withUser.options, std::nullopt);
    // Two calls with the same user name still give different node ids, so a node cannot be found
    // again by rebuilding it.
    EXPECT_NE(withUser.id, socks.profile("bob").id);

    json::Json anonymous = templateOf(ProxyKind::socks);
    // With auth off, the user name passed in is dropped instead of reported as an error. The vless
    // template below behaves the same way.
    anonymous["auth"] = false;
    EXPECT_EQ(ConnectionTemplate::fromJson(anonymous).profile("bob").username, std::nullopt);
    EXPECT_EQ(ConnectionTemplate::fromJson(templateOf(ProxyKind::vless)).profile("bob").username,
              std::nullopt);

    json::Json gatewayObject = templateOf(ProxyKind::fortinet);
    // Clearing the group shows that an empty authGroup also becomes absent in EnterpriseOptions,
    // while the pin and test address are carried over.
    gatewayObject["authGroup"] = "";
    const NodeProfile gateway = ConnectionTemplate::fromJson(gatewayObject).profile("alice");
    // The user name is kept although this template has auth set to false; the mutation table even
    // refuses true for this kind.
    EXPECT_EQ(gateway.username, "alice");
    EXPECT_EQ(gateway.host, "vpn.example.com");
    EXPECT_EQ(gateway.enterprise,
              (EnterpriseOptions{std::nullopt, validPin, "https://intranet.example.com/"}));
    EXPECT_EQ(gateway.via, std::nullopt);

    const NodeProfile trojan =
        ConnectionTemplate::fromJson(templateOf(ProxyKind::trojan)).profile(std::nullopt);
    EXPECT_EQ(trojan.serverName, "trojan.example.com");
    EXPECT_EQ(trojan.enterprise, std::nullopt);
    // Must be an ASSERT, as the lines below dereference the options.
    ASSERT_TRUE(trojan.options);
    EXPECT_EQ(trojan.options->alpn, (std::vector<std::string>{"h2", "http/1.1"}));
    EXPECT_EQ(trojan.options->udp, false);
}

std::string listBody(const std::vector<json::Json>& items) {
    return json::dump(json::Json{{"items", items}});
}

// Covers the two limits of a response, 200 entries and 131072 bytes, each at its last accepted
// value and one beyond it.
TEST(ConnectionTemplate, DecodesBoundedLists) {
    EXPECT_TRUE(ConnectionTemplate::decodeResponse(R"({"items":[]})").empty());

    std::vector<json::Json> many;
    // The remainder cycles through the kinds, so the full list mixes them, and the ids 1 to 200
    // stay unique because duplicates are refused.
    for (int id = 1; id <= 200; ++id)
        many.push_back(templateOf(allProxyKinds[id % allProxyKinds.size()], id));
    const auto decoded = ConnectionTemplate::decodeResponse(listBody(many));
    ASSERT_EQ(decoded.size(), 200U);
    EXPECT_EQ(decoded.front().id, 1);
    EXPECT_EQ(decoded.back().id, 200);
    // The id 201 is new and the template valid, which leaves the count as the reason for refusal.
    many.push_back(templateOf(ProxyKind::socks, 201));
    EXPECT_EQ(outcomeOf([&] { ConnectionTemplate::decodeResponse(listBody(many)); }), "invalidProfile");

    std::string padded = listBody({templateOf(ProxyKind::socks)});
    // Trailing newlines are legal JSON whitespace, so the body reaches the size limit without
    // changing its content. The first list contains one more newline, 131073 bytes, and is
    // refused.
    padded.resize(131072, '\n');
    EXPECT_EQ(ConnectionTemplate::decodeResponse(padded).size(), 1U);

    // Ids must be unique across kinds, and one bad entry fails the whole list. A bare string is
    // valid JSON but not an object, hence invalidProfile, while a null items or stray text after
    // the object gives json.
    const std::vector<std::pair<std::string, std::string>> faults = {
        {listBody({templateOf(ProxyKind::socks, 7), templateOf(ProxyKind::trojan, 7)}), "invalidProfile"},
        {padded + "\n", "invalidProfile"},
        {R"({"items":[],"total":0})", "invalidProfile"},
        {R"("items")", "invalidProfile"},
        {R"({"items":null})", "json"},
        {R"({"items":[]}x)", "json"},
        {listBody({templateOf(ProxyKind::socks, 1), json::Json::object()}), "invalidProfile"},
    };
    // The init capture is needed because C++17 does not let a lambda capture a structured binding
    // by name. The trace is cut to 80 bytes since one body is over 128 KiB.
    for (const auto& [body, outcome] : faults) {
        SCOPED_TRACE(body.substr(0, 80));
        EXPECT_EQ(outcomeOf([&body = body] { ConnectionTemplate::decodeResponse(body); }), outcome);
    }
}

}  // namespace
}  // namespace clientcore
