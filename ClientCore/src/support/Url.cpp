/*
 * Splits a URL into its parts, checks the characters of each and percent-decodes them, and also
 * offers standalone encoding and decoding. Text flows through `parse`, which cuts off the
 * fragment, then the query, then the scheme, hands what lies between "//" and the next "/" to
 * `parseAuthority`, and takes the remainder as the path. Each piece is checked against a shared
 * table of character sets before it is decoded, because `decodeChecked` reads escapes without
 * checking them. The query is kept raw and is split and decoded only when `queryItems` is called.
 */
#include "clientcore/support/Url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "clientcore/support/Unicode.h"

namespace clientcore {
namespace {

constexpr bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Needs a hex digit. Setting bit 0x20 turns "A" to "F" into lower case, so one subtraction serves
// both cases: "B" becomes "b", giving 1 + 10 = 11.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The RFC's character sets as bits of one table: links are read byte by byte.
enum CharacterSet : std::uint8_t {
    unreserved = 1,  // ALPHA DIGIT - . _ ~
    subDelim = 2,    // ! $ & ' ( ) * + , ; =
    colon = 4,
    at = 8,
    slash = 16,
    question = 32,
};

// Built at compile time, one byte per character with a bit for each set it belongs to. Bytes from
// 0x80 up match no test and stay 0, so unescaped non-ASCII text is refused wherever the table is
// consulted.
constexpr std::array<std::uint8_t, 256> characterSets = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        if (isAlpha(ch) || isDigit(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~')
            table[c] |= unreserved;
    }
    for (const char c : std::string_view("!$&'()*+,;=")) table[static_cast<unsigned char>(c)] |= subDelim;
    table[':'] |= colon;
    table['@'] |= at;
    table['/'] |= slash;
    table['?'] |= question;
    return table;
}();

constexpr std::uint8_t pathCharacters = unreserved | subDelim | colon | at;

// Every character is in `allowed` or starts a well-formed escape: one pass for both.
bool consistsOf(std::string_view text, std::uint8_t allowed) {
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "%4" the index i + 2 equals the size, so it
            // fails before anything is read past the end.
            if (i + 2 >= size || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
        } else if ((characterSets[static_cast<unsigned char>(c)] & allowed) == 0) {
            return false;
        }
    }
    return true;
}

bool isPath(std::string_view text) { return consistsOf(text, pathCharacters | slash); }
bool isQueryOrFragment(std::string_view text) { return consistsOf(text, pathCharacters | slash | question); }
// "@" is left out, so a second "@" in an authority ends up in the host and is refused there.
bool isUserInfo(std::string_view text) { return consistsOf(text, unreserved | subDelim | colon); }
bool isRegName(std::string_view text) { return consistsOf(text, unreserved | subDelim); }

// Percent-decodes text whose escapes are known to be well formed; nothing when the bytes are
// not UTF-8. Written into a buffer of the text's size, which decoding never exceeds.
std::optional<std::string> decodeChecked(std::string_view text) {
    std::string out;
    const std::size_t firstEscape = text.find('%');
    if (firstEscape == std::string_view::npos) {
        out.assign(text);
    } else {
        out.resize(text.size());
        char* const begin = out.data();
        char* end = std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(firstEscape), begin);
        for (std::size_t i = firstEscape; i < text.size(); ++i) {
            if (text[i] == '%') {
                *end++ = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
                i += 2;
            } else {
                *end++ = text[i];
            }
        }
        out.resize(static_cast<std::size_t>(end - begin));
    }
    // Checked only once all bytes are in place, because one character may be spread over several
    // escapes, as in "%C3%A9".
    if (!unicode::isValidUTF8(out)) return std::nullopt;
    return out;
}

bool isScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text.front())) return false;
    for (const char c : text)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// IP-literal: an IPv6 address in brackets. IPvFuture and zone identifiers are refused: no
// part of the system can use them.
bool isIpLiteral(std::string_view bracketed) {
    // The copy supplies the terminating NUL that inet_pton needs and a string_view does not
    // promise.
    const std::string inner(bracketed.substr(1, bracketed.size() - 2));
    // inet_pton reads up to the first NUL, so a NUL would hide whatever follows it.
    if (inner.find('\0') != std::string::npos) return false;
    in6_addr address{};
    return inet_pton(AF_INET6, inner.c_str(), &address) == 1;
}

// Fills `out` as it goes, so after a false result some fields may already be set and `out` must be
// dropped, as `parse` does.
bool parseAuthority(std::string_view authority, UrlComponents& out) {
    // Here `at` and, further down, `colon` are positions that hide the character set bits of the
    // same names.
    const std::size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        if (!isUserInfo(userInfo)) return false;
        // The first ":" separates the two, so "a:b:c" gives user "a" and password "b:c". Without a
        // ":" the whole text is the user and the password is not touched.
        const std::size_t colon = userInfo.find(':');
        out.rawUser = std::string(userInfo.substr(0, colon));
        out.user = decodeChecked(out.rawUser);
        if (!out.user) return false;
        if (colon != std::string_view::npos) {
            out.rawPassword = std::string(userInfo.substr(colon + 1));
            out.password = decodeChecked(out.rawPassword);
            if (!out.password) return false;
        }
        authority.remove_prefix(at + 1);
    }

    std::string_view host;
    std::string_view afterHost;
    // An IPv6 address holds colons itself, so the end of a bracketed host must be found by "]" and
    // not by the first ":".
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        if (!isIpLiteral(host)) return false;
        afterHost = authority.substr(close + 1);
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (!isRegName(host)) return false;
        // The ":" stays in `afterHost`, so both kinds of host share the port check below:
        // "[::1]:80" and "h:80" both leave ":80".
        afterHost = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    if (!afterHost.empty()) {
        if (afterHost.front() != ':') return false;
        // Records the ":" separately from the number, so "h:" is accepted and can be told from
        // "h", though neither sets a port.
        out.hasPortDelimiter = true;
        const std::string_view digits = afterHost.substr(1);
        // from_chars would accept a leading "-", so digits are checked first. What can still fail
        // there is a number too large for 64 bits.
        for (const char c : digits)
            if (!isDigit(c)) return false;
        if (!digits.empty()) {
            std::int64_t port = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
            if (error != std::errc() || end != digits.data() + digits.size()) return false;
            out.port = port;
        }
    }
    out.rawHost = std::string(host);
    if (!host.empty()) {
        // A registered name passed the escape check; an IP literal holds no "%".
        out.host = decodeChecked(host);
        if (!out.host) return false;
        // An escaped bracket would make a registered name read as an IP literal.
        if (host.front() != '[' &&
            std::any_of(out.host->begin(), out.host->end(), [](char c) { return c == '[' || c == ']'; }))
            return false;
    }
    return true;
}

}  // namespace

// Gives nothing without a query or when a name or value fails to decode, and an empty list for a
// bare "?". Pieces are split before decoding, so an escaped "&" or "=" stays part of its name or
// value. A "+" is not turned into a space.
std::optional<std::vector<UrlQueryItem>> UrlComponents::queryItems() const {
    if (!rawQuery) return std::nullopt;
    std::vector<UrlQueryItem> items;
    if (rawQuery->empty()) return items;
    std::string_view rest(*rawQuery);
    for (;;) {
        const std::size_t amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        // Only the first "=" separates, so "a=b=c" has the value "b=c". "a=" has an empty value,
        // while "a" has none.
        const std::size_t equals = piece.find('=');
        UrlQueryItem item;
        std::optional<std::string> name = url::percentDecode(piece.substr(0, equals));
        if (!name) return std::nullopt;
        item.name = std::move(*name);
        if (equals != std::string_view::npos) {
            item.value = url::percentDecode(piece.substr(equals + 1));
            if (!item.value) return std::nullopt;
        }
        items.push_back(std::move(item));
        // The end is tested after the item is stored, so empty pieces count too: "a&&b" gives
        // three items and "a&" gives two.
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

std::optional<std::string> UrlComponents::hostWithoutBrackets() const {
    if (!host) return std::nullopt;
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']')
        return host->substr(1, host->size() - 2);
    return host;
}

namespace url {

bool hasWellFormedEscapes(std::string_view text) {
    // Resumes three characters on, past the whole escape. When that lies beyond the end, `find`
    // returns npos and the loop stops.
    for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 3)) {
        if (i + 2 >= text.size()) return false;
        if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
    }
    return true;
}

std::optional<std::string> percentDecode(std::string_view text) {
    if (!hasWellFormedEscapes(text)) return std::nullopt;
    return decodeChecked(text);
}

// Works byte by byte, and bytes from 0x80 up are escaped even if `allowed` lists them, so "é" in
// UTF-8 becomes "%C3%A9". Unless `allowed` holds "%", text that is already encoded is encoded
// again: "%20" becomes "%2520".
std::string percentEncode(std::string_view text, std::string_view allowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && allowed.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        }
    }
    return out;
}

std::optional<UrlComponents> parse(std::string_view text) {
    UrlComponents out;
    std::string_view rest = text;

    // The fragment goes first because it may hold "?", "/" and ":", which would mislead the later
    // searches. A second "#" is in no character set and is refused.
    const std::size_t fragmentStart = rest.find('#');
    if (fragmentStart != std::string_view::npos) {
        const std::string_view fragment = rest.substr(fragmentStart + 1);
        if (!isQueryOrFragment(fragment)) return std::nullopt;
        out.rawFragment = std::string(fragment);
        out.fragment = decodeChecked(fragment);
        if (!out.fragment) return std::nullopt;
        rest = rest.substr(0, fragmentStart);
    }
    // The query must go before the scheme and authority are sought, since it may hold ":", "/" and
    // "@" as well.
    const std::size_t queryStart = rest.find('?');
    if (queryStart != std::string_view::npos) {
        const std::string_view query = rest.substr(queryStart + 1);
        // Items are decoded one by one in queryItems(); here only the characters and escapes.
        if (!isQueryOrFragment(query)) return std::nullopt;
        out.rawQuery = std::string(query);
        rest = rest.substr(0, queryStart);
    }

    // A scheme is the text before the first ":" when no "/" comes earlier. Anything else
    // before that ":" makes the text a relative reference whose first segment holds a ":",
    // which RFC 3986 does not allow.
    const std::size_t colon = rest.find(':');
    // Without a "/" the search gives npos, the largest value, so "mailto:x" still has a scheme. In
    // "/a:b" the "/" comes first and the ":" belongs to the path.
    if (colon != std::string_view::npos && colon < rest.find('/')) {
        const std::string_view scheme = rest.substr(0, colon);
        if (!isScheme(scheme)) return std::nullopt;
        out.scheme = std::string(scheme);
        rest.remove_prefix(colon + 1);
    }

    if (rest.substr(0, 2) == "//") {
        out.hasAuthority = true;
        rest.remove_prefix(2);
        const std::size_t pathStart = rest.find('/');
        if (!parseAuthority(rest.substr(0, pathStart), out)) return std::nullopt;
        rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    }

    if (!isPath(rest)) return std::nullopt;
    out.rawPath = std::string(rest);
    out.path = decodeChecked(rest);
    return out;
}

}  // namespace url
}  // namespace clientcore
