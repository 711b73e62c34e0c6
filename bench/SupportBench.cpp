// Costs of the helpers that run for every node on import and every name comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "clientcore/support/Json.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/Url.h"

namespace {

// Times URL parsing with its query items, JSON parsing, canonical name comparison and caseless
// search, each on fixed input prepared before the loop. The functions share no state and can run
// in any order. Results go to DoNotOptimize so that the calls are not removed.
void urlParse(benchmark::State& state) {
    const std::string link =
        "node://[2001:db8::1]:8443/?sni=a.example.com&type=ws&path=%2Fws&security=tls#%E4%B8%AD";
    for (auto _ : state) {
        // The link must stay one that parse accepts, because the result is dereferenced at once.
        auto url = clientcore::url::parse(link);
        benchmark::DoNotOptimize(url->queryItems());
    }
}
BENCHMARK(urlParse);

void jsonParse(benchmark::State& state) {
    std::string text = "[";
    for (int i = 0; i < 1000; ++i)
        text += std::string(i ? "," : "") + R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"节点 )" +
                std::to_string(i) + R"(","port":443,"tls":true,"ratio":1.5})";
    text += "]";
    for (auto _ : state) benchmark::DoNotOptimize(clientcore::json::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(jsonParse);

void canonicalEqualAscii(benchmark::State& state) {
    // The names have equal length and differ only in the last letter, so a comparison from the
    // front must reach the end.
    const std::string a = "Hong Kong 01 Premium", b = "Hong Kong 01 Premiun";
    for (auto _ : state) benchmark::DoNotOptimize(clientcore::unicode::canonicallyEqual(a, b));
}
BENCHMARK(canonicalEqualAscii);

void canonicalEqualAccented(benchmark::State& state) {
    // The first string holds é as one code point, the second as e plus a combining accent, so
    // their bytes differ though they are canonically equal.
    const std::string a = "Caf\xC3\xA9 \xE9\xA6\x99\xE6\xB8\xAF", b = "Cafe\xCC\x81 \xE9\xA6\x99\xE6\xB8\xAF";
    for (auto _ : state) benchmark::DoNotOptimize(clientcore::unicode::canonicallyEqual(a, b));
}
BENCHMARK(canonicalEqualAccented);

void containsCaseInsensitive(benchmark::State& state) {
    // The needle matches only when case is ignored, and only after the non-ASCII start.
    const std::string haystack = "香港 HK Premium 01 | IPLC", needle = "premium";
    for (auto _ : state)
        benchmark::DoNotOptimize(clientcore::unicode::containsCaseInsensitive(haystack, needle));
}
BENCHMARK(containsCaseInsensitive);

}  // namespace
