/*
 * Turns the text of a DNS server setting into a transport kind, host, port and optional path, or
 * throws ClientCoreError with invalidSettings. A bare IP address becomes a plain server on port
 * 53; other input must be a URL whose scheme selects a row of the transports table. That row then
 * supplies the default port and decides whether a domain or a path is accepted. A second table
 * maps kinds to their raw texts and back.
 */
#include "clientcore/DNSServerSpec.h"

#include <array>
#include <utility>

#include "clientcore/Errors.h"
#include "clientcore/Validation.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/Url.h"

namespace clientcore {

namespace {

// A row with hasPath has to set allowsDomain too, because parse() tests allowsDomain only for rows
// without a path.
struct Transport {
    std::string_view scheme;
    DNSServerSpec::Kind kind;
    std::int64_t defaultPort;
    bool allowsDomain;
    bool hasPath;
};

// Schemes are written in lower case, since parse() lower-cases the input before comparing.
constexpr std::array transports{
    Transport{"udp", DNSServerSpec::Kind::plain, 53, false, false},
    Transport{"tcp", DNSServerSpec::Kind::tcp, 53, false, false},
    Transport{"https", DNSServerSpec::Kind::https, 443, true, true},
    Transport{"tls", DNSServerSpec::Kind::tls, 853, true, false},
    Transport{"quic", DNSServerSpec::Kind::quic, 853, true, false},
    Transport{"h3", DNSServerSpec::Kind::h3, 443, true, true},
};

// Read in both directions, so kinds and texts must each be unique. The raw text of a plain server
// is "plain", although its URL scheme is "udp".
constexpr std::array kindTexts{
    std::pair{DNSServerSpec::Kind::plain, std::string_view("plain")},
    std::pair{DNSServerSpec::Kind::tcp, std::string_view("tcp")},
    std::pair{DNSServerSpec::Kind::https, std::string_view("https")},
    std::pair{DNSServerSpec::Kind::tls, std::string_view("tls")},
    std::pair{DNSServerSpec::Kind::quic, std::string_view("quic")},
    std::pair{DNSServerSpec::Kind::h3, std::string_view("h3")},
};

constexpr std::string_view defaultPath = "/dns-query";
constexpr std::size_t maxPathBytes = 128;

// Being noreturn, it ends parse() at once, so the code after each check may use the optional it
// tested.
[[noreturn]] void refuse() { throw ClientCoreError(ClientCoreError::Case::invalidSettings); }

bool isPrintableASCIIPath(std::string_view path) {
    // Spaces, control characters below them and non-ASCII bytes fail. An empty path would pass,
    // but parse() has put the default in its place by then.
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7F) return false;
    }
    return true;
}

}  // namespace

std::string_view rawValue(DNSServerSpec::Kind kind) {
    for (const auto& [candidate, text] : kindTexts) {
        if (candidate == kind) return text;
    }
    return {};
}

std::optional<DNSServerSpec::Kind> dnsServerKindFromRaw(std::string_view text) {
    for (const auto& [kind, candidate] : kindTexts) {
        if (candidate == text) return kind;
    }
    return std::nullopt;
}

DNSServerSpec DNSServerSpec::parse(std::string_view text) {
    const std::string trimmed = unicode::trimmed(text);
    // Comes before the URL steps because a bare address has no scheme and would be refused there.
    if (Validation::ipBits(trimmed)) return DNSServerSpec{Kind::plain, trimmed, 53, std::nullopt};
    if (unicode::containsWhiteSpace(trimmed)) refuse();

    const std::optional<UrlComponents> url = url::parse(trimmed);
    if (!url || !url->scheme) refuse();
    // The result has no field for these parts, so they are refused rather than silently dropped.
    if (url->user || url->password || url->rawQuery || url->rawFragment) refuse();

    if (!url->host || url->host->empty()) refuse();
    std::string host = *url->host;
    // Brackets around an IPv6 host are removed before the address check, and the host is stored
    // without them.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const bool hostIsIP = Validation::ipBits(host).has_value();
    if (!hostIsIP && !Validation::domain(host)) refuse();

    const std::string scheme = unicode::asciiLowercased(*url->scheme);
    const Transport* transport = nullptr;
    for (const Transport& candidate : transports) {
        if (candidate.scheme == scheme) transport = &candidate;
    }
    if (!transport) refuse();

    const std::int64_t port = url->port.value_or(transport->defaultPort);
    if (port < 1 || port > 65535) refuse();

    // A path that is absent is refused, while an empty one is handled below.
    if (!url->path) refuse();  // escapes that are not UTF-8 are no printable ASCII either
    const std::string& written = *url->path;
    std::optional<std::string> path;
    if (transport->hasPath) {
        // An https server written with no path or with "/" gets /dns-query. The 128-byte limit
        // applies to the path after this step.
        path = written.empty() || written == "/" ? std::string(defaultPath) : written;
        if (path->size() > maxPathBytes || !isPrintableASCIIPath(*path)) refuse();
    } else {
        // A lone slash is tolerated but not stored, so the path stays empty for these transports.
        // With udp and tcp the host must also be an IP address.
        if (!written.empty() && written != "/") refuse();
        if (!transport->allowsDomain && !hostIsIP) refuse();
    }
    return DNSServerSpec{transport->kind, std::move(host), port, std::move(path)};
}

// Decided by exclusion, so a kind added later counts as encrypted unless it is named here.
bool DNSServerSpec::encrypted() const { return kind != Kind::plain && kind != Kind::tcp; }

bool DNSServerSpec::hostIsIP() const { return Validation::ipBits(host).has_value(); }

}  // namespace clientcore
