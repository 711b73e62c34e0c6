// Lexical host, address, range and keyword checks shared by every reader of such texts.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>

#include "clientcore/Validation.h"
#include "clientcore/support/Unicode.h"

namespace clientcore::Validation {

namespace {

bool isASCIIAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLabel(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
        if (!isASCIIAlphanumeric(c) && c != '-') return false;
    }
    return true;
}

}  // namespace

bool domain(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        if (!isLabel(
                text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) {
            return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

std::optional<int> ipBits(std::string_view text) {
    // inet_pton reads a C string: an embedded NUL would hide whatever follows it.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // An IPv4 text is digits and dots only, an IPv6 text always holds a colon: a host name,
    // the usual case, needs neither call.
    bool dottedDigits = !text.empty();
    bool colon = false;
    for (const char c : text) {
        dottedDigits = dottedDigits && ((c >= '0' && c <= '9') || c == '.');
        colon = colon || c == ':';
    }
    if (!dottedDigits && !colon) return std::nullopt;
    // Longer than any address text: inet_pton refuses it all the same.
    std::array<char, 64> literal{};
    if (text.size() >= literal.size()) return std::nullopt;
    std::copy(text.begin(), text.end(), literal.begin());
    in_addr v4{};
    if (dottedDigits && inet_pton(AF_INET, literal.data(), &v4) == 1) return 32;
    in6_addr v6{};
    if (colon && inet_pton(AF_INET6, literal.data(), &v6) == 1) return 128;
    return std::nullopt;
}

bool cidr(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) return false;
    const std::optional<int> width = ipBits(text.substr(0, slash));
    if (!width) return false;
    const std::string_view prefixText = text.substr(slash + 1);
    if (prefixText.empty()) return false;
    for (char c : prefixText) {
        if (c < '0' || c > '9') return false;
    }
    std::int64_t prefix = 0;
    const auto [end, error] =
        std::from_chars(prefixText.data(), prefixText.data() + prefixText.size(), prefix);
    if (error != std::errc() || end != prefixText.data() + prefixText.size()) return false;
    return prefix <= *width;
}

bool keyword(std::string_view text) {
    // Invalid UTF-8 could never be written into the profile document, so it is no keyword.
    return !text.empty() && text.size() <= 253 && text.find(',') == std::string_view::npos &&
           unicode::isValidUTF8(text) && !unicode::containsWhiteSpaceOrControl(text);
}

}  // namespace clientcore::Validation
