#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace clientcore {

// A UUID: random v4 when made here; text is 8-4-4-4-12 hexadecimal digits, written upper-case,
// read in either case.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;       // upper-case, as stored
    std::string lowerText() const;  // lower-case, as the engine tags use it

    // Written out: the defaulted form calls memcmp, this compares two words in place, and
    // every hash table walk over identifiers compares.
    friend bool operator==(const Uuid& a, const Uuid& b) {
        return std::memcmp(a.bytes.data(), b.bytes.data(), sizeof a.bytes) == 0;
    }
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// Both halves through the splitmix64 finalizer: a few instructions, inline, so the hash tables
// that recompute it while walking a bucket stay fast; random identifiers and ones made in
// sequence spread alike, and the value is stable across runs.
struct UuidHash {
    std::size_t operator()(const Uuid& id) const noexcept {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::memcpy(&low, id.bytes.data(), sizeof low);
        std::memcpy(&high, id.bytes.data() + sizeof low, sizeof high);
        std::uint64_t hash = (low * 0x9e3779b97f4a7c15ULL) ^ high;
        hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ULL;
        hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<std::size_t>(hash ^ (hash >> 31));
    }
};

}  // namespace clientcore

template <>
struct std::hash<clientcore::Uuid> : clientcore::UuidHash {};
