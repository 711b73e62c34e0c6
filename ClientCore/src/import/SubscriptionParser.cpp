#include <new>
#include <optional>
#include <string>
#include <vector>

#include "clientcore/ClashImporter.h"
#include "clientcore/NodeImporter.h"
#include "clientcore/Subscriptions.h"
#include "clientcore/support/Base64.h"
#include "clientcore/support/Unicode.h"

namespace clientcore::SubscriptionParser {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

SubscriptionError failure(SubscriptionError::Case errorCase) { return SubscriptionError(errorCase); }

std::string_view withoutByteOrderMark(std::string_view text) {
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    return text;
}

// ASCII answers without a Unicode property lookup: the loops below see every byte of up to
// 2 MiB. Beyond ASCII the Unicode tables decide.
bool isLineBreakAt(std::string_view text, std::size_t& offset) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80) {
        ++offset;
        return byte >= '\n' && byte <= '\r';
    }
    return unicode::isLineBreak(unicode::decodeScalar(text, offset));
}

bool isWhiteSpaceAt(std::string_view text, std::size_t& offset) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80) {
        ++offset;
        return byte == ' ' || (byte >= '\t' && byte <= '\r');
    }
    return unicode::isWhiteSpace(unicode::decodeScalar(text, offset));
}

// Trimmed lines that are neither empty nor comments, split at every line-break character.
std::vector<std::string> contentLines(std::string_view text) {
    text = withoutByteOrderMark(text);
    std::vector<std::string> lines;
    auto keep = [&lines](std::string_view piece) {
        const std::string_view line = unicode::trimmedView(piece);
        if (!line.empty() && line.front() != '#') lines.emplace_back(line);
    };
    std::size_t start = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t scalarStart = offset;
        if (isLineBreakAt(text, offset)) {
            keep(text.substr(start, scalarStart - start));
            start = offset;
        }
    }
    keep(text.substr(start));
    return lines;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A URI scheme ("letter, then letters, digits, '+', '.', '-'") directly followed by "://".
// Written out so a megabyte-long line costs one pass and no recursion.
bool startsWithScheme(std::string_view line) {
    if (line.empty() || !isAsciiLetter(line.front())) return false;
    std::size_t i = 1;
    while (i < line.size()) {
        const char c = line[i];
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '.' && c != '-') break;
        ++i;
    }
    return line.substr(i).starts_with("://");
}

bool isURIList(const std::vector<std::string>& lines) {
    return !lines.empty() && startsWithScheme(lines.front());
}

std::vector<ImportedNode> linkList(const std::vector<std::string>& lines) {
    if (lines.size() > maxNodes) throw failure(SubscriptionError::Case::tooManyNodes);
    std::vector<ImportedNode> nodes;
    nodes.reserve(lines.size());
    for (const std::string& line : lines) {
        try {
            nodes.push_back(NodeImporter::parse(line));
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // The link importer's own message may describe the line; the content is refused whole.
            throw failure(SubscriptionError::Case::invalidContent);
        }
    }
    return nodes;
}

// The whole text as Base64 of either alphabet, white space anywhere and padding optional.
std::optional<std::string> decodedBase64(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    // Runs between white space are added whole.
    std::size_t runStart = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t scalarStart = offset;
        if (isWhiteSpaceAt(text, offset)) {
            compact.append(text.substr(runStart, scalarStart - runStart));
            runStart = offset;
        }
    }
    compact.append(text.substr(runStart));
    return base64::decodeStrict(base64::normalizedFromURLSafe(compact));
}

}  // namespace

std::vector<ImportedNode> parse(std::string_view bytes) {
    if (bytes.size() > maxBytes) throw failure(SubscriptionError::Case::tooLarge);
    if (!unicode::isValidUTF8(bytes)) throw failure(SubscriptionError::Case::invalidContent);
    const std::string_view source = withoutByteOrderMark(bytes);

    const std::vector<std::string> lines = contentLines(source);
    if (isURIList(lines)) return linkList(lines);

    const std::optional<std::string> decoded = decodedBase64(source);
    if (!decoded || !unicode::isValidUTF8(*decoded)) return ClashImporter::parse(source);
    const std::vector<std::string> decodedLines = contentLines(*decoded);
    if (isURIList(decodedLines)) return linkList(decodedLines);
    return ClashImporter::parse(*decoded);
}

}  // namespace clientcore::SubscriptionParser
