// Gateway addresses: one normalised form for every spelling of the same host and port.
#include "clientcore/EnterpriseConfiguration.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

#include "clientcore/Errors.h"
#include "clientcore/Validation.h"
#include "clientcore/support/Unicode.h"
#include "gateways/TemplateCoding.h"

namespace clientcore {

namespace {

// Used when an address names no port, and left out again by displayAddress, so the two must stay
// in step.
constexpr std::int64_t defaultPort = 443;
constexpr std::string_view httpsPrefix = "https://";

[[noreturn]] void fail(ClientCoreError::Case errorCase) { throw ClientCoreError(errorCase); }

bool isIPv6(std::string_view text) { return Validation::ipBits(text) == 128; }

// inet_ntop writes the RFC 5952 form: lower-case, no leading zeros, longest zero run as "::".
std::string canonicalIPv6(std::string_view literal) {
    // inet_pton needs a terminated C string, which a string_view does not promise, hence the copy.
    const std::string text(literal);
    in6_addr address{};
    char buffer[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET6, text.c_str(), &address) != 1 ||
        inet_ntop(AF_INET6, &address, buffer, sizeof buffer) == nullptr) {
        fail(ClientCoreError::Case::invalidProfile);
    }
    return buffer;
}

// ":" followed by decimal digits (leading zeros allowed) naming a port in 1...65535.
std::int64_t portSuffix(std::string_view text) {
    // A lone ":" is too short, and text after a closing bracket that does not start with a colon,
    // as in "[::1]8443", is refused here too.
    if (text.size() < 2 || text.front() != ':') fail(ClientCoreError::Case::invalidURL);
    const std::string_view digits = text.substr(1);
    for (const char c : digits) {
        if (c < '0' || c > '9') fail(ClientCoreError::Case::invalidURL);
    }
    std::int64_t port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // A number too large for 64 bits sets error, while 65536 parses and then fails the range test.
    // ":00443" gives 443.
    if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) {
        fail(ClientCoreError::Case::invalidURL);
    }
    return port;
}

bool hasHttpsPrefix(std::string_view text) {
    return text.size() >= httpsPrefix.size() &&
           unicode::asciiLowercased(text.substr(0, httpsPrefix.size())) == httpsPrefix;
}

}  // namespace

// Throws invalidProfile for a bad port or host, whereas the syntax checks in parse throw
// invalidURL. A host that parse splits off cleanly but that is no domain or address therefore
// surfaces as invalidProfile.
EnterpriseGateway::EnterpriseGateway(std::string_view host, std::int64_t port) : port_(port) {
    if (port < 1 || port > 65535) fail(ClientCoreError::Case::invalidProfile);
    const std::optional<int> bits = Validation::ipBits(host);
    if (!bits && !Validation::domain(host)) fail(ClientCoreError::Case::invalidProfile);
    // An empty optional never equals 128, so domains and IPv4 addresses take the lower-casing
    // branch. "2001:DB8:0:0::1" becomes "2001:db8::1" and "GW.Example" becomes "gw.example".
    host_ = bits == 128 ? canonicalIPv6(host) : unicode::asciiLowercased(host);
}

EnterpriseGateway EnterpriseGateway::parse(std::string_view text) {
    using Case = ClientCoreError::Case;
    // Checked first so that the scalar checks below see well-formed text.
    if (text.empty() || !unicode::isValidUTF8(text)) fail(Case::invalidURL);
    if (unicode::containsWhiteSpace(text) || text.find('\\') != std::string_view::npos)
        fail(Case::invalidURL);
    if (unicode::containsControl(text)) fail(Case::invalidURL);
    // A query, fragment or user part is refused rather than dropped, since a gateway has nowhere
    // to keep it.
    if (text.find_first_of("?#@") != std::string_view::npos) fail(Case::invalidURL);

    std::string_view rest = text;
    const bool prefixed = hasHttpsPrefix(rest);
    if (prefixed) {
        rest.remove_prefix(httpsPrefix.size());
        if (rest.ends_with('/')) rest.remove_suffix(1);
    }
    if (rest.find('/') != std::string_view::npos) fail(Case::invalidURL);

    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) fail(Case::invalidURL);
        // For "[::1]:8443" close is 4, so inner is the three characters "::1" and after is
        // ":8443".
        const std::string_view inner = rest.substr(1, close - 1);
        if (!isIPv6(inner)) fail(Case::invalidURL);
        const std::string_view after = rest.substr(close + 1);
        return EnterpriseGateway(inner, after.empty() ? defaultPort : portSuffix(after));
    }
    // With the scheme a bare IPv6 literal is not recognised: its colons read as a port below.
    if (!prefixed && isIPv6(rest)) return EnterpriseGateway(rest, defaultPort);

    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return EnterpriseGateway(rest, defaultPort);
    if (rest.find(':', colon + 1) != std::string_view::npos) fail(Case::invalidURL);
    // The colon stays in the second part because portSuffix expects it; "gw.example:" passes just
    // ":" and is refused there.
    return EnterpriseGateway(rest.substr(0, colon), portSuffix(rest.substr(colon)));
}

std::string EnterpriseGateway::displayAddress() const {
    // Only an IPv6 literal holds a colon. Appended rather than "[" + host_, which GCC 12 at -O3
    // takes for an overlapping copy (a false -Wrestrict).
    const bool bracketed = host_.find(':') != std::string::npos;
    std::string address = bracketed ? std::string(1, '[').append(host_).append(1, ']') : host_;
    // Host "2001:db8::1" with port 8443 gives "[2001:db8::1]:8443", and with port 443
    // "[2001:db8::1]"; parse fills in the omitted port again.
    if (port_ != defaultPort) address.append(1, ':').append(std::to_string(port_));
    return address;
}

// intValue is set only when the whole text is a decimal 64-bit integer: "12" gives 12, while
// "12a", "+5" and a number out of range leave it as it was. The text is moved into the member
// first, so the pointers below refer to the member and not to the emptied parameter.
EnterpriseJSONKey::EnterpriseJSONKey(std::string text) : stringValue(std::move(text)) {
    std::int64_t value = 0;
    const char* const first = stringValue.data();
    const char* const last = first + stringValue.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (!stringValue.empty() && error == std::errc() && end == last) intValue = value;
}

// A value that is not an object yields an empty list instead of an error, so a caller that needs
// an object must check that itself.
std::vector<EnterpriseJSONKey> EnterpriseJSONKey::keysOf(const json::Json& object) {
    std::vector<EnterpriseJSONKey> keys;
    if (!object.is_object()) return keys;
    keys.reserve(object.size());
    for (const auto& item : object.items()) keys.emplace_back(item.key());
    return keys;
}

}  // namespace clientcore
