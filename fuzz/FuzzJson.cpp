// Feeds arbitrary text to the strict JSON reader. What it accepts must be one JSON text by
// the grammar, read to its last byte (an independent reader below checks that), and must
// write back and read again to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clientcore/support/Json.h"
#include "clientcore/support/Unicode.h"

namespace {

// The RFC 8259 grammar, nothing more: no limits, no UTF-8 check, no duplicate keys.
class Grammar {
   public:
    explicit Grammar(std::string_view text) : text_(text) {}

    // The length of the JSON text at the start, white space around it included; npos if none.
    std::size_t document() {
        space();
        if (!value()) return std::string_view::npos;
        space();
        return at_;
    }

   private:
    bool value() {
        switch (peek()) {
            case '{':
                return container('}', true);
            case '[':
                return container(']', false);
            case '"':
                return string();
            case 't':
                return word("true");
            case 'f':
                return word("false");
            case 'n':
                return word("null");
            default:
                return number();
        }
    }

    bool container(char close, bool object) {
        ++at_;
        space();
        if (take(close)) return true;
        do {
            space();
            if (object) {
                if (peek() != '"' || !string()) return false;
                space();
                if (!take(':')) return false;
                space();
            }
            if (!value()) return false;
            space();
        } while (take(','));
        return take(close);
    }

    bool string() {
        ++at_;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            const char escaped = peek();
            ++at_;
            if (escaped == 'u') {
                for (int i = 0; i < 4; ++i)
                    if (!hexDigit()) return false;
            } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }

    bool number() {
        take('-');
        if (!take('0') && !digits()) return false;
        if (take('.') && !digits()) return false;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }

    bool digits() {
        const std::size_t start = at_;
        while (peek() >= '0' && peek() <= '9') ++at_;
        return at_ > start;
    }
    bool hexDigit() {
        const char c = peek();
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (hex) ++at_;
        return hex;
    }
    bool word(std::string_view literal) {
        if (text_.substr(at_, literal.size()) != literal) return false;
        at_ += literal.size();
        return true;
    }
    void space() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') ++at_;
    }
    bool take(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    // NUL past the end, which no caller takes for a character of the text.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto duplicates :
         {clientcore::json::DuplicateKeys::refuse, clientcore::json::DuplicateKeys::lastWins}) {
        clientcore::json::Json value;
        try {
            value = clientcore::json::parse(text, {.maxDepth = 64, .duplicateKeys = duplicates});
        } catch (const clientcore::json::JsonError&) {
            continue;
        }
        // Accepted: no raw NUL, UTF-8 throughout, and one JSON text that spans the whole input.
        if (text.find('\0') != std::string_view::npos) std::abort();
        if (!clientcore::unicode::isValidUTF8(text)) std::abort();
        if (Grammar(text).document() != text.size()) std::abort();
        // Outside the try: writing or rereading an accepted document must never fail.
        const std::string written = clientcore::json::dump(value);
        if (clientcore::json::dump(clientcore::json::parse(written)) != written) std::abort();
    }
    return 0;
}
