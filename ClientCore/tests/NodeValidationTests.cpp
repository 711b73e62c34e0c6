#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ValidationFixtures.h"
#include "clientcore/Errors.h"
#include "clientcore/Plugins.h"
#include "clientcore/Validation.h"

namespace clientcore {
namespace {

using Case = ClientCoreError::Case;
using testing::makeNode;
using testing::outcome;

struct NodeCase {
    const char* label;
    ProxyKind kind;
    std::function<void(NodeProfile&)> change;
    std::optional<Case> expected;
};

void runCases(const std::vector<NodeCase>& cases) {
    for (const auto& item : cases) {
        SCOPED_TRACE(item.label);
        NodeProfile node = makeNode(item.kind);
        item.change(node);
        EXPECT_EQ(outcome([&] { Validation::profile(node); }), item.expected);
    }
}

ProtocolOptions& options(NodeProfile& node) { return *node.options; }

TransportOptions transport(std::string type) {
    TransportOptions result;
    result.type = std::move(type);
    return result;
}

constexpr auto pass = std::nullopt;
constexpr auto invalid = Case::invalidProfile;
constexpr auto unsupported = Case::unsupportedOptions;

TEST(NodeValidation, EveryKindsBaseNodePasses) {
    for (ProxyKind kind : allProxyKinds) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        EXPECT_EQ(outcome([&] { Validation::profile(makeNode(kind)); }), pass);
    }
}

TEST(NodeValidation, NamePortAndHost) {
    runCases({
        {"name of spaces", ProxyKind::socks, [](auto& n) { n.name = "  \t"; }, invalid},
        {"name of an ideographic space", ProxyKind::socks, [](auto& n) { n.name = "\u3000"; }, invalid},
        {"long name", ProxyKind::socks, [](auto& n) { n.name = std::string(500, 'x'); }, pass},
        {"port 0", ProxyKind::socks, [](auto& n) { n.port = 0; }, invalid},
        {"port 65536", ProxyKind::socks, [](auto& n) { n.port = 65536; }, invalid},
        {"negative port", ProxyKind::socks, [](auto& n) { n.port = -443; }, invalid},
        {"port 1", ProxyKind::socks, [](auto& n) { n.port = 1; }, pass},
        {"port 65535", ProxyKind::socks, [](auto& n) { n.port = 65535; }, pass},
        {"domain host", ProxyKind::socks, [](auto& n) { n.host = "Proxy-1.Example.com"; }, pass},
        {"IPv6 host", ProxyKind::socks, [](auto& n) { n.host = "2001:db8::1"; }, pass},
        {"bracketed IPv6 host", ProxyKind::socks, [](auto& n) { n.host = "[2001:db8::1]"; }, invalid},
        {"host not trimmed", ProxyKind::socks, [](auto& n) { n.host = " example.com"; }, invalid},
        {"empty host", ProxyKind::socks, [](auto& n) { n.host = ""; }, invalid},
    });
}

TEST(NodeValidation, FieldsByKind) {
    runCases({
        {"shadowsocks without method", ProxyKind::shadowsocks, [](auto& n) { n.method.reset(); }, invalid},
        {"cipher in upper case", ProxyKind::shadowsocks, [](auto& n) { n.method = "AES-128-GCM"; }, invalid},
        {"chacha cipher", ProxyKind::shadowsocks, [](auto& n) { n.method = "chacha20-ietf-poly1305"; }, pass},
        {"shadowsocks with user", ProxyKind::shadowsocks, [](auto& n) { n.username = "u"; }, invalid},
        {"shadowsocks with server name", ProxyKind::shadowsocks,
         [](auto& n) { n.serverName = "example.com"; }, invalid},
        {"shadowsocks with enterprise", ProxyKind::shadowsocks,
         [](auto& n) { n.enterprise = EnterpriseOptions{}; }, invalid},
        {"socks with empty user", ProxyKind::socks, [](auto& n) { n.username = ""; }, invalid},
        {"socks with one-space user", ProxyKind::socks, [](auto& n) { n.username = " "; }, pass},
        {"socks with method", ProxyKind::socks, [](auto& n) { n.method = "aes-256-gcm"; }, invalid},
        {"socks with server name", ProxyKind::socks, [](auto& n) { n.serverName = "example.com"; }, invalid},
        {"trojan without options", ProxyKind::trojan, [](auto& n) { n.options.reset(); }, pass},
        {"trojan with user", ProxyKind::trojan, [](auto& n) { n.username = "u"; }, invalid},
        {"trojan with IP server name", ProxyKind::trojan, [](auto& n) { n.serverName = "198.51.100.1"; },
         pass},
        {"empty server name", ProxyKind::trojan, [](auto& n) { n.serverName = ""; }, invalid},
        {"server name with a space", ProxyKind::trojan, [](auto& n) { n.serverName = "a b.com"; }, invalid},
        {"vless with method", ProxyKind::vless, [](auto& n) { n.method = "aes-256-gcm"; }, invalid},
        {"vmess with user", ProxyKind::vmess, [](auto& n) { n.username = "u"; }, invalid},
    });
}

TEST(NodeValidation, Gateway) {
    const std::string pin64 = "sha256:" + std::string(64, 'A');
    runCases({
        {"gateway with options", ProxyKind::fortinet, [](auto& n) { n.options = ProtocolOptions(true); },
         invalid},
        {"gateway without user", ProxyKind::fortinet, [](auto& n) { n.username.reset(); }, invalid},
        {"gateway with blank user", ProxyKind::fortinet, [](auto& n) { n.username = " \n"; }, invalid},
        {"gateway with method", ProxyKind::fortinet, [](auto& n) { n.method = "aes-256-gcm"; }, invalid},
        {"empty enterprise", ProxyKind::fortinet, [](auto& n) { n.enterprise = EnterpriseOptions{}; }, pass},
        {"upper-case pin", ProxyKind::fortinet,
         [&](auto& n) {
             n.enterprise = EnterpriseOptions{"realm", pin64, std::nullopt};
         },
         pass},
        {"pin of 63 digits", ProxyKind::fortinet,
         [&](auto& n) {
             n.enterprise = EnterpriseOptions{{}, pin64.substr(0, 70), {}};
         },
         invalid},
        {"pin of 65 digits", ProxyKind::fortinet,
         [&](auto& n) {
             n.enterprise = EnterpriseOptions{{}, pin64 + "a", {}};
         },
         invalid},
        {"pin with capital prefix", ProxyKind::fortinet,
         [&](auto& n) {
             n.enterprise = EnterpriseOptions{{}, "SHA256:" + pin64.substr(7), {}};
         },
         invalid},
        {"pin with a non-hex digit", ProxyKind::fortinet,
         [&](auto& n) {
             n.enterprise = EnterpriseOptions{{}, pin64.substr(0, 70) + "g", {}};
         },
         invalid},
        {"good test address", ProxyKind::fortinet,
         [](auto& n) {
             n.enterprise = EnterpriseOptions{{}, {}, "HTTPS://intranet.example.com/health"};
         },
         pass},
        {"test address with query", ProxyKind::fortinet,
         [](auto& n) {
             n.enterprise = EnterpriseOptions{{}, {}, "https://intranet.example.com/?a=1"};
         },
         invalid},
    });
}

TEST(NodeValidation, EnterpriseTestAddress) {
    struct AddressCase {
        const char* text;
        bool valid;
    };
    const AddressCase cases[] = {
        {"https://example.com/path/to?", false},
        {"https://example.com/a/b", true},
        {"HtTp://example.com", true},
        {"http://[2001:db8::1]:8080/", true},
        {"http://198.51.100.1:65535", true},
        {"https://example.com/%41", true},
        {"https://example.com/?x=1", false},
        {"https://example.com/#", false},
        {"https://example.com/#top", false},
        {"https://user@example.com/", false},
        {"https://user:pw@example.com/", false},
        {"ftp://example.com/", false},
        {"https://example.com:0/", false},
        {"https://example.com:65536/", false},
        {"https:///path", false},
        {"https://exa mple.com/", false},
        {"https://example.com/\u200b", false},
        {"https://example.com/\n", false},
        {"https://bad_host.com/", false},
        {"https://example.com/%4", false},
        {"example.com/path", false},
        {"", false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(outcome([&] { Validation::enterpriseTestURL(item.text); }),
                  item.valid ? std::optional<Case>() : std::optional<Case>(invalid));
    }
}

TEST(NodeValidation, OptionsOfShadowsocksAndSocks) {
    const auto obfs = PluginCodec::parse("obfs-local;obfs=tls;obfs-host=cdn.example.com").plugin;
    runCases({
        {"shadowsocks with plain options", ProxyKind::shadowsocks,
         [](auto& n) { n.options = ProtocolOptions(false); }, pass},
        {"shadowsocks with TLS", ProxyKind::shadowsocks, [](auto& n) { n.options = ProtocolOptions(true); },
         invalid},
        {"shadowsocks with ALPN", ProxyKind::shadowsocks,
         [](auto& n) {
             n.options = ProtocolOptions(false);
             n.options->alpn = {"h2"};
         },
         invalid},
        {"shadowsocks with transport", ProxyKind::shadowsocks,
         [](auto& n) {
             n.options = ProtocolOptions(false);
             n.options->transport = transport("h2");
         },
         invalid},
        {"shadowsocks with packet encoding", ProxyKind::shadowsocks,
         [](auto& n) {
             n.options = ProtocolOptions(false);
             n.options->packetEncoding = "xudp";
         },
         invalid},
        {"shadowsocks with normalised plugin", ProxyKind::shadowsocks,
         [&](auto& n) {
             n.options = ProtocolOptions(false);
             n.options->plugin = obfs;
         },
         pass},
        {"shadowsocks with alias plugin name", ProxyKind::shadowsocks,
         [&](auto& n) {
             n.options = ProtocolOptions(false);
             n.options->plugin = ShadowsocksPlugin("simple-obfs", obfs.options);
         },
         invalid},
        {"socks with plugin", ProxyKind::socks,
         [&](auto& n) {
             n.options = ProtocolOptions(false);
             n.options->plugin = obfs;
         },
         invalid},
        {"socks with UDP off", ProxyKind::socks,
         [](auto& n) {
             n.options = ProtocolOptions(false);
             n.options->udp = false;
         },
         pass},
    });
}

TEST(NodeValidation, OptionsOfTlsKinds) {
    runCases({
        {"trojan with TLS off", ProxyKind::trojan, [](auto& n) { options(n).tls = false; }, invalid},
        {"trojan TLS off wins over transport h2", ProxyKind::trojan,
         [](auto& n) {
             options(n).tls = false;
             options(n).transport = transport("h2");
         },
         invalid},
        {"trojan with plugin", ProxyKind::trojan,
         [](auto& n) { options(n).plugin = ShadowsocksPlugin("obfs-local", {}); }, invalid},
        {"vless TLS off with server name", ProxyKind::vless, [](auto& n) { options(n).tls = false; },
         invalid},
        {"vless TLS off with ALPN", ProxyKind::vless,
         [](auto& n) {
             n.serverName.reset();
             options(n).tls = false;
             options(n).alpn = {"h2"};
         },
         invalid},
        {"vless TLS off bare", ProxyKind::vless,
         [](auto& n) {
             n.serverName.reset();
             options(n).tls = false;
         },
         pass},
        {"ALPN list", ProxyKind::vless,
         [](auto& n) {
             options(n).alpn = {"h2", "http/1.1", "h2"};
         },
         pass},
        {"empty ALPN entry", ProxyKind::vless,
         [](auto& n) {
             options(n).alpn = {"h2", ""};
         },
         invalid},
        {"ALPN entry with space", ProxyKind::vless, [](auto& n) { options(n).alpn = {"h2 "}; }, invalid},
        {"ALPN entry of 255 bytes", ProxyKind::vless,
         [](auto& n) { options(n).alpn = {std::string(255, 'a')}; }, pass},
        {"ALPN entry of 256 bytes", ProxyKind::vless,
         [](auto& n) { options(n).alpn = {std::string(256, 'a')}; }, invalid},
        {"vless with security", ProxyKind::vless, [](auto& n) { options(n).security = "auto"; }, invalid},
        {"trojan with alter ID", ProxyKind::trojan, [](auto& n) { options(n).alterID = 0; }, invalid},
    });
}

TEST(NodeValidation, FlowsAndPacketEncodings) {
    runCases({
        {"vision flow", ProxyKind::vless, [](auto& n) { options(n).flow = "xtls-rprx-vision"; }, pass},
        {"vision flow over WebSocket", ProxyKind::vless,
         [](auto& n) {
             options(n).flow = "xtls-rprx-vision";
             auto ws = transport("ws");
             ws.path = "/";
             options(n).transport = ws;
         },
         unsupported},
        {"vision flow without TLS", ProxyKind::vless,
         [](auto& n) {
             n.serverName.reset();
             options(n).tls = false;
             options(n).flow = "xtls-rprx-vision";
         },
         unsupported},
        {"other flow", ProxyKind::vless, [](auto& n) { options(n).flow = "xtls-rprx-direct"; }, unsupported},
        {"trojan with flow", ProxyKind::trojan, [](auto& n) { options(n).flow = "xtls-rprx-vision"; },
         unsupported},
        {"vmess with flow", ProxyKind::vmess, [](auto& n) { options(n).flow = "xtls-rprx-vision"; }, invalid},
        {"trojan with xudp", ProxyKind::trojan, [](auto& n) { options(n).packetEncoding = "xudp"; },
         unsupported},
        {"vmess with empty packet encoding", ProxyKind::vmess,
         [](auto& n) { options(n).packetEncoding = ""; }, pass},
        {"vless with packetaddr", ProxyKind::vless, [](auto& n) { options(n).packetEncoding = "packetaddr"; },
         pass},
        {"unknown packet encoding", ProxyKind::vmess, [](auto& n) { options(n).packetEncoding = "XUDP"; },
         unsupported},
    });
}

TEST(NodeValidation, VMessSecurityAndAlterID) {
    runCases({
        {"security absent", ProxyKind::vmess, [](auto& n) { options(n).security.reset(); }, pass},
        {"security zero", ProxyKind::vmess, [](auto& n) { options(n).security = "zero"; }, pass},
        {"security in capitals", ProxyKind::vmess, [](auto& n) { options(n).security = "AUTO"; }, invalid},
        {"unknown security", ProxyKind::vmess, [](auto& n) { options(n).security = "aes-256-cfb"; }, invalid},
        {"alter ID 65535", ProxyKind::vmess, [](auto& n) { options(n).alterID = 65535; }, pass},
        {"alter ID 65536", ProxyKind::vmess, [](auto& n) { options(n).alterID = 65536; }, invalid},
        {"negative alter ID", ProxyKind::vmess, [](auto& n) { options(n).alterID = -1; }, invalid},
    });
}

TEST(NodeValidation, Transports) {
    const auto withTransport = [](std::function<void(TransportOptions&)> shape, std::string type = "ws") {
        return [shape, type](NodeProfile& node) {
            auto value = transport(type);
            if (type == "ws") value.path = "/ray";
            if (type == "grpc") value.serviceName = "svc";
            shape(value);
            options(node).transport = value;
        };
    };
    using Headers = std::map<std::string, std::string>;
    runCases({
        {"WebSocket", ProxyKind::vmess, withTransport([](auto&) {}), pass},
        {"WebSocket with host header", ProxyKind::vmess, withTransport([](auto& t) {
             t.headers = Headers{{"Host", "cdn.example.com"}};
         }),
         pass},
        {"WebSocket without path", ProxyKind::vmess, withTransport([](auto& t) { t.path.reset(); }), invalid},
        {"relative path", ProxyKind::vmess, withTransport([](auto& t) { t.path = "ray"; }), invalid},
        {"path with line feed", ProxyKind::vmess, withTransport([](auto& t) { t.path = "/ray\nX-A: b"; }),
         invalid},
        {"path with carriage return", ProxyKind::vmess, withTransport([](auto& t) { t.path = "/ray\r"; }),
         invalid},
        {"lower-case host key", ProxyKind::vmess, withTransport([](auto& t) {
             t.headers = Headers{{"host", "cdn.example.com"}};
         }),
         invalid},
        {"other header", ProxyKind::vmess, withTransport([](auto& t) {
             t.headers = Headers{{"Host", "a.com"}, {"User-Agent", "x"}};
         }),
         invalid},
        {"host value with space", ProxyKind::vmess, withTransport([](auto& t) {
             t.headers = Headers{{"Host", "a .com"}};
         }),
         invalid},
        {"empty host value", ProxyKind::vmess, withTransport([](auto& t) {
             t.headers = Headers{{"Host", ""}};
         }),
         invalid},
        {"non-ASCII host value", ProxyKind::vmess, withTransport([](auto& t) {
             t.headers = Headers{{"Host", "例子.com"}};
         }),
         invalid},
        {"WebSocket with service name", ProxyKind::vmess, withTransport([](auto& t) { t.serviceName = "s"; }),
         invalid},
        {"gRPC", ProxyKind::vless, withTransport([](auto&) {}, "grpc"), pass},
        {"gRPC with empty service name", ProxyKind::vless,
         withTransport([](auto& t) { t.serviceName = ""; }, "grpc"), pass},
        {"gRPC without service name", ProxyKind::vless,
         withTransport([](auto& t) { t.serviceName.reset(); }, "grpc"), invalid},
        {"gRPC with path", ProxyKind::vless, withTransport([](auto& t) { t.path = "/x"; }, "grpc"), invalid},
        {"gRPC with headers", ProxyKind::vless, withTransport([](auto& t) { t.headers = Headers{}; }, "grpc"),
         invalid},
        {"gRPC service name with line feed", ProxyKind::vless,
         withTransport([](auto& t) { t.serviceName = "a\nb"; }, "grpc"), invalid},
        {"h2 transport", ProxyKind::vless, withTransport([](auto&) {}, "h2"), unsupported},
        {"transport type in capitals", ProxyKind::vless, withTransport([](auto&) {}, "WS"), unsupported},
    });
}

}  // namespace
}  // namespace clientcore
