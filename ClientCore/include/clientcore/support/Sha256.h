/*
 * Computes SHA-256 digests, raw or as lower-case hex text.
 */
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace clientcore {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
// Two digits per byte, so a 32-byte digest gives 64 characters.
std::string hexLower(const std::uint8_t* bytes, std::size_t count);
std::string sha256HexLower(std::string_view bytes);

}  // namespace clientcore
