#include "import/YamlDocument.h"

#include <yaml.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "clientcore/Errors.h"

namespace clientcore::yaml {
namespace {

SubscriptionError invalidContent() { return SubscriptionError(SubscriptionError::Case::invalidContent); }
SubscriptionError tooLarge() { return SubscriptionError(SubscriptionError::Case::tooLarge); }

// Owns one libyaml parser over `text`; the encoding is fixed so a byte-order mark of
// another encoding is never taken as a hint.
class Parser {
   public:
    explicit Parser(std::string_view text) {
        if (yaml_parser_initialize(&parser_) == 0) throw invalidContent();
        // libyaml asserts a non-null input even for an empty one.
        static const unsigned char empty = 0;
        const unsigned char* input =
            text.empty() ? &empty : reinterpret_cast<const unsigned char*>(text.data());
        yaml_parser_set_input_string(&parser_, input, text.size());
        yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
    }
    ~Parser() { yaml_parser_delete(&parser_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    yaml_parser_t* get() { return &parser_; }

   private:
    yaml_parser_t parser_{};
};

class LibyamlToken {
   public:
    LibyamlToken() = default;
    ~LibyamlToken() { yaml_token_delete(&token_); }
    LibyamlToken(const LibyamlToken&) = delete;
    LibyamlToken& operator=(const LibyamlToken&) = delete;

    yaml_token_t* get() { return &token_; }
    const yaml_token_t& value() const { return token_; }

   private:
    yaml_token_t token_{};
};

// The kind of an accepted token; nothing for the ones the pre-scan refuses.
std::optional<TokenKind> kindOf(yaml_token_type_t type) {
    switch (type) {
        case YAML_STREAM_START_TOKEN:
            return TokenKind::streamStart;
        case YAML_STREAM_END_TOKEN:
            return TokenKind::streamEnd;
        case YAML_VERSION_DIRECTIVE_TOKEN:
            return TokenKind::versionDirective;
        case YAML_TAG_DIRECTIVE_TOKEN:
            return TokenKind::tagDirective;
        case YAML_DOCUMENT_START_TOKEN:
            return TokenKind::documentStart;
        case YAML_DOCUMENT_END_TOKEN:
            return TokenKind::documentEnd;
        case YAML_BLOCK_SEQUENCE_START_TOKEN:
            return TokenKind::blockSequenceStart;
        case YAML_BLOCK_MAPPING_START_TOKEN:
            return TokenKind::blockMappingStart;
        case YAML_BLOCK_END_TOKEN:
            return TokenKind::blockEnd;
        case YAML_FLOW_SEQUENCE_START_TOKEN:
            return TokenKind::flowSequenceStart;
        case YAML_FLOW_SEQUENCE_END_TOKEN:
            return TokenKind::flowSequenceEnd;
        case YAML_FLOW_MAPPING_START_TOKEN:
            return TokenKind::flowMappingStart;
        case YAML_FLOW_MAPPING_END_TOKEN:
            return TokenKind::flowMappingEnd;
        case YAML_BLOCK_ENTRY_TOKEN:
            return TokenKind::blockEntry;
        case YAML_FLOW_ENTRY_TOKEN:
            return TokenKind::flowEntry;
        case YAML_KEY_TOKEN:
            return TokenKind::key;
        case YAML_VALUE_TOKEN:
            return TokenKind::value;
        case YAML_SCALAR_TOKEN:
            return TokenKind::scalar;
        default:
            return std::nullopt;  // alias, anchor, tag, or no token at all
    }
}

int depthChange(TokenKind kind) {
    switch (kind) {
        case TokenKind::blockSequenceStart:
        case TokenKind::blockMappingStart:
        case TokenKind::flowSequenceStart:
        case TokenKind::flowMappingStart:
            return 1;
        case TokenKind::blockEnd:
        case TokenKind::flowSequenceEnd:
        case TokenKind::flowMappingEnd:
            return -1;
        default:
            return 0;
    }
}

Node emptyScalar() { return Node{}; }

// libyaml's parser, state for state, over the scanned tokens. The stream always ends with
// streamEnd, which no rule consumes except the last, so peeking never runs past the end.
class Reader {
   public:
    explicit Reader(Tokens& tokens) : tokens_(tokens) {}

    Node document() {
        if (tokens_.size() < 2 || tokens_.front().kind != TokenKind::streamStart ||
            tokens_.back().kind != TokenKind::streamEnd) {
            throw invalidContent();
        }
        index_ = 1;
        if (at(TokenKind::streamEnd)) throw invalidContent();  // no document
        Node root;
        if (!atAny({TokenKind::versionDirective, TokenKind::tagDirective, TokenKind::documentStart})) {
            root = node(true, false);
        } else {
            directives();
            expect(TokenKind::documentStart);
            root = atAny({TokenKind::versionDirective, TokenKind::tagDirective, TokenKind::documentStart,
                          TokenKind::documentEnd, TokenKind::streamEnd})
                       ? emptyScalar()
                       : node(true, false);
        }
        while (at(TokenKind::documentEnd)) skip();
        if (!at(TokenKind::streamEnd)) throw invalidContent();  // a second document
        return root;
    }

   private:
    // As libyaml: one %YAML directive at most, of version 1.1 or 1.2; %TAG handles distinct.
    void directives() {
        bool version = false;
        std::unordered_set<std::string_view> handles;
        for (;; skip()) {
            const Token& token = tokens_[index_];
            if (token.kind == TokenKind::versionDirective) {
                if (version || (token.text != "1.1" && token.text != "1.2")) throw invalidContent();
                version = true;
            } else if (token.kind == TokenKind::tagDirective) {
                if (!handles.insert(token.text).second) throw invalidContent();
            } else {
                return;
            }
        }
    }

    bool at(TokenKind kind) const { return tokens_[index_].kind == kind; }
    bool atAny(std::initializer_list<TokenKind> kinds) const {
        for (const TokenKind kind : kinds) {
            if (at(kind)) return true;
        }
        return false;
    }
    void skip() {
        if (at(TokenKind::streamEnd)) throw invalidContent();
        ++index_;
    }
    void expect(TokenKind kind) {
        if (!at(kind)) throw invalidContent();
        ++index_;
    }

    Node node(bool block, bool indentlessSequence) {
        Token& token = tokens_[index_];
        if (indentlessSequence && token.kind == TokenKind::blockEntry) return indentless();
        switch (token.kind) {
            case TokenKind::scalar: {
                ++index_;
                return Node{Node::Kind::scalar, std::move(token.text), {}};
            }
            case TokenKind::flowSequenceStart:
                return flowSequence();
            case TokenKind::flowMappingStart:
                return flowMapping();
            case TokenKind::blockSequenceStart:
                if (block) return blockSequence();
                break;
            case TokenKind::blockMappingStart:
                if (block) return blockMapping();
                break;
            default:
                break;
        }
        throw invalidContent();
    }

    Node blockSequence() {
        skip();
        Node sequence{Node::Kind::sequence, {}, {}};
        for (;;) {
            if (at(TokenKind::blockEntry)) {
                skip();
                sequence.children.push_back(
                    atAny({TokenKind::blockEntry, TokenKind::blockEnd}) ? emptyScalar() : node(true, false));
            } else {
                expect(TokenKind::blockEnd);
                return sequence;
            }
        }
    }

    Node indentless() {
        Node sequence{Node::Kind::sequence, {}, {}};
        while (at(TokenKind::blockEntry)) {
            skip();
            sequence.children.push_back(
                atAny({TokenKind::blockEntry, TokenKind::key, TokenKind::value, TokenKind::blockEnd})
                    ? emptyScalar()
                    : node(true, false));
        }
        return sequence;
    }

    Node blockMapping() {
        skip();
        Node mapping{Node::Kind::mapping, {}, {}};
        for (;;) {
            if (at(TokenKind::blockEnd)) {
                skip();
                return mapping;
            }
            expect(TokenKind::key);
            mapping.children.push_back(blockPart());
            if (at(TokenKind::value)) {
                skip();
                mapping.children.push_back(blockPart());
            } else {
                mapping.children.push_back(emptyScalar());
            }
        }
    }

    Node blockPart() {
        return atAny({TokenKind::key, TokenKind::value, TokenKind::blockEnd}) ? emptyScalar()
                                                                              : node(true, true);
    }

    Node flowSequence() {
        skip();
        Node sequence{Node::Kind::sequence, {}, {}};
        for (bool first = true;; first = false) {
            if (!at(TokenKind::flowSequenceEnd)) {
                if (!first) expect(TokenKind::flowEntry);
                if (at(TokenKind::key)) {
                    skip();
                    sequence.children.push_back(singlePair());
                    continue;
                }
                if (!at(TokenKind::flowSequenceEnd)) {
                    sequence.children.push_back(node(false, false));
                    continue;
                }
            }
            skip();
            return sequence;
        }
    }

    // "[? k : v]": a one-pair mapping inside a flow sequence.
    Node singlePair() {
        Node mapping{Node::Kind::mapping, {}, {}};
        if (!atAny({TokenKind::value, TokenKind::flowEntry, TokenKind::flowSequenceEnd})) {
            mapping.children.push_back(node(false, false));
        } else {
            // libyaml consumes the token after an empty key here; doing the same keeps both
            // readers giving one answer for every text.
            skip();
            mapping.children.push_back(emptyScalar());
        }
        mapping.children.push_back(flowValue(TokenKind::flowSequenceEnd));
        return mapping;
    }

    Node flowMapping() {
        skip();
        Node mapping{Node::Kind::mapping, {}, {}};
        for (bool first = true;; first = false) {
            if (!at(TokenKind::flowMappingEnd)) {
                if (!first) expect(TokenKind::flowEntry);
                if (at(TokenKind::key)) {
                    skip();
                    mapping.children.push_back(
                        atAny({TokenKind::value, TokenKind::flowEntry, TokenKind::flowMappingEnd})
                            ? emptyScalar()
                            : node(false, false));
                    mapping.children.push_back(flowValue(TokenKind::flowMappingEnd));
                    continue;
                }
                if (!at(TokenKind::flowMappingEnd)) {
                    mapping.children.push_back(node(false, false));
                    mapping.children.push_back(emptyScalar());
                    continue;
                }
            }
            skip();
            return mapping;
        }
    }

    Node flowValue(TokenKind end) {
        if (!at(TokenKind::value)) return emptyScalar();
        skip();
        return atAny({TokenKind::flowEntry, end}) ? emptyScalar() : node(false, false);
    }

    Tokens& tokens_;
    std::size_t index_ = 0;
};

}  // namespace

Tokens preflight(std::string_view text) {
    Parser parser(text);
    Tokens tokens;
    std::size_t depth = 0;
    for (std::size_t index = 0;; ++index) {
        LibyamlToken token;
        if (yaml_parser_scan(parser.get(), token.get()) == 0) throw invalidContent();
        const std::optional<TokenKind> kind = kindOf(token.value().type);
        if (!kind) throw invalidContent();
        const int change = depthChange(*kind);
        if (change > 0) ++depth;
        if (change < 0 && depth > 0) --depth;
        if (depth > maxDepth || index >= maxTokens) throw tooLarge();
        Token& kept = tokens.emplace_back();
        kept.kind = *kind;
        const yaml_token_t& value = token.value();
        if (*kind == TokenKind::scalar) {
            kept.text.assign(reinterpret_cast<const char*>(value.data.scalar.value),
                             value.data.scalar.length);
        } else if (*kind == TokenKind::versionDirective) {
            kept.text = std::to_string(value.data.version_directive.major) + "." +
                        std::to_string(value.data.version_directive.minor);
        } else if (*kind == TokenKind::tagDirective) {
            kept.text = reinterpret_cast<const char*>(value.data.tag_directive.handle);
        }
        if (*kind == TokenKind::streamEnd) return tokens;
    }
}

Node load(Tokens tokens) { return Reader(tokens).document(); }

}  // namespace clientcore::yaml
