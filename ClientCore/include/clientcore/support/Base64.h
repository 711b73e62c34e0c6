#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace clientcore::base64 {

std::string encode(std::string_view bytes);  // standard alphabet, padded

// Strict standard Base64: only A-Z a-z 0-9 + /, length a multiple of 4, "=" only as the last
// one or two characters. No white space. Returns nothing on any fault.
std::optional<std::string> decodeStrict(std::string_view text);

// URL-safe text to standard: "-" -> "+", "_" -> "/", then "=" appended until the length is a
// multiple of 4. The result still has to pass decodeStrict.
std::string normalizedFromURLSafe(std::string_view text);

}  // namespace clientcore::base64
