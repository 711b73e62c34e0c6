#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ImportTestSupport.h"
#include "clientcore/NodeImporter.h"
#include "clientcore/Plugins.h"
#include "clientcore/support/Base64.h"

namespace clientcore {
namespace {

using Case = ClientCoreError::Case;
using testing::importOutcome;

constexpr const char* pin = "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string urlSafeUnpadded(std::string_view text) {
    std::string encoded = base64::encode(text);
    for (char& c : encoded) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    return encoded;
}

TEST(NodeImporter, ShadowsocksCredentialsPlainOrBase64) {
    const ImportedNode plain = NodeImporter::parse("ss://aes-256-gcm:pa%3Ass@example.com:8388#My%20Node");
    EXPECT_EQ(plain.profile.kind, ProxyKind::shadowsocks);
    EXPECT_EQ(plain.profile.method, "aes-256-gcm");
    EXPECT_EQ(plain.secret, "pa:ss");
    EXPECT_EQ(plain.profile.name, "My Node");
    EXPECT_EQ(plain.profile.host, "example.com");
    EXPECT_EQ(plain.profile.port, 8388);
    EXPECT_FALSE(plain.profile.options);
    EXPECT_FALSE(plain.pluginSecret);

    const std::string encoded = urlSafeUnpadded("aes-256-gcm:pa:ss");
    ASSERT_EQ(encoded.find('='), std::string::npos);
    const ImportedNode base64 = NodeImporter::parse("ss://" + encoded + "@example.com:8388#My%20Node");
    EXPECT_EQ(base64.secret, "pa:ss");
    EXPECT_EQ(base64.profile.method, "aes-256-gcm");
    EXPECT_NE(base64.profile.id, plain.profile.id);
    NodeProfile sameID = base64.profile;
    sameID.id = plain.profile.id;
    EXPECT_EQ(sameID, plain.profile);
}

TEST(NodeImporter, ShadowsocksPluginGoesIntoOptions) {
    const ImportedNode node =
        NodeImporter::parse("ss://aes-128-gcm:pw@example.com:8388/?plugin=obfs-local%3Bobfs%3Dhttp");
    ASSERT_TRUE(node.profile.options);
    EXPECT_FALSE(node.profile.options->tls);
    ASSERT_TRUE(node.profile.options->plugin);
    EXPECT_EQ(*node.profile.options->plugin, ShadowsocksPlugin("obfs-local", {{"obfs", "http"}}));
    EXPECT_FALSE(node.pluginSecret);
    EXPECT_THROW(NodeImporter::parse("ss://aes-128-gcm:pw@example.com:8388/?plugin=no-such-plugin"),
                 PluginError);
}

TEST(NodeImporter, TrojanSocksAndCommonForms) {
    const ImportedNode trojan =
        NodeImporter::parse("  \n Trojan://p@ss@Example.COM:443?sni=sni.example.com\r\n");
    EXPECT_EQ(trojan.profile.kind, ProxyKind::trojan);
    EXPECT_EQ(trojan.secret, "p@ss");
    EXPECT_EQ(trojan.profile.host, "Example.COM");
    EXPECT_EQ(trojan.profile.name, "Example.COM");
    EXPECT_EQ(trojan.profile.serverName, "sni.example.com");
    EXPECT_FALSE(trojan.profile.options);

    EXPECT_EQ(NodeImporter::parse("\u3000trojan://p\u00e9w@example.com:443\u2029").secret, "p\u00e9w");

    const ImportedNode anonymous = NodeImporter::parse("socks5://[2001:db8::1]:1080/#");
    EXPECT_EQ(anonymous.profile.kind, ProxyKind::socks);
    EXPECT_EQ(anonymous.profile.host, "2001:db8::1");
    EXPECT_EQ(anonymous.profile.name, "2001:db8::1");
    EXPECT_FALSE(anonymous.profile.username);
    EXPECT_EQ(anonymous.secret, "");

    const ImportedNode named = NodeImporter::parse("socks5://us%3Aer:pass:word@203.0.113.9:1080#office");
    EXPECT_EQ(named.profile.username, "us:er");
    EXPECT_EQ(named.secret, "pass:word");
    EXPECT_EQ(named.profile.name, "office");
}

TEST(NodeImporter, GatewayLinks) {
    const ImportedNode node =
        NodeImporter::parse(std::string("fortinet://alice%20b:s%40cret@VPN.Example.com:10443/"
                                        "?realm=staff&pin=") +
                            "SHA256:0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef" +
                            "&test=https://intranet.example.com/");
    EXPECT_EQ(node.profile.kind, ProxyKind::fortinet);
    EXPECT_EQ(node.profile.host, "vpn.example.com");
    EXPECT_EQ(node.profile.name, "VPN.Example.com");
    EXPECT_EQ(node.profile.port, 10443);
    EXPECT_EQ(node.profile.username, "alice b");
    EXPECT_EQ(node.secret, "s@cret");
    ASSERT_TRUE(node.profile.enterprise);
    EXPECT_EQ(node.profile.enterprise->authGroup, "staff");
    EXPECT_EQ(node.profile.enterprise->serverPin, pin);
    EXPECT_EQ(node.profile.enterprise->testURL, "https://intranet.example.com/");

    const ImportedNode bare = NodeImporter::parse("fortinet://bob:pw@vpn.example.com:443#Office");
    EXPECT_EQ(bare.profile.name, "Office");
    EXPECT_EQ(bare.profile.enterprise, EnterpriseOptions{});
}

TEST(NodeImporter, SecretsStayBesideTheNode) {
    for (const char* link :
         {"ss://aes-256-gcm:Zq9SecretZq9@example.com:8388", "trojan://Zq9SecretZq9@example.com:443",
          "socks5://user:Zq9SecretZq9@example.com:1080",
          "fortinet://user:Zq9SecretZq9@vpn.example.com:443"}) {
        SCOPED_TRACE(link);
        const ImportedNode node = NodeImporter::parse(link);
        EXPECT_EQ(node.secret, "Zq9SecretZq9");
        EXPECT_EQ(json::dump(toJson(node.profile)).find("Zq9Secret"), std::string::npos);
    }
}

struct Refusal {
    std::string link;
    Case expected;
};

TEST(NodeImporter, RefusesWhatItDoesNotUnderstand) {
    const std::vector<Refusal> cases = {
        // Common checks, before any scheme work.
        {"ss://aes-256-gcm:pw@exa mple.com:8388", Case::invalidURL},
        {"ss://aes-256-gcm:pw@example.com:8388#a\u3000b", Case::invalidURL},
        {"trojan://p\u00e9\u0085w@example.com:443", Case::invalidURL},
        {"trojan://p\u00e9\tw@example.com:443", Case::invalidURL},
        {"example.com:8388", Case::invalidURL},
        {"ss://aes-256-gcm:pw@example.com:8388#%zz", Case::invalidURL},
        {"ss://aes-256-gcm:pw@example.com:8388#%4", Case::invalidURL},
        {"http://example.com:80#%%41", Case::invalidURL},
        {"socks://example.com:1080", Case::unsupportedOptions},
        {"http://example.com:80", Case::unsupportedOptions},
        {"ss://" + std::string(2'097'152, 'a'), Case::invalidURL},
        // Endpoint.
        {"trojan://pw@example.com", Case::invalidURL},
        {"trojan://pw@example.com:0", Case::invalidURL},
        {"trojan://pw@example.com:65536", Case::invalidURL},
        {"trojan://pw@:443", Case::invalidURL},
        {"trojan://pw@example.com:443/path", Case::invalidURL},
        {"trojan://pw@exa%5Bmple.com:443", Case::invalidURL},
        // Shadowsocks.
        {"ss://AES-256-GCM:pw@example.com:8388", Case::invalidURL},
        {"ss://aes-256-cfb:pw@example.com:8388", Case::invalidURL},
        {"ss://aes-256-gcm:@example.com:8388", Case::invalidURL},
        {"ss://example.com:8388", Case::invalidURL},
        {"ss://" + urlSafeUnpadded("aes-256-gcm:pw@example.com:8388"), Case::invalidURL},
        {"ss://" + urlSafeUnpadded("aes-256-gcm-pw") + "@example.com:8388", Case::invalidURL},
        {"ss://not*base64@example.com:8388", Case::invalidURL},
        {"ss://%FF:pw@example.com:8388", Case::invalidURL},
        {"ss://aes-256-gcm:pw@example.com:8388/?plugin=obfs-local&plugin=obfs-local",
         Case::unsupportedOptions},
        {"ss://aes-256-gcm:pw@example.com:8388/?plugin=", Case::unsupportedOptions},
        {"ss://aes-256-gcm:pw@example.com:8388/?plugin", Case::unsupportedOptions},
        {"ss://aes-256-gcm:pw@example.com:8388/?plugin=obfs-local&udp=1", Case::unsupportedOptions},
        {"ss://aes-256-gcm:pw@example.com:8388/?udp=1", Case::unsupportedOptions},
        {"ss://aes-256-gcm:pw@bad_host:8388", Case::invalidURL},
        // Trojan: items are examined before the credentials.
        {"trojan://@example.com:443", Case::invalidURL},
        {"trojan://example.com:443", Case::invalidURL},
        {"trojan://@example.com:443?allowInsecure=1", Case::unsupportedOptions},
        {"trojan://pw@example.com:443?sni=a.example.com&sni=b.example.com", Case::unsupportedOptions},
        {"trojan://pw@example.com:443?sni=", Case::unsupportedOptions},
        {"trojan://pw@example.com:443?sni", Case::unsupportedOptions},
        {"trojan://pw@example.com:443?sni=bad_name", Case::invalidURL},
        // SOCKS5.
        {"socks5://user@example.com:1080", Case::invalidURL},
        {"socks5://:pw@example.com:1080", Case::invalidURL},
        {"socks5://user:@example.com:1080", Case::invalidURL},
        {"socks5://example.com:1080?plugin=obfs-local", Case::unsupportedOptions},
        // Gateways.
        {"fortinet://alice:pw@vpn.example.com", Case::invalidURL},
        {"fortinet://vpn.example.com:443", Case::invalidURL},
        {"fortinet://alice@vpn.example.com:443", Case::invalidURL},
        {"fortinet://%20%20:pw@vpn.example.com:443", Case::invalidURL},
        {"fortinet://alice:@vpn.example.com:443", Case::invalidURL},
        {"fortinet://alice:pw@vpn.example.com:443?realm=a&realm=a", Case::unsupportedOptions},
        {"fortinet://alice:pw@vpn.example.com:443?user=a", Case::unsupportedOptions},
        {"fortinet://alice:pw@vpn.example.com:443?realm=", Case::unsupportedOptions},
        {"fortinet://alice:pw@vpn.example.com:443?pin", Case::unsupportedOptions},
        {"fortinet://alice:pw@vpn.example.com:443?pin=sha256:00", Case::invalidURL},
        {"fortinet://alice:pw@vpn.example.com:443?test=ftp://example.com/", Case::invalidURL},
    };
    for (const Refusal& item : cases) {
        SCOPED_TRACE(item.link.substr(0, 120));
        EXPECT_EQ(importOutcome([&] { NodeImporter::parse(item.link); }), item.expected);
    }
}

TEST(NodeImporter, LinkAtTheSizeCapIsStillRead) {
    const std::string base = "trojan://pw@example.com:443#";
    const std::string name(2'097'152 - base.size(), 'n');
    EXPECT_EQ(NodeImporter::parse(base + name + "\n").profile.name.size(), name.size());
}

}  // namespace
}  // namespace clientcore
