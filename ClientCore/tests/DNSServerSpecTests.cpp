// The DNS server text: accepted forms, defaults and every refusal.
#include <gtest/gtest.h>

#include <string>

#include "clientcore/DNSServerSpec.h"
#include "clientcore/Errors.h"

using namespace clientcore;
using Kind = DNSServerSpec::Kind;

namespace {

// Builds the expected value directly, without parsing or normalising. The path stays absent unless
// given, as parse leaves it for the kinds other than https and h3.
DNSServerSpec spec(Kind kind, std::string host, std::int64_t port,
                   std::optional<std::string> path = std::nullopt) {
    return DNSServerSpec{kind, std::move(host), port, std::move(path)};
}

// True only for the invalidSettings case with this exact message. Accepted text or another
// ClientCoreError gives false, while an exception of a different type passes through and fails the
// test.
bool refused(const std::string& text) {
    try {
        DNSServerSpec::parse(text);
        return false;
    } catch (const ClientCoreError& error) {
        return error.errorCase() == ClientCoreError::Case::invalidSettings &&
               error.message() == "DNS 服务器或分流规则无效。";
    }
}

}  // namespace

TEST(DNSServerSpecTest, AcceptedForms) {
    // The slash and 127 letters make 128 characters, the longest path accepted; the refusal test
    // uses 129.
    const std::string path128 = "/" + std::string(127, 'p');
    // Text without a scheme is a plain server on port 53. A lone slash counts as no path, so https
    // falls back to /dns-query. The scheme ignores case, but the host keeps its spelling, as in
    // dns.Google. Percent escapes are decoded: /a%2Fb becomes /a/b.
    const std::pair<std::string, DNSServerSpec> cases[] = {
        {"1.1.1.1", spec(Kind::plain, "1.1.1.1", 53)},
        {" \t8.8.8.8\n", spec(Kind::plain, "8.8.8.8", 53)},
        {"2606:4700:4700::1111", spec(Kind::plain, "2606:4700:4700::1111", 53)},
        {"udp://9.9.9.9", spec(Kind::plain, "9.9.9.9", 53)},
        {"udp://9.9.9.9:5353/", spec(Kind::plain, "9.9.9.9", 5353)},
        {"tcp://[2001:db8::1]:5353", spec(Kind::tcp, "2001:db8::1", 5353)},
        {"tls://dns.Google", spec(Kind::tls, "dns.Google", 853)},
        {"tls://dns.google/", spec(Kind::tls, "dns.google", 853)},
        {"quic://dns.adguard.com:784", spec(Kind::quic, "dns.adguard.com", 784)},
        {"https://dns.google", spec(Kind::https, "dns.google", 443, "/dns-query")},
        {"https://dns.google/", spec(Kind::https, "dns.google", 443, "/dns-query")},
        {"HTTPS://dns.google/resolve", spec(Kind::https, "dns.google", 443, "/resolve")},
        {"https://1.1.1.1:65535/a%2Fb", spec(Kind::https, "1.1.1.1", 65535, "/a/b")},
        {"https://d.example" + path128, spec(Kind::https, "d.example", 443, path128)},
        {"h3://8.8.8.8", spec(Kind::h3, "8.8.8.8", 443, "/dns-query")},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(DNSServerSpec::parse(text), expected) << text;
    }
}

TEST(DNSServerSpecTest, Refusals) {
    const std::string path129 = "/" + std::string(128, 'p');
    // Bare text must be an IP address alone, without brackets, port or host name. An empty query
    // or fragment is refused as well, so the mere mark is enough. Ports 0 and 65536 lie just
    // outside the range, and escapes that decode to a space or a non-ASCII letter fail.
    const std::string refusedTexts[] = {
        "",
        "   ",
        "[2001:db8::1]",
        "1.1.1.1:53",
        "dns.google",
        "udp://dns.google",
        "tcp://dns.google",
        "plain://1.1.1.1",
        "dot://dns.google",
        "tls://dns.google/path",
        "quic://dns.google/x",
        "udp://1.1.1.1/dns",
        "https://user@dns.google",
        "https://user:pw@dns.google",
        "https://dns.google?",
        "https://dns.google/dns-query?x=1",
        "https://dns.google#",
        "https://dns.google/#f",
        "https://dns.google:0",
        "https://dns.google:65536",
        "https://d.example" + path129,
        "https://dns.google/a%20b",
        "https://dns.google/caf%C3%A9",
        "https://dns .google",
        "tls://dns.google/%20",
        "https://",
        "https:///x",
        "https://-bad.example",
        "https://bad_host.example",
        "tls:dns.google",
        "//dns.google",
    };
    for (const std::string& text : refusedTexts) EXPECT_TRUE(refused(text)) << text;
}

TEST(DNSServerSpecTest, DerivedPropertiesAndKindTexts) {
    EXPECT_FALSE(DNSServerSpec::parse("1.1.1.1").encrypted());
    EXPECT_FALSE(DNSServerSpec::parse("tcp://1.1.1.1").encrypted());
    for (const char* text :
         {"https://dns.google", "tls://dns.google", "quic://dns.google", "h3://dns.google"}) {
        EXPECT_TRUE(DNSServerSpec::parse(text).encrypted()) << text;
        EXPECT_FALSE(DNSServerSpec::parse(text).hostIsIP()) << text;
    }
    // The brackets belong to the URL syntax only; the host is recognised as an address without
    // them.
    EXPECT_TRUE(DNSServerSpec::parse("tls://[::1]").hostIsIP());
    EXPECT_TRUE(DNSServerSpec::parse("https://1.1.1.1").hostIsIP());

    for (Kind kind : {Kind::plain, Kind::tcp, Kind::https, Kind::tls, Kind::quic, Kind::h3}) {
        EXPECT_EQ(dnsServerKindFromRaw(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(Kind::plain), "plain");
    // The scheme udp maps to the kind whose raw text is plain, so the two vocabularies are not
    // interchangeable. Raw texts are also case-sensitive, unlike schemes.
    EXPECT_EQ(dnsServerKindFromRaw("udp"), std::nullopt);
    EXPECT_EQ(dnsServerKindFromRaw("HTTPS"), std::nullopt);
    // Equality compares the host as written, so two spellings of one name are different specs.
    EXPECT_NE(spec(Kind::tls, "dns.google", 853), spec(Kind::tls, "DNS.google", 853));
}
