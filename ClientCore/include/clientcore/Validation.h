#pragma once
// The core's static checks. Every failure of a throwing check is a ClientCoreError.
#include <optional>
#include <string_view>

namespace clientcore::Validation {

// Host and address checks: lexical, pure, never throw.
bool domain(std::string_view text);                 // host name of 1...253 bytes, LDH labels
std::optional<int> ipBits(std::string_view text);   // 32 for IPv4, 128 for IPv6, else nothing
bool cidr(std::string_view text);                   // address "/" prefix within its width
bool keyword(std::string_view text);                // 1...253 bytes, no ",", no space/control

}  // namespace clientcore::Validation
