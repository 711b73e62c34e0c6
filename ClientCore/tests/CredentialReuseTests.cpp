/*
 * Checks when CredentialReuse treats two nodes as the same endpoint, and the default ports and
 * labels of ConnectionDefaults. node and gateway build minimal profiles, and the tests usually
 * copy one and change a single field, so that a changed answer can be traced to that field.
 * matchesEndpoint looks at where and how a node connects; compatible additionally requires equal
 * user names. Several cases concern absent values, which may stand for a default or for an empty
 * text depending on the field and the kind.
 */
#include <gtest/gtest.h>

#include <string>

#include "clientcore/CredentialReuse.h"

namespace clientcore {
namespace {

// Gives every node a random id, so two nodes built separately can match only if ids are left out
// of the comparison. User name, method, server name and options are not set here, and the tests
// depend on that.
NodeProfile node(ProxyKind kind, std::string host, std::int64_t port = 443) {
    NodeProfile profile;
    profile.id = Uuid::random();
    profile.name = "node";
    profile.kind = kind;
    profile.host = std::move(host);
    profile.port = port;
    return profile;
}

// The pin comes first here but second in EnterpriseOptions; both are strings, so a swap would
// still compile. Passing "" stores a present, empty text rather than an absent one.
NodeProfile gateway(std::string pin, std::string group) {
    NodeProfile profile = node(ProxyKind::fortinet, "vpn.example.com");
    profile.username = "alice";
    profile.enterprise = EnterpriseOptions{std::move(group), std::move(pin), std::nullopt};
    return profile;
}

TEST(CredentialReuse, ComparesUserNamesOnlyForCompatibility) {
    NodeProfile source = node(ProxyKind::socks, "Proxy.Example.COM", 1080);
    NodeProfile target = node(ProxyKind::socks, "proxy.example.com", 1080);
    // Display names differ and the hosts differ in case, yet both checks must still hold.
    target.name = "another name";
    EXPECT_TRUE(CredentialReuse::matchesEndpoint(source, target));
    EXPECT_TRUE(CredentialReuse::compatible(source, target));

    source.username = "alice";
    target.username = "bob";
    EXPECT_TRUE(CredentialReuse::matchesEndpoint(source, target));
    EXPECT_FALSE(CredentialReuse::compatible(source, target));
    // An absent user name does not act as a wildcard: it differs from alice whichever node is the
    // source.
    target.username = std::nullopt;
    EXPECT_FALSE(CredentialReuse::compatible(source, target));
    EXPECT_FALSE(CredentialReuse::compatible(target, source));
    target.username = "alice";
    EXPECT_TRUE(CredentialReuse::compatible(source, target));
}

TEST(CredentialReuse, ComparesEndpoints) {
    const NodeProfile socks = node(ProxyKind::socks, "proxy.example.com", 1080);
    // Copying keeps the id, host and name equal, so only the changed port, and later the changed
    // kind, can cause the mismatch.
    NodeProfile other = socks;
    other.port = 1081;
    EXPECT_FALSE(CredentialReuse::matchesEndpoint(socks, other));
    other = socks;
    other.kind = ProxyKind::shadowsocks;
    EXPECT_FALSE(CredentialReuse::matchesEndpoint(socks, other));

    // IPv6 literals compare by address, whatever their spelling.
    EXPECT_TRUE(CredentialReuse::matchesEndpoint(node(ProxyKind::socks, "2001:DB8:0:0::1", 1080),
                                                 node(ProxyKind::socks, "2001:db8::1", 1080)));
    // A host that fails the host rule never matches, not even itself.
    const NodeProfile broken = node(ProxyKind::socks, "bad host", 1080);
    EXPECT_FALSE(CredentialReuse::matchesEndpoint(broken, broken));
    // Port 0 is treated like a bad host: a node with an invalid endpoint matches nothing, even
    // itself. Code that expects a node to equal itself must allow for this.
    const NodeProfile badPort = node(ProxyKind::socks, "proxy.example.com", 0);
    EXPECT_FALSE(CredentialReuse::matchesEndpoint(badPort, badPort));

    NodeProfile first = node(ProxyKind::shadowsocks, "ss.example.com", 8388);
    NodeProfile second = first;
    // Same host, port and kind, but a different cipher method makes a different endpoint.
    first.method = "aes-256-gcm";
    second.method = "aes-128-gcm";
    EXPECT_FALSE(CredentialReuse::matchesEndpoint(first, second));
}

TEST(CredentialReuse, TrojanWithoutOptionsSpeaksTLS) {
    const NodeProfile bare = node(ProxyKind::trojan, "trojan.example.com");
    NodeProfile explicitTLS = bare;
    // A Trojan node without options is compared as if it had TLS on and an empty alpn list. That
    // is why it equals this explicit form in both directions, and why adding h2 below breaks the
    // match.
    explicitTLS.options = ProtocolOptions(true);
    EXPECT_TRUE(CredentialReuse::matchesEndpoint(bare, explicitTLS));
    EXPECT_TRUE(CredentialReuse::matchesEndpoint(explicitTLS, bare));
    explicitTLS.options->alpn = {"h2"};
    EXPECT_FALSE(CredentialReuse::matchesEndpoint(bare, explicitTLS));

    // Only Trojan gets the implied options.
    const NodeProfile vmess = node(ProxyKind::vmess, "vmess.example.com");
    // For this kind, absent options and options with TLS on remain different.
    NodeProfile vmessTLS = vmess;
    vmessTLS.options = ProtocolOptions(true);
    EXPECT_FALSE(CredentialReuse::matchesEndpoint(vmess, vmessTLS));

    // The server name of a TLS node defaults to its host.
    NodeProfile named = bare;
    // The unset name of bare falls back to trojan.example.com, and this spelling equals it once
    // case is folded.
    named.serverName = "TROJAN.example.com";
    EXPECT_TRUE(CredentialReuse::matchesEndpoint(bare, named));
    named.serverName = "cdn.example.com";
    EXPECT_FALSE(CredentialReuse::matchesEndpoint(bare, named));
}

TEST(CredentialReuse, ServerNameCountsWhenTLSIsOnOrItIsSet) {
    NodeProfile plain = node(ProxyKind::vless, "vless.example.com");
    plain.options = ProtocolOptions(false);
    // With TLS off there is no fallback to the host. The unset name stays empty and differs from a
    // set one, even though the set name equals the host.
    NodeProfile named = plain;
    named.serverName = "vless.example.com";
    EXPECT_FALSE(CredentialReuse::matchesEndpoint(plain, named));

    // Turning TLS on for both brings the fallback into play, so the same pair now matches.
    plain.options->tls = true;
    named.options->tls = true;
    named.serverName = "VLESS.Example.com";
    EXPECT_TRUE(CredentialReuse::matchesEndpoint(plain, named));

    // A name the host rule refuses is compared as written.
    named.serverName = "not a host";
    NodeProfile same = named;
    EXPECT_TRUE(CredentialReuse::matchesEndpoint(named, same));
    // Case folding belongs to valid host names only, so a change of case alone separates these
    // two.
    same.serverName = "NOT A HOST";
    EXPECT_FALSE(CredentialReuse::matchesEndpoint(named, same));
}

TEST(CredentialReuse, GatewayPinsIgnoreCaseAndGroupsDoNot) {
    // The pins differ in the case of both the prefix and the 32 letters, so the match shows that
    // case is ignored throughout the text.
    const std::string pin = "sha256:" + std::string(32, 'a') + std::string(32, '0');
    const std::string upperPin = "SHA256:" + std::string(32, 'A') + std::string(32, '0');
    EXPECT_TRUE(CredentialReuse::matchesEndpoint(gateway(pin, "staff"), gateway(upperPin, "staff")));
    EXPECT_FALSE(CredentialReuse::matchesEndpoint(gateway(pin, "staff"), gateway(pin, "Staff")));
    EXPECT_FALSE(CredentialReuse::matchesEndpoint(gateway(pin, "staff"), gateway("", "staff")));

    // An absent record, an absent field and an empty text all count as empty.
    NodeProfile noRecord = gateway("", "");
    noRecord.enterprise = std::nullopt;
    NodeProfile emptyRecord = noRecord;
    emptyRecord.enterprise = EnterpriseOptions{};
    // The test address is set on one side only and the nodes still match, so it is not part of the
    // endpoint.
    emptyRecord.enterprise->testURL = "https://intranet.example.com/";
    EXPECT_TRUE(CredentialReuse::matchesEndpoint(noRecord, gateway("", "")));
    EXPECT_TRUE(CredentialReuse::matchesEndpoint(noRecord, emptyRecord));
}

TEST(ConnectionDefaults, LabelsAndPorts) {
    EXPECT_EQ(ConnectionDefaults::port(ProxyKind::socks), 1080);
    EXPECT_EQ(ConnectionDefaults::port(ProxyKind::shadowsocks), 8388);
    // The four kinds here share port 443; only the two above have their own.
    for (const ProxyKind kind :
         {ProxyKind::trojan, ProxyKind::vless, ProxyKind::vmess, ProxyKind::fortinet}) {
        EXPECT_EQ(ConnectionDefaults::port(kind), 443);
    }
    EXPECT_EQ(ConnectionDefaults::label(ProxyKind::socks), "SOCKS5");
    EXPECT_EQ(ConnectionDefaults::label(ProxyKind::vmess), "VMess");
    EXPECT_EQ(ConnectionDefaults::label(ProxyKind::fortinet), "SSL-VPN (Fortinet)");
}

}  // namespace
}  // namespace clientcore
