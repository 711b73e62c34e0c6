#pragma once
// Small text rules shared by the plugin option parser and the per-plugin rules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clientcore::plugins {

// Trims white space other than line breaks (spaces, tabs, other space separators) at both ends.
std::string trimSpaces(std::string_view text);

// A decimal integer: optional "+" or "-", then one or more ASCII digits, within the signed
// 64-bit range. Anything else (white space included) gives nothing.
std::optional<std::int64_t> decimalInteger(std::string_view text);

}  // namespace clientcore::plugins
