#pragma once
// Hostile-input YAML reading over libyaml: a token pre-scan that bounds the stream before any
// tree exists, then a reader that builds the one document's node tree from parser events.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace clientcore::yaml {

inline constexpr std::size_t maxDepth = 32;
inline constexpr std::size_t maxTokens = 200'000;

struct Node {
    enum class Kind { scalar, mapping, sequence, alias };
    Kind kind = Kind::scalar;
    std::string text;  // scalar only, exactly as written (no type resolution)
    // Sequence: the elements. Mapping: keys and values alternating, in document order.
    std::vector<Node> children;
};

// Scans every token. Throws SubscriptionError(invalidContent) for a scanner error, an
// anchor, an alias or a tag, and SubscriptionError(tooLarge) for more than maxDepth open
// collections or more than maxTokens tokens.
void preflight(std::string_view text);

// The single document's root. Throws SubscriptionError(invalidContent) for a parser error,
// a stream without a document or with more than one.
Node load(std::string_view text);

}  // namespace clientcore::yaml
