#pragma once
// Hostile-input YAML reading over libyaml: a token scan that bounds the stream, and a reader
// that builds the one document's node tree from those tokens, so the text is scanned once;
// parse does both as one pass.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace clientcore::yaml {

inline constexpr std::size_t maxDepth = 32;
inline constexpr std::size_t maxTokens = 200'000;

// The libyaml token kinds a stream may hold after the pre-scan (anchors, aliases and tags
// never pass it).
enum class TokenKind {
    streamStart,
    streamEnd,
    versionDirective,
    tagDirective,
    documentStart,
    documentEnd,
    blockSequenceStart,
    blockMappingStart,
    blockEnd,
    flowSequenceStart,
    flowSequenceEnd,
    flowMappingStart,
    flowMappingEnd,
    blockEntry,
    flowEntry,
    key,
    value,
    scalar
};

struct Token {
    TokenKind kind = TokenKind::streamEnd;
    // Scalar: its text exactly as written (no type resolution). %YAML: "<major>.<minor>".
    // %TAG: the handle.
    std::string text;
};

// From stream start to stream end.
using Tokens = std::vector<Token>;

struct Node {
    enum class Kind { scalar, mapping, sequence, alias };
    Kind kind = Kind::scalar;
    std::string text;  // scalar only
    // Sequence: the elements. Mapping: keys and values alternating, in document order.
    std::vector<Node> children;
};

// Scans every token. Throws SubscriptionError(invalidContent) for a scanner error, an
// anchor, an alias or a tag, and SubscriptionError(tooLarge) for more than maxDepth open
// collections or more than maxTokens tokens.
Tokens preflight(std::string_view text);

// The single document's root, by libyaml's grammar. Throws SubscriptionError(invalidContent)
// for tokens that form no document, or more than one.
Node load(Tokens tokens);

// load(preflight(text)) in one pass: each token is read as it is scanned, none is kept. The
// same root and the same refusals: the pre-scan's checks still cover every token.
Node parse(std::string_view text);

}  // namespace clientcore::yaml
