// Converting an 8 MiB rule list against merely splitting the same bytes into lines; and the
// routing page's rule text at its largest, 16 MiB: many ordinary rules, and one refused value.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "clientcore/RuleSetFiles.h"
#include "clientcore/RuleText.h"

namespace {

using namespace clientcore;

// A mixed list in the usual shapes: Clash payload items, typed lines, bare entries, comments.
const std::string& ruleList() {
    // The lambda runs once, on the first call; later calls return the same string, so views into
    // it stay valid for the whole run.
    static const std::string list = [] {
        std::string text = "payload:\n";
        // The size is tested before each append, so the last entry may pass the tested bound. The
        // longest line here is under 64 bytes, which keeps the finished list below maxBytes.
        for (std::size_t i = 0; text.size() < RuleSetFiles::maxBytes - 64; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 8) {
                case 0:
                    text += "  - '+.host" + n + ".example.com'\n";
                    break;
                case 1:
                    text += "DOMAIN-SUFFIX,Site" + n + ".example.org,Proxy\n";
                    break;
                case 2:
                    text += "DOMAIN," + n + ".cdn.example.net\n";
                    break;
                case 3:
                    text += "DOMAIN-KEYWORD,track" + n + "\n";
                    break;
                case 4:
                    text += "IP-CIDR,10." + std::to_string(i % 256) + ".0.0/16,no-resolve\n";
                    break;
                case 5:
                    // This shape alone ends in CR LF, so the list mixes both line endings.
                    text += "198.51." + std::to_string(i % 256) + "." + std::to_string(i % 200) + "\r\n";
                    break;
                case 6:
                    text += "# generated entry " + n + "\n";
                    break;
                default:
                    text += "PROCESS-NAME,app" + n + "\n";
                    break;
            }
        }
        return text;
    }();
    return list;
}

void BM_SplitLines(benchmark::State& state) {
    const std::string_view text = ruleList();
    for (auto _ : state) {
        // Created anew in each pass, so the growth of the vector is part of the measured cost.
        std::vector<std::string_view> lines;
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Either character ends a line, so a CR LF pair gives the line and then an empty view.
            // The views point into the text and copy no characters.
            if (text[i] == '\n' || text[i] == '\r') {
                lines.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        // Keeps what follows the last break. The list ends in a newline, so here it is an empty
        // view.
        lines.push_back(text.substr(start));
        benchmark::DoNotOptimize(lines.data());
        // Together with the escaped data pointer, this makes the compiler treat the stored views
        // as read, so it cannot drop the writes.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitLines)->Unit(benchmark::kMillisecond);

void BM_ConvertList(benchmark::State& state) {
    const std::string_view text = ruleList();
    for (auto _ : state) benchmark::DoNotOptimize(RuleSetFiles::convert(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ConvertList)->Unit(benchmark::kMillisecond);

void BM_PrepareList(benchmark::State& state) {
    // Built once outside the loop, so its strings are not part of the timing.
    const RouteRule rule{Uuid(), RuleKind::ruleSet, "https://rules.example.com/list.txt", RuleAction::direct};
    for (auto _ : state) benchmark::DoNotOptimize(RuleSetFiles::prepare(ruleList(), rule));
}
BENCHMARK(BM_PrepareList)->Unit(benchmark::kMillisecond);

// 16,777,216 bytes; it sizes both the mixed rule text and the single oversized value below.
constexpr std::size_t largestRuleText = 16u << 20;

// Rules as users write them, in every accepted shape, with comments and blank lines.
const std::string& ruleText() {
    static const std::string text = [] {
        std::string made;
        for (std::size_t i = 0; made.size() < largestRuleText - 64; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 8) {
                case 0:
                    made += "DOMAIN-SUFFIX,Site" + n + ".Example.com,PROXY\n";
                    break;
                case 1:
                    // The action is in lower case here and in upper case elsewhere, so the parser
                    // meets both spellings.
                    made += "DOMAIN,cdn" + n + ".example.net,direct\n";
                    break;
                case 2:
                    made += "DOMAIN-KEYWORD,track" + n + ",REJECT\n";
                    break;
                case 3:
                    made += "IP-CIDR,10." + std::to_string(i % 256) + ".0.0/16,DIRECT,no-resolve\n";
                    break;
                case 4:
                    // The remainder keeps the number to four digits, the most one IPv6 group can
                    // hold: i = 9004 gives 4, not a longer group. The spaces around the comma are
                    // part of the tested input.
                    made += "IP-CIDR6,2001:db8:" + std::to_string(i % 9000) + "::/48 , proxy\n";
                    break;
                case 5:
                    made += "GEOIP,CN,DIRECT\n";
                    break;
                case 6:
                    // The second newline adds the blank line after each comment.
                    made += "# rule " + n + "\n\n";
                    break;
                default:
                    made += "RULE-SET,https://rules.example.com/list" + n + ".txt,REJECT\n";
                    break;
            }
        }
        // The catch-all rule comes last and has no newline, so the text ends on an unterminated
        // line.
        return made + "FINAL,PROXY";
    }();
    return text;
}

void BM_ParseRuleText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RuleText::parse(ruleText()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ruleText().size()));
}
BENCHMARK(BM_ParseRuleText)->Unit(benchmark::kMillisecond);

void BM_ParseRefusedRuleValue(benchmark::State& state) {
    // The prefix takes 15 bytes and the suffix 6, so the text is 11 bytes short of the limit:
    // nearly all of it is one value, on one line.
    const std::string text = "DOMAIN-KEYWORD," + std::string(largestRuleText - 32, 'x') + ",PROXY";
    for (auto _ : state) {
        try {
            RuleText::parse(text);
        } catch (const RuleTextError& error) {
            // Reading the reason makes access to the message part of the timed refusal.
            benchmark::DoNotOptimize(error.reason().size());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseRefusedRuleValue)->Unit(benchmark::kMillisecond);

}  // namespace
