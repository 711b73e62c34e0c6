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

struct UuidHash {
    std::size_t operator()(const Uuid& id) const noexcept;
};

}  // namespace clientcore

template <>
struct std::hash<clientcore::Uuid> : clientcore::UuidHash {};
