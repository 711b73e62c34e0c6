#include "clientcore/support/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace clientcore::unicode {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Eight bytes at a time: every byte's top bit, and every byte set to one.
constexpr std::uint64_t highBits = 0x8080808080808080ULL;
constexpr std::uint64_t ones = 0x0101010101010101ULL;

// The eight bytes at `offset`, which must all be inside the text.
std::uint64_t word(std::string_view text, std::size_t offset) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, text.data() + offset, sizeof bytes);
    return bytes;
}

bool isAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Returns the length
// of the sequence at `offset`, or 0 when it is not well formed.
std::size_t sequenceLength(std::string_view text, std::size_t offset, char32_t& scalar) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const std::size_t left = text.size() - offset;
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        scalar = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    scalar = value;
    return length;
}

icu::UnicodeString toIcu(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Turkic languages fold dotted and dotless i apart; everyone else uses the default folding.
uint32_t foldOptions() {
    const std::string_view language = icu::Locale::getDefault().getLanguage();
    return (language == "tr" || language == "az") ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
}

// Case-folded NFC form: a precomposed and a decomposed letter fold to the same text.
icu::UnicodeString foldedForSearch(std::string_view text, uint32_t options) {
    icu::UnicodeString folded = toIcu(nfc(text));
    folded.foldCase(options);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return folded;
    icu::UnicodeString normalized = normalizer->normalize(folded, status);
    return U_FAILURE(status) ? folded : normalized;
}

// One character-break iterator per thread: making one is costly and they are not thread-safe.
icu::BreakIterator* characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}

}  // namespace

// ASCII answers come from here: names, hosts and links are nearly always ASCII, and asking
// ICU per character would cost more than the rest of their checks.
bool isWhiteSpace(char32_t scalar) {
    if (scalar < 0x80) return scalar == ' ' || (scalar >= '\t' && scalar <= '\r');
    return u_isUWhiteSpace(static_cast<UChar32>(scalar)) != 0;
}

bool isLineBreak(char32_t scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool isControl(char32_t scalar) {
    // ASCII holds controls (Cc) only, no format characters (Cf).
    if (scalar < 0x80) return scalar < 0x20 || scalar == 0x7F;
    const int8_t type = u_charType(static_cast<UChar32>(scalar));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    // text[end] is the first byte left out: step back while it continues a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

char32_t decodeScalar(std::string_view text, std::size_t& offset) {
    if (offset >= text.size()) return replacement;
    char32_t scalar = 0;
    const std::size_t length = sequenceLength(text, offset, scalar);
    if (length == 0) {
        ++offset;
        return replacement;
    }
    offset += length;
    return scalar;
}

bool isValidUTF8(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        // Runs of ASCII, the bulk of every link and name, pass eight bytes at a time.
        if (offset + 8 <= text.size() && (word(text, offset) & highBits) == 0) {
            offset += 8;
            continue;
        }
        char32_t scalar = 0;
        const std::size_t length = sequenceLength(text, offset, scalar);
        if (length == 0) return false;
        offset += length;
    }
    return true;
}

std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

std::string_view trimmedView(std::string_view text) {
    // An ASCII byte is always a character of its own, so plain ends settle it at once.
    const auto plain = [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && !isWhiteSpace(static_cast<unsigned char>(c));
    };
    if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t start = offset;
        char32_t scalar = 0;
        const std::size_t length = sequenceLength(text, offset, scalar);
        // A byte that is not UTF-8 counts as content, so it is never trimmed away.
        offset += length == 0 ? 1 : length;
        if (length != 0 && isWhiteSpace(scalar)) continue;
        if (begin == text.size()) begin = start;
        end = offset;
    }
    if (begin >= end) return {};
    return text.substr(begin, end - begin);
}

namespace {
template <typename Predicate>
bool containsScalar(std::string_view text, Predicate predicate) {
    for (std::size_t offset = 0; offset < text.size();) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        if (byte < 0x80) {
            if (predicate(char32_t(byte))) return true;
            ++offset;
            continue;
        }
        char32_t scalar = 0;
        const std::size_t length = sequenceLength(text, offset, scalar);
        if (length == 0) {
            ++offset;
            continue;
        }
        if (predicate(scalar)) return true;
        offset += length;
    }
    return false;
}
}  // namespace

bool containsWhiteSpace(std::string_view text) {
    // Links run to hundreds of bytes of plain ASCII: eight bytes at a time are passed over
    // while none is a space, below 0x0E (which holds the other ASCII white space) or non-ASCII.
    std::size_t plain = 0;
    for (; plain + 8 <= text.size(); plain += 8) {
        const std::uint64_t bytes = word(text, plain);
        const std::uint64_t spaces = bytes ^ (ones * ' ');
        if ((bytes & highBits) != 0 || ((bytes - ones * 0x0E) & ~bytes & highBits) != 0 ||
            ((spaces - ones) & ~spaces & highBits) != 0)
            break;
    }
    return containsScalar(text.substr(plain), [](char32_t s) { return isWhiteSpace(s); });
}

bool containsControl(std::string_view text) {
    return containsScalar(text, [](char32_t s) { return isControl(s); });
}

bool containsWhiteSpaceOrControl(std::string_view text) {
    return containsScalar(text, [](char32_t s) { return isWhiteSpace(s) || isLineBreak(s) || isControl(s); });
}

std::size_t graphemeCount(std::string_view text) {
    if (text.empty()) return 0;
    icu::BreakIterator* iterator = characterBreaks();
    const icu::UnicodeString unicodeText = toIcu(text);
    if (iterator == nullptr) return static_cast<std::size_t>(unicodeText.countChar32());
    iterator->setText(unicodeText);
    std::size_t count = 0;
    for (int32_t position = iterator->next(); position != icu::BreakIterator::DONE;
         position = iterator->next())
        ++count;
    return count;
}

std::string_view characterPrefix(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes) {
    // Every character takes at least one byte.
    if (text.size() <= std::min(maxCharacters, maxBytes)) return text;
    // Where a character ends depends only on what comes before and on the scalar after, so
    // the ends found in a window a little longer than `maxBytes` are ends in the whole text.
    // The window's own end is past `maxBytes` unless the window is the whole text.
    constexpr std::size_t lookahead = 16;
    const std::string_view window = utf8Prefix(text, std::min(maxBytes, text.size()) + lookahead);
    icu::BreakIterator* iterator = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    // Read in place: converting a long text whole would cost what the cut is meant to spare.
    UText* view = utext_openUTF8(nullptr, window.data(), static_cast<int64_t>(window.size()), &status);
    if (iterator != nullptr && U_SUCCESS(status)) iterator->setText(view, status);
    if (iterator == nullptr || U_FAILURE(status)) {
        utext_close(view);
        return utf8Prefix(text, std::min(maxCharacters, maxBytes));
    }
    std::size_t end = 0;
    for (std::size_t count = 0; count < maxCharacters; ++count) {
        const int32_t next = iterator->next();
        if (next == icu::BreakIterator::DONE || static_cast<std::size_t>(next) > maxBytes) break;
        end = static_cast<std::size_t>(next);
    }
    iterator->setText(icu::UnicodeString());
    utext_close(view);
    return text.substr(0, end);
}

// Case mapping uses the root locale: these texts are mostly keys and names the program
// compares, and a Turkish locale must not turn "I" into a dotless "ı".
std::string lowercased(std::string_view text) {
    if (isAscii(text)) return asciiLowercased(text);
    return toUtf8(toIcu(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    return toUtf8(toIcu(text).toUpper(icu::Locale::getRoot()));
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLowercased(c);
    return out;
}

std::string nfc(std::string_view text) {
    if (isAscii(text) || !isValidUTF8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString normalized = normalizer->normalize(toIcu(text), status);
    if (U_FAILURE(status)) return std::string(text);
    return toUtf8(normalized);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isAscii(a) && isAscii(b)) return false;
    return nfc(a) == nfc(b);
}

// This is the locale's case-insensitive compare: both sides are fully case-folded (Turkic
// folding under a Turkish or Azerbaijani locale) and brought to NFC, accents kept. A match
// must begin and end between user-perceived characters, so "e" does not match inside "é"
// spelled with a combining accent that has no precomposed form.
namespace {

// Scalars that leave the ASCII letters beside them alone under folding, NFC and character
// breaks: no fold or canonical mapping to ASCII, no combining, joining or prepending. A text
// of ASCII and these finds an ASCII needle exactly where its ASCII bytes do. Names and node
// lines are mostly ASCII with CJK, kana, Hangul, Latin-1 letters, flags, emoji and a middle dot.
bool inertBesideAscii(char32_t s) {
    if (s >= 0xA0 && s <= 0xFF) return s != 0xDF;  // sharp s folds to "ss"
    if (s >= 0x2010 && s <= 0x2027) return true;   // dashes, quotes, bullets
    if (s >= 0x3000 && s <= 0x3029) return true;   // CJK punctuation before the tone marks
    if (s >= 0x3030 && s <= 0x303F) return true;
    if (s >= 0x3041 && s <= 0x3096) return true;  // hiragana, without the combining voicing marks
    if (s >= 0x309B && s <= 0x30FF) return true;  // katakana
    if (s >= 0x3400 && s <= 0x4DBF) return true;  // CJK ideographs
    if (s >= 0x4E00 && s <= 0x9FFF) return true;
    if (s >= 0xAC00 && s <= 0xD7A3) return true;    // Hangul syllables
    if (s >= 0xFF01 && s <= 0xFF5E) return true;    // full-width forms
    if (s >= 0x1F1E6 && s <= 0x1F1FF) return true;  // regional indicators (flags)
    if (s >= 0x1F300 && s <= 0x1F3FA) return true;  // emoji, without the skin-tone modifiers
    if (s >= 0x1F400 && s <= 0x1F64F) return true;
    if (s >= 0x1F680 && s <= 0x1F6FF) return true;
    if (s >= 0x1F900 && s <= 0x1F9FF) return true;
    return false;
}

// Scalars that search folding leaves as they are, whatever stands beside them: no case
// fold, NFC in any context, and a character boundary on both sides, but for a pair of
// regional indicators (a flag), which is one character.
bool keptBySearchFold(char32_t s) {
    if (s >= 0xA0 && s <= 0xBF) return s != 0xB5;  // the micro sign folds to mu
    if (s >= 0xE0 && s <= 0xFF) return true;       // small Latin-1 letters and the division sign
    if (s >= 0x2010 && s <= 0x2027) return true;   // dashes, quotes, bullets
    if (s >= 0x3000 && s <= 0x3029) return true;   // CJK punctuation before the tone marks
    if (s >= 0x3030 && s <= 0x303F) return true;
    if (s >= 0x3041 && s <= 0x3096) return true;  // hiragana, without the combining voicing marks
    if (s >= 0x309B && s <= 0x30FF) return true;  // katakana
    if (s >= 0x3400 && s <= 0x4DBF) return true;  // CJK ideographs
    if (s >= 0x4E00 && s <= 0x9FFF) return true;
    if (s >= 0xAC00 && s <= 0xD7A3) return true;  // Hangul syllables, which join no jamo here
    if (s >= 0xFF01 && s <= 0xFF20) return true;  // full-width forms but the capital letters
    if (s >= 0xFF3B && s <= 0xFF5E) return true;
    if (s >= 0x1F1E6 && s <= 0x1F1FF) return true;  // regional indicators
    if (s >= 0x1F300 && s <= 0x1F3FA) return true;  // emoji, without the skin-tone modifiers
    if (s >= 0x1F400 && s <= 0x1F64F) return true;
    if (s >= 0x1F680 && s <= 0x1F6FF) return true;
    if (s >= 0x1F900 && s <= 0x1F9FF) return true;
    return false;
}

// A UTF-8 text whose search fold only lowercases its ASCII letters: the names of most
// profiles, in Chinese, Japanese or Korean with ASCII, flags and emoji. Turkic folding turns
// "I" into a dotless i, which no byte compare follows.
bool foldsAsAscii(std::string_view text, uint32_t options) {
    const bool turkic = options == U_FOLD_CASE_EXCLUDE_SPECIAL_I;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    std::size_t offset = 0;
    while (offset < text.size()) {
        const unsigned char c = byte(offset);
        if (c < 0x80) {
            if (turkic && c == 'I') return false;
            ++offset;
            continue;
        }
        // CJK text decodes here: a lead byte E3..E9 and two continuation bytes are a scalar
        // of U+3000..U+9FFF, never overlong and never a surrogate.
        if (c >= 0xE3 && c <= 0xE9 && offset + 2 < text.size() && (byte(offset + 1) & 0xC0) == 0x80 &&
            (byte(offset + 2) & 0xC0) == 0x80) {
            const auto scalar = static_cast<char32_t>(((c & 0x0F) << 12) | ((byte(offset + 1) & 0x3F) << 6) |
                                                      (byte(offset + 2) & 0x3F));
            if (!keptBySearchFold(scalar)) return false;
            offset += 3;
            continue;
        }
        // Text that is not UTF-8 decodes to U+FFFD, which is not kept.
        if (!keptBySearchFold(decodeScalar(text, offset))) return false;
    }
    return true;
}

// The four bytes of a regional indicator (U+1F1E6..U+1F1FF) at `offset`.
bool regionalIndicatorAt(std::string_view text, std::size_t offset) {
    if (offset + 4 > text.size()) return false;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    return byte(0) == 0xF0 && byte(1) == 0x9F && byte(2) == 0x87 && byte(3) >= 0xA6 && byte(3) <= 0xBF;
}

// Whether a scalar start of a text that folds as ASCII lies between two characters: anywhere
// but inside CR LF and inside a flag, whose regional indicators pair from the left.
bool characterBoundaryInAsciiFold(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset >= text.size()) return true;
    if (text[offset - 1] == '\r' && text[offset] == '\n') return false;
    if (!regionalIndicatorAt(text, offset)) return true;
    std::size_t before = 0;
    for (std::size_t at = offset; at >= 4 && regionalIndicatorAt(text, at - 4); at -= 4) ++before;
    return before % 2 == 0;
}

bool asciiOrInert(std::string_view text) {
    unsigned char seen = 0;  // a branch-free pass answers the common all-ASCII case
    for (const char c : text) seen |= static_cast<unsigned char>(c);
    if (seen < 0x80) return true;
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (static_cast<unsigned char>(text[offset]) < 0x80) {
            ++offset;
            continue;
        }
        // Text that is not UTF-8 decodes to U+FFFD, which is not inert.
        if (!inertBesideAscii(decodeScalar(text, offset))) return false;
    }
    return true;
}

}  // namespace

struct CaseInsensitiveSearch::Folded {
    uint32_t options = U_FOLD_CASE_DEFAULT;
    icu::UnicodeString needle;
    // ASCII texts against an ASCII needle need neither ICU nor a break iterator: ASCII folds
    // to ASCII, and the only ASCII character made of two is CR LF, which a needle that
    // neither starts with LF nor ends with CR can never split. Bytes of other scalars never
    // equal the needle's, so texts mixing ASCII with inert scalars take the same way.
    bool asciiNeedle = false;
    std::string asciiFolded;
    // ASCII letters lowercased (Turkic folding keeps "I" apart), other bytes as they are.
    std::array<unsigned char, 256> fold{};
    // The folded needle as UTF-8, for texts that fold as ASCII: such a text holds it exactly
    // where its bytes, ASCII letters lowercased, do.
    std::string utf8Folded;
    // The needle byte the scan looks for with memchr: its first byte without a case, else
    // its first letter, looked for in both cases.
    std::size_t anchor = 0;
    char anchorLower = 0;
    char anchorUpper = 0;

    bool matchesAt(std::string_view text, std::size_t start, const std::string& folded) const {
        for (std::size_t i = 0; i < folded.size(); ++i)
            if (fold[static_cast<unsigned char>(text[start + i])] != static_cast<unsigned char>(folded[i]))
                return false;
        return true;
    }

    bool foundInAsciiFold(std::string_view text) const {
        const std::size_t length = utf8Folded.size();
        if (length > text.size()) return false;
        // The needle's first byte is never a continuation byte: matches begin at scalars. A
        // first byte that is no letter stands as it is in the text, for memchr to find.
        const char first = utf8Folded.front();
        const bool letter = first >= 'a' && first <= 'z';
        const std::size_t last = text.size() - length;
        for (std::size_t start = 0; start <= last; ++start) {
            if (letter) {
                if (fold[static_cast<unsigned char>(text[start])] != static_cast<unsigned char>(first))
                    continue;
            } else {
                const void* found = std::memchr(text.data() + start, first, last - start + 1);
                if (found == nullptr) return false;
                start = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
            }
            if (matchesAt(text, start, utf8Folded) && characterBoundaryInAsciiFold(text, start) &&
                characterBoundaryInAsciiFold(text, start + length))
                return true;
        }
        return false;
    }

    bool foundInFolded(const icu::UnicodeString& foldedHaystack) const {
        icu::BreakIterator* iterator = characterBreaks();
        if (iterator != nullptr) iterator->setText(foldedHaystack);
        for (int32_t start = foldedHaystack.indexOf(needle); start >= 0;
             start = foldedHaystack.indexOf(needle, start + 1)) {
            if (iterator == nullptr) return true;
            if (iterator->isBoundary(start) && iterator->isBoundary(start + needle.length())) return true;
        }
        return false;
    }

    bool foundInAscii(std::string_view text) const {
        const std::size_t length = asciiFolded.size();
        if (length > text.size()) return false;
        // Anchor positions run from `anchor` to the last place a whole match still fits.
        const char* const first = text.data() + anchor;
        const char* const end = text.data() + (text.size() - length) + anchor + 1;
        const auto next = [&](const char* from, char byte) {
            return static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
        };
        const char* lower = next(first, anchorLower);
        const char* upper = anchorUpper == anchorLower ? nullptr : next(first, anchorUpper);
        while (lower != nullptr || upper != nullptr) {
            const bool takeLower = upper == nullptr || (lower != nullptr && lower < upper);
            const char* at = takeLower ? lower : upper;
            if (matchesAt(text, static_cast<std::size_t>(at - text.data()) - anchor, asciiFolded))
                return true;
            if (takeLower) {
                lower = at + 1 < end ? next(at + 1, anchorLower) : nullptr;
            } else {
                upper = at + 1 < end ? next(at + 1, anchorUpper) : nullptr;
            }
        }
        return false;
    }
};

CaseInsensitiveSearch::CaseInsensitiveSearch(std::string_view needle) : folded_(std::make_unique<Folded>()) {
    Folded& f = *folded_;
    f.options = foldOptions();
    f.needle = foldedForSearch(needle, f.options);
    f.utf8Folded = toUtf8(f.needle);
    const bool turkic = f.options == U_FOLD_CASE_EXCLUDE_SPECIAL_I;
    for (int b = 0; b < 256; ++b) f.fold[static_cast<std::size_t>(b)] = static_cast<unsigned char>(b);
    for (int b = 'A'; b <= 'Z'; ++b)
        f.fold[static_cast<std::size_t>(b)] = static_cast<unsigned char>(b - 'A' + 'a');
    if (turkic) f.fold['I'] = 0xFF;  // dotless i under Turkic folding: never an ASCII byte
    if (!isAscii(needle) || needle.empty() || needle.front() == '\n' || needle.back() == '\r') return;
    f.asciiNeedle = true;
    for (const char c : needle)
        f.asciiFolded.push_back(static_cast<char>(f.fold[static_cast<unsigned char>(c)]));
    const auto caseless = [](char c) { return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')); };
    const auto found = std::find_if(needle.begin(), needle.end(), caseless);
    f.anchor = found == needle.end() ? 0 : static_cast<std::size_t>(found - needle.begin());
    const char original = needle[f.anchor];
    if (caseless(original)) {
        f.anchorLower = f.anchorUpper = original;
    } else if (turkic && (original == 'I' || original == 'i')) {
        f.anchorLower = f.anchorUpper = original;  // I and i are different letters there
    } else {
        f.anchorLower = static_cast<char>(f.fold[static_cast<unsigned char>(original)]);
        f.anchorUpper = static_cast<char>(f.anchorLower - 'a' + 'A');
    }
}

CaseInsensitiveSearch::~CaseInsensitiveSearch() = default;

bool searchNarrows(std::string_view longer, std::string_view shorter) {
    if (shorter.empty() || !longer.starts_with(shorter) || !isValidUTF8(longer)) return false;
    const auto standsAlone = [](char32_t scalar) {
        const bool regionalIndicator = scalar >= 0x1F1E6 && scalar <= 0x1F1FF;
        return (scalar >= 0x20 && scalar < 0x7F) || (keptBySearchFold(scalar) && !regionalIndicator);
    };
    std::size_t last = shorter.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(shorter[last]) & 0xC0) == 0x80) --last;
    const char32_t end = decodeScalar(shorter, last);
    if (end >= 0x80 && !standsAlone(end)) return false;
    for (std::size_t offset = shorter.size(); offset < longer.size();)
        if (!standsAlone(decodeScalar(longer, offset))) return false;
    return true;
}

bool CaseInsensitiveSearch::foundIn(std::string_view haystack) const {
    const Folded& f = *folded_;
    if (f.needle.isEmpty()) return true;
    if (f.asciiNeedle && asciiOrInert(haystack)) return f.foundInAscii(haystack);
    if (foldsAsAscii(haystack, f.options)) return f.foundInAsciiFold(haystack);
    return f.foundInFolded(foldedForSearch(haystack, f.options));
}

bool CaseInsensitiveSearch::foundIn(const FoldedText& haystack) const {
    const Folded& f = *folded_;
    if (f.needle.isEmpty()) return true;
    // Folded under another locale than the needle's.
    if (haystack.options_ != f.options) return foundIn(haystack.text_);
    if (haystack.foldsAsAscii_) return f.foundInAsciiFold(haystack.text_);
    if (f.asciiNeedle && haystack.asciiOrInert_) return f.foundInAscii(haystack.text_);
    // A read-only alias: the folded text is not copied.
    const icu::UnicodeString folded(false, haystack.folded_.data(),
                                    static_cast<int32_t>(haystack.folded_.size()));
    return f.foundInFolded(folded);
}

FoldedText::FoldedText(std::string_view text)
    : text_(text), options_(foldOptions()), foldsAsAscii_(foldsAsAscii(text, options_)) {
    // Such a text is searched by bytes whatever the needle.
    if (foldsAsAscii_) return;
    asciiOrInert_ = asciiOrInert(text);
    const icu::UnicodeString folded = foldedForSearch(text, options_);
    folded_.assign(folded.getBuffer(), static_cast<std::size_t>(folded.length()));
}

std::optional<std::string> regionDisplayName(std::string_view regionCode, std::string_view localeName) {
    const bool letters = regionCode.size() == 2 && std::all_of(regionCode.begin(), regionCode.end(),
                                                               [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!letters) return std::nullopt;
    const icu::Locale region("", std::string(regionCode).c_str());
    const icu::Locale display(std::string(localeName).c_str());
    icu::UnicodeString name;
    region.getDisplayCountry(display, name);
    // ICU answers with the code itself when it knows no name.
    const std::string text = toUtf8(name);
    if (text.empty() || text == regionCode) return std::nullopt;
    return text;
}

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    return CaseInsensitiveSearch(needle).foundIn(haystack);
}

}  // namespace clientcore::unicode
