/*
 * Gives the plugin rules two stateless helpers: trimming that works on decoded Unicode scalars,
 * and a strict decimal parser.
 */
#include "plugins/PluginsText.h"

#include <charconv>

#include "clientcore/support/Unicode.h"

namespace clientcore::plugins {

std::string trimSpaces(std::string_view text) {
    // Plain ASCII ends other than a space or a tab are kept: nothing to trim.
    const auto kept = [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != ' ' && c != '\t'; };
    if (!text.empty() && kept(text.front()) && kept(text.back())) return std::string(text);
    // These start values mean that nothing has been kept yet, so blank text ends with begin >= end
    // and gives an empty string. For " a b " they finish as 1 and 4, which keeps the inner space.
    std::size_t begin = text.size();
    std::size_t end = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        const char32_t scalar = unicode::decodeScalar(text, offset);
        if (unicode::isWhiteSpace(scalar) && !unicode::isLineBreak(scalar)) continue;
        if (begin == text.size()) begin = start;
        end = offset;
    }
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    std::string_view digits = text;
    // Only one sign is removed, so "+-5" fails the digit check below.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes "-" but not "+"; keep the minus so the lowest value still fits.
    const std::string_view number = text.front() == '-' ? text : digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Overflow ends here too: "9223372036854775808" is one past the maximum and gives nothing.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

}  // namespace clientcore::plugins
