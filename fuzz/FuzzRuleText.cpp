// Feeds arbitrary text to the rule text parser: only its own error may escape, an error names
// a real line, and whatever parses formats into text that parses to the same rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clientcore/RuleText.h"
#include "clientcore/Validation.h"
#include "clientcore/support/Unicode.h"

using namespace clientcore;

namespace {

long long lineCount(std::string_view text) {
    long long count = 1;
    for (std::size_t offset = 0; offset < text.size();) {
        if (unicode::isLineBreak(unicode::decodeScalar(text, offset))) ++count;
    }
    return count;
}

bool sameRules(const std::vector<RouteRule>& a, const std::vector<RouteRule>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].value != b[i].value || a[i].action != b[i].action) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RuleText::Parsed parsed;
    try {
        parsed = RuleText::parse(text);
    } catch (const RuleTextError& error) {
        if (error.line() < 1 || error.line() > lineCount(text)) std::abort();
        return 0;
    }
    for (const RouteRule& rule : parsed.rules) Validation::rule(rule);  // throws (and fails) if unchecked
    const std::string formatted = RuleText::format(parsed.rules, parsed.finalAction);
    const RuleText::Parsed again = RuleText::parse(formatted);
    if (!sameRules(parsed.rules, again.rules) || parsed.finalAction != again.finalAction) std::abort();
    if (RuleText::format(again.rules, again.finalAction) != formatted) std::abort();
    return 0;
}
