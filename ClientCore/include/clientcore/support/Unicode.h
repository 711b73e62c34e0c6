#pragma once
// Unicode text helpers on ICU. All text is UTF-8 in std::string.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace clientcore::unicode {

// White_Space property (line breaks included: U+000A..U+000D, U+0085, U+2028, U+2029).
bool isWhiteSpace(char32_t scalar);
// Line breaks only: U+000A..U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(char32_t scalar);
// General category Cc or Cf.
bool isControl(char32_t scalar);

bool isValidUTF8(std::string_view text);
// Trims white space and line breaks from both ends. Invalid UTF-8 is left as is.
std::string trimmed(std::string_view text);
// The same, as a view into `text`.
std::string_view trimmedView(std::string_view text);
bool containsWhiteSpace(std::string_view text);
bool containsControl(std::string_view text);
// True when the text holds white space, a line break or a Cc/Cf scalar.
bool containsWhiteSpaceOrControl(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// The longest start of `text` made of whole characters that holds at most `maxCharacters` of
// them and at most `maxBytes` bytes (all of it when it is no longer). Only about `maxBytes`
// bytes are read, however long the text or one of its characters (a letter with a million
// combining marks is one character).
std::string_view characterPrefix(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes);

// Full Unicode case mapping without locale rules, so keys compare the same everywhere.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
std::string asciiLowercased(std::string_view text);
// One byte of asciiLowercased: A-Z folded, every other byte as it is.
constexpr char asciiLowercased(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// NFC form; ASCII text is returned unchanged without calling ICU.
std::string nfc(std::string_view text);
// Canonical equivalence: equal NFC forms (ASCII fast path).
bool canonicallyEqual(std::string_view a, std::string_view b);

// Case-insensitive "contains" under the current locale: letters that differ only in case
// match, accents must match. An empty needle is contained in everything.
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);

// Whether every text in which CaseInsensitiveSearch finds `longer` holds `shorter` too,
// where `longer` starts with a non-empty `shorter`. It holds when the last scalar of
// `shorter` and every scalar after it are ASCII (printable, after it) or scalars that
// folding keeps as they are, regional indicators aside: those fold alone, compose with
// nothing before them and always begin a character of their own.
bool searchNarrows(std::string_view longer, std::string_view shorter);

// A text made ready for many searches: its folded form is worked out once, not once per
// needle. It reads the locale when made, and refers to `text`, which must outlive it.
class FoldedText {
   public:
    explicit FoldedText(std::string_view text);

   private:
    friend class CaseInsensitiveSearch;
    std::string_view text_;
    std::uint32_t options_;
    bool foldsAsAscii_;
    bool asciiOrInert_ = false;  // worked out only when it does not fold as ASCII
    std::u16string folded_;      // empty when folding only lowercases its ASCII letters
};

// The same test with the needle prepared once, for searching many texts with one query.
// It reads the locale when made.
class CaseInsensitiveSearch {
   public:
    explicit CaseInsensitiveSearch(std::string_view needle);
    ~CaseInsensitiveSearch();
    CaseInsensitiveSearch(const CaseInsensitiveSearch&) = delete;
    CaseInsensitiveSearch& operator=(const CaseInsensitiveSearch&) = delete;

    bool foundIn(std::string_view haystack) const;
    bool foundIn(const FoldedText& haystack) const;

   private:
    struct Folded;
    std::unique_ptr<Folded> folded_;
};

// The name of a two-letter region code in the language of `localeName` ("zh_CN", "en_US"),
// or nothing when the locale data has no name for it.
std::optional<std::string> regionDisplayName(std::string_view regionCode, std::string_view localeName);

// The longest start of `text` of at most `maxBytes` bytes that does not end inside a
// character (a cut text stays UTF-8 when the whole was).
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

// Decodes one scalar at `offset`, advancing it; returns U+FFFD and advances one byte on
// invalid UTF-8.
char32_t decodeScalar(std::string_view text, std::size_t& offset);

}  // namespace clientcore::unicode
