#include "clientcore/RuleText.h"

#include <algorithm>

#include "clientcore/Validation.h"
#include "clientcore/support/Messages.h"
#include "clientcore/support/Unicode.h"

namespace clientcore {

RuleTextError::RuleTextError(long long line, std::string reason)
    : Error(localized("第 %lld 行：%@", {std::to_string(line), reason})),
      line_(line),
      reason_(std::move(reason)) {}

namespace RuleText {

namespace {

// A text a reason quotes fits one line of the routing page: at most 80 characters and 240
// bytes, "…" included, cut at a whole character. The bytes bound a character of many scalars.
constexpr std::size_t maxQuotedCharacters = 80;
constexpr std::size_t maxQuotedBytes = 240;
constexpr std::string_view ellipsis = "…";

std::string quoted(std::string_view text) {
    if (unicode::characterPrefix(text, maxQuotedCharacters, maxQuotedBytes).size() == text.size())
        return std::string(text);
    return std::string(
               unicode::characterPrefix(text, maxQuotedCharacters - 1, maxQuotedBytes - ellipsis.size())) +
           std::string(ellipsis);
}

// One comma-separated field: its text trimmed of spaces and tabs, and where it lies in the line.
struct Field {
    std::string_view text;
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::string_view trimmedSpacesAndTabs(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reuses `result`, one vector for every line of a text.
void splitFields(std::string_view line, std::vector<Field>& result) {
    result.clear();
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = line.find(',', begin);
        const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
        result.push_back({trimmedSpacesAndTabs(line.substr(begin, end - begin)), begin, end});
        if (comma == std::string_view::npos) return;
        begin = comma + 1;
    }
}

// The line that starts at `start`, split at every line-break scalar (so CR LF ends two lines);
// `start` moves past its break. ASCII bytes are looked at one by one, without decoding.
std::string_view nextLine(std::string_view text, std::size_t& start) {
    std::size_t offset = start;
    while (offset < text.size()) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        const std::size_t scalarStart = offset;
        if (byte < 0x80) {
            ++offset;
            if (byte < 0x0A || byte > 0x0D) continue;
        } else if (!unicode::isLineBreak(unicode::decodeScalar(text, offset))) {
            continue;
        }
        const std::string_view line = text.substr(start, scalarStart - start);
        start = offset;
        return line;
    }
    const std::string_view line = text.substr(start);
    start = text.size() + 1;
    return line;
}

std::optional<RuleAction> action(std::string_view field) {
    // The action words are ASCII, so no other text can fold to one.
    constexpr std::size_t longest = 6;
    if (field.size() > longest) return std::nullopt;
    return ruleActionFromRaw(unicode::asciiLowercased(field));
}

std::string_view actionText(RuleAction action) {
    switch (action) {
        case RuleAction::proxy:
            return "PROXY";
        case RuleAction::direct:
            return "DIRECT";
        case RuleAction::reject:
            return "REJECT";
    }
    return {};
}

std::optional<RuleKind> kindForKeyword(std::string_view keyword) {
    for (const auto& [candidate, kind] : kinds) {
        if (candidate == keyword) return kind;
    }
    return std::nullopt;
}

bool isUnsupported(std::string_view keyword) {
    return std::find(unsupported.begin(), unsupported.end(), keyword) != unsupported.end();
}

// Parses one non-blank, non-comment line; adds its rule or sets the final action.
void parseLine(std::string_view line, long long number, std::vector<Field>& parts, Parsed& parsed) {
    auto fail = [number](std::string reason) { throw RuleTextError(number, std::move(reason)); };
    splitFields(line, parts);
    const std::string type = unicode::uppercased(parts[0].text);

    if (type == "FINAL" || type == "MATCH") {
        const std::optional<RuleAction> finalAction =
            parts.size() >= 2 ? action(parts[1].text) : std::nullopt;
        if (!finalAction) fail(localized("FINAL 需要动作 PROXY、DIRECT 或 REJECT"));
        if (parsed.finalAction) fail(localized("FINAL 只能出现一次"));
        parsed.finalAction = finalAction;
        return;
    }
    if (isUnsupported(type)) fail(localized("暂不支持 %@ 规则", {type}));
    const std::optional<RuleKind> kind = kindForKeyword(type);
    if (!kind) fail(localized("未知规则类型 %@", {quoted(parts[0].text)}));

    if (parts.size() == 4 && unicode::lowercased(parts[3].text) == "no-resolve") parts.pop_back();

    std::string_view asWritten;
    std::optional<RuleAction> ruleAction;
    if (parts.size() == 3) {
        asWritten = parts[1].text;
        ruleAction = action(parts[2].text);
        if (!ruleAction) fail(localized("动作应为 PROXY、DIRECT 或 REJECT"));
    } else if (*kind == RuleKind::ruleSet && parts.size() > 3 && action(parts.back().text)) {
        // A rule-set address may hold commas in its query: everything between the type and
        // the action is the address, so formatted rules read back unchanged.
        const Field& first = parts[1];
        const Field& last = parts[parts.size() - 2];
        asWritten = trimmedSpacesAndTabs(line.substr(first.begin, last.end - first.begin));
        ruleAction = action(parts.back().text);
    } else {
        fail(localized("格式应为 类型,匹配值,动作"));
    }

    std::string value = *kind != RuleKind::cidr && *kind != RuleKind::ruleSet ? unicode::lowercased(asWritten)
                                                                              : std::string(asWritten);
    RouteRule rule{Uuid::random(), *kind, std::move(value), *ruleAction};
    try {
        Validation::rule(rule);
    } catch (const ClientCoreError&) {
        fail(localized("匹配值无效：%@", {quoted(asWritten)}));
    }
    parsed.rules.push_back(std::move(rule));
}

}  // namespace

Parsed parse(std::string_view text) {
    Parsed parsed;
    std::vector<Field> parts;
    long long number = 0;
    for (std::size_t start = 0; start <= text.size();) {
        ++number;
        const std::string_view line = unicode::trimmedView(nextLine(text, start));
        if (line.empty() || line.starts_with("#") || line.starts_with("//")) continue;
        parseLine(line, number, parts, parsed);
    }
    return parsed;
}

std::string format(const std::vector<RouteRule>& rules, std::optional<RuleAction> finalAction) {
    std::string text;
    auto startLine = [&text] {
        if (!text.empty()) text += '\n';
    };
    for (const RouteRule& rule : rules) {
        startLine();
        text += name(rule.kind);
        text += ',';
        text += rule.kind == RuleKind::geoip ? unicode::uppercased(rule.value) : rule.value;
        text += ',';
        text += actionText(rule.action);
    }
    if (finalAction) {
        startLine();
        text += "FINAL,";
        text += actionText(*finalAction);
    }
    return text;
}

std::string_view name(RuleKind kind) {
    switch (kind) {
        case RuleKind::domain:
            return "DOMAIN";
        case RuleKind::suffix:
            return "DOMAIN-SUFFIX";
        case RuleKind::cidr:
            return "IP-CIDR";
        case RuleKind::keyword:
            return "DOMAIN-KEYWORD";
        case RuleKind::geoip:
            return "GEOIP";
        case RuleKind::ruleSet:
            return "RULE-SET";
    }
    return {};
}

}  // namespace RuleText
}  // namespace clientcore
