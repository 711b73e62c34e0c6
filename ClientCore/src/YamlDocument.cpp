/*
 * Reads YAML text with libyaml in two independent passes. preflight only scans tokens and refuses
 * anchors, aliases, tags, too much nesting and too many tokens; load parses events and has
 * TreeBuilder turn them into one Node tree. load applies none of those limits and does not call
 * preflight, so a caller that needs them must run preflight first. Small owner classes free the
 * libyaml structures on every path, including a throw. Failures come out as a SubscriptionError,
 * tooLarge for the two limits and invalidContent for the rest.
 */
#include "YamlDocument.h"

#include <yaml.h>

#include <optional>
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
    // libyaml keeps a pointer to the input and does not copy it, so `text` must outlive the
    // parser.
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
    // A copy would free the same libyaml buffers twice.
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    yaml_parser_t* get() { return &parser_; }

private:
    yaml_parser_t parser_{};
};

// Starts zeroed, so deleting it is harmless even when the scan failed. Each scan overwrites the
// structure without freeing it, hence a fresh Token for every call.
class Token {
public:
    Token() = default;
    ~Token() { yaml_token_delete(&token_); }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    yaml_token_t* get() { return &token_; }
    yaml_token_type_t type() const { return token_.type; }

private:
    yaml_token_t token_{};
};

// Owns one event in the same way as Token. What value() refers to, scalar text included, is gone
// once the Event is destroyed.
class Event {
public:
    Event() = default;
    ~Event() { yaml_event_delete(&event_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    yaml_event_t* get() { return &event_; }
    const yaml_event_t& value() const { return event_; }

private:
    yaml_event_t event_{};
};

// Openers and closers cancel out: in "a: [1, {b: 2}]" the depth rises to 3 inside the braces and
// is back at 0 at the end.
int depthChange(yaml_token_type_t type) {
    switch (type) {
        case YAML_BLOCK_SEQUENCE_START_TOKEN:
        case YAML_BLOCK_MAPPING_START_TOKEN:
        case YAML_FLOW_SEQUENCE_START_TOKEN:
        case YAML_FLOW_MAPPING_START_TOKEN: return 1;
        case YAML_BLOCK_END_TOKEN:
        case YAML_FLOW_SEQUENCE_END_TOKEN:
        case YAML_FLOW_MAPPING_END_TOKEN: return -1;
        default: return 0;
    }
}

// Builds the tree from events with an explicit stack of open collections.
class TreeBuilder {
public:
    // For "{a: [1]}" the mapping is opened, "a" attached to it, the sequence opened and 1 attached
    // to that. Each end event then pops a collection and attaches it to its parent, or makes it
    // the root. Keys and values of a mapping thus alternate in one flat list of children.
    void add(const yaml_event_t& event) {
        switch (event.type) {
            case YAML_SCALAR_EVENT: {
                Node scalar;
                // Copied by length, since the event is freed after this call and a quoted scalar
                // may hold a NUL character.
                scalar.text.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                                   event.data.scalar.length);
                attach(std::move(scalar));
                return;
            }
            case YAML_ALIAS_EVENT: attach(Node{Node::Kind::alias, {}, {}}); return;
            case YAML_SEQUENCE_START_EVENT: open_.push_back(Node{Node::Kind::sequence, {}, {}}); return;
            case YAML_MAPPING_START_EVENT: open_.push_back(Node{Node::Kind::mapping, {}, {}}); return;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                if (open_.empty()) throw invalidContent();
                Node closed = std::move(open_.back());
                // Popped before attaching, so that the parent is on top and the node does not
                // become its own child.
                open_.pop_back();
                attach(std::move(closed));
                return;
            }
            default: return;
        }
    }

    // Moves the tree out, so it can be taken once. Fails when nothing was attached or a collection
    // is still open.
    Node root() {
        if (!root_ || !open_.empty()) throw invalidContent();
        return std::move(*root_);
    }

private:
    void attach(Node node) {
        if (!open_.empty()) {
            open_.back().children.push_back(std::move(node));
        } else if (!root_) {
            root_ = std::move(node);
        } else {
            // A second node at the top level has no place in a tree with one root.
            throw invalidContent();
        }
    }

    std::vector<Node> open_;
    std::optional<Node> root_;
};

}  // namespace

void preflight(std::string_view text) {
    Parser parser(text);
    std::size_t depth = 0;
    // Counts from 0, stream start and end included: with a limit of 3, the tokens 0 to 2 pass and
    // the fourth throws.
    for (std::size_t index = 0;; ++index) {
        Token token;
        if (yaml_parser_scan(parser.get(), token.get()) == 0) throw invalidContent();
        const yaml_token_type_t type = token.type();
        if (type == YAML_ALIAS_TOKEN || type == YAML_ANCHOR_TOKEN || type == YAML_TAG_TOKEN) {
            throw invalidContent();
        }
        const int change = depthChange(type);
        if (change > 0) ++depth;
        // The test for zero keeps the unsigned depth from wrapping to a huge value.
        if (change < 0 && depth > 0) --depth;
        if (depth > maxDepth || index >= maxTokens) throw tooLarge();
        if (type == YAML_STREAM_END_TOKEN) return;
        // A scanner that stops producing tokens without an error must not spin forever.
        if (type == YAML_NO_TOKEN) throw invalidContent();
    }
}

Node load(std::string_view text) {
    Parser parser(text);
    TreeBuilder builder;
    bool documentSeen = false;
    for (;;) {
        Event event;
        if (yaml_parser_parse(parser.get(), event.get()) == 0) throw invalidContent();
        const yaml_event_type_t type = event.value().type;
        if (type == YAML_STREAM_END_EVENT) break;
        if (type == YAML_NO_EVENT) throw invalidContent();
        if (type == YAML_DOCUMENT_START_EVENT) {
            // Only one document is accepted; "a", "---", "b" on three lines fails here.
            if (documentSeen) throw invalidContent();
            documentSeen = true;
        }
        builder.add(event.value());
    }
    // Empty text gives a stream start and end with no document between them, and is refused here.
    if (!documentSeen) throw invalidContent();
    return builder.root();
}

}  // namespace clientcore::yaml
