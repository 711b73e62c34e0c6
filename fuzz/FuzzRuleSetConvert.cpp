// Rule-list conversion: any bytes either give a RuleSetError or a document the engine can
// read, and every converted entry passes the check of its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clientcore/RuleSetFiles.h"
#include "clientcore/Validation.h"
#include "clientcore/support/Json.h"

namespace {

using namespace clientcore;

// Checks the lists straight from convert, before prepare turns the same text into a document.
void checkEntries(const RuleSetFiles::Converted& converted) {
    for (const auto& entry : converted.domain) {
        if (!Validation::domain(entry)) std::abort();
    }
    for (const auto& entry : converted.domainSuffix) {
        if (!Validation::domain(entry)) std::abort();
    }
    for (const auto& entry : converted.domainKeyword) {
        // Keywords need not be whole domains, so only empty ones and those with a comma fail.
        if (entry.empty() || entry.find(',') != std::string::npos) std::abort();
    }
    for (const auto& entry : converted.ipCIDR) {
        if (!Validation::cidr(entry)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Outside the try: convert has to take any bytes without throwing, while prepare below may
    // refuse them with RuleSetError.
    checkEntries(RuleSetFiles::convert(text));

    // The rule is the same for every input, so only the text varies between runs.
    const RouteRule rule{Uuid(), RuleKind::ruleSet, "https://rules.example.com/list.txt", RuleAction::direct};
    RuleSetFiles::Prepared prepared;
    try {
        prepared = RuleSetFiles::prepare(text, rule);
    } catch (const RuleSetError&) {
        return 0;
    }
    if (prepared.ruleCount < 0 || prepared.skipped < 0) std::abort();
    try {
        const json::Json document = json::parse(prepared.data);
        // The order matters: contains comes before at, so a missing "rules" aborts here and at is
        // not reached.
        if (!document.is_object() || !document.contains("rules") || !document.at("rules").is_array())
            std::abort();
    } catch (const json::JsonError&) {
        // Once prepare has returned, its data must parse, so a JsonError is a failure and not a
        // refusal.
        std::abort();
    }
    return 0;
}
