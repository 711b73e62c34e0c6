/*
 * Pins how vless and vmess links turn into a node profile and a separate secret. Some tests enter
 * through NodeImporter::parse, which picks the format from the link, and others call the format's
 * own functions to reach a single rule. The helpers build a valid link around the piece under
 * test. importOutcome gives the error case of a refused import and is empty when the import
 * succeeds. Malformed links, unsupported options and bad values are reported as different cases,
 * and a trial build refuses some records that the link checks let through.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ImportTestSupport.h"
#include "clientcore/ExtendedNodeImporter.h"
#include "clientcore/NodeImporter.h"
#include "clientcore/support/Base64.h"

namespace clientcore {
namespace {

using Case = ClientCoreError::Case;
using testing::importOutcome;
namespace Extended = ExtendedNodeImporter;

// Serves as the user in both link formats and comes back as the node's secret. It has to be a
// well-formed UUID, since the trial build refuses other text.
constexpr std::string_view userID = "b831381d-6324-4d53-ad4f-8cda48b30811";

// The query is appended untouched, so callers supply the leading "?" or "/" and any fragment
// themselves. With "?flow=" the link ends in "@example.com:443?flow=".
std::string vlessLink(std::string_view query, std::string_view authority = "example.com:443") {
    return "vless://" + std::string(userID) + "@" + std::string(authority) + std::string(query);
}

// A VMess link carries everything, endpoint and user included, inside one base64 block of JSON.
std::string vmessLink(const std::string& payloadJson) { return "vmess://" + base64::encode(payloadJson); }

// A VMess object with the endpoint and user filled in, plus the given members.
std::string vmessJson(std::string_view members) {
    std::string text = R"({"add":"example.com","port":443,"id":")" + std::string(userID) + "\"";
    // The comma is added only when there are members, because a trailing comma before the brace
    // would make the JSON invalid. Nothing is checked for duplicates, which lets a refusal case
    // repeat a member on purpose.
    if (!members.empty()) text.append(",").append(members);
    return text + "}";
}

// Arguments follow the field order of TransportOptions. An absent value and an empty string
// compare as different, so callers must say which one they expect.
TransportOptions transport(std::string type, std::optional<std::string> path,
                           std::optional<std::map<std::string, std::string>> headers,
                           std::optional<std::string> serviceName) {
    return TransportOptions{std::move(type), std::move(path), std::move(headers), std::move(serviceName)};
}

// The link uses each part that needs decoding: a bracketed IPv6 host that loses its brackets, an
// escaped path where "%2Fws" becomes "/ws", a comma list, and a percent-encoded fragment that
// becomes the name. The lone slash before the query is accepted, though a real path is refused.
TEST(ExtendedNodeImporter, VlessLinkFillsEveryOption) {
    const ImportedNode node = NodeImporter::parse(
        vlessLink("/?encryption=none&security=tls&sni=sni.example.com&alpn=h2,http/1.1&type=ws&path=%2Fws"
                  "&host=cdn.example.com&packetEncoding=xudp&headerType=none#%E9%A6%99%E6%B8%AF",
                  "[2001:db8::2]:8443"));
    const NodeProfile& profile = node.profile;
    EXPECT_EQ(profile.kind, ProxyKind::vless);
    EXPECT_EQ(profile.name, "香港");
    EXPECT_EQ(profile.host, "2001:db8::2");
    EXPECT_EQ(profile.port, 8443);
    EXPECT_EQ(profile.serverName, "sni.example.com");
    EXPECT_EQ(node.secret, userID);
    EXPECT_FALSE(node.pluginSecret);
    // Stops the test here if the options are missing, since the next line dereferences them.
    ASSERT_TRUE(profile.options);
    const ProtocolOptions& options = *profile.options;
    EXPECT_TRUE(options.tls);
    EXPECT_EQ(options.alpn, (std::vector<std::string>{"h2", "http/1.1"}));
    // The host parameter ends up as a "Host" header of the transport; it does not replace the
    // server address taken from the authority.
    EXPECT_EQ(options.transport,
              transport("ws", "/ws", std::map<std::string, std::string>{{"Host", "cdn.example.com"}},
                        std::nullopt));
    EXPECT_EQ(options.packetEncoding, "xudp");
    EXPECT_FALSE(options.flow);
    // The link's security=tls sets the tls flag above. This field holds the VMess cipher, so a
    // VLESS link leaves it empty, as it does alterID.
    EXPECT_FALSE(options.security);
    EXPECT_FALSE(options.alterID);
    // The user ID may leave the importer only as the secret. Finding it in the serialised profile
    // would mean the secret is stored along with ordinary settings.
    EXPECT_EQ(json::dump(toJson(profile)).find(userID), std::string::npos);
}

// Empty parameters are not all treated alike: an empty flow counts as no flow, whereas an empty
// packetEncoding is kept as an empty string and differs from a missing one.
TEST(ExtendedNodeImporter, VlessFlowAndPacketEncodingPresence) {
    const ImportedNode vision =
        Extended::vless(vlessLink("?security=tls&sni=example.com&flow=xtls-rprx-vision"));
    EXPECT_EQ(vision.profile.options->flow, "xtls-rprx-vision");
    EXPECT_FALSE(vision.profile.options->transport);
    // A link without a fragment has no name of its own, so the host is used.
    EXPECT_EQ(vision.profile.name, "example.com");

    const ImportedNode empty = Extended::vless(vlessLink("?flow=&packetEncoding="));
    EXPECT_FALSE(empty.profile.options->flow);
    EXPECT_EQ(empty.profile.options->packetEncoding, "");
    EXPECT_FALSE(empty.profile.options->tls);
    EXPECT_FALSE(empty.profile.serverName);

    // With the parameter left out the option is absent, in contrast to the empty string above.
    EXPECT_FALSE(Extended::vless(vlessLink("")).profile.options->packetEncoding);
}

// Parameter names are case-sensitive, must have a value part and may appear once, even when both
// values agree. Names outside the known set are refused rather than ignored, so a link is not
// imported with part of its meaning lost.
TEST(ExtendedNodeImporter, VlessRefusals) {
    // Transport parameters must suit the type: a service name with ws or a path with grpc is
    // unsupported. Faults in the user, host or port part are invalidURL, including an empty
    // password after the user, where only the colon gives it away.
    const std::vector<std::pair<std::string, Case>> cases = {
        {vlessLink("?security=reality"), Case::unsupportedOptions},
        {vlessLink("?pbk=abc"), Case::unsupportedOptions},
        {vlessLink("?Security=tls"), Case::unsupportedOptions},
        {vlessLink("?encryption="), Case::unsupportedOptions},
        {vlessLink("?encryption=aes"), Case::unsupportedOptions},
        {vlessLink("?headerType=http"), Case::unsupportedOptions},
        {vlessLink("?security"), Case::unsupportedOptions},
        {vlessLink("?sni=a.example.com&sni=a.example.com"), Case::unsupportedOptions},
        {vlessLink("?type=ws&serviceName=x"), Case::unsupportedOptions},
        {vlessLink("?type=grpc&path=/x"), Case::unsupportedOptions},
        {vlessLink("?type=tcp&host=example.com"), Case::unsupportedOptions},
        {vlessLink("?type=h2"), Case::unsupportedOptions},
        {vlessLink("?alpn=h2,"), Case::invalidProfile},
        {"vless://" + std::string(userID) + ":secret@example.com:443", Case::invalidURL},
        {"vless://" + std::string(userID) + ":@example.com:443", Case::invalidURL},
        {"vless://example.com:443", Case::invalidURL},
        {vlessLink("", "example.com"), Case::invalidURL},
        {vlessLink("/path"), Case::invalidURL},
        {"vless://" + std::string(userID) + "@[::1:443", Case::invalidURL},
    };
    for (const auto& [link, expected] : cases) {
        SCOPED_TRACE(link);
        EXPECT_EQ(importOutcome([&link = link] { NodeImporter::parse(link); }), expected);
    }
    // The trial build, not the URL check, refuses a port out of range and a user that is no UUID.
    for (const std::string& link :
         {vlessLink("", "example.com:70000"), std::string("vless://nobody@example.com:443")}) {
        SCOPED_TRACE(link);
        const std::optional<Case> outcome = importOutcome([&] { NodeImporter::parse(link); });
        // This check is needed beside the next one, because an empty outcome, meaning the link was
        // accepted, would also differ from invalidURL.
        EXPECT_TRUE(outcome.has_value());
        EXPECT_NE(outcome, Case::invalidURL);
    }
}

// Numbers may arrive as text in this format: "aid" is given as "7" and read as 7, and the port is
// accepted either way.
TEST(ExtendedNodeImporter, VmessLinkAndItsDefaults) {
    const ImportedNode node = NodeImporter::parse(vmessLink(vmessJson(
        R"("v":2,"ps":"東京","scy":"aes-128-gcm","aid":"7","net":"grpc","path":"svc","tls":"tls","sni":"sni.example.com","alpn":"h2")")));
    const NodeProfile& profile = node.profile;
    EXPECT_EQ(profile.kind, ProxyKind::vmess);
    EXPECT_EQ(profile.name, "東京");
    EXPECT_EQ(profile.host, "example.com");
    EXPECT_EQ(profile.port, 443);
    EXPECT_EQ(profile.serverName, "sni.example.com");
    EXPECT_EQ(node.secret, userID);
    const ProtocolOptions& options = *profile.options;
    EXPECT_TRUE(options.tls);
    EXPECT_EQ(options.security, "aes-128-gcm");
    EXPECT_EQ(options.alterID, 7);
    EXPECT_EQ(options.alpn, std::vector<std::string>{"h2"});
    // With grpc the "path" member carries the service name, so the transport has no path at all.
    EXPECT_EQ(options.transport, transport("grpc", std::nullopt, std::nullopt, "svc"));

    const ImportedNode defaults = Extended::vmess(
        base64::encode(R"({"add":"example.com","port":"443","id":")" + std::string(userID) + "\"}"));
    EXPECT_EQ(defaults.profile.name, "example.com");
    EXPECT_EQ(defaults.profile.port, 443);
    EXPECT_EQ(defaults.profile.options->security, "auto");
    EXPECT_EQ(defaults.profile.options->alterID, 0);
    EXPECT_FALSE(defaults.profile.options->tls);
    EXPECT_FALSE(defaults.profile.options->transport);
    EXPECT_FALSE(defaults.profile.serverName);
}

TEST(ExtendedNodeImporter, VmessPayloadInUrlSafeBase64WithoutPadding) {
    // Chosen so the standard encoding holds "+", "/" and padding.
    std::string json = vmessJson(R"("ps":"~~~>>>???","net":"ws","host":"cdn.example.com")");
    while (base64::encode(json).back() != '=') json.insert(json.end() - 1, ' ');
    // The spaces added before the closing brace are JSON whitespace, so they alter the encoded
    // length but none of the values.
    std::string payload = base64::encode(json);
    ASSERT_NE(payload.find_first_of("+/"), std::string::npos);
    ASSERT_EQ(payload.back(), '=');
    const ImportedNode standard = Extended::vmess(payload);
    for (char& c : payload) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (payload.back() == '=') payload.pop_back();
    // By now "+" has become "-", "/" has become "_" and the padding is gone, yet the same record
    // must come out.
    const ImportedNode urlSafe = Extended::vmess(payload);
    EXPECT_EQ(urlSafe.profile.name, "~~~>>>???");
    EXPECT_EQ(urlSafe.profile.options, standard.profile.options);
    // The payload names no path, so the ws transport falls back to "/".
    EXPECT_EQ(
        urlSafe.profile.options->transport,
        transport("ws", "/", std::map<std::string, std::string>{{"Host", "cdn.example.com"}}, std::nullopt));
}

// A payload that is not base64, not a JSON object, cut short or holding a repeated member is
// invalidURL. An unknown member or an unsupported value is unsupportedOptions, and a wrong type or
// missing port is invalidProfile.
TEST(ExtendedNodeImporter, VmessRefusals) {
    // The pair of tls rows shows the split: "reality" is text of the right type with an
    // unsupported value, while true has the wrong type. The cipher is read from "scy", so a member
    // called "security" is unknown.
    const std::vector<std::pair<std::string, Case>> cases = {
        {"vmess://not*base64", Case::invalidURL},
        {vmessLink("[1,2]"), Case::invalidURL},
        {vmessLink("{\"add\":"), Case::invalidURL},
        {vmessLink(vmessJson(R"("ps":"a","ps":"b")")), Case::invalidURL},
        {vmessLink(vmessJson(R"("security":"auto")")), Case::unsupportedOptions},
        {vmessLink(vmessJson(R"("v":"1")")), Case::unsupportedOptions},
        {vmessLink(vmessJson(R"("type":"http")")), Case::unsupportedOptions},
        {vmessLink(vmessJson(R"("tls":"reality")")), Case::unsupportedOptions},
        {vmessLink(vmessJson(R"("tls":true)")), Case::invalidProfile},
        {vmessLink(vmessJson(R"("ps":null)")), Case::invalidProfile},
        {vmessLink(vmessJson(R"("aid":"x")")), Case::invalidProfile},
        {vmessLink(vmessJson(R"("alpn":"h2, http/1.1")")), Case::invalidProfile},
        {vmessLink(vmessJson(R"("net":"grpc","path":"svc","host":"example.com")")), Case::unsupportedOptions},
        {vmessLink(vmessJson(R"("net":"kcp")")), Case::unsupportedOptions},
        {vmessLink(R"({"add":"example.com","id":"b831381d-6324-4d53-ad4f-8cda48b30811"})"),
         Case::invalidProfile},
    };
    for (const auto& [link, expected] : cases) {
        SCOPED_TRACE(link);
        EXPECT_EQ(importOutcome([&link = link] { NodeImporter::parse(link); }), expected);
    }
    // A port must be written as a whole number. The quoted "443" is accepted in the test above,
    // but 443.0 is refused although its value is whole.
    for (const char* port : {"443.5", "\"-1\"", "\"\"", "443.0"}) {
        SCOPED_TRACE(port);
        const std::string json = R"({"add":"example.com","port":)" + std::string(port) + R"(,"id":"x"})";
        EXPECT_EQ(importOutcome([&] { NodeImporter::parse(vmessLink(json)); }), Case::invalidProfile);
    }
    // Left to the trial build: an empty name, a missing user and an unknown cipher.
    for (const char* members : {R"("ps":"")", R"("scy":"rc4")"}) {
        SCOPED_TRACE(members);
        // Only the refusal is asserted, not its case, because that choice belongs to the trial
        // build.
        EXPECT_TRUE(importOutcome([&] { NodeImporter::parse(vmessLink(vmessJson(members))); }).has_value());
    }
    EXPECT_TRUE(importOutcome([] { NodeImporter::parse(vmessLink(R"({"add":"example.com","port":443})")); }));
}

// Empty text means no entries, but an empty entry inside a list is an error. Entries are not
// trimmed, so "h2, h3" is refused for its space instead of being read as two names.
TEST(ExtendedNodeImporter, AlpnListRule) {
    EXPECT_TRUE(Extended::list("").empty());
    EXPECT_EQ(Extended::list("h2,http/1.1"), (std::vector<std::string>{"h2", "http/1.1"}));
    // An entry may be 255 bytes long, the most that the one-byte length prefix of an ALPN name can
    // express; 256 is refused below.
    EXPECT_EQ(Extended::list(std::string(255, 'a')).front().size(), 255u);
    for (const std::string& text : {std::string("h2,"), std::string(",h2"), std::string("h2,,h3"),
                                    std::string("h2, h3"), std::string("h2\u00a0"), std::string(256, 'a')}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(importOutcome([&] { Extended::list(text); }), Case::invalidProfile);
    }
}

// The arguments are type, path, host and service name, with empty text standing for a value that
// was not given.
TEST(ExtendedNodeImporter, TransportRule) {
    using Headers = std::map<std::string, std::string>;
    EXPECT_EQ(Extended::transportOptions("tcp", "", "", ""), std::nullopt);
    // An empty path becomes "/", but an empty host adds no header map at all, not an empty one.
    EXPECT_EQ(Extended::transportOptions("ws", "", "", ""), transport("ws", "/", std::nullopt, std::nullopt));
    EXPECT_EQ(Extended::transportOptions("ws", "/a", "h.example.com", ""),
              transport("ws", "/a", Headers{{"Host", "h.example.com"}}, std::nullopt));
    // For grpc an empty service name is kept as an empty string, unlike the path and headers,
    // which grpc does not use and leaves absent.
    EXPECT_EQ(Extended::transportOptions("grpc", "", "", ""),
              transport("grpc", std::nullopt, std::nullopt, ""));
    EXPECT_EQ(Extended::transportOptions("grpc", "", "", "svc"),
              transport("grpc", std::nullopt, std::nullopt, "svc"));
    // The first six rows each fill one value that the type has no use for. The last three show
    // that type names match exactly, so "TCP" and empty text do not fall back to tcp.
    const std::vector<std::array<const char*, 4>> refused = {
        {"tcp", "/a", "", ""}, {"tcp", "", "h", ""},   {"tcp", "", "", "s"},
        {"ws", "", "", "s"},   {"grpc", "/a", "", ""}, {"grpc", "", "h", ""},
        {"TCP", "", "", ""},   {"h2", "", "", ""},     {"", "", "", ""}};
    for (const auto& [type, path, host, service] : refused) {
        SCOPED_TRACE(std::string(type) + " " + path + " " + host + " " + service);
        EXPECT_EQ(importOutcome([type = type, path = path, host = host, service = service] {
                      Extended::transportOptions(type, path, host, service);
                  }),
                  Case::unsupportedOptions);
    }
}

TEST(ExtendedNodeImporter, TrialBuildReturnsTheGivenRecord) {
    NodeProfile node = Extended::vless(vlessLink("")).profile;
    // A random value that the link did not supply, so the comparison below fails if the record is
    // rebuilt or trimmed on the way through.
    node.via = Uuid::random();
    const ImportedNode result = Extended::validated(node, std::string(userID));
    EXPECT_EQ(result.profile, node);
    EXPECT_EQ(result.secret, userID);
    EXPECT_FALSE(result.pluginSecret);
    // The result above holds its own record, so the same node can now be spoiled. Port 0 makes the
    // trial build refuse it.
    node.port = 0;
    EXPECT_TRUE(importOutcome([&] { Extended::validated(node, std::string(userID)); }));
}

}  // namespace
}  // namespace clientcore
