#pragma once
// Routing rules as editable text, one "TYPE,value,ACTION" line per rule, plus an optional
// "FINAL,ACTION" line.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clientcore/Errors.h"
#include "clientcore/Models.h"

namespace clientcore {

// The first bad line of a rule text: its 1-based number (blank and comment lines counted)
// and the localized reason. The message is "第 <line> 行：<reason>".
class RuleTextError : public Error {
   public:
    RuleTextError(long long line, std::string reason);
    long long line() const noexcept { return line_; }
    const std::string& reason() const noexcept { return reason_; }

    friend bool operator==(const RuleTextError& a, const RuleTextError& b) {
        return a.line_ == b.line_ && a.reason_ == b.reason_;
    }

   private:
    long long line_;
    std::string reason_;
};

namespace RuleText {

struct Parsed {
    std::vector<RouteRule> rules;  // each with a new identifier
    std::optional<RuleAction> finalAction;
    friend bool operator==(const Parsed&, const Parsed&) = default;
};

// Accepted type keywords (compared after upper-casing).
inline constexpr std::array<std::pair<std::string_view, RuleKind>, 7> kinds{{
    {"DOMAIN", RuleKind::domain},
    {"DOMAIN-SUFFIX", RuleKind::suffix},
    {"DOMAIN-KEYWORD", RuleKind::keyword},
    {"IP-CIDR", RuleKind::cidr},
    {"IP-CIDR6", RuleKind::cidr},
    {"GEOIP", RuleKind::geoip},
    {"RULE-SET", RuleKind::ruleSet},
}};

// Type keywords that are recognised but refused.
inline constexpr std::array<std::string_view, 10> unsupported{
    "USER-AGENT", "URL-REGEX", "PROCESS-NAME", "DST-PORT", "SRC-IP", "IP-ASN", "AND", "OR", "NOT", "SCRIPT"};

// All or nothing: throws RuleTextError for the first bad line.
Parsed parse(std::string_view text);
// One line per rule, then "FINAL,<ACTION>" when set; joined by "\n", none at the end.
std::string format(const std::vector<RouteRule>& rules, std::optional<RuleAction> finalAction);
// The type keyword of a kind ("DOMAIN", "DOMAIN-SUFFIX", "IP-CIDR", ...).
std::string_view name(RuleKind kind);

}  // namespace RuleText
}  // namespace clientcore
