#pragma once
// A strict, bounded DER reader over one buffer of certificate bytes from an unverified server:
// every index is tested against its window before a byte is read, elements are byte ranges
// over the one input, and anything but well-formed DER is refused with the one error.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace clientcore::CertificateFingerprint::detail {

constexpr std::uint8_t tagBoolean = 0x01;
constexpr std::uint8_t tagInteger = 0x02;
constexpr std::uint8_t tagBitString = 0x03;
constexpr std::uint8_t tagOctetString = 0x04;
constexpr std::uint8_t tagObjectIdentifier = 0x06;
constexpr std::uint8_t tagSequence = 0x30;
constexpr std::uint8_t tagSet = 0x31;
constexpr std::uint8_t constructedBit = 0x20;

struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
};

struct Node {
    std::uint8_t tag = 0;
    Range full;
    Range content;
};

[[noreturn]] void refuse();

class DerReader {
   public:
    explicit DerReader(std::string_view bytes) : bytes_(bytes) {}

    std::uint8_t byte(std::size_t index) const {
        if (index >= bytes_.size()) refuse();
        return static_cast<std::uint8_t>(bytes_[index]);
    }
    std::string_view view(Range range) const { return bytes_.substr(range.begin, range.size()); }

    // The element starting at `start`, which must end by `end`.
    Node read(std::size_t start, std::size_t end) const;
    // The elements of a constructed node's content, which they must fill exactly.
    std::vector<Node> children(const Node& node) const;
    // The node and everything inside it: minimal lengths, at most sixteen levels, and the
    // content rules of integers, bit strings and object identifiers.
    void validate(const Node& node, int depth) const;

   private:
    void validateInteger(Range content) const;
    void validateBitString(Range content) const;
    void validateObjectIdentifier(Range content) const;

    std::string_view bytes_;
};

// A certificate's outer shape, checked, and its whole encoding validated.
struct CertificateLayout {
    Node issuer;
    Node subject;
    Node keyInfo;
    std::vector<Node> afterKey;  // the optional elements of TBSCertificate that follow the key
};

// `der` must be one certificate (1 byte to 1 MiB) and nothing after it.
CertificateLayout layout(const DerReader& reader, std::string_view der);

}  // namespace clientcore::CertificateFingerprint::detail
