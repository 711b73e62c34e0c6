#include "clientcore/support/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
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
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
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

std::string trimmed(std::string_view text) {
    // An ASCII byte is always a character of its own, so plain ends settle it at once.
    const auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !isWhiteSpace(static_cast<unsigned char>(c)); };
    if (!text.empty() && plain(text.front()) && plain(text.back())) return std::string(text);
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
    return std::string(text.substr(begin, end - begin));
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
    for (int32_t position = iterator->next(); position != icu::BreakIterator::DONE; position = iterator->next()) ++count;
    return count;
}

// Case mapping uses the root locale: these texts are mostly keys and names the program
// compares, and a Turkish locale must not turn "I" into a dotless "ı".
std::string lowercased(std::string_view text) {
    if (isAscii(text)) return asciiLowercased(text);
    return toUtf8(toIcu(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
    return toUtf8(toIcu(text).toUpper(icu::Locale::getRoot()));
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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
struct CaseInsensitiveSearch::Folded {
    uint32_t options = U_FOLD_CASE_DEFAULT;
    bool turkic = false;
    icu::UnicodeString needle;
    // ASCII texts against an ASCII needle need neither ICU nor a break iterator: ASCII folds
    // to ASCII, and the only ASCII character made of two is CR LF, which a needle that
    // neither starts with LF nor ends with CR can never split.
    bool asciiNeedle = false;
    std::string asciiFolded;

    char foldAscii(char c) const {
        if (turkic && c == 'I') return '\xFF';  // dotless i under Turkic folding: never ASCII
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
};

CaseInsensitiveSearch::CaseInsensitiveSearch(std::string_view needle) : folded_(std::make_unique<Folded>()) {
    folded_->options = foldOptions();
    folded_->turkic = folded_->options == U_FOLD_CASE_EXCLUDE_SPECIAL_I;
    folded_->needle = foldedForSearch(needle, folded_->options);
    if (isAscii(needle) && !(needle.size() > 0 && (needle.front() == '\n' || needle.back() == '\r'))) {
        folded_->asciiNeedle = true;
        folded_->asciiFolded.reserve(needle.size());
        for (const char c : needle) folded_->asciiFolded.push_back(folded_->foldAscii(c));
    }
}

CaseInsensitiveSearch::~CaseInsensitiveSearch() = default;

bool CaseInsensitiveSearch::foundIn(std::string_view haystack) const {
    if (folded_->needle.isEmpty()) return true;
    if (folded_->asciiNeedle && isAscii(haystack)) {
        const std::string& needle = folded_->asciiFolded;
        if (needle.size() > haystack.size()) return false;
        const auto same = [this](char fromText, char fromNeedle) { return folded_->foldAscii(fromText) == fromNeedle; };
        return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), same) != haystack.end();
    }
    const icu::UnicodeString foldedHaystack = foldedForSearch(haystack, folded_->options);
    const icu::UnicodeString& foldedNeedle = folded_->needle;
    icu::BreakIterator* iterator = characterBreaks();
    if (iterator != nullptr) iterator->setText(foldedHaystack);
    for (int32_t start = foldedHaystack.indexOf(foldedNeedle); start >= 0;
         start = foldedHaystack.indexOf(foldedNeedle, start + 1)) {
        if (iterator == nullptr) return true;
        if (iterator->isBoundary(start) && iterator->isBoundary(start + foldedNeedle.length())) return true;
    }
    return false;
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
