/*
 * Converts bytes to padded Base64 and back. decodeStrict knows only the standard alphabet, so
 * URL-safe text must pass through normalizedFromURLSafe first. The decoding table is derived from
 * the encoding alphabet, which keeps the two directions in step.
 */
#include "clientcore/support/Base64.h"

#include <array>
#include <cstdint>

namespace clientcore::base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decodeTable = [] {
    std::array<std::int8_t, 256> table{};
    // -1 marks bytes outside the alphabet, "=" and white space among them.
    table.fill(-1);
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}();

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto at = [&](std::size_t k) {
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended over their
        // neighbours in the group.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out.push_back(alphabet[(group >> 18) & 0x3F]);
        out.push_back(alphabet[(group >> 12) & 0x3F]);
        out.push_back(alphabet[(group >> 6) & 0x3F]);
        out.push_back(alphabet[group & 0x3F]);
    }
    const std::size_t left = bytes.size() - i;
    if (left == 0) return out;
    // One or two bytes remain, and the missing ones count as zero bits: "M" becomes "TQ==".
    const std::uint32_t group = (at(i) << 16) | (left == 2 ? at(i + 1) << 8 : 0);
    out.push_back(alphabet[(group >> 18) & 0x3F]);
    out.push_back(alphabet[(group >> 12) & 0x3F]);
    out.push_back(left == 2 ? alphabet[(group >> 6) & 0x3F] : '=');
    out.push_back('=');
    return out;
}

std::optional<std::string> decodeStrict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two "=" count as padding. In "A===" the first one is left among the data and is
    // refused by the table.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    // Each data character carries six bits: "TQ==" has two, so 12 bits give one whole byte. Empty
    // text decodes to an empty string, not to a failure.
    const std::size_t dataLength = text.size() - padding;
    // Written into a buffer of the decoded size rather than byte by byte.
    std::string out(dataLength * 6 / 8, '\0');
    char* next = out.data();
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < dataLength; ++i) {
        const std::int8_t value = decodeTable[static_cast<unsigned char>(text[i])];
        if (value < 0) return std::nullopt;  // also catches "=" before the end
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *next++ = static_cast<char>((accumulator >> bits) & 0xFF);
        }
    }
    return out;
}

// Restores padding that was left off, so "TQ" becomes "TQ==". A length that is one over a multiple
// of four gains three "=", which decodeStrict refuses.
std::string normalizedFromURLSafe(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (out.size() % 4 != 0) out.push_back('=');
    return out;
}

}  // namespace clientcore::base64
