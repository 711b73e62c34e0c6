/*
 * Checks that a buffer holds one well-formed DER certificate and finds the byte ranges of its main
 * parts. layout() drives the work: it reads the outer element, has validate() walk the whole tree,
 * then splits the levels with children() and picks parts by position and tag. Element headers are
 * decoded only in read(), whose bounds checks the other methods build on. Failures end in
 * refuse(), which throws, so no partial result escapes. Nodes are offsets into the reader's
 * buffer, so they mean something only with that reader while its bytes are alive.
 */
#include "gateways/DerReader.h"

#include <initializer_list>

#include "clientcore/CertificateFingerprint.h"

namespace clientcore::CertificateFingerprint::detail {

namespace {

constexpr std::size_t maxInputBytes = 1048576;
constexpr int maxDepth = 15;  // the outer element is depth 0: sixteen levels in all
constexpr std::uint8_t tagExplicitVersion = 0xA0;

// Extra nodes after the listed tags are allowed; callers that need an exact count test the size
// themselves.
void requireTags(const std::vector<Node>& nodes, std::size_t offset,
                 std::initializer_list<std::uint8_t> tags) {
    if (nodes.size() < offset + tags.size()) refuse();
    std::size_t index = offset;
    for (const std::uint8_t tag : tags) {
        if (nodes[index++].tag != tag) refuse();
    }
}

}  // namespace

void refuse() { throw Failure(Failure::Case::invalidCertificate); }

Node DerReader::read(std::size_t start, std::size_t end) const {
    if (end > bytes_.size() || start > end || end - start < 2) refuse();
    const std::uint8_t tag = byte(start);
    // Low five bits all set announce a tag number that continues in further bytes. Refusing it
    // keeps every tag to one byte, so the length starts at start + 1.
    if (tag == 0x00 || (tag & 0x1F) == 0x1F) refuse();

    const std::uint8_t first = byte(start + 1);
    std::size_t contentStart = start + 2;
    std::size_t length = first;
    // Long form: the low seven bits count the length bytes that follow. For 30 82 01 F4, count is
    // 2, length becomes 0x01F4 = 500 and the content starts four bytes after the tag.
    if (first >= 0x80) {
        const std::size_t count = first & 0x7F;
        // A count of zero would be the indefinite length, which DER forbids.
        if (count < 1 || count > 4 || end - contentStart < count) refuse();
        if (byte(contentStart) == 0x00) refuse();
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | byte(contentStart + i);
        // DER wants the shortest form: 81 7F is refused because 7F alone says the same.
        if (length < 0x80) refuse();
        contentStart += count;
    }
    // Comparing with the space left, not adding first, keeps a huge length from overflowing the
    // sum.
    if (end - contentStart < length) refuse();
    return Node{tag, Range{start, contentStart + length}, Range{contentStart, contentStart + length}};
}

// Each step advances by at least the two header bytes, and an element that overruns the content
// makes read() throw, so the loop ends exactly at the content's end. Empty content gives an empty
// list.
std::vector<Node> DerReader::children(const Node& node) const {
    std::vector<Node> found;
    for (std::size_t position = node.content.begin; position < node.content.end;) {
        found.push_back(read(position, node.content.end));
        position = found.back().full.end;
    }
    return found;
}

void DerReader::validate(const Node& node, int depth) const {
    if (depth > maxDepth) refuse();
    if ((node.tag & constructedBit) != 0) {
        for (std::size_t position = node.content.begin; position < node.content.end;) {
            const Node child = read(position, node.content.end);
            validate(child, depth + 1);
            position = child.full.end;
        }
        return;
    }
    switch (node.tag) {
        case tagInteger:
            validateInteger(node.content);
            break;
        case tagBitString:
            validateBitString(node.content);
            break;
        case tagObjectIdentifier:
            validateObjectIdentifier(node.content);
            break;
        default:
            break;
    }
}

void DerReader::validateInteger(Range content) const {
    if (content.size() == 0) refuse();
    if (content.size() >= 2) {
        const std::uint8_t first = byte(content.begin);
        const std::uint8_t second = byte(content.begin + 1);
        // Refuses a first byte that only repeats the sign: 00 7F must be written 7F, while 00 80
        // needs its zero to stay positive 128.
        if ((first == 0x00 && second < 0x80) || (first == 0xFF && second >= 0x80)) refuse();
    }
}

void DerReader::validateBitString(Range content) const {
    if (content.size() == 0) refuse();
    const std::uint8_t unused = byte(content.begin);
    if (unused > 7) refuse();
    if (content.size() == 1) {
        if (unused != 0) refuse();
        return;
    }
    // The unused low bits of the last byte must be zero; with 3 unused, the mask is 0x07.
    const std::uint8_t mask = static_cast<std::uint8_t>((1U << unused) - 1U);
    if ((byte(content.end - 1) & mask) != 0) refuse();
}

void DerReader::validateObjectIdentifier(Range content) const {
    if (content.size() == 0 || byte(content.end - 1) >= 0x80) refuse();
    bool subIdentifierStart = true;
    for (std::size_t i = content.begin; i < content.end; ++i) {
        const std::uint8_t value = byte(i);
        // The high bit marks that a number continues, so 0x80 at its start would be a padding
        // zero.
        if (subIdentifierStart && value == 0x80) refuse();
        subIdentifierStart = value < 0x80;
    }
}

// The reader must cover the same bytes as `der`, which is used here only for its size.
CertificateLayout layout(const DerReader& reader, std::string_view der) {
    if (der.empty() || der.size() > maxInputBytes) refuse();
    const Node certificate = reader.read(0, der.size());
    if (certificate.tag != tagSequence || certificate.full.end != der.size()) refuse();
    reader.validate(certificate, 0);

    const std::vector<Node> parts = reader.children(certificate);
    if (parts.size() != 3) refuse();
    requireTags(parts, 0, {tagSequence, tagSequence, tagBitString});

    const std::vector<Node> tbs = reader.children(parts[0]);
    const bool explicitVersion = !tbs.empty() && tbs[0].tag == tagExplicitVersion;
    // The version is optional and shifts everything after it by one: the issuer is tbs[3] with it
    // and tbs[2] without.
    const std::size_t v = explicitVersion ? 1 : 0;
    // Serial number, signature algorithm, issuer, validity, subject, public key; more may follow.
    requireTags(tbs, v, {tagInteger, tagSequence, tagSequence, tagSequence, tagSequence, tagSequence});

    if (explicitVersion) {
        const std::vector<Node> version = reader.children(tbs[0]);
        if (version.size() != 1 || version[0].tag != tagInteger || version[0].content.size() != 1 ||
            reader.byte(version[0].content.begin) > 2) {
            refuse();
        }
    }

    const Node& keyInfo = tbs[v + 5];
    const std::vector<Node> keyParts = reader.children(keyInfo);
    if (keyParts.size() != 2) refuse();
    requireTags(keyParts, 0, {tagSequence, tagBitString});
    // The first content byte counts unused bits and must be zero, with at least one key byte after
    // it.
    if (keyParts[1].content.size() < 2 || reader.byte(keyParts[1].content.begin) != 0) refuse();

    const std::vector<Node> algorithm = reader.children(keyParts[0]);
    if (algorithm.empty() || algorithm.size() > 2 || algorithm[0].tag != tagObjectIdentifier) refuse();

    return CertificateLayout{tbs[v + 2], tbs[v + 4], keyInfo,
                             std::vector<Node>(tbs.begin() + static_cast<std::ptrdiff_t>(v + 6), tbs.end())};
}

}  // namespace clientcore::CertificateFingerprint::detail
