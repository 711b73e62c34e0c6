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

// Changes to a vault's entries, held apart from them until they are sealed and written: the
// entries stay as they were for their readers meanwhile, and only what changes is held twice
// (a copy of 100,000 entries for each change would be some 20 MB).
class Draft {
   public:
    explicit Draft(const Entries& base) : base_(&base) {}

    const Entries& base() const { return *base_; }
    // The entry's value as the draft has it; null when it has none.
    const std::string* find(std::string_view name) const;
    // Nothing is held for a change back to what the base has.
    void set(std::string_view name, std::string value);
    void erase(std::string_view name);
    // No entry differs from the base.
    bool empty() const { return changes_.empty(); }
    // Every entry as the draft has it, in ascending name order: visit(name, value).
    template <typename Visit>
    void forEach(Visit visit) const;
    // Makes `base`, the entries the draft was made on, what the draft has.
    void applyTo(Entries& base) &&;

   private:
    const Entries* base_;
    std::map<std::string, std::optional<std::string>, std::less<>> changes_;  // nothing: erased
};

template <typename Visit>
void Draft::forEach(Visit visit) const {
    auto stored = base_->begin();
    auto change = changes_.begin();
    while (stored != base_->end() || change != changes_.end()) {
        if (change == changes_.end() || (stored != base_->end() && stored->first < change->first)) {
            visit(std::string_view(stored->first), std::string_view(stored->second));
            ++stored;
            continue;
        }
        if (stored != base_->end() && stored->first == change->first) ++stored;
        if (change->second) visit(std::string_view(change->first), std::string_view(*change->second));
        ++change;
    }
}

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
std::string seal(const Draft& draft, const Key& key);
Opened open(std::string_view file, const Key& key);

// The plaintext inside the seal; what the fuzz target reaches past the tag.
namespace detail {
std::string encodeEntries(const Entries& entries);
// Nothing for bytes that are not exactly what encodeEntries writes.
std::optional<Entries> decodeEntries(std::string_view plaintext);
}  // namespace detail

}  // namespace clientcore::vault
