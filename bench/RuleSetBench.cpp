// Converting an 8 MiB rule list against merely splitting the same bytes into lines.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "clientcore/RuleSetFiles.h"

namespace {

using namespace clientcore;

// A mixed list in the usual shapes: Clash payload items, typed lines, bare entries, comments.
const std::string& ruleList() {
    static const std::string list = [] {
        std::string text = "payload:\n";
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
        std::vector<std::string_view> lines;
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' || text[i] == '\r') {
                lines.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        lines.push_back(text.substr(start));
        benchmark::DoNotOptimize(lines.data());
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
    const RouteRule rule{Uuid(), RuleKind::ruleSet, "https://rules.example.com/list.txt", RuleAction::direct};
    for (auto _ : state) benchmark::DoNotOptimize(RuleSetFiles::prepare(ruleList(), rule));
}
BENCHMARK(BM_PrepareList)->Unit(benchmark::kMillisecond);

}  // namespace
