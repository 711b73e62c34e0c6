#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <random>
#include <vector>

#include "clientcore/support/Unicode.h"

using namespace clientcore;

namespace {

const std::string eAcute = "\xC3\xA9";       // U+00E9
const std::string eCombining = "e\xCC\x81";  // e + U+0301

TEST(UnicodeClasses, WhiteSpaceLineBreakAndControl) {
    for (const char32_t s : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00A0', U'\u2028',
                             U'\u2029', U'\u3000', U'\u1680', U'\u2009'})
        EXPECT_TRUE(unicode::isWhiteSpace(s)) << static_cast<unsigned>(s);
    for (const char32_t s : {U'a', U'\u200B', U'\uFEFF', U'\u180E', U'\0'})
        EXPECT_FALSE(unicode::isWhiteSpace(s)) << static_cast<unsigned>(s);

    for (const char32_t s : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'})
        EXPECT_TRUE(unicode::isLineBreak(s)) << static_cast<unsigned>(s);
    for (const char32_t s : {U'\t', U' ', U'\u00A0'}) EXPECT_FALSE(unicode::isLineBreak(s));

    for (const char32_t s :
         {U'\0', U'\x1F', U'\x7F', U'\u0085', U'\u200B', U'\u200E', U'\uFEFF', U'\U000E0001'})
        EXPECT_TRUE(unicode::isControl(s)) << static_cast<unsigned>(s);
    for (const char32_t s : {U'a', U' ', U'\u00A0', U'\u0301'}) EXPECT_FALSE(unicode::isControl(s));
}

// The ASCII answers are given without ICU; they must be ICU's.
TEST(UnicodeClasses, AsciiAgreesWithTheUnicodeTables) {
    for (char32_t s = 0; s < 0x80; ++s) {
        EXPECT_EQ(unicode::isWhiteSpace(s), u_isUWhiteSpace(static_cast<UChar32>(s)) != 0)
            << static_cast<unsigned>(s);
        const int8_t type = u_charType(static_cast<UChar32>(s));
        EXPECT_EQ(unicode::isControl(s), type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            << static_cast<unsigned>(s);
        // At every place in and across the eight-byte steps of the scan.
        for (std::size_t at = 0; at < 19; ++at) {
            std::string text(19, 'x');
            text[at] = static_cast<char>(s);
            EXPECT_EQ(unicode::containsWhiteSpace(text), unicode::isWhiteSpace(s))
                << static_cast<unsigned>(s) << " at " << at;
        }
    }
}

TEST(UnicodeUtf8, ValidityAndDecoding) {
    for (const char* text : {"", "abc", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"})
        EXPECT_TRUE(unicode::isValidUTF8(text)) << text;
    for (const char* text : {"\x80", "\xC3", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                             "\xF5\x80\x80\x80", "\xFF", "a\xE4\xB8"})
        EXPECT_FALSE(unicode::isValidUTF8(text)) << text;

    // Within and across the eight-byte steps over ASCII.
    for (std::size_t at = 0; at < 19; ++at) {
        std::string text(19, 'x');
        EXPECT_TRUE(unicode::isValidUTF8(text.substr(0, at) + "\xC3\xA9" + text.substr(at))) << at;
        text[at] = '\xFF';
        EXPECT_FALSE(unicode::isValidUTF8(text)) << at;
        EXPECT_FALSE(unicode::isValidUTF8(std::string(at, 'x') + "\xE4\xB8")) << at;
    }

    const std::string text = "a\xE4\xB8\xAD\xFF\xF0\x9F\x98\x80";
    std::size_t offset = 0;
    EXPECT_EQ(unicode::decodeScalar(text, offset), U'a');
    EXPECT_EQ(unicode::decodeScalar(text, offset), U'\u4E2D');
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(unicode::decodeScalar(text, offset), U'\uFFFD');
    EXPECT_EQ(offset, 5u);
    EXPECT_EQ(unicode::decodeScalar(text, offset), U'\U0001F600');
    EXPECT_EQ(offset, text.size());
}

// A cut never ends inside a character: "€" is three bytes, "é" two.
TEST(UnicodeUtf8, PrefixCutsAtACharacterBoundary) {
    const std::string text = "a\u00e9\u20acb";  // a é € b: 1 + 2 + 3 + 1 bytes
    const struct {
        std::size_t maxBytes;
        std::string_view expected;
    } rows[] = {{0, ""},
                {1, "a"},
                {2, "a"},
                {3, "a\u00e9"},
                {4, "a\u00e9"},
                {5, "a\u00e9"},
                {6, "a\u00e9\u20ac"},
                {7, "a\u00e9\u20acb"},
                {100, "a\u00e9\u20acb"}};
    for (const auto& row : rows)
        EXPECT_EQ(unicode::utf8Prefix(text, row.maxBytes), row.expected) << row.maxBytes;
}

// Cut at whole characters by both bounds. A character ends only where the next scalar does
// not continue it, also where the cut reads only the start of a long text.
TEST(UnicodeCharacters, PrefixKeepsWholeCharactersWithinBothBounds) {
    const std::string accent = "\xCC\x81";  // combining acute
    const std::string longTail(100, 'y');
    std::string marked = "a";  // one character
    for (int i = 0; i < 100000; ++i) marked += accent;
    const struct {
        std::string text;
        std::size_t maxCharacters;
        std::size_t maxBytes;
        std::string expected;
    } rows[] = {
        {"abc", 10, 10, "abc"},
        {"abcdef", 3, 10, "abc"},
        {"abcdef", 10, 3, "abc"},
        {"e" + accent + "e" + accent, 10, 4, "e" + accent},
        {"e" + accent + "e" + accent, 1, 10, "e" + accent},
        {std::string(20, 'x') + "e" + accent + longTail, 30, 21, std::string(20, 'x')},
        {std::string(21, 'x') + longTail, 30, 21, std::string(21, 'x')},
        {marked, 80, 240, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(unicode::characterPrefix(row.text, row.maxCharacters, row.maxBytes), row.expected)
            << row.text.substr(0, 40) << " " << row.maxCharacters << " " << row.maxBytes;
}

TEST(UnicodeTrim, BothEndsOnly) {
    EXPECT_EQ(unicode::trimmed(" \t\n\u3000a b\u2028\r\n"), "a b");
    EXPECT_EQ(unicode::trimmed("\u00A0\u0085"), "");
    EXPECT_EQ(unicode::trimmed(""), "");
    EXPECT_EQ(unicode::trimmed("\u200Bx\u200B"), "\u200Bx\u200B");  // zero-width space is no White_Space
    EXPECT_EQ(unicode::trimmed(" \xFF "), "\xFF");                  // invalid bytes stay
    EXPECT_EQ(unicode::trimmed("\xE4\xB8 "), "\xE4\xB8");
    EXPECT_EQ(unicode::trimmed("a \u3000 b"), "a \u3000 b");  // plain ends keep the middle
    EXPECT_EQ(unicode::trimmed("a\u3000"), "a");
    EXPECT_EQ(unicode::trimmed("\u00A0a"), "a");
}

TEST(UnicodeContains, WhiteSpaceAfterLongPlainText) {
    const std::string plain(16, 'x');
    EXPECT_FALSE(unicode::containsWhiteSpace(plain + "\xE4\xB8\xAD" + plain));
    EXPECT_TRUE(unicode::containsWhiteSpace(plain + "\u3000" + plain));
    EXPECT_TRUE(unicode::containsWhiteSpace(plain + "\xFF\u00A0"));  // a bad byte does not hide what follows
}

TEST(UnicodeContains, WhiteSpaceAndControl) {
    EXPECT_TRUE(unicode::containsWhiteSpace("a\u00A0b"));
    EXPECT_FALSE(unicode::containsWhiteSpace("a\u200Bb"));
    EXPECT_TRUE(unicode::containsControl("a\u200Bb"));
    EXPECT_FALSE(unicode::containsControl("a b"));
    EXPECT_TRUE(unicode::containsWhiteSpaceOrControl("a\u2029"));
    EXPECT_TRUE(unicode::containsWhiteSpaceOrControl(std::string("a\0b", 3)));
    EXPECT_FALSE(unicode::containsWhiteSpaceOrControl("\xE4\xB8\xAD\xE6\x96\x87-x"));
}

TEST(UnicodeGraphemes, UserPerceivedCharacters) {
    EXPECT_EQ(unicode::graphemeCount(""), 0u);
    EXPECT_EQ(unicode::graphemeCount("abc"), 3u);
    EXPECT_EQ(unicode::graphemeCount(eCombining + eAcute), 2u);
    EXPECT_EQ(unicode::graphemeCount("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"),
              1u);  // flag: two regional indicators
    EXPECT_EQ(unicode::graphemeCount("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1u);  // ZWJ sequence
    EXPECT_EQ(unicode::graphemeCount("\r\n"), 1u);
    EXPECT_EQ(unicode::graphemeCount("\xE4\xB8\xAD\xE6\x96\x87"), 2u);
}

TEST(UnicodeCase, MappingAndAscii) {
    EXPECT_EQ(unicode::lowercased("ÀÉ ABC Straße"), "àé abc straße");
    EXPECT_EQ(unicode::uppercased("straße é"), "STRASSE É");
    EXPECT_EQ(unicode::asciiLowercased("ÀBC"), "Àbc");
}

TEST(UnicodeNormalization, NfcAndCanonicalEquality) {
    EXPECT_EQ(unicode::nfc(eCombining), eAcute);
    EXPECT_EQ(unicode::nfc("plain"), "plain");
    EXPECT_EQ(unicode::nfc("\xFF"
                           "e\xCC\x81"),
              "\xFF"
              "e\xCC\x81");  // not UTF-8: left alone
    EXPECT_TRUE(unicode::canonicallyEqual("caf" + eAcute, "caf" + eCombining));
    EXPECT_TRUE(unicode::canonicallyEqual("\u212B", "\u00C5"));  // Angstrom sign
    EXPECT_FALSE(unicode::canonicallyEqual("cafe", "caf" + eAcute));
    EXPECT_FALSE(unicode::canonicallyEqual("A", "a"));
    EXPECT_FALSE(unicode::canonicallyEqual("\uFB01", "fi"));  // compatibility only
}

TEST(UnicodeSearch, CaseInsensitiveContains) {
    struct Case {
        std::string haystack, needle;
        bool expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Hong Kong 01", "kong", true},
             {"anything", "", true},
             {"", "a", false},
             {"CAF" + std::string("\xC3\x89"), eAcute, true},  // É contains é
             {"Caf" + eCombining, "CAF" + eAcute, true},       // decomposed against precomposed
             {"Cafe", eAcute, false},                          // accents must match
             {"Caf" + eAcute, "cafe", false},
             {"STRASSE", "straße", true},                                                     // full folding
             {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86", true},  // ΣΟΦΙΑ / σοφ
             {"x\xCC\x81", "x", false},  // x with an accent that has no precomposed form
             {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x9C\xAC", true},
         }) {
        EXPECT_EQ(unicode::containsCaseInsensitive(c.haystack, c.needle), c.expected)
            << c.haystack << " / " << c.needle;
    }
}

TEST(UnicodeSearch, TurkishLocaleFoldsDottedI) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale previous = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_TRUE(unicode::containsCaseInsensitive("\xC4\xB0stanbul", "istanbul"));  // İ / i
    EXPECT_FALSE(unicode::containsCaseInsensitive("ISTANBUL", "istanbul"));        // I folds to ı
    // Plain case mapping does not follow the locale: keys compared by the program stay ASCII.
    EXPECT_EQ(unicode::lowercased("SIMPLE-OBFS \xC3\x89"), "simple-obfs \xC3\xA9");
    EXPECT_EQ(unicode::uppercased("i\xC3\xA9"), "I\xC3\x89");
    EXPECT_TRUE(unicode::containsCaseInsensitive("ISTANBUL", "STAN"));
    EXPECT_TRUE(unicode::containsCaseInsensitive("ISTANBUL", "Istan"));         // I against I
    EXPECT_TRUE(unicode::containsCaseInsensitive("\xC4\xB1stanbul", "ISTAN"));  // ı against I
    icu::Locale::setDefault(previous, status);
    EXPECT_TRUE(unicode::containsCaseInsensitive("ISTANBUL", "istanbul"));
}

TEST(UnicodeRegions, DisplayNames) {
    EXPECT_EQ(unicode::regionDisplayName("JP", "zh_CN"), "日本");
    EXPECT_EQ(unicode::regionDisplayName("DE", "en_US"), "Germany");
    EXPECT_EQ(unicode::regionDisplayName("XY", "en_US"), std::nullopt);
    EXPECT_EQ(unicode::regionDisplayName("jp", "en_US"), std::nullopt);
    EXPECT_EQ(unicode::regionDisplayName("J", "en_US"), std::nullopt);
}

// One prepared query over many texts, ASCII and not: the ASCII shortcut agrees with ICU.
TEST(UnicodeSearch, PreparedSearchOverManyTexts) {
    struct Case {
        std::string text;
        bool expected;
    };
    const auto check = [](const std::string& query, std::initializer_list<Case> cases) {
        const unicode::CaseInsensitiveSearch search(query);
        for (const Case& c : cases) EXPECT_EQ(search.foundIn(c.text), c.expected) << c.text << " / " << query;
    };
    check("tokyo", {{"Tokyo-01", true},
                    {"TOKYO", true},
                    {"tok yo", false},
                    {"\xE4\xB8\x9C\xE4\xBA\xAC TOKYO", true},
                    {"", false}});
    check("k", {{"\xE2\x84\xAAyoto", true}, {"Kyoto", true}, {"yoto", false}});  // the Kelvin sign folds to k
    check("\nb", {{"a\r\nb", false}, {"a\nb", true}});                           // CR LF is one character
    check("a\r", {{"a\r\nb", false}, {"a\rb", true}});
    check("caf", {{"caf" + eCombining, true}, {"CAFE", true}});
    check("caf" + eAcute, {{"CAF" + eCombining, true}, {"CAFE", false}});
    // ASCII needles inside texts that mix ASCII with other scalars.
    check("ipl", {{"\xE9\xA6\x99\xE6\xB8\xAF IPLC", true},         // 香港
                  {"Trojan \xC2\xB7 ipl.example:443", true},       // middle dot
                  {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 IPL", true},  // a flag
                  {"Ipl\xCC\x81", false},                          // l with a combining accent
                  {"IP\xE2\x80\x8DL", false}});                    // a joiner inside
    check("ss", {{"Stra\xC3\x9F"
                  "e",
                  true},
                 {"\xC3\x9F", true}});                        // ß folds to ss
    check("ae", {{"\xC3\x86", false}, {"\xC3\xA6", false}});  // Æ and æ are letters of their own
    check("a", {{"\xC3\x85 a", true}, {"\xC3\x85", false}, {"\xE2\x84\xAB", false}});  // Å, Angstrom sign
    check("s", {{"\xC5\xBF", true}});                                                  // long s folds to s
    check("ff", {{"\xEF\xAC\x80", true}});  // the ff ligature folds to ff
    check(";", {{"\xCD\xBE", true}});       // Greek question mark is ";" in NFC
    check("e", {{"\xFF"
                 "e",
                 true}});  // not UTF-8 around it
}

// Texts of scalars on both sides of every range the search compares byte by byte, against
// ICU's general path: a leading "Ā" and line feed send a text there and change nothing after
// them for a needle without line breaks. Prepared once or searched directly, the answer is
// ICU's, under the default and the Turkic folding.
TEST(UnicodeSearch, ByteCompareAgreesWithIcu) {
    const std::vector<std::string> pieces{"a",
                                          "A",
                                          "k",
                                          "K",
                                          "i",
                                          "I",
                                          "s",
                                          "S",
                                          " ",
                                          "\r",
                                          "\n",
                                          "\xC4\xB1",
                                          "\xC4\xB0",  // ı İ
                                          "\xC2\xA0",
                                          "\xC2\xB5",
                                          "\xCE\xBC",
                                          "\xC3\x80",
                                          "\xC3\xA0",
                                          "\xC3\x9F",
                                          "\xC3\xBF",  // nbsp µ μ À à ß ÿ
                                          "\xCC\x81",
                                          "\xE2\x80\x8D",
                                          "\xE2\x80\x90",
                                          "\xE2\x80\xA8",
                                          "\xE2\x84\xAA",  // ́ ZWJ ‐ LS K
                                          "\xE3\x80\x80",
                                          "\xE3\x80\xAA",
                                          "\xE3\x81\x8B",
                                          "\xE3\x82\x99",
                                          "\xE3\x82\xAB",  // 　 〪 か ゙ カ
                                          "\xE4\xB8\x80",
                                          "\xE9\xA6\x99",
                                          "\xE6\xB8\xAF",
                                          "\xEF\xA4\x80",
                                          "\xE8\xB1\x88",  // 一 香 港 豈 豈
                                          "\xEA\xB0\x80",
                                          "\xE1\x86\xA8",
                                          "\xE1\x84\x80",
                                          "\xE1\x85\xA1",  // 가 and jamo
                                          "\xEF\xBC\xA1",
                                          "\xEF\xBD\x81",
                                          "\xEF\xBC\x81",  // Ａ ａ ！
                                          "\xF0\x9F\x87\xAD",
                                          "\xF0\x9F\x87\xB0",
                                          "\xF0\x9F\x98\x80",
                                          "\xF0\x9F\x8F\xBB",  // RI H, K, 😀, a skin tone
                                          "\xFF"};
    std::mt19937 random(20'261'225);
    // Each round draws on a few of the pieces, so that needles meet texts that hold them.
    std::vector<std::string> drawn;
    const auto text = [&](std::size_t longest) {
        std::string made;
        const std::size_t length = random() % (longest + 1);
        for (std::size_t i = 0; i < length; ++i) made += drawn[random() % drawn.size()];
        return made;
    };
    const auto compare = [&] {
        for (int round = 0; round < 2'000; ++round) {
            drawn.clear();
            for (int i = 0; i < 4; ++i) drawn.push_back(pieces[random() % pieces.size()]);
            const std::string needle = text(3);
            if (needle.find_first_of("\r\n") != std::string::npos) continue;
            const unicode::CaseInsensitiveSearch search(needle);
            for (int i = 0; i < 40; ++i) {
                const std::string haystack = text(8);
                const bool expected = search.foundIn("\xC4\x80\n" + haystack);
                ASSERT_EQ(search.foundIn(haystack), expected) << haystack << " / " << needle;
                ASSERT_EQ(search.foundIn(unicode::FoldedText(haystack)), expected)
                    << haystack << " / " << needle;
            }
        }
    };
    compare();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale previous = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    compare();
    icu::Locale::setDefault(previous, status);
}

}  // namespace
