// Rule-set files: naming, format and download address per rule, and the check of downloaded
// bytes. Other clients' rule lists are converted in one pass over the text, without a copy
// of each line.
#include "clientcore/RuleSetFiles.h"

#include <algorithm>

#include "clientcore/Validation.h"
#include "clientcore/support/Json.h"
#include "clientcore/support/Messages.h"
#include "clientcore/support/Sha256.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/Url.h"

namespace clientcore {

namespace {

std::string_view messageKey(RuleSetError::Case errorCase) {
    // The placeholder %@ in the first text takes the rule-set name. The size text states its limit
    // in words while prepare() tests maxBytes, so both must change together.
    switch (errorCase) {
        case RuleSetError::Case::missing:
            return "规则集 %@ 尚未下载，请在配置页保存规则或点“更新规则集”。";
        case RuleSetError::Case::tooLarge:
            return "规则集超过 8 MB 限制。";
        case RuleSetError::Case::invalidContent:
            return "规则集内容无法识别。";
        case RuleSetError::Case::empty:
            return "规则集中没有可用的规则。";
    }
    return {};
}

}  // namespace

// The base class is initialised first and copies the name into the message; only then is it moved
// into name_.
RuleSetError::RuleSetError(Case errorCase, std::string name)
    : Error(localized(messageKey(errorCase), {name})), case_(errorCase), name_(std::move(name)) {}

RuleSetError::RuleSetError(Case errorCase) : RuleSetError(errorCase, std::string()) {}

RuleSetError RuleSetError::missing(std::string name) { return RuleSetError(Case::missing, std::move(name)); }

namespace RuleSetFiles {

namespace {

// prepare() compares only these leading bytes of a binary file and does not look at the rest.
constexpr std::string_view binaryMagic = "SRS";
// Written by Converted::json(). It has to stay between the two bounds below, or converted output
// would no longer count as a source document.
constexpr int sourceVersion = 3;
constexpr std::int64_t minSourceVersion = 1;
constexpr std::int64_t maxSourceVersion = 4;

bool isGeoIPWithoutFile(const RouteRule& rule) {
    return rule.kind == RuleKind::geoip && (rule.value == "private" || rule.value == "lan");
}

// Only a checked rule names a file after its value; any other value is hashed, so a file
// name can never leave the rule-set folder.
bool isCheckedGeoIP(const RouteRule& rule) {
    try {
        // Validation reports a bad rule by throwing, which becomes false here. Exceptions of other
        // types still pass through.
        Validation::rule(rule);
        return true;
    } catch (const ClientCoreError&) {
        return false;
    }
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string upperCased(std::string_view text) {
    // ASCII text takes the simple loop below; other text needs the Unicode case rules.
    if (!isASCII(text)) return unicode::uppercased(text);
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // After this check some other character exists, so the search from the end must find one too.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr shortens the count to what is there, so a text shorter than the prefix just compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// Length of the line break starting at `offset`, or 0: U+000A...U+000D, U+0085, U+2028, U+2029.
std::size_t lineBreakLength(std::string_view text, std::size_t offset) {
    // The offset must lie inside the text. Bytes after the first are read only once the size check
    // allows it, so a sequence cut off at the end gives 0.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(offset);
    if (first >= 0x0A && first <= 0x0D) return 1;
    if (first == 0xC2 && offset + 1 < text.size() && byte(offset + 1) == 0x85) return 2;
    if (first == 0xE2 && offset + 2 < text.size() && byte(offset + 1) == 0x80 &&
        (byte(offset + 2) == 0xA8 || byte(offset + 2) == 0xA9)) {
        return 3;
    }
    return 0;
}

// Gathers the usable entries of a list, sorted by type, and counts the lines it can't use. line()
// is called once per line in any number, then take() once at the end.
class ListConverter {
   public:
    void line(std::string_view raw) {
        std::string_view text = trimSpacesAndTabs(raw);
        // Blank lines, comments and the payload: heading are not entries, so they do not raise the
        // skipped count.
        if (text.empty() || text.front() == '#' || text.front() == ';' || startsWith(text, "//") ||
            text == "payload:") {
            return;
        }
        // The list dash goes first, since the quotes lie inside it. The line - '+.a.example'
        // becomes +.a.example, and entry() stores a.example as a suffix.
        if (startsWith(text, "- ")) text = trimSpacesAndTabs(text.substr(2));
        // A lone quote is both first and last character; the length test keeps it from being taken
        // as a pair.
        if (text.size() >= 2 && text.front() == text.back() &&
            (text.front() == '\'' || text.front() == '"')) {
            text = text.substr(1, text.size() - 2);
        }
        const std::size_t comma = text.find(',');
        if (comma == std::string_view::npos) {
            entry(text);
        } else {
            // Only the first two fields count. DOMAIN,a.example,DIRECT gives the value a.example,
            // and the action is ignored because the list's own rule decides that.
            const std::string_view rest = text.substr(comma + 1);
            typed(trimSpacesAndTabs(text.substr(0, comma)),
                  trimSpacesAndTabs(rest.substr(0, rest.find(','))));
        }
    }

    // Moves the result out, so the converter is finished after this call.
    Converted take() { return std::move(result_); }

   private:
    // A line without a type: an address block, an address, or a domain with an optional
    // suffix marker.
    void entry(std::string_view text) {
        // Address forms are tried before domains and stored as written; only domain names are
        // lower-cased.
        if (Validation::cidr(text)) {
            result_.ipCIDR.emplace_back(text);
            return;
        }
        if (const std::optional<int> bits = Validation::ipBits(text)) {
            // A single address becomes a block that covers just itself: /32 when it has 32 bits,
            // otherwise /128.
            result_.ipCIDR.push_back(std::string(text) + (*bits == 32 ? "/32" : "/128"));
            return;
        }
        const std::string lower = unicode::lowercased(text);
        // A view into `lower`, which must live until addDomain() has copied the name.
        const std::string_view name = lower;
        if (startsWith(name, "+.") || startsWith(name, "*.")) {
            addDomain(result_.domainSuffix, name.substr(2));
        } else if (startsWith(name, ".")) {
            addDomain(result_.domainSuffix, name.substr(1));
        } else {
            addDomain(result_.domain, name);
        }
    }

    void typed(std::string_view typeText, std::string_view value) {
        // Makes the type case-insensitive, so "domain" and "DOMAIN" are treated alike.
        const std::string type = upperCased(typeText);
        if (type == "DOMAIN") {
            addDomain(result_.domain, unicode::lowercased(value));
        } else if (type == "DOMAIN-SUFFIX") {
            addDomain(result_.domainSuffix, unicode::lowercased(value));
        } else if (type == "DOMAIN-KEYWORD" && Validation::keyword(value)) {
            result_.domainKeyword.push_back(unicode::lowercased(value));
        } else if ((type == "IP-CIDR" || type == "IP-CIDR6") && Validation::cidr(value)) {
            result_.ipCIDR.emplace_back(value);
        } else {
            // Reached by unknown types, and by keywords or address blocks that fail their check,
            // since the check is part of each condition.
            ++result_.skipped;
        }
    }

    void addDomain(std::vector<std::string>& list, std::string_view name) {
        // Both typed and untyped lines come through here, so a domain enters the result only after
        // validation.
        if (Validation::domain(name)) {
            list.emplace_back(name);
        } else {
            ++result_.skipped;
        }
    }

    Converted result_;
};

// A source document the engine reads as it is: a non-empty object with a "rules" array and
// an integer "version" the engine knows. Anything else goes to the converter.
std::optional<std::int64_t> sourceDocumentRuleCount(std::string_view data) {
    // A look at the first character spares ordinary lists the cost of a JSON parse.
    const std::size_t first = data.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || data[first] != '{') return std::nullopt;
    try {
        const json::Json document = json::parse(data);
        if (!document.is_object()) return std::nullopt;
        const auto rules = document.find("rules");
        const auto version = document.find("version");
        if (rules == document.end() || !rules->is_array() || version == document.end()) return std::nullopt;
        const std::int64_t number = json::asInteger(*version, "version");
        if (number < minSourceVersion || number > maxSourceVersion) return std::nullopt;
        // Counts rule objects, not the entries within them: one rule holding 500 domains gives 1.
        // An empty array gives 0, which is still a result and not a refusal.
        return static_cast<std::int64_t>(rules->size());
    } catch (const json::JsonError&) {
        return std::nullopt;
    }
}

}  // namespace

std::string_view rawValue(Format format) { return format == Format::binary ? "binary" : "source"; }

std::optional<Format> formatFromRaw(std::string_view text) {
    if (text == "binary") return Format::binary;
    if (text == "source") return Format::source;
    return std::nullopt;
}

std::size_t Converted::entryCount() const {
    // Skipped lines are left out, so zero means that nothing usable was found.
    return domain.size() + domainSuffix.size() + domainKeyword.size() + ipCIDR.size();
}

std::string Converted::json() const {
    json::Json rules = json::Json::array();
    // Each non-empty list becomes a rule object of its own. Two domains and one address block
    // therefore give two objects, and empty lists leave no key behind.
    const auto add = [&rules](const char* key, const std::vector<std::string>& list) {
        if (!list.empty()) rules.push_back(json::Json::object({{key, list}}));
    };
    add("domain", domain);
    add("domain_suffix", domainSuffix);
    add("domain_keyword", domainKeyword);
    add("ip_cidr", ipCIDR);
    return json::dump(json::Json::object({{"version", sourceVersion}, {"rules", std::move(rules)}}));
}

bool needsFile(const RouteRule& rule) {
    // Every rule set needs a file, and so does geoip except for the values private and lan.
    return rule.kind == RuleKind::ruleSet || (rule.kind == RuleKind::geoip && !isGeoIPWithoutFile(rule));
}

std::string tag(const RouteRule& rule) {
    if (rule.kind == RuleKind::geoip)
        return "geoip-" + (isCheckedGeoIP(rule) ? rule.value : hash(rule.value));
    // Hashing the whole address gives a name of fixed length, whatever characters the address
    // holds.
    return "rs-" + hash(rule.value);
}

Format format(const RouteRule& rule) {
    // Geoip files are binary by definition here, and their value is not a URL to examine.
    if (rule.kind == RuleKind::geoip) return Format::binary;
    const std::optional<UrlComponents> address = url::parse(rule.value);
    // An address that does not parse is treated as source. downloadURL() returns nothing for it.
    if (!address) return Format::source;
    // A path whose escapes are not UTF-8 is judged as written: its extension is ASCII either way.
    const std::string path = unicode::asciiLowercased(address->path.value_or(address->rawPath));
    // Only the path is examined, so a query after .srs does not hide the extension, and .SRS
    // counts as well.
    return path.ends_with(".srs") ? Format::binary : Format::source;
}

std::string fileName(const RouteRule& rule) {
    // The extension follows format(), and isFileName() relies on these same prefixes and
    // extensions.
    return tag(rule) + (format(rule) == Format::binary ? ".srs" : ".json");
}

bool isFileName(std::string_view name) {
    // Geoip names end only in .srs because format() is always binary for them. The part between
    // prefix and extension is not checked.
    if (name.starts_with("geoip-")) return name.ends_with(".srs");
    return name.starts_with("rs-") && (name.ends_with(".srs") || name.ends_with(".json"));
}

std::optional<std::string> downloadURL(const RouteRule& rule) {
    if (rule.kind == RuleKind::geoip) {
        // The value becomes part of the address below, so an unchecked one gives no address at
        // all.
        if (!isCheckedGeoIP(rule)) return std::nullopt;
        return std::string(geoIPBase) + "geoip-" + rule.value + ".srs";
    }
    if (!url::parse(rule.value)) return std::nullopt;
    return rule.value;
}

Prepared prepare(std::string_view data, const RouteRule& rule) {
    // The size is tested first, before any work that grows with the data. The checks after it run
    // from cheap to costly.
    if (data.size() > maxBytes) throw RuleSetError(RuleSetError::Case::tooLarge);
    if (data.empty()) throw RuleSetError(RuleSetError::Case::empty);
    if (format(rule) == Format::binary) {
        if (!startsWith(data, binaryMagic)) throw RuleSetError(RuleSetError::Case::invalidContent);
        // Binary content is stored unread, so both its rule count and its skipped count are
        // reported as 0.
        return {std::string(data), 0, 0};
    }
    // The text steps below expect UTF-8, so other bytes are rejected before they run.
    if (!unicode::isValidUTF8(data)) throw RuleSetError(RuleSetError::Case::invalidContent);
    if (const std::optional<std::int64_t> count = sourceDocumentRuleCount(data)) {
        // A document the engine can read is kept byte for byte; only other text is rewritten by
        // the converter.
        return {std::string(data), *count, 0};
    }
    const Converted converted = convert(data);
    // A list of nothing but comments or unusable lines ends here, although the download itself was
    // not empty.
    if (converted.entryCount() == 0) throw RuleSetError(RuleSetError::Case::empty);
    return {converted.json(), static_cast<std::int64_t>(converted.entryCount()), converted.skipped};
}

Converted convert(std::string_view text) {
    ListConverter converter;
    std::size_t lineStart = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t breakLength = lineBreakLength(text, offset);
        // Moving one byte at a time is enough: in UTF-8 the later bytes of a character never look
        // like the start of a line break.
        if (breakLength == 0) {
            ++offset;
            continue;
        }
        // CR LF counts as two breaks. For a, CR, LF, b the calls receive a, an empty line and b,
        // and the empty one is ignored.
        converter.line(text.substr(lineStart, offset - lineStart));
        offset += breakLength;
        lineStart = offset;
    }
    // Handles a last line without a break. After a final break lineStart equals the size, which
    // gives an empty line.
    converter.line(text.substr(lineStart));
    return converter.take();
}

std::string hash(std::string_view text) {
    const Sha256Digest digest = sha256(text);
    // Eight bytes of the digest make 16 hexadecimal digits. Changing that number would rename the
    // file of every hashed rule.
    return hexLower(digest.data(), 8);
}

}  // namespace RuleSetFiles
}  // namespace clientcore
