/*
 * Turns a set of named secrets into one block of AES-256-GCM ciphertext and back. Sealing writes
 * header, entries and room for the tag into a single buffer, then encrypts the entries in place;
 * opening checks the header, has the cipher verify the tag, and only then decodes the entries. A
 * Draft lays pending changes over a base set, so the changed content can be sealed first and
 * merged into the base afterwards with applyTo.
 */
#include "clientcore/support/CredentialVaultFile.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "clientcore/support/Base64.h"

namespace clientcore::vault {
namespace {

constexpr std::string_view magic = "TAVVAULT";
constexpr char currentVersion = 1;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
// Magic, version and nonce: 8 + 1 + 12 = 21 bytes. With the 16-byte tag the smallest file, an
// empty vault, is 37 bytes.
constexpr std::size_t headerSize = magic.size() + 1 + nonceSize;
constexpr std::size_t lengthSize = 4;

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

// Secret bytes held for one call: wiped before their memory is given back. Callers size them
// once, so no reallocation leaves a copy behind.
struct WipedText {
    std::string bytes;
    // Unlike a plain memset on memory about to be freed, OPENSSL_cleanse is not optimized away.
    ~WipedText() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

unsigned char* writable(std::string& bytes, std::size_t offset = 0) {
    return reinterpret_cast<unsigned char*>(bytes.data() + offset);
}
const unsigned char* readable(std::string_view bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Most significant byte first: 300 is written as 00 00 01 2C. Only the low 32 bits are kept; seal
// bounds the total before it gets here, so its lengths fit.
void appendLength(std::string& out, std::size_t length) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
}

// One length-prefixed field from the front of `rest`, which moves past it.
std::optional<std::string_view> takeField(std::string_view& rest) {
    if (rest.size() < lengthSize) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < lengthSize; ++i) length = (length << 8) | static_cast<unsigned char>(rest[i]);
    rest.remove_prefix(lengthSize);
    // Checked before the cut: substr would quietly shorten the field, and remove_prefix past the
    // end is undefined.
    if (length > rest.size()) return std::nullopt;
    const std::string_view field = rest.substr(0, length);
    rest.remove_prefix(length);
    return field;
}

// The EVP calls take their lengths as int, so a larger size would change value in the casts.
bool fitsTheCipher(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

Key Key::random() {
    Key key;
    if (RAND_bytes(key.bytes_.data(), static_cast<int>(size)) != 1)
        throw std::runtime_error("no random bytes for a vault key");
    return key;
}

std::optional<Key> Key::fromText(std::string_view text) {
    std::optional<std::string> decoded = base64::decodeStrict(text);
    if (!decoded) return std::nullopt;
    // Taken over before the length check, so the refusing return wipes the bytes too.
    const WipedText bytes{std::move(*decoded)};
    if (bytes.bytes.size() != size) return std::nullopt;
    Key key;
    std::copy(bytes.bytes.begin(), bytes.bytes.end(), key.bytes_.begin());
    return key;
}

Key::Key(const Key& other) : bytes_(other.bytes_) {}

Key& Key::operator=(const Key& other) {
    bytes_ = other.bytes_;
    return *this;
}

Key::~Key() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

std::string Key::text() const {
    return base64::encode(std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how much of
// a key matched.
bool operator==(const Key& a, const Key& b) { return CRYPTO_memcmp(a.data(), b.data(), Key::size) == 0; }

namespace detail {

namespace {

// Must agree with appendEntries to the byte, since seal places the tag by this sum. Name "a" with
// secret "xyz" counts 2 * 4 + 1 + 3 = 12.
std::size_t encodedLength(const Draft& entries) {
    std::size_t total = 0;
    entries.forEach([&](std::string_view name, std::string_view secret) {
        total += 2 * lengthSize + name.size() + secret.size();
    });
    return total;
}

void appendEntries(std::string& out, const Draft& entries) {
    entries.forEach([&](std::string_view name, std::string_view secret) {
        appendLength(out, name.size());
        out.append(name);
        appendLength(out, secret.size());
        out.append(secret);
    });
}

}  // namespace

// Wraps the entries in a Draft without changes, so plain sets and drafts share one encoder.
std::string encodeEntries(const Entries& entries) {
    const Draft unchanged(entries);
    std::string out;
    out.reserve(encodedLength(unchanged));
    appendEntries(out, unchanged);
    return out;
}

// Empty plaintext gives an empty set. A cut-off field, an empty name or a name out of order
// refuses the whole text, never returning part of it. Empty secrets are accepted.
std::optional<Entries> decodeEntries(std::string_view plaintext) {
    Entries entries;
    std::string_view rest = plaintext;
    while (!rest.empty()) {
        const std::optional<std::string_view> name = takeField(rest);
        if (!name || name->empty()) return std::nullopt;
        const std::optional<std::string_view> secret = takeField(rest);
        if (!secret) return std::nullopt;
        // Strictly ascending: one form per content, no name twice.
        if (!entries.empty() && std::string_view(entries.rbegin()->first) >= *name) return std::nullopt;
        // Names arrive in ascending order, so the end is the right hint and the insert needs no
        // search.
        entries.emplace_hint(entries.end(), std::string(*name), std::string(*secret));
    }
    return entries;
}

}  // namespace detail

// A pending change hides the stored entry. A change without a value is a deletion, so the answer
// is null even while the base still holds the name.
const std::string* Draft::find(std::string_view name) const {
    if (const auto change = changes_.find(name); change != changes_.end())
        return change->second ? &*change->second : nullptr;
    const auto stored = base_->find(name);
    return stored == base_->end() ? nullptr : &stored->second;
}

void Draft::set(std::string_view name, std::string value) {
    // Setting the stored value again drops the pending change, so the draft holds only real
    // differences: with a=1 stored, setting a=2 and then a=1 leaves nothing pending.
    if (const auto stored = base_->find(name); stored != base_->end() && stored->second == value) {
        if (const auto change = changes_.find(name); change != changes_.end()) changes_.erase(change);
        return;
    }
    changes_.insert_or_assign(std::string(name), std::move(value));
}

void Draft::erase(std::string_view name) {
    // A name the base lacks needs no deletion mark; dropping a pending addition is enough.
    if (base_->find(name) == base_->end()) {
        if (const auto change = changes_.find(name); change != changes_.end()) changes_.erase(change);
        return;
    }
    changes_.insert_or_assign(std::string(name), std::nullopt);
}

// Empties the draft as it goes, hence callable only on an rvalue.
void Draft::applyTo(Entries& base) && {
    while (!changes_.empty()) {
        // Map keys are const in place; extracting the node makes the key movable, so neither name
        // nor secret has to be copied.
        auto change = changes_.extract(changes_.begin());
        if (change.mapped())
            base.insert_or_assign(std::move(change.key()), std::move(*change.mapped()));
        else
            base.erase(change.key());
    }
}

std::string seal(const Entries& entries, const Key& key) { return seal(Draft(entries), key); }

std::string seal(const Draft& entries, const Key& key) {
    const std::size_t length = detail::encodedLength(entries);
    // Also keeps every field length within the four bytes appendLength writes.
    if (!fitsTheCipher(length)) throw std::runtime_error("vault too large to seal");

    // The entries are encrypted where they are written, one buffer at the file's exact size:
    // no second copy of every secret, and none left behind by a growing string.
    std::string file;
    file.reserve(headerSize + length + tagSize);
    file.append(magic);
    file.push_back(static_cast<char>(currentVersion));
    file.append(nonceSize, '\0');
    detail::appendEntries(file, entries);
    // Room for the tag, so writing it later cannot grow the string and move the secrets. The
    // 12-byte example makes 21 + 12 + 16 = 49 bytes.
    file.append(tagSize, '\0');
    // Handed to the wiper before the random and cipher steps, so a throw from either clears the
    // entries.
    WipedText unsealed{std::move(file)};
    std::string& bytes = unsealed.bytes;
    unsigned char* nonce = writable(bytes, magic.size() + 1);
    // Drawn anew for each seal: using a GCM nonce twice under one key exposes relations between
    // the plaintexts and lets tags be forged.
    if (RAND_bytes(nonce, static_cast<int>(nonceSize)) != 1) throw std::runtime_error("no random nonce");

    const Context context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    // GCM output is as long as its input, so the ciphertext can overwrite the entries through the
    // same pointer.
    unsigned char* entriesAt = writable(bytes, headerSize);
    // The order matters: the cipher is chosen first, the nonce length is set before key and nonce
    // go in, and the header is passed with a null output, which authenticates it without
    // encrypting it. The tag exists only after the final call. The first failure skips the
    // remaining steps.
    const bool sealed =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) ==
            1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &written, readable(bytes), static_cast<int>(headerSize)) ==
            1 &&
        (length == 0 ||
         EVP_EncryptUpdate(context.get(), entriesAt, &written, entriesAt, static_cast<int>(length)) == 1) &&
        EVP_EncryptFinal_ex(context.get(), writable(bytes, headerSize + length), &finalWritten) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                            writable(bytes, headerSize + length)) == 1;
    // A refusal leaves the entries in the clear: the wiper clears them.
    if (!sealed) throw std::runtime_error("the cipher refused to seal the vault");
    return std::move(bytes);
}

Opened open(std::string_view file, const Key& key) {
    // The size test comes first, so the reads of magic and version stay inside the file. A
    // mismatch returns a default Opened before the key is used.
    if (file.size() < headerSize + tagSize || file.substr(0, magic.size()) != magic ||
        file[magic.size()] != currentVersion || !fitsTheCipher(file.size()))
        return {};
    const std::string_view header = file.substr(0, headerSize);
    // What lies between header and tag: a 49-byte file has 49 - 21 - 16 = 12 bytes here.
    const std::string_view ciphertext = file.substr(headerSize, file.size() - headerSize - tagSize);
    // The tag is only read, but the call takes a mutable pointer.
    std::array<unsigned char, tagSize> tag{};
    std::copy(file.end() - tagSize, file.end(), tag.begin());

    WipedText plaintext{std::string(ciphertext.size(), '\0')};
    const Context context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    // Mirrors seal, with the same header as authenticated data. The update writes plaintext before
    // it is verified; the tag must be set before the final call, which does the check, so nothing
    // reads the plaintext until that succeeds.
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) ==
            1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(),
                           readable(header.substr(magic.size() + 1))) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &written, readable(header), static_cast<int>(headerSize)) ==
            1 &&
        (ciphertext.empty() ||
         EVP_DecryptUpdate(context.get(), writable(plaintext.bytes), &written, readable(ciphertext),
                           static_cast<int>(ciphertext.size())) == 1) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) ==
            1 &&
        EVP_DecryptFinal_ex(context.get(), writable(plaintext.bytes, plaintext.bytes.size()),
                            &finalWritten) == 1;
    // A wrong key, altered bytes and a failed cipher call all end here with the same status.
    if (!opened) return {OpenStatus::doesNotDecrypt, {}};
    std::optional<Entries> entries = detail::decodeEntries(plaintext.bytes);
    // Text that passes the tag but breaks the entry format is reported the same way.
    if (!entries) return {OpenStatus::doesNotDecrypt, {}};
    return {OpenStatus::ok, std::move(*entries)};
}

}  // namespace clientcore::vault
