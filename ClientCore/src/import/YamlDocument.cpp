#include "import/YamlDocument.h"

#include <yaml.h>

#include <initializer_list>
#include <iterator>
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

// The scanned tokens, one after the other.
class TokenList {
   public:
    explicit TokenList(Tokens& tokens) : tokens_(tokens) {}

    // From stream start to stream end; then on the token after stream start.
    bool begin() {
        if (tokens_.size() < 2 || tokens_.front().kind != TokenKind::streamStart ||
            tokens_.back().kind != TokenKind::streamEnd) {
            return false;
        }
        index_ = 1;
        return true;
    }
    Token& current() { return tokens_[index_]; }
    void advance() { ++index_; }

   private:
    Tokens& tokens_;
    std::size_t index_ = 0;
};

// Where a node stands, as libyaml's parser passes it down: a block collection opens only in
// block context; a sequence without indentation only as a part of a block mapping.
struct NodeContext {
    bool block = false;
    bool indentlessSequence = false;
};
constexpr NodeContext blockContext{.block = true};
constexpr NodeContext flowContext{.block = false};
constexpr NodeContext blockMappingPart{.block = true, .indentlessSequence = true};

// libyaml's parser, state for state, over a token source. The stream always ends with
// streamEnd, which no rule consumes except the last, so peeking never runs past the end.
template <typename Source>
class Reader {
   public:
    explicit Reader(Source& tokens) : tokens_(tokens) {}

    Node document() {
        if (!tokens_.begin()) throw invalidContent();
        if (at(TokenKind::streamEnd)) throw invalidContent();  // no document
        Node root;
        if (!atAny({TokenKind::versionDirective, TokenKind::tagDirective, TokenKind::documentStart})) {
            root = node(blockContext);
        } else {
            directives();
            expect(TokenKind::documentStart);
            root = atAny({TokenKind::versionDirective, TokenKind::tagDirective, TokenKind::documentStart,
                          TokenKind::documentEnd, TokenKind::streamEnd})
                       ? emptyScalar()
                       : node(blockContext);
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
            const Token& token = tokens_.current();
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

    bool at(TokenKind kind) const { return tokens_.current().kind == kind; }
    bool atAny(std::initializer_list<TokenKind> kinds) const {
        for (const TokenKind kind : kinds) {
            if (at(kind)) return true;
        }
        return false;
    }
    void skip() {
        if (at(TokenKind::streamEnd)) throw invalidContent();
        tokens_.advance();
    }
    void expect(TokenKind kind) {
        if (!at(kind)) throw invalidContent();
        tokens_.advance();
    }

    // A collection's children wait on one stack while it is read, and move into a list of
    // their exact number when it ends: no list grows element by element.
    Node collected(Node::Kind kind, std::size_t start) {
        Node collection{kind, {}, {}};
        collection.children.assign(
            std::make_move_iterator(pending_.begin() + static_cast<std::ptrdiff_t>(start)),
            std::make_move_iterator(pending_.end()));
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(start), pending_.end());
        return collection;
    }

    Node node(NodeContext context) {
        Token& token = tokens_.current();
        if (context.indentlessSequence && token.kind == TokenKind::blockEntry) return indentless();
        switch (token.kind) {
            case TokenKind::scalar: {
                Node scalar{Node::Kind::scalar, std::move(token.text), {}};
                tokens_.advance();
                return scalar;
            }
            case TokenKind::flowSequenceStart:
                return flowSequence();
            case TokenKind::flowMappingStart:
                return flowMapping();
            case TokenKind::blockSequenceStart:
                if (context.block) return blockSequence();
                break;
            case TokenKind::blockMappingStart:
                if (context.block) return blockMapping();
                break;
            default:
                break;
        }
        throw invalidContent();
    }

    Node blockSequence() {
        skip();
        const std::size_t start = pending_.size();
        for (;;) {
            if (at(TokenKind::blockEntry)) {
                skip();
                pending_.push_back(atAny({TokenKind::blockEntry, TokenKind::blockEnd}) ? emptyScalar()
                                                                                       : node(blockContext));
            } else {
                expect(TokenKind::blockEnd);
                return collected(Node::Kind::sequence, start);
            }
        }
    }

    Node indentless() {
        const std::size_t start = pending_.size();
        while (at(TokenKind::blockEntry)) {
            skip();
            pending_.push_back(
                atAny({TokenKind::blockEntry, TokenKind::key, TokenKind::value, TokenKind::blockEnd})
                    ? emptyScalar()
                    : node(blockContext));
        }
        return collected(Node::Kind::sequence, start);
    }

    Node blockMapping() {
        skip();
        const std::size_t start = pending_.size();
        for (;;) {
            if (at(TokenKind::blockEnd)) {
                skip();
                return collected(Node::Kind::mapping, start);
            }
            expect(TokenKind::key);
            pending_.push_back(blockPart());
            if (at(TokenKind::value)) {
                skip();
                pending_.push_back(blockPart());
            } else {
                pending_.push_back(emptyScalar());
            }
        }
    }

    Node blockPart() {
        return atAny({TokenKind::key, TokenKind::value, TokenKind::blockEnd}) ? emptyScalar()
                                                                              : node(blockMappingPart);
    }

    Node flowSequence() {
        skip();
        const std::size_t start = pending_.size();
        for (bool first = true;; first = false) {
            if (!at(TokenKind::flowSequenceEnd)) {
                if (!first) expect(TokenKind::flowEntry);
                if (at(TokenKind::key)) {
                    skip();
                    pending_.push_back(singlePair());
                    continue;
                }
                if (!at(TokenKind::flowSequenceEnd)) {
                    pending_.push_back(node(flowContext));
                    continue;
                }
            }
            skip();
            return collected(Node::Kind::sequence, start);
        }
    }

    // "[? k : v]": a one-pair mapping inside a flow sequence.
    Node singlePair() {
        Node mapping{Node::Kind::mapping, {}, {}};
        if (!atAny({TokenKind::value, TokenKind::flowEntry, TokenKind::flowSequenceEnd})) {
            mapping.children.push_back(node(flowContext));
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
        const std::size_t start = pending_.size();
        for (bool first = true;; first = false) {
            if (!at(TokenKind::flowMappingEnd)) {
                if (!first) expect(TokenKind::flowEntry);
                if (at(TokenKind::key)) {
                    skip();
                    pending_.push_back(
                        atAny({TokenKind::value, TokenKind::flowEntry, TokenKind::flowMappingEnd})
                            ? emptyScalar()
                            : node(flowContext));
                    pending_.push_back(flowValue(TokenKind::flowMappingEnd));
                    continue;
                }
                if (!at(TokenKind::flowMappingEnd)) {
                    pending_.push_back(node(flowContext));
                    pending_.push_back(emptyScalar());
                    continue;
                }
            }
            skip();
            return collected(Node::Kind::mapping, start);
        }
    }

    Node flowValue(TokenKind end) {
        if (!at(TokenKind::value)) return emptyScalar();
        skip();
        return atAny({TokenKind::flowEntry, end}) ? emptyScalar() : node(flowContext);
    }

    Source& tokens_;
    std::vector<Node> pending_;
};

// libyaml's tokens one at a time, each through the pre-scan's checks as it is scanned.
class Scanner {
   public:
    explicit Scanner(std::string_view text) : parser_(text) {}

    // The next token into `kept`; false after stream end.
    bool next(Token& kept) {
        if (ended_) return false;
        // Cleared once the token passed: after a refusal nothing is scanned again.
        failed_ = true;
        LibyamlToken token;
        if (yaml_parser_scan(parser_.get(), token.get()) == 0) throw invalidContent();
        const std::optional<TokenKind> kind = kindOf(token.value().type);
        if (!kind) throw invalidContent();
        const int change = depthChange(*kind);
        if (change > 0) ++depth_;
        if (change < 0 && depth_ > 0) --depth_;
        if (depth_ > maxDepth || index_ >= maxTokens) throw tooLarge();
        ++index_;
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
        } else {
            kept.text.clear();
        }
        ended_ = *kind == TokenKind::streamEnd;
        failed_ = false;
        return true;
    }
    bool failed() const { return failed_; }

   private:
    Parser parser_;
    std::size_t depth_ = 0;
    std::size_t index_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

// The tokens as the reader asks for them, scanned then and not kept.
class TokenStream {
   public:
    explicit TokenStream(std::string_view text) : scanner_(text) {}

    bool begin() {
        scanner_.next(current_);
        if (current_.kind != TokenKind::streamStart) return false;
        scanner_.next(current_);
        return true;
    }
    Token& current() { return current_; }
    void advance() { scanner_.next(current_); }
    // Scans what is left, with every check of the pre-scan.
    void drain() {
        if (scanner_.failed()) return;  // the scan's own refusal stands
        while (scanner_.next(current_)) {
        }
    }

   private:
    Scanner scanner_;
    Token current_;
};

}  // namespace

Tokens preflight(std::string_view text) {
    Scanner scanner(text);
    Tokens tokens;
    while (scanner.next(tokens.emplace_back())) {
    }
    tokens.pop_back();
    return tokens;
}

Node load(Tokens tokens) {
    TokenList list(tokens);
    return Reader<TokenList>(list).document();
}

Node parse(std::string_view text) {
    TokenStream stream(text);
    try {
        return Reader<TokenStream>(stream).document();
    } catch (const SubscriptionError&) {
        // The reader stopped at its first fault, but the pre-scan would have read every token
        // first: a fault it finds further on comes before the reader's.
        stream.drain();
        throw;
    }
}

}  // namespace clientcore::yaml
