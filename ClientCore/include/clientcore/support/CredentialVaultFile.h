#pragma once
// The credentials vault's file: every stored secret under its name, sealed with AES-256-GCM
// under a 256-bit key that is kept elsewhere (the file never holds it).
//
//   "TAVVAULT" | version (1 byte) | nonce (12 bytes) | ciphertext | tag (16 bytes)
//
// The magic, the version and the nonce are authenticated along with the ciphertext; a new
// random nonce seals every write. Inside, for each entry in ascending name order: the name's
// length (4 bytes, big-endian) and the name, then the secret's length and the secret.
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace clientcore::vault {

// A 256-bit key; its bytes are wiped when it goes. Its text (Base64) is what the keychain
// item holds.
class Key {
   public:
    static constexpr std::size_t size = 32;

    // Throws std::runtime_error when the system has no randomness to give.
    static Key random();
    static std::optional<Key> fromText(std::string_view text);

    Key(const Key& other);
    Key& operator=(const Key& other);
    ~Key();

    std::string text() const;
    const unsigned char* data() const { return bytes_.data(); }

    friend bool operator==(const Key& a, const Key& b);

   private:
    Key() = default;
    std::array<unsigned char, size> bytes_{};
};

using Entries = std::map<std::string, std::string, std::less<>>;

enum class OpenStatus {
    ok,
    notAVault,       // too short, another magic or a version this code does not know
    doesNotDecrypt,  // another key, or bytes changed after sealing
};

struct Opened {
    OpenStatus status = OpenStatus::notAVault;
    Entries entries;  // only with `ok`
};

// Throws std::runtime_error when the cipher refuses (it does not for valid input).
std::string seal(const Entries& entries, const Key& key);
Opened open(std::string_view file, const Key& key);

// The plaintext inside the seal; what the fuzz target reaches past the tag.
namespace detail {
std::string encodeEntries(const Entries& entries);
// Nothing for bytes that are not exactly what encodeEntries writes.
std::optional<Entries> decodeEntries(std::string_view plaintext);
}  // namespace detail

}  // namespace clientcore::vault
