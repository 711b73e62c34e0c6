/*
 * Finds the region a name points at by three tests, from the most explicit to the weakest: a flag
 * emoji, then a place name anywhere in the text, then a short code standing as a word of its own.
 * The first test that finds something decides. The flag is read from the raw name; the other two
 * share a lower-cased NFC copy and look words up in the two static tables.
 */
#include "Shell/Summary/NodeRegion.h"

#include <algorithm>

#include "clientcore/support/Unicode.h"

namespace tavorin {
namespace {

constexpr char32_t regionalIndicatorA = 0x1F1E6;
constexpr char32_t regionalIndicatorZ = 0x1F1FF;

bool isRegionalIndicator(char32_t scalar) {
    return scalar >= regionalIndicatorA && scalar <= regionalIndicatorZ;
}

// A flag is two regional indicators in a row, each standing for a letter: U+1F1ED and U+1F1F0 lie
// 7 and 10 after the indicator for A, which gives "HK". The first such pair wins, and its letters
// are not checked against the tables.
std::optional<NodeRegion> flag(std::string_view name) {
    std::size_t offset = 0;
    char32_t previous = 0;
    while (offset < name.size()) {
        // decodeScalar moves offset past the scalar it reads, which is what ends this loop.
        const char32_t scalar = clientcore::unicode::decodeScalar(name, offset);
        if (isRegionalIndicator(previous) && isRegionalIndicator(scalar))
            return NodeRegion{{static_cast<char>('A' + (previous - regionalIndicatorA)),
                               static_cast<char>('A' + (scalar - regionalIndicatorA))}};
        previous = scalar;
    }
    return std::nullopt;
}

// Byte offsets order matches the same way character counts do, and two keywords found at
// one place are prefixes of each other, so the longer in bytes is the longer in characters.
std::optional<NodeRegion> keyword(const std::string& lowered) {
    std::size_t bestStart = std::string::npos;
    std::size_t bestLength = 0;
    const std::string* bestCode = nullptr;
    for (const auto& [code, words] : NodeRegion::keywords()) {
        for (const std::string& word : words) {
            const std::size_t start = lowered.find(word);
            if (start == std::string::npos) continue;
            // The earliest place in the name wins, whatever the table order: "tokyo via hong kong"
            // gives JP. At the same place the longer word wins, so "印度尼西亚" gives ID although "印度"
            // of IN matches there too and comes first in the table.
            if (start < bestStart || (start == bestStart && word.size() > bestLength)) {
                bestStart = start;
                bestLength = word.size();
                bestCode = &code;
            }
        }
    }
    if (bestCode == nullptr) return std::nullopt;
    return NodeRegion{*bestCode};
}

std::optional<NodeRegion> alias(const std::string& lowered) {
    // Only a to z count as letters, so digits, punctuation and the bytes of other scripts end a
    // token: "us01" yields "us", while "plus" stays whole and does not match it.
    const auto isLetter = [](char c) { return c >= 'a' && c <= 'z'; };
    std::size_t at = 0;
    while (at < lowered.size()) {
        while (at < lowered.size() && !isLetter(lowered[at])) ++at;
        const std::size_t start = at;
        while (at < lowered.size() && isLetter(lowered[at])) ++at;
        // Reached without a letter only at the end of the text, where the outer loop then stops.
        if (at == start) continue;
        const std::string_view token(lowered.data() + start, at - start);
        // The first token in the name that is a known code decides: "relay-jp02-us" passes over
        // "relay" and gives JP.
        for (const auto& [key, code] : NodeRegion::codes())
            if (key == token) return NodeRegion{code};
    }
    return std::nullopt;
}

}  // namespace

// The words are compared byte by byte with the prepared name, so each must be in lower case and
// NFC or it can never match.
const std::vector<std::pair<std::string, std::vector<std::string>>>& NodeRegion::keywords() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> table{
        {"HK", {"香港", "hong kong", "hongkong"}},
        {"MO", {"澳门", "澳門", "macau", "macao"}},
        {"TW", {"台湾", "台灣", "台北", "taiwan", "taipei"}},
        {"JP", {"日本", "东京", "東京", "大阪", "japan", "tokyo", "osaka"}},
        {"KR", {"韩国", "韓國", "首尔", "首爾", "korea", "seoul"}},
        {"SG", {"新加坡", "狮城", "獅城", "singapore"}},
        {"US",
         {"美国", "美國", "洛杉矶", "洛杉磯", "硅谷", "西雅图", "纽约", "紐約", "芝加哥", "达拉斯", "圣何塞",
          "united states", "los angeles", "seattle", "new york", "san jose", "silicon valley", "chicago",
          "dallas"}},
        {"GB", {"英国", "英國", "伦敦", "倫敦", "united kingdom", "london"}},
        {"DE", {"德国", "德國", "法兰克福", "germany", "frankfurt"}},
        {"FR", {"法国", "法國", "巴黎", "france", "paris"}},
        {"NL", {"荷兰", "荷蘭", "阿姆斯特丹", "netherlands", "amsterdam"}},
        {"CA", {"加拿大", "多伦多", "canada", "toronto"}},
        {"AU", {"澳大利亚", "澳洲", "悉尼", "australia", "sydney"}},
        {"RU", {"俄罗斯", "俄羅斯", "莫斯科", "russia", "moscow"}},
        {"IN", {"印度", "孟买", "india", "mumbai"}},
        {"ID", {"印度尼西亚", "印尼", "雅加达", "indonesia", "jakarta"}},
        {"TR", {"土耳其", "伊斯坦布尔", "turkey", "türkiye", "istanbul"}},
        {"MY", {"马来西亚", "馬來西亞", "吉隆坡", "malaysia", "kuala lumpur"}},
        {"TH", {"泰国", "泰國", "曼谷", "thailand", "bangkok"}},
        {"VN", {"越南", "vietnam", "viet nam"}},
        {"PH", {"菲律宾", "菲律賓", "philippines", "manila"}},
        {"BR", {"巴西", "brazil", "são paulo", "sao paulo"}},
        {"AR", {"阿根廷", "argentina"}},
    };
    return table;
}

// The keys are compared with whole tokens, so they may hold only the letters a to z in lower case.
// DE is reached here by "ger"; a lone "de" finds nothing.
const std::vector<std::pair<std::string, std::string>>& NodeRegion::codes() {
    static const std::vector<std::pair<std::string, std::string>> table{
        {"hk", "HK"}, {"tw", "TW"}, {"jp", "JP"}, {"kr", "KR"}, {"sg", "SG"}, {"us", "US"}, {"usa", "US"},
        {"uk", "GB"}, {"gb", "GB"}, {"fr", "FR"}, {"nl", "NL"}, {"ca", "CA"}, {"au", "AU"}, {"ru", "RU"},
        {"tr", "TR"}, {"th", "TH"}, {"vn", "VN"}, {"ph", "PH"}, {"br", "BR"}, {"mo", "MO"}, {"ger", "DE"},
    };
    return table;
}

// Names are lower-cased and brought to NFC, so a decomposed "São" finds "são paulo".
std::optional<NodeRegion> NodeRegion::detect(std::string_view name) {
    if (auto found = flag(name)) return found;
    const std::string lowered = clientcore::unicode::nfc(clientcore::unicode::lowercased(name));
    // A place name outranks a code even when it comes later: "us relay tokyo" gives JP.
    if (auto found = keyword(lowered)) return found;
    return alias(lowered);
}

}  // namespace tavorin
