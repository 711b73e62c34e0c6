// Node, option, subscription and plugin records: JSON coding, equality, labels, errors.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>

#include "clientcore/Errors.h"
#include "clientcore/Models.h"

using namespace clientcore;
using json::Json;
using json::JsonError;

namespace {

const char* const nodeID = "0F8C2C1E-6B0A-4C43-9E39-5A4B9E7B2D11";

Json minimalNode() {
    return json::parse(std::string(R"({"id":")") + nodeID +
                       R"(","name":"Tokyo","kind":"trojan","host":"jp.example.com","port":443})");
}

NodeProfile roundTrip(const NodeProfile& node) { return nodeFromJson(json::parse(json::dump(toJson(node)))); }

}  // namespace

TEST(ProxyKindTest, ReadsOnlyTheSixStoredTexts) {
    EXPECT_EQ(proxyKindFromRaw("socks"), ProxyKind::socks);
    for (ProxyKind kind : allProxyKinds) EXPECT_EQ(proxyKindFromRaw(rawValue(kind)), kind);
    for (const char* text : {"Socks", "SOCKS", "socks5", "", "hysteria"}) {
        EXPECT_EQ(proxyKindFromRaw(text), std::nullopt) << text;
    }
    EXPECT_EQ(rawValue(allProxyKinds.back()), "fortinet");
}

TEST(NodeJsonTest, MissingAndNullOptionalKeysReadAbsentAndAreNotWritten) {
    Json withNull = minimalNode();
    withNull["username"] = nullptr;
    withNull["via"] = nullptr;
    withNull["unknownKey"] = "ignored";
    for (const Json& document : {minimalNode(), withNull}) {
        const NodeProfile node = nodeFromJson(document);
        EXPECT_FALSE(node.username);
        EXPECT_FALSE(node.options);
        EXPECT_FALSE(node.via);
        const Json written = toJson(node);
        EXPECT_EQ(written, minimalNode());
    }
}

TEST(NodeJsonTest, RefusesBadRequiredFields) {
    struct Case {
        const char* key;
        Json value;
    };
    const Case cases[] = {
        {"kind", "Trojan"}, {"kind", "socks5"}, {"port", "443"},    {"port", 443.5},     {"id", "not-a-uuid"},
        {"name", nullptr},  {"host", 7},        {"options", "tls"}, {"via", "0F8C2C1E"},
    };
    for (const Case& c : cases) {
        Json document = minimalNode();
        document[c.key] = c.value;
        EXPECT_THROW(nodeFromJson(document), JsonError) << c.key << " " << c.value.dump();
    }
    for (const char* key : {"id", "name", "kind", "host", "port"}) {
        Json document = minimalNode();
        document.erase(key);
        EXPECT_THROW(nodeFromJson(document), JsonError) << key;
    }
}

TEST(NodeJsonTest, LowerCaseUUIDReadsBackAndIsWrittenUpperCase) {
    Json document = minimalNode();
    std::string lower = nodeID;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    document["id"] = lower;
    document["via"] = lower;
    const NodeProfile node = nodeFromJson(document);
    EXPECT_EQ(node.id, *Uuid::parse(nodeID));
    EXPECT_EQ(toJson(node)["id"], nodeID);
    EXPECT_EQ(toJson(node)["via"], nodeID);
}

TEST(ProtocolOptionsJsonTest, TlsAndAlpnAreRequiredAndAlwaysWritten) {
    EXPECT_THROW(protocolOptionsFromJson(json::parse(R"({"tls":false})")), JsonError);
    EXPECT_THROW(protocolOptionsFromJson(json::parse(R"({"alpn":[]})")), JsonError);
    EXPECT_THROW(protocolOptionsFromJson(json::parse(R"({"tls":false,"alpn":null})")), JsonError);
    EXPECT_THROW(protocolOptionsFromJson(json::parse(R"({"tls":0,"alpn":[]})")), JsonError);
    EXPECT_EQ(json::dump(toJson(ProtocolOptions(false))), R"({"alpn":[],"tls":false})");
}

TEST(ProtocolOptionsJsonTest, UdpFalseAndAbsentStayApart) {
    const ProtocolOptions absent = protocolOptionsFromJson(json::parse(R"({"tls":true,"alpn":["h2"]})"));
    const ProtocolOptions off =
        protocolOptionsFromJson(json::parse(R"({"tls":true,"alpn":["h2"],"udp":false})"));
    EXPECT_EQ(absent.udp, std::nullopt);
    EXPECT_EQ(off.udp, false);
    EXPECT_NE(absent, off);
    EXPECT_EQ(protocolOptionsFromJson(toJson(off)), off);
    EXPECT_FALSE(toJson(absent).contains("udp"));
    EXPECT_EQ(toJson(off)["udp"], false);
}

TEST(ProtocolOptionsJsonTest, EveryFieldRoundTrips) {
    ProtocolOptions options(true);
    options.alpn = {"h2", "http/1.1"};
    options.transport =
        TransportOptions{"ws", "/ray", std::map<std::string, std::string>{{"Host", "cdn.example"}}, {}};
    options.security = "aes-128-gcm";
    options.alterID = 0;
    options.flow = "xtls-rprx-vision";
    options.packetEncoding = "xudp";
    options.udp = true;
    options.plugin = ShadowsocksPlugin("obfs-local", {{"obfs", "tls"}, {"obfs-host", "a.example"}});
    NodeProfile node{*Uuid::parse(nodeID),
                     "节点",
                     ProxyKind::vmess,
                     "::1",
                     8443,
                     "user",
                     "aes-256-gcm",
                     "sni.example",
                     options,
                     EnterpriseOptions{"realm", "sha256:00", "https://t.example/"},
                     Uuid::random()};
    EXPECT_EQ(roundTrip(node), node);
    const Json transport = toJson(*options.transport);
    EXPECT_EQ(json::dump(transport), R"({"headers":{"Host":"cdn.example"},"path":"/ray","type":"ws"})");
    EXPECT_THROW(transportOptionsFromJson(json::parse(R"({"type":"ws","headers":{"Host":1}})")), JsonError);
}

TEST(EnterpriseOptionsJsonTest, EmptyIsWrittenAsEmptyObject) {
    EXPECT_EQ(json::dump(toJson(EnterpriseOptions{})), "{}");
    EXPECT_EQ(enterpriseOptionsFromJson(json::parse("{}")), EnterpriseOptions{});
}

TEST(NodeEqualityTest, ComparesEveryFieldAndTextsByCanonicalEquivalence) {
    const NodeProfile base = nodeFromJson(minimalNode());
    NodeProfile withOptions = base;
    withOptions.options = ProtocolOptions(false);
    EXPECT_NE(base, withOptions);

    NodeProfile viaOther = base;
    viaOther.via = Uuid::random();
    EXPECT_NE(base, viaOther);

    NodeProfile emptyUser = base;
    emptyUser.username = "";
    EXPECT_NE(base, emptyUser);

    NodeProfile precomposed = base;
    precomposed.name = "Caf\xC3\xA9";  // é as one scalar
    NodeProfile decomposed = base;
    decomposed.name = "Cafe\xCC\x81";  // e + combining acute
    EXPECT_EQ(precomposed, decomposed);
    NodeProfile upper = base;
    upper.name = "CAF\xC3\x89";
    EXPECT_NE(precomposed, upper);

    ProtocolOptions a(true), b(true);
    a.plugin = ShadowsocksPlugin("v2ray-plugin", {{"path", "/caf\xC3\xA9"}});
    b.plugin = ShadowsocksPlugin("v2ray-plugin", {{"path", "/cafe\xCC\x81"}});
    EXPECT_EQ(a, b);
    a.alpn = {"h2", "http/1.1"};
    b.alpn = {"http/1.1", "h2"};
    EXPECT_NE(a, b);
}

TEST(SubscriptionJsonTest, LastUpdatedIsOptionalAndKeepsTheInstant) {
    const std::string id = "6A1F3C3B-1D2E-4F5A-8B9C-0D1E2F3A4B5C";
    const SubscriptionProfile fresh =
        subscriptionFromJson(json::parse(R"({"id":")" + id + R"(","name":"S","nodeIDs":[]})"));
    EXPECT_FALSE(fresh.lastUpdated);
    EXPECT_FALSE(toJson(fresh).contains("lastUpdated"));

    SubscriptionProfile updated = fresh;
    updated.lastUpdated = Timestamp{765432109.123456789};
    updated.nodeIDs = {Uuid::random(), Uuid::random()};
    const SubscriptionProfile back = subscriptionFromJson(json::parse(json::dump(toJson(updated))));
    EXPECT_EQ(back, updated);
    EXPECT_EQ(back.lastUpdated->secondsSinceReferenceDate, 765432109.123456789);
    EXPECT_EQ(
        subscriptionFromJson(json::parse(R"({"id":")" + id + R"(","name":"S","nodeIDs":[],"lastUpdated":7})"))
            .lastUpdated,
        Timestamp{7});

    SubscriptionProfile reordered = updated;
    std::swap(reordered.nodeIDs[0], reordered.nodeIDs[1]);
    EXPECT_NE(reordered, updated);
    EXPECT_THROW(subscriptionFromJson(json::parse(R"({"id":")" + id + R"(","name":"S"})")), JsonError);
    EXPECT_THROW(subscriptionFromJson(
                     json::parse(R"({"id":")" + id + R"(","name":"S","nodeIDs":[],"lastUpdated":"x"})")),
                 JsonError);
}

TEST(ShadowsocksPluginTest, JsonNeedsOptionsAndWritesEmptyMapAsObject) {
    EXPECT_EQ(json::dump(toJson(ShadowsocksPlugin("kcptun", {}))), R"({"name":"kcptun","options":{}})");
    EXPECT_EQ(shadowsocksPluginFromJson(json::parse(R"({"name":"kcptun","options":{}})")),
              ShadowsocksPlugin("kcptun", {}));
    EXPECT_THROW(shadowsocksPluginFromJson(json::parse(R"({"name":"kcptun"})")), JsonError);
}

TEST(ShadowsocksPluginTest, Labels) {
    struct Case {
        ShadowsocksPlugin plugin;
        const char* label;
    };
    const Case cases[] = {
        {{"obfs-local", {{"obfs", "tls"}}}, "simple-obfs (tls)"},
        {{"obfs-local", {}}, "simple-obfs (http)"},
        {{"v2ray-plugin", {{"mode", "quic"}, {"tls", ""}}}, "v2ray-plugin (quic+tls)"},
        {{"v2ray-plugin", {{"tls", "false"}}}, "v2ray-plugin (websocket+tls)"},
        {{"v2ray-plugin", {}}, "v2ray-plugin (websocket)"},
        {{"gost-plugin", {}}, "gost (ws)"},
        {{"kcptun", {}}, "kcptun (aes)"},
        {{"something-else", {{"crypt", "salsa20"}}}, "kcptun (salsa20)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.plugin.label(), c.label);
}

TEST(ErrorsTest, EveryCaseCarriesItsMessage) {
    using C = ClientCoreError::Case;
    const std::pair<C, const char*> core[] = {
        {C::invalidURL, "节点链接或凭据无效。"},
        {C::unsupportedOptions, "不支持的节点协议或链接参数。"},
        {C::invalidProfile, "节点配置无效。"},
        {C::invalidSettings, "DNS 服务器或分流规则无效。"},
        {C::invalidSnapshot, "已保存的配置数据或选择无效。"},
    };
    for (const auto& [errorCase, message] : core) {
        EXPECT_EQ(ClientCoreError(errorCase).message(), message);
        EXPECT_STREQ(ClientCoreError(errorCase).what(), message);
    }
    EXPECT_EQ(ClientCoreError(C::invalidURL), ClientCoreError(C::invalidURL));
    EXPECT_FALSE(ClientCoreError(C::invalidURL) == ClientCoreError(C::invalidProfile));

    using S = SubscriptionError::Case;
    const std::pair<S, const char*> subscription[] = {
        {S::invalidContent, "订阅内容无效或包含不支持的节点。"},
        {S::tooLarge, "订阅内容超过大小限制。"},
        {S::tooManyNodes, "订阅节点数量超过限制。"},
        {S::invalidURL, "订阅地址无效，请使用 HTTPS 地址。"},
        {S::network, "订阅下载失败，请检查网络后重试。"},
        {S::invalidResponse, "订阅服务器返回无效响应。"},
        {S::redirect, "订阅重定向地址不受支持。"},
        {S::staleUpdate, "订阅已发生变化，请重新更新。"},
    };
    for (const auto& [errorCase, message] : subscription) {
        EXPECT_EQ(SubscriptionError(errorCase).message(), message);
        EXPECT_EQ(SubscriptionError(errorCase).errorCase(), errorCase);
    }
    EXPECT_FALSE(SubscriptionError(S::network) == SubscriptionError(S::redirect));
}
