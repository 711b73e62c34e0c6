#pragma once
// RFC 3986 URI-reference components, our own parser. Exact about an empty query or fragment
// ("?" alone means a present, empty query) and about bracketed IPv6 hosts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clientcore {

struct UrlQueryItem {
    std::string name;                  // percent-decoded; "+" left as is
    std::optional<std::string> value;  // absent for an item without "="
    friend bool operator==(const UrlQueryItem&, const UrlQueryItem&) = default;
};

struct UrlComponents {
    std::optional<std::string> scheme;    // as written (not lower-cased)
    bool hasAuthority = false;            // "//" present
    std::optional<std::string> user;      // percent-decoded
    std::optional<std::string> password;  // percent-decoded
    std::optional<std::string> host;      // percent-decoded; an IPv6 literal keeps its brackets;
                                          // absent when the authority names no host
    std::optional<std::int64_t> port;     // absent when no port digits
    bool hasPortDelimiter = false;        // a ":" after the host, even with no digits
    std::string rawUser, rawPassword;     // as written, percent escapes kept
    std::string rawHost;
    std::string rawPath;                     // as written
    std::optional<std::string> path;         // percent-decoded; absent when that is not UTF-8
    std::optional<std::string> rawQuery;     // present even when empty
    std::optional<std::string> rawFragment;  // present even when empty
    std::optional<std::string> fragment;     // percent-decoded

    // Query split at "&", each item at its first "=", both sides percent-decoded. Absent when
    // there is no query; nothing when a piece does not decode to UTF-8.
    std::optional<std::vector<UrlQueryItem>> queryItems() const;
    // Host without one pair of enclosing brackets.
    std::optional<std::string> hostWithoutBrackets() const;
};

namespace url {

// Parses an RFC 3986 URI reference. Refuses characters outside the RFC's sets, malformed
// percent escapes, escapes of the user, password, host or fragment that do not decode to
// UTF-8, a bad port (non-digits or beyond 64 bits) and a malformed IP literal in brackets
// (IPvFuture and zone identifiers included). Path and query are checked for their characters
// and escapes only: an address may name any bytes there, and is then used as written.
std::optional<UrlComponents> parse(std::string_view text);

// Percent-decodes; nothing on a malformed escape or when the bytes are not UTF-8.
std::optional<std::string> percentDecode(std::string_view text);
// True when every "%" starts a two-hex-digit escape.
bool hasWellFormedEscapes(std::string_view text);
// Percent-encodes every byte outside `allowed` (and every non-ASCII byte).
std::string percentEncode(std::string_view text, std::string_view allowed);

}  // namespace url
}  // namespace clientcore
