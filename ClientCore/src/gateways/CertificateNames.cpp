// Names are read from the ranges the layout walk found; nothing is parsed twice, and each
// text is converted to UTF-8 the way TLS libraries show it (one-byte string types as
// Latin-1, BMP and universal strings as UCS-2 and UCS-4).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/CertificateFingerprint.h"
#include "clientcore/support/Unicode.h"
#include "gateways/DerReader.h"

namespace clientcore::CertificateFingerprint {

namespace {

using namespace detail;

constexpr std::string_view commonNameOid = "\x55\x04\x03";
constexpr std::string_view organisationOid = "\x55\x04\x0A";
constexpr std::string_view alternativeNamesOid = "\x55\x1D\x11";

constexpr std::uint8_t tagUTF8String = 0x0C;
constexpr std::uint8_t tagUniversalString = 0x1C;
constexpr std::uint8_t tagBMPString = 0x1E;
constexpr std::uint8_t tagDNSName = 0x82;
constexpr std::uint8_t tagExtensions = 0xA3;

// Numeric, printable, T61, IA5 and visible strings: one byte per character.
bool isOneByteString(std::uint8_t tag) {
    return tag == 0x12 || tag == 0x13 || tag == 0x14 || tag == 0x16 || tag == 0x1A;
}

bool isStringTag(std::uint8_t tag) {
    return isOneByteString(tag) || tag == tagUTF8String || tag == tagUniversalString || tag == tagBMPString;
}

void appendUTF8(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

std::string latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) appendUTF8(out, static_cast<unsigned char>(c));
    return out;
}

// Big-endian units of `width` bytes, each one scalar; surrogates and values past U+10FFFF
// are not text.
std::string wide(std::string_view bytes, std::size_t width) {
    if (bytes.size() % width != 0) refuse();
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += width) {
        char32_t scalar = 0;
        for (std::size_t k = 0; k < width; ++k)
            scalar = (scalar << 8) | static_cast<unsigned char>(bytes[i + k]);
        if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) refuse();
        appendUTF8(out, scalar);
    }
    return out;
}

// A name's attribute value as UTF-8, or nothing when it is not a string. A string that does
// not decode, or one in the constructed form DER forbids, refuses the certificate.
std::optional<std::string> textOf(const DerReader& reader, const Node& value) {
    if ((value.tag & 0xC0) == 0 && (value.tag & constructedBit) != 0 && isStringTag(value.tag & 0x1F))
        refuse();
    const std::string_view bytes = reader.view(value.content);
    if (value.tag == tagUTF8String) {
        if (!unicode::isValidUTF8(bytes)) refuse();
        return std::string(bytes);
    }
    if (isOneByteString(value.tag)) return latin1(bytes);
    if (value.tag == tagBMPString) return wide(bytes, 2);
    if (value.tag == tagUniversalString) return wide(bytes, 4);
    return std::nullopt;
}

// A Name: a sequence of sets of (type, value) pairs. The first CN and the first O are kept
// when `names` is given; every text is decoded either way.
void readName(const DerReader& reader, const Node& name, CertificateNames* names) {
    bool commonNameSeen = false;
    bool organisationSeen = false;
    for (const Node& relative : reader.children(name)) {
        if (relative.tag != tagSet) refuse();
        for (const Node& attribute : reader.children(relative)) {
            if (attribute.tag != tagSequence) refuse();
            const std::vector<Node> pair = reader.children(attribute);
            if (pair.size() != 2 || pair[0].tag != tagObjectIdentifier) refuse();
            std::optional<std::string> text = textOf(reader, pair[1]);
            if (names == nullptr) continue;
            const std::string_view type = reader.view(pair[0].content);
            if (type == commonNameOid && !commonNameSeen) {
                commonNameSeen = true;
                names->commonName = std::move(text);
            } else if (type == organisationOid && !organisationSeen) {
                organisationSeen = true;
                names->organisation = std::move(text);
            }
        }
    }
}

// The DER inside the alternative names' OCTET STRING: a sequence of general names, each one
// of the nine context-specific choices. Lists run to hundreds of names, so each is read and
// checked in one step.
bool isGeneralName(std::uint8_t tag) {
    switch (tag) {
        case 0xA0:
        case 0x81:
        case 0x82:
        case 0xA3:
        case 0xA4:
        case 0xA5:
        case 0x86:
        case 0x87:
        case 0x88:
            return true;
        default:
            return false;
    }
}

std::optional<std::string> firstDNSName(std::string_view encoded) {
    const DerReader inner(encoded);
    const Node list = inner.read(0, encoded.size());
    if (list.tag != tagSequence || list.full.end != encoded.size()) refuse();
    std::optional<std::string> found;
    for (std::size_t position = list.content.begin; position < list.content.end;) {
        const Node name = inner.read(position, list.content.end);
        if (!isGeneralName(name.tag)) refuse();
        inner.validate(name, 1);
        if (name.tag == tagDNSName && !found) found = latin1(inner.view(name.content));
        position = name.full.end;
    }
    return found;
}

// Extensions: [3] holding a sequence of (identifier, optional critical flag, OCTET STRING).
std::optional<std::string> alternativeDNSName(const DerReader& reader, const Node& wrapper) {
    const std::vector<Node> wrapped = reader.children(wrapper);
    if (wrapped.size() != 1 || wrapped[0].tag != tagSequence) refuse();
    std::optional<std::string> found;
    bool seen = false;
    for (const Node& extension : reader.children(wrapped[0])) {
        if (extension.tag != tagSequence) refuse();
        const std::vector<Node> fields = reader.children(extension);
        if (fields.size() < 2 || fields.size() > 3 || fields[0].tag != tagObjectIdentifier ||
            fields.back().tag != tagOctetString) {
            refuse();
        }
        if (fields.size() == 3) {
            const Node& critical = fields[1];
            if (critical.tag != tagBoolean || critical.content.size() != 1) refuse();
            const std::uint8_t flag = reader.byte(critical.content.begin);
            if (flag != 0x00 && flag != 0xFF) refuse();
        }
        if (reader.view(fields[0].content) != alternativeNamesOid) continue;
        // Two lists of alternative names leave it open which one a reader would show.
        if (seen) refuse();
        seen = true;
        found = firstDNSName(reader.view(fields.back().content));
    }
    return found;
}

// After the key: issuer unique identifier [1], subject unique identifier [2], extensions
// [3], each at most once and in that order.
std::optional<std::string> readAfterKey(const DerReader& reader, const std::vector<Node>& afterKey) {
    static constexpr std::array<std::uint8_t, 3> order = {0x81, 0x82, tagExtensions};
    std::size_t next = 0;
    std::optional<std::string> dnsName;
    for (const Node& element : afterKey) {
        while (next < order.size() && order[next] != element.tag) ++next;
        if (next == order.size()) refuse();
        if (element.tag == tagExtensions) dnsName = alternativeDNSName(reader, element);
        ++next;
    }
    return dnsName;
}

}  // namespace

CertificateSummary summary(std::string_view der) {
    const DerReader reader(der);
    const CertificateLayout parts = layout(reader, der);
    CertificateSummary result{std::string(reader.view(parts.keyInfo.full)), {}};
    readName(reader, parts.issuer, nullptr);
    readName(reader, parts.subject, &result.names);
    result.names.firstDNSName = readAfterKey(reader, parts.afterKey);
    return result;
}

}  // namespace clientcore::CertificateFingerprint
