/*
 * Computes SHA-256 digests through OpenSSL and writes bytes as lower-case hex.
 */
#include "clientcore/support/Sha256.h"

#include <openssl/sha.h>

namespace clientcore {

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

// Two digits per byte, high half first: 0xAF becomes "af". The caller must supply at least count
// readable bytes.
std::string hexLower(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

std::string sha256HexLower(std::string_view bytes) {
    const Sha256Digest digest = sha256(bytes);
    return hexLower(digest.data(), digest.size());
}

}  // namespace clientcore
