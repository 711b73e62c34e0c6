// The profile document read and written without a tree gives what the tree path gives:
// encodeSnapshot the bytes of json::dump(toJson(...)), decodeSnapshot the records of
// snapshotFromJson(json::parse(...)) or the same refusal with the same message, for the
// document and for every change of one or two of its values.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "clientcore/Models.h"

using namespace clientcore;
using json::Json;
using json::JsonError;

namespace {

// The other 14 bytes carry n, so different n give different identifiers. Bytes 6 and 8 are fixed
// because a random (version 4) UUID has 4 in the high half of byte 6 and the bits 10 at the top of
// byte 8. idOf(1) is 01010101-0101-4A01-BC01-010101010101.
Uuid idOf(std::uint8_t n) {
    Uuid id;
    id.bytes.fill(n);
    id.bytes[6] = 0x4A;
    id.bytes[8] = 0xBC;
    return id;
}

// Fields not named here keep their defaults, so a caller adds just the optional parts its case is
// about.
NodeProfile nodeAt(std::uint8_t n, std::string name, ProxyKind kind, std::string host, std::int64_t port) {
    NodeProfile node;
    node.id = idOf(n);
    node.name = std::move(name);
    node.kind = kind;
    node.host = std::move(host);
    node.port = port;
    return node;
}

// Every record kind with every optional field present somewhere, and texts that need escapes.
ProfileSnapshot richSnapshot() {
    ProfileSnapshot snapshot;
    // The quote, tab and backslash have to be escaped in JSON, while the Chinese characters and
    // DEL may stand as they are. The space after \x7F also ends the hex escape, which would
    // otherwise swallow the e of "end".
    NodeProfile ss = nodeAt(1, "香港 \"01\"\t\\ \x7F end", ProxyKind::shadowsocks, "203.0.113.7", 8388);
    ss.method = "aes-256-gcm";
    ProtocolOptions ssOptions(false);
    ssOptions.udp = false;
    // Map keys need escaping as much as values do: one key starts with a control character, and
    // its value ends in a newline.
    ssOptions.plugin = ShadowsocksPlugin(
        "obfs-local", {{"obfs", "tls"}, {"obfs-host", "cdn.example.com"}, {"\x01key", "v\n"}});
    ss.options = ssOptions;
    snapshot.nodes.push_back(ss);

    NodeProfile vmess = nodeAt(2, "vmess", ProxyKind::vmess, "v.example.com", 443);
    vmess.serverName = "sni.example.com";
    vmess.via = ss.id;
    ProtocolOptions vmessOptions(true);
    vmessOptions.alpn = {"h2", "http/1.1"};
    vmessOptions.security = "auto";
    // Zero here and the empty text in flow are values that were set, so both writers have to agree
    // on keeping them apart from a field that was never set.
    vmessOptions.alterID = 0;
    vmessOptions.flow = "";
    vmessOptions.packetEncoding = "xudp";
    vmessOptions.udp = true;
    vmessOptions.transport =
        TransportOptions{"ws", "/ray", std::map<std::string, std::string>{{"Host", "cdn"}}, "svc"};
    vmess.options = vmessOptions;
    snapshot.nodes.push_back(vmess);

    NodeProfile gateway = nodeAt(3, "gateway", ProxyKind::fortinet, "vpn.example.com", 10443);
    gateway.username = "employee";
    gateway.enterprise =
        EnterpriseOptions{"staff", "sha256:" + std::string(64, 'a'), "https://intranet.example/"};
    snapshot.nodes.push_back(gateway);

    NodeProfile socks = nodeAt(4, "socks", ProxyKind::socks, "::1", 1080);
    // An options record with nothing filled in is a different case from no record at all, which
    // the shadowsocks and vmess nodes cover.
    socks.enterprise = EnterpriseOptions{};
    snapshot.nodes.push_back(socks);

    // The dates try the number formatting: a fraction, a whole number, no date, negative zero, a
    // very large value, the smallest positive double, and 0.1 + 0.2, which needs 17 significant
    // digits (0.30000000000000004) to read back as the same double.
    snapshot.subscriptions = {
        SubscriptionProfile{idOf(5), "Provider", {ss.id, vmess.id}, Timestamp{760000000.5}},
        SubscriptionProfile{idOf(6), "Whole seconds", {}, Timestamp{700000000}},
        SubscriptionProfile{idOf(7), "Never", {socks.id}, std::nullopt},
        SubscriptionProfile{idOf(8), "Tiny", {}, Timestamp{-0.0}},
        SubscriptionProfile{idOf(9), "Huge", {}, Timestamp{1e300}},
        SubscriptionProfile{idOf(10), "Small", {}, Timestamp{5e-324}},
        SubscriptionProfile{idOf(11), "Third", {}, Timestamp{0.1 + 0.2}},
    };
    // The first group leaves its lists empty and its optional fields unset, and the second fills
    // them. The spaces around "hk" must survive, as trimming them would change the bytes.
    snapshot.groups = {
        ProxyGroup{idOf(12), "All", GroupKind::urltest, {}, {}, std::nullopt, std::nullopt, true},
        ProxyGroup{
            idOf(13), "Some", GroupKind::select, {ss.id, vmess.id}, {idOf(5)}, " hk ", vmess.id, false},
    };
    snapshot.selectedID = idOf(13);
    snapshot.settings.mode = RoutingMode::global;
    snapshot.settings.dnsServer = "https://dns.example/dns-query";
    snapshot.settings.bootstrapDNS = "8.8.8.8";
    snapshot.settings.finalAction = RuleAction::reject;
    snapshot.settings.rules = {
        RouteRule{idOf(14), RuleKind::suffix, "example.cn", RuleAction::direct},
        RouteRule{idOf(15), RuleKind::ruleSet, "https://rules.example/x.srs", RuleAction::proxy},
    };
    return snapshot;
}

// The reference for the bytes: the snapshot becomes a Json tree first and text second.
std::string treeEncode(const ProfileSnapshot& snapshot) { return json::dump(toJson(snapshot)); }

// "ok " and the written document, or "refused " and the message.
std::string outcome(const std::function<ProfileSnapshot()>& read) {
    try {
        return "ok " + treeEncode(read());
    } catch (const JsonError& error) {
        return std::string("refused ") + error.what();
    }
}

// The text is printed on failure because the callers generate most of their documents in loops,
// and the message would otherwise not tell which one differed.
void expectSameReading(const std::string& text) {
    const std::string tree = outcome([&] { return snapshotFromJson(json::parse(text)); });
    const std::string direct = outcome([&] { return decodeSnapshot(text); });
    EXPECT_EQ(direct, tree) << text;
}

// Containers are listed as well as their contents, so later tests can replace a whole record or
// list and not just a single field. A value is added before the recursion, which gives the
// parent-first order the pairing of two faults relies on.
void collectPaths(const Json& value, const Json::json_pointer& at, std::vector<Json::json_pointer>& paths) {
    paths.push_back(at);
    if (value.is_object()) {
        for (const auto& item : value.items()) collectPaths(item.value(), at / item.key(), paths);
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) collectPaths(value[i], at / i, paths);
    }
}

// Every value of the document with its path, parents before children, the root first.
std::vector<Json::json_pointer> pathsOf(const Json& document) {
    std::vector<Json::json_pointer> paths;
    collectPaths(document, Json::json_pointer(), paths);
    return paths;
}

// One or more values of each JSON type, chosen so that some are right in one place and wrong in
// another: 443 suits a port, "proxy" a rule action. The largest uint64 does not fit a signed
// 64-bit integer. The last object has two members that are not text, so it also matters which of
// them is reported.
std::vector<Json> replacements() {
    return {nullptr,
            "text",
            "6A1F3C3B-1D2E-4F5A-8B9C-0D1E2F3A4B5C",
            "rule",
            "proxy",
            "select",
            "shadowsocks",
            std::int64_t{-3},
            std::uint64_t{443},
            std::numeric_limits<std::uint64_t>::max(),
            1.5,
            true,
            Json::array(),
            Json::array({"h2"}),
            Json::array({1}),
            Json::object(),
            Json::object({{"Host", "x"}}),
            Json::object({{"Host", 1}, {"A", 2}})};
}

}  // namespace

TEST(ProfileDocumentTest, WritesTheTreeBytes) {
    const ProfileSnapshot snapshot = richSnapshot();
    EXPECT_EQ(encodeSnapshot(snapshot), treeEncode(snapshot));
    EXPECT_EQ(encodeSnapshot(ProfileSnapshot::empty()), treeEncode(ProfileSnapshot::empty()));
    // Equal bytes alone would not show that the document can be read back, so the records are
    // compared too.
    EXPECT_EQ(decodeSnapshot(encodeSnapshot(snapshot)), snapshot);
}

TEST(ProfileDocumentTest, RefusesToWriteWhatTheTreeRefuses) {
    // The byte FF occurs nowhere in valid UTF-8.
    const auto badName = [](ProfileSnapshot& s) { s.nodes[0].name = "bad \xFF"; };
    const auto overlongKey = [](ProfileSnapshot& s) {
        // C0 80 is a two-byte form of U+0000. UTF-8 demands the shortest form, so a check that
        // looks just at lead and continuation bytes would let it through.
        s.nodes[0].options->plugin->options["\xC0\x80"] = "overlong key";
    };
    const struct {
        const char* what;
        std::function<void(ProfileSnapshot&)> fault;
        const char* message;  // null: any refusal
    } cases[] = {
        {"a name that is not UTF-8", badName, nullptr},
        {"an option key that is not UTF-8", overlongKey, nullptr},
        // A date no document can hold is reported before a text that is not UTF-8, as toJson does.
        {"a date beside a key that is not UTF-8",
         [&](ProfileSnapshot& s) {
             overlongKey(s);
             // JSON has no form for infinity. The bad key sits in the first node and the date in a
             // later subscription, so a writer that reports whichever fault it meets first while
             // walking the nodes would give another message.
             s.subscriptions[1].lastUpdated = Timestamp{std::numeric_limits<double>::infinity()};
         },
         "lastUpdated: not a finite number"},
    };
    for (const auto& each : cases) {
        ProfileSnapshot snapshot = richSnapshot();
        each.fault(snapshot);
        // The failure line is reached if encodeSnapshot returns normally. An exception of another
        // type leaves the loop and fails the test.
        try {
            encodeSnapshot(snapshot);
            ADD_FAILURE() << each.what << ": written";
        } catch (const JsonError& error) {
            if (each.message) {
                EXPECT_STREQ(error.what(), each.message) << each.what;
            }
        }
    }
}

TEST(ProfileDocumentTest, ReadsEveryChangedValueAsTheTreeReadersDo) {
    const Json document = json::parse(encodeSnapshot(richSnapshot()));
    const std::vector<Json::json_pointer> paths = pathsOf(document);
    const std::vector<Json> values = replacements();
    // The unchanged document goes first: a difference here means the readers disagree even without
    // a fault.
    expectSameReading(json::dump(document));
    for (const Json::json_pointer& path : paths) {
        // The root has no parent to be removed from, and its path has no last part for back() to
        // return. Other kinds of root are tried in ReadsTheParsersRefusalsAsTheTreeDoes.
        if (path.empty()) continue;
        for (const Json& value : values) {
            Json changed = document;
            changed[path] = value;
            expectSameReading(json::dump(changed));
        }
        Json removed = document;
        // Removal needs the container and the last part of the path. For an object that part is
        // the key; for an array it is the index as text, so "/nodes/2" erases element 2 of nodes
        // and the later ones move up.
        Json& parent = removed[path.parent_pointer()];
        if (parent.is_object())
            parent.erase(path.back());
        else
            parent.erase(std::stoul(path.back()));
        expectSameReading(json::dump(removed));
        Json extended = document;
        if (extended[path].is_object()) {
            // In a record this is a name no field has, and its nested value has to be passed over
            // as a whole. In the header and plugin option maps, where keys are free, it is an
            // entry whose value is not text.
            extended[path]["unknown key"] = Json::array({Json::object({{"deep", Json::array()}})});
            expectSameReading(json::dump(extended));
        }
    }
}

TEST(ProfileDocumentTest, ReportsTheFirstFaultInReadingOrder) {
    const Json document = json::parse(encodeSnapshot(richSnapshot()));
    const std::vector<Json::json_pointer> paths = pathsOf(document);
    // Two faults at once: the tree readers report the one they read first.
    const std::vector<Json> faults{nullptr, 7, "not an identifier", Json::array({false})};
    // Index 0 is the root, so the pairs start at 1. The steps of 3 and 5 take a sample, since
    // pairing all paths would grow with the square of their number.
    for (std::size_t i = 1; i < paths.size(); i += 3) {
        for (std::size_t j = i + 1; j < paths.size(); j += 5) {
            // Once the first value is replaced, a path below it may no longer exist. As parents
            // come first in the list, the second path can lie below the first but not above it.
            // The test compares text, so it also skips a sibling such as "obfs-host" after "obfs".
            if (paths[j].to_string().starts_with(paths[i].to_string())) continue;
            Json changed = document;
            // The index picks the fault, which mixes the kinds across pairs: 4 takes null and 10
            // takes "not an identifier".
            changed[paths[i]] = faults[i % faults.size()];
            changed[paths[j]] = faults[j % faults.size()];
            expectSameReading(json::dump(changed));
        }
    }
}

TEST(ProfileDocumentTest, ReadsTheParsersRefusalsAsTheTreeDoes) {
    // The cuts advance by 7 bytes from the empty text, so they may end inside a string, a number,
    // an escape or a multi-byte character.
    const std::string text = encodeSnapshot(richSnapshot());
    // Every cut of the text, and every cut followed by a fault of the records.
    for (std::size_t length = 0; length < text.size(); length += 7) expectSameReading(text.substr(0, length));
    // The tree path parses the whole text before it looks at any record. A text with a wrong node
    // and a stray "x" at its end therefore shows whether the direct reader holds back the record's
    // fault until the syntax is known. Repeated keys are tried for records, inside settings and
    // under unknown names.
    const std::vector<std::string> texts{
        "",
        " ",
        "[]",
        "null",
        "\"text\"",
        "{}",
        R"({"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]}})",
        R"({"nodes":[],"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]}})",
        R"({"nodes":5,"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]},"nodes":[]})",
        R"({"nodes":[5],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]}} x)",
        R"({"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]},"x":{"a":1,"a":2}})",
        R"({"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]},"x":1,"x":2})",
        R"({"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[],"mode":"rule"}})",
        R"({"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]},"subscriptions":[{"lastUpdated":1e999}]})",
        R"({"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]},"subscriptions":[{"id":"6A1F3C3B-1D2E-4F5A-8B9C-0D1E2F3A4B5C","name":"s","nodeIDs":[],"lastUpdated":-12}]})",
        R"({"nodes":[{"options":{"plugin":{"options":{"b":1,"a":[],"c":"x"}}}}],"settings":{}})",
        R"({"nodes":[{"options":{"transport":{"type":"ws","headers":{"b":1,"a":{}}}}}],"settings":{}})",
        R"({"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]},"groups":{}})",
        R"({"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]},"subscriptions":null})",
        "{\"nodes\":[],\"settings\":{\"mode\":\"rule\",\"dnsServer\":\"1.1.1.1\",\"rules\":[]}}\0",
        "{\"nodes\":[],\"settings\":{\"mode\":\"rule\",\"dnsServer\":\"\xFF\",\"rules\":[]}}",
    };
    for (const std::string& each : texts) expectSameReading(each);
    // The length is given because a string made from the pointer alone would stop at the NUL. The
    // 17 bytes run up to and including it.
    expectSameReading(std::string("{\"nodes\":[],\"x\":\0}", 17));
    std::string deep = R"({"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]},"x":)";
    // The root object adds a level, so the nesting runs from 61 to 67. The arrays stand under an
    // unknown key, where the direct reader needs no value but must still refuse the same depths as
    // the parser.
    for (int depth = 60; depth <= 66; ++depth) {
        expectSameReading(deep + std::string(static_cast<std::size_t>(depth), '[') +
                          std::string(static_cast<std::size_t>(depth), ']') + "}");
    }
}

// The node list is made once at its size, whatever comes before the nodes and whatever their
// texts hold.
TEST(ProfileDocumentTest, MakesTheNodeListOnceAtItsSize) {
    ProfileSnapshot snapshot = richSnapshot();
    const NodeProfile model = snapshot.nodes.front();
    // The numbers 100 to 199 fit in a byte and stay clear of the identifiers richSnapshot uses.
    // With its 4 nodes the list comes to 104.
    for (std::uint8_t n = 100; n < 200; ++n) {
        NodeProfile node = model;
        node.id = idOf(n);
        // The name looks like document structure, with brackets, a quoted "nodes" and a final
        // backslash that is written as two before the closing quote. A count of nodes that
        // misreads escapes or strings would come out wrong.
        node.name = "[\"nodes\":{" + std::to_string(n) + "}] \\";
        snapshot.nodes.push_back(node);
    }
    Json tree = json::parse(encodeSnapshot(snapshot));
    // The second text puts another "nodes" key, nested and holding a number, ahead of the real
    // list. Taking the first "nodes" found would size the list wrongly.
    for (const std::string& text :
         {encodeSnapshot(snapshot),
          json::dump(Json::object(
              {{"a", {{"nodes", 1}}}, {"nodes", tree["nodes"]}, {"settings", tree["settings"]}}))}) {
        const ProfileSnapshot decoded = decodeSnapshot(text);
        ASSERT_EQ(decoded.nodes.size(), snapshot.nodes.size());
        // A list that grew by doubling would end with room to spare, for example 128 places for
        // 104 nodes, so equal capacity and size show a single allocation.
        EXPECT_EQ(decoded.nodes.capacity(), decoded.nodes.size());
    }
}
