/*
 * Feeds Clash YAML text to ClashImporter::parse and checks the nodes and secrets it returns, or
 * the error case it throws. Input is put together from small pieces: a string of fields goes
 * through entry and document to become a complete subscription. From there single parses it and
 * hands back the one node, while failure parses a text and turns a thrown SubscriptionError into
 * its case. The later tests pin the order of judgement: a breach of the depth or token limit
 * outranks a grammar fault, and the number of entries is judged before their content. The shared
 * strings are constant, so the tests do not depend on each other.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "clientcore/ClashImporter.h"

using namespace clientcore;
using Case = SubscriptionError::Case;

namespace {

// Expected back unchanged as the secret of both the vless and the vmess node, which carry a UUID
// where the other types have a password.
constexpr const char* userID = "b831381d-6324-4d53-ad4f-8cda48b30811";

// The entries must bring their own indentation and line ends, as entry does; only the key above
// them is added here.
std::string document(const std::string& entries) { return "proxies:\n" + entries; }

// One flow-style entry line of the "proxies" list.
std::string entry(const std::string& fields) { return "  - {" + fields + "}\n"; }

// Base fields that the tests extend by appending text such as ", udp: yes". An addition has to
// begin with a comma and must not name a key that is already present, because a repeated key is
// refused as invalidContent and would hide the rule under test.
const std::string trojanFields = "name: t, type: trojan, server: example.com, port: 443, password: pw";
const std::string vlessFields =
    std::string(
        "name: v, type: vless, server: example.com, port: 443, tls: true, servername: example.com, uuid: ") +
    userID;
const std::string vmessFields =
    std::string("name: m, type: vmess, server: example.com, port: 443, uuid: ") + userID;
const std::string ssFields =
    "name: s, type: ss, server: 203.0.113.7, port: 8388, cipher: aes-256-gcm, password: pw";

// Returns the node by value, so a caller can read on from the temporary within one expression. A
// count other than one is recorded as a failure without stopping the test; if there are no nodes,
// at(0) then throws instead of reading past the end.
ImportedNode single(const std::string& fields) {
    const std::vector<ImportedNode> nodes = ClashImporter::parse(document(entry(fields)));
    EXPECT_EQ(nodes.size(), 1u);
    return nodes.at(0);
}

// Gives nullopt when parse succeeds, so comparing the result with an expected case also fails for
// text that was wrongly accepted. Exceptions of another type are not caught here and end the test
// as a failure.
std::optional<Case> failure(const std::string& text) {
    try {
        ClashImporter::parse(text);
    } catch (const SubscriptionError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

TEST(ClashImporter, ImportsEachTypeWithItsFieldsAndSecrets) {
    // The first entry is written in block style and the other four in flow style, so both
    // spellings have to lead to the same kind of node. The order matters, because the checks below
    // address the nodes by index.
    const std::string text = document(
        "  - name: 香港 01\n    type: ss\n    server: 203.0.113.7\n    port: 8388\n    cipher: aes-256-gcm\n"
        "    password: ss-pass\n    udp: true\n" +
        entry("name: socks, type: socks5, server: 203.0.113.8, port: 1080, username: alice, password: "
              "s5-pass") +
        entry("name: ' trojan ', type: trojan, server: example.com, port: '443', password: tj-pass, sni: "
              "sni.example.com,"
              " alpn: [h2, http/1.1], udp: 'FALSE'") +
        entry(vlessFields + ", flow: xtls-rprx-vision, packet-encoding: ''") +
        entry(vmessFields + ", network: ws, ws-opts: {path: /ws, headers: {host: cdn.example.com}}"));
    const std::vector<ImportedNode> nodes = ClashImporter::parse(text);
    ASSERT_EQ(nodes.size(), 5u);

    const NodeProfile& ss = nodes[0].profile;
    EXPECT_EQ(ss.name, "香港 01");
    EXPECT_EQ(ss.kind, ProxyKind::shadowsocks);
    EXPECT_EQ(ss.host, "203.0.113.7");
    EXPECT_EQ(ss.port, 8388);
    EXPECT_EQ(ss.method, "aes-256-gcm");
    // Comparing the whole options object also catches a field that was filled without being asked
    // for. The entry names udp, so it is set here; the socks entry does not, and its options must
    // equal the untouched object.
    ProtocolOptions ssOptions(false);
    ssOptions.udp = true;
    EXPECT_EQ(ss.options, ssOptions);
    EXPECT_EQ(nodes[0].secret, "ss-pass");
    EXPECT_FALSE(nodes[0].pluginSecret.has_value());

    const NodeProfile& socks = nodes[1].profile;
    EXPECT_EQ(socks.kind, ProxyKind::socks);
    EXPECT_EQ(socks.username, "alice");
    EXPECT_FALSE(socks.method.has_value());
    EXPECT_EQ(socks.options, ProtocolOptions(false));
    EXPECT_EQ(nodes[1].secret, "s5-pass");

    const NodeProfile& trojan = nodes[2].profile;
    EXPECT_EQ(trojan.name, " trojan ");  // names are not trimmed
    EXPECT_EQ(trojan.port, 443);
    EXPECT_EQ(trojan.serverName, "sni.example.com");
    ASSERT_TRUE(trojan.options.has_value());
    EXPECT_TRUE(trojan.options->tls);
    EXPECT_EQ(trojan.options->alpn, (std::vector<std::string>{"h2", "http/1.1"}));
    // The entry holds the quoted text 'FALSE', so the reading of flags ignores case and accepts
    // quoted text.
    EXPECT_EQ(trojan.options->udp, false);
    EXPECT_EQ(nodes[2].secret, "tj-pass");

    const NodeProfile& vless = nodes[3].profile;
    EXPECT_EQ(vless.kind, ProxyKind::vless);
    EXPECT_EQ(vless.serverName, "example.com");
    EXPECT_EQ(vless.options->flow, "xtls-rprx-vision");
    // The '' in the entry is kept as empty text here, unlike an empty servername, which
    // FieldRulesAndDefaults expects to leave no value at all.
    EXPECT_EQ(vless.options->packetEncoding, "");
    EXPECT_FALSE(vless.options->udp.has_value());
    EXPECT_EQ(nodes[3].secret, userID);

    const NodeProfile& vmess = nodes[4].profile;
    // This entry has no cipher, alterId or tls key, so the three values checked here are the
    // importer's defaults for vmess.
    EXPECT_EQ(vmess.options->security, "auto");
    EXPECT_EQ(vmess.options->alterID, 0);
    EXPECT_FALSE(vmess.options->tls);
    // The entry spells the header "host" in lower case; the importer stores it as "Host", so later
    // code finds it under a single spelling.
    const TransportOptions ws{"ws", "/ws", std::map<std::string, std::string>{{"Host", "cdn.example.com"}},
                              std::nullopt};
    EXPECT_EQ(vmess.options->transport, ws);
    EXPECT_EQ(nodes[4].secret, userID);

    for (const ImportedNode& node : nodes) {
        EXPECT_FALSE(node.profile.enterprise.has_value());
        EXPECT_FALSE(node.profile.via.has_value());
    }
    // The source text has no identifiers, so the importer has to give the nodes distinct ones.
    EXPECT_NE(nodes[0].profile.id, nodes[1].profile.id);
}

// Covers accepted spellings and the values used when a key is absent. The refused counterparts,
// such as "udp: yes" or a quoted 'true' for skip-cert-verify, are in
// RefusedEntriesFailTheWholeDocument.
TEST(ClashImporter, FieldRulesAndDefaults) {
    EXPECT_TRUE(single(vmessFields + ", tls: 'TRUE'").profile.options->tls);
    EXPECT_FALSE(single(vmessFields + ", tls: '0'").profile.options->tls);
    // Asking for verification to stay on is accepted and leaves TLS as it was; only switching it
    // off is refused.
    EXPECT_TRUE(single(trojanFields + ", skip-cert-verify: false").profile.options->tls);
    EXPECT_EQ(single(trojanFields + ", servername: a.example.com").profile.serverName, "a.example.com");
    // Both names for the server name may appear together as long as they agree. With a.example.com
    // against b.example.com the entry is refused, since neither is given precedence.
    EXPECT_EQ(single(trojanFields + ", servername: a.example.com, sni: a.example.com").profile.serverName,
              "a.example.com");
    EXPECT_FALSE(single(trojanFields + ", servername: ''").profile.serverName.has_value());

    // Without ws-opts the path becomes "/", while headers stay unset rather than becoming an empty
    // map; the comparison tells the two apart.
    const NodeProfile wsDefault = single(vmessFields + ", network: ws").profile;
    EXPECT_EQ(wsDefault.options->transport, (TransportOptions{"ws", "/", std::nullopt, std::nullopt}));
    const NodeProfile grpc =
        single(vmessFields + ", network: grpc, grpc-opts: {grpc-service-name: svc}").profile;
    EXPECT_EQ(grpc.options->transport, (TransportOptions{"grpc", std::nullopt, std::nullopt, "svc"}));
    // tcp is the plain connection, so naming it gives the same result as leaving network out: no
    // transport object.
    EXPECT_FALSE(single(vmessFields + ", network: tcp").profile.options->transport.has_value());

    // For vmess the cipher key lands in options->security, and method, which an ss entry fills
    // from the same key, must stay empty.
    const NodeProfile vmess = single(vmessFields + ", cipher: aes-128-gcm, alterId: '0'").profile;
    EXPECT_EQ(vmess.options->security, "aes-128-gcm");
    EXPECT_FALSE(vmess.method.has_value());

    // The plain scalar 443 stays text and reads as the port, quoted or not.
    EXPECT_EQ(single("name: t, type: trojan, server: example.com, port: \"443\", password: pw").profile.port,
              443);
}

TEST(ClashImporter, ShadowsocksPlugins) {
    // The plugin is renamed on import: obfs becomes obfs-local, and its options mode and host
    // become obfs and obfs-host.
    const ImportedNode obfs =
        single(ssFields + ", plugin: obfs, plugin-opts: {mode: http, host: cdn.example.com}");
    ASSERT_TRUE(obfs.profile.options->plugin.has_value());
    EXPECT_EQ(*obfs.profile.options->plugin,
              ShadowsocksPlugin("obfs-local", {{"obfs", "http"}, {"obfs-host", "cdn.example.com"}}));

    // Plugin options without a plugin key are ignored, not refused, and do not create a plugin on
    // their own.
    EXPECT_FALSE(single(ssFields + ", plugin-opts: {mode: http}").profile.options->plugin.has_value());

    // Flags written as text: "0" and "false" turn them off, as a user expects.
    const ImportedNode v2ray =
        single(ssFields + ", plugin: v2ray-plugin, plugin-opts: {mode: websocket, tls: '0'}");
    // A flag that is off is left out of the plugin's options altogether, so its mere presence
    // means on. Storing tls with the value "0" would therefore turn it on.
    EXPECT_FALSE(v2ray.profile.options->plugin->options.contains("tls"));
    const ImportedNode v2rayTls =
        single(ssFields + ", plugin: v2ray-plugin, plugin-opts: {mode: websocket, tls: True}");
    EXPECT_TRUE(v2rayTls.profile.options->plugin->options.contains("tls"));

    // The kcptun key travels beside the node, never in its options.
    const ImportedNode kcptun =
        single(ssFields + ", plugin: kcptun, plugin-opts: {key: k-secret, crypt: aes}");
    EXPECT_EQ(kcptun.pluginSecret, "k-secret");
    EXPECT_FALSE(kcptun.profile.options->plugin->options.contains("key"));
    // The node's own password stays in secret, separate from pluginSecret, so neither overwrites
    // the other.
    EXPECT_EQ(kcptun.secret, "pw");
}

TEST(ClashImporter, RefusedEntriesFailTheWholeDocument) {
    // The label is printed on failure through SCOPED_TRACE. Since the expected case is
    // invalidContent throughout, an entry with a second, unintended fault would pass for the wrong
    // reason; keep the rest of a new entry valid.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"type http", "name: h, type: http, server: example.com, port: 80"},
        {"type ssr", "name: h, type: ssr, server: example.com, port: 80"},
        {"type in capitals",
         "name: h, type: SS, server: example.com, port: 80, cipher: aes-256-gcm, password: p"},
        {"no type", "name: h, server: example.com, port: 80"},
        {"unknown key", trojanFields + ", client-fingerprint: chrome"},
        {"ss with tls", ssFields + ", tls: true"},
        {"socks5 with sni", "name: s, type: socks5, server: example.com, port: 1080, sni: x"},
        {"port missing", "name: t, type: trojan, server: example.com, password: pw"},
        {"port signed", trojanFields + ", port: '+443'"},
        {"port as list", "name: t, type: trojan, server: example.com, port: [443], password: pw"},
        {"skip-cert-verify", trojanFields + ", skip-cert-verify: 'true'"},
        {"trojan with tls off",
         trojanFields + ", tls: 'false'"},  // turned off, then refused by the node checks
        {"udp not a boolean", trojanFields + ", udp: yes"},
        {"sni differs from servername", trojanFields + ", sni: a.example.com, servername: b.example.com"},
        {"alpn as one text", trojanFields + ", alpn: h2"},
        {"alpn holding a list", trojanFields + ", alpn: [[h2]]"},
        {"network h2", vmessFields + ", network: h2"},
        {"grpc with ws-opts", vmessFields + ", network: grpc, ws-opts: {path: /}"},
        {"tcp with grpc-opts", vmessFields + ", grpc-opts: {grpc-service-name: s}"},
        {"ws with grpc-opts", vmessFields + ", network: ws, grpc-opts: {}"},
        {"ws-opts not a map", vmessFields + ", network: ws, ws-opts: /path"},
        {"ws-opts extra key", vmessFields + ", network: ws, ws-opts: {path: /, max-early-data: 2048}"},
        {"Host twice",
         vmessFields + ", network: ws, ws-opts: {headers: {Host: a.example.com, host: b.example.com}}"},
        {"other header", vmessFields + ", network: ws, ws-opts: {headers: {User-Agent: x}}"},
        {"grpc-opts extra key", vmessFields + ", network: grpc, grpc-opts: {mode: gun}"},
        {"empty name", "name: '', type: trojan, server: example.com, port: 443, password: pw"},
        {"empty ss cipher", "name: s, type: ss, server: 203.0.113.7, port: 8388, cipher: '', password: pw"},
        {"unknown ss cipher",
         "name: s, type: ss, server: 203.0.113.7, port: 8388, cipher: rc4-md5, password: pw"},
        {"vless uuid not a UUID", "name: v, type: vless, server: example.com, port: 443, uuid: nope"},
        {"port out of range", "name: t, type: trojan, server: example.com, port: 65536, password: pw"},
        {"plugin-opts not a map", ssFields + ", plugin: obfs, plugin-opts: http"},
        {"plugin option list", ssFields + ", plugin: obfs, plugin-opts: {mode: [http]}"},
        {"unknown plugin", ssFields + ", plugin: cloak"},
        {"plugin skipping verification",
         ssFields + ", plugin: v2ray-plugin, plugin-opts: {skip-cert-verify: true}"},
        {"name as map", "name: {a: b}, type: trojan, server: example.com, port: 443, password: pw"},
    };
    for (const auto& [what, fields] : cases) {
        SCOPED_TRACE(what);
        // A good entry first: nothing of the document survives the bad one.
        EXPECT_EQ(failure(document(entry(trojanFields) + entry(fields))), Case::invalidContent);
    }
}

// Here the fault lies in the document around the entries or in its YAML. Refusal covers valid YAML
// too, such as anchors, tags and a second document, and repeated keys are refused even under root
// keys that are otherwise ignored.
TEST(ClashImporter, DocumentShapeAndStrictYaml) {
    const std::string good = entry(trojanFields);
    const std::vector<std::pair<const char*, std::string>> invalid = {
        {"empty text", ""},
        {"only a comment", "# nothing\n"},
        {"root is a list", "- a\n- b\n"},
        {"root is a scalar", "proxies"},
        {"no proxies", "proxy-groups: []\n"},
        {"proxies not a list", "proxies: {a: b}\n"},
        {"entry not a map", "proxies:\n  - trojan\n"},
        {"empty list", "proxies: []\n"},
        {"anchor and alias",
         "opts: &o {path: /}\nproxies:\n  - {" + vmessFields + ", network: ws, ws-opts: *o}\n"},
        {"tag", "proxies:\n  - {" + trojanFields + ", server: !!str example.com}\n"},
        {"repeated key", document(entry(trojanFields + ", port: 443"))},
        {"repeated root key", document(good) + "proxies: []\n"},
        {"repeated key outside proxies", document(good) + "rules: {a: 1, a: 2}\n"},
        {"map key", document(good) + "other: {? [a] : b}\n"},
        {"scanner error", "proxies: [a, b\n"},
        {"two documents", document(good) + "---\n" + document(good)},
        {"not UTF-8", "proxies:\n  - {name: \xff}\n"},
        {"unsupported YAML version", "%YAML 2.0\n---\n" + document(good)},
        {"directive without document start", "%YAML 1.1\n" + document(good)},
        {"document end first", "...\n" + document(good)},
    };
    for (const auto& [what, text] : invalid) {
        SCOPED_TRACE(what);
        EXPECT_EQ(failure(text), Case::invalidContent);
    }

    // Other root keys are read and ignored.
    const std::string full = "mixed-port: 7890\nproxy-groups:\n  - {name: g, type: select, proxies: [t]}\n" +
                             document(good) + "rules:\n  - MATCH,DIRECT\n";
    // The name proxies also occurs inside a proxy group here. Only the list at the root supplies
    // nodes, so the count stays at one.
    EXPECT_EQ(ClashImporter::parse(full).size(), 1u);
    // Explicit document markers, and a list not indented under its key.
    EXPECT_EQ(ClashImporter::parse("%YAML 1.2\n---\n" + document(good) + "...\n").size(), 1u);
    // substr(4) cuts the leading "  - " from the entry line, leaving "{...}" and its line end, so
    // that the new "- " starts in the first column.
    EXPECT_EQ(ClashImporter::parse("proxies:\n- " + entry(trojanFields).substr(4) + "- " +
                                   entry(trojanFields).substr(4))
                  .size(),
              2u);
}

// The text is well formed and its proxies list is empty. If the depth is accepted, the answer is
// invalidContent for the empty list; if not, it is tooLarge, which makes the two outcomes
// distinguishable.
std::string nestedFlowLists(std::size_t depth) {
    return "proxies: []\nx: " + std::string(depth, '[') + std::string(depth, ']') + "\n";
}

TEST(ClashImporter, PreScanBoundsDepthAndTokens) {
    // The root mapping is one level, so 31 lists inside stay within 32.
    EXPECT_EQ(failure(nestedFlowLists(31)), Case::invalidContent);  // passes the scan, empty list
    // The mapping and 32 lists make 33 levels, one more than allowed.
    EXPECT_EQ(failure(nestedFlowLists(32)), Case::tooLarge);
    // With no mapping around them, 32 lists make exactly 32 levels. The scan passes, and the text
    // is then refused because its root is a list.
    EXPECT_EQ(failure(std::string(32, '[') + std::string(32, ']')), Case::invalidContent);
    EXPECT_EQ(failure(std::string(33, '[') + std::string(33, ']')), Case::tooLarge);

    // Each flow item is a scalar and an entry token: stream start, list start and end, end.
    auto flowList = [](std::size_t items) {
        std::string text = "[";
        for (std::size_t i = 0; i < items; ++i) text += "a,";
        return text + "]";
    };
    // This gives 99,998 items, and 2 * 99,998 + 4 is exactly the limit of 200,000 tokens. One more
    // item makes 200,002.
    const std::size_t fits = (200'000 - 4) / 2;
    EXPECT_EQ(failure(flowList(fits)), Case::invalidContent);
    EXPECT_EQ(failure(flowList(fits + 1)), Case::tooLarge);
}

TEST(ClashImporter, OnePassReadingKeepsThePreScansAnswers) {
    // The reader finds the fault first, but a pre-scan fault further on still decides.
    const std::string grammarFault = "proxies: []\n]\n";
    EXPECT_EQ(failure(grammarFault), Case::invalidContent);
    // The stray "]" is a grammar fault at once, yet the 40 open lists after it exceed the depth of
    // 32, and that answer wins.
    EXPECT_EQ(failure(grammarFault + "x: " + std::string(40, '[')), Case::tooLarge);
    EXPECT_EQ(failure("---\na: 1\n---\nb: " + std::string(40, '[')), Case::tooLarge);  // a second document
    // An anchor is refused with the same case as the grammar fault, so finding it further on does
    // not change the answer.
    EXPECT_EQ(failure(grammarFault + "x: &anchor 1\n"), Case::invalidContent);
    // A second root list directly after "[a]" is the grammar fault. The 100,000 items behind it
    // bring 200,000 tokens by themselves, so the surrounding ones push the count over the limit.
    std::string manyTokens = "[a]\n[";
    for (std::size_t i = 0; i < 100'000; ++i) manyTokens += "a,";
    EXPECT_EQ(failure(manyTokens + "]"), Case::tooLarge);
    // A scan fault ends the reading where it stands, as the pre-scan ended.
    EXPECT_EQ(failure("proxies: [\"unclosed\n" + std::string(40, '[')), Case::invalidContent);
}

TEST(ClashImporter, EntryLimit) {
    std::string entries;
    // Such an entry is roughly 27 tokens: the dash, two braces, five pairs of four and four
    // commas. A thousand of them stay far below the token limit, so only the entry limit is
    // tested.
    for (int i = 0; i < 1000; ++i) {
        entries += entry("name: n" + std::to_string(i) +
                         ", type: trojan, server: example.com, port: 443, password: p");
    }
    const std::vector<ImportedNode> nodes = ClashImporter::parse(document(entries));
    ASSERT_EQ(nodes.size(), 1000u);
    EXPECT_EQ(nodes.front().profile.name, "n0");
    EXPECT_EQ(nodes.back().profile.name, "n999");

    // The limit comes before any entry is read: bad entries do not change the answer.
    std::string bad;
    for (int i = 0; i < 1001; ++i) bad += entry("type: http");
    EXPECT_EQ(failure(document(bad)), Case::tooManyNodes);
}

TEST(ClashImporter, MessagesNeverCarryTheSecret) {
    try {
        // Port 0 is what gets the entry refused, while the password stands in the same entry and
        // could easily be quoted in the message.
        ClashImporter::parse(
            document(entry("name: t, type: trojan, server: example.com, port: 0, password: Sekr1t")));
        FAIL() << "no error";
    } catch (const SubscriptionError& error) {
        EXPECT_EQ(error.message().find("Sekr1t"), std::string::npos);
    }
}

}  // namespace
