#pragma once
// The parsed form of the DNS server text of the routing settings. Never stored: every
// consumer parses the stored text again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clientcore {

struct DNSServerSpec {
    enum class Kind { plain, tcp, https, tls, quic, h3 };

    Kind kind = Kind::plain;
    std::string host;  // IP literal without brackets, or a domain name as written
    std::int64_t port = 53;
    std::optional<std::string> path;  // only for https and h3

    // Throws ClientCoreError(invalidSettings) for every refusal.
    static DNSServerSpec parse(std::string_view text);

    bool encrypted() const;  // https, tls, quic, h3
    bool hostIsIP() const;

    friend bool operator==(const DNSServerSpec&, const DNSServerSpec&) = default;
};

// Text value of a kind ("plain", "tcp", ...) and reading from exactly that text.
std::string_view rawValue(DNSServerSpec::Kind kind);
std::optional<DNSServerSpec::Kind> dnsServerKindFromRaw(std::string_view text);

}  // namespace clientcore
