// Typed read and write of a large profile document, next to a plain untyped parse and dump
// of the same bytes.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "ProfileFixture.h"
#include "clientcore/Errors.h"
#include "clientcore/Models.h"
#include "clientcore/Validation.h"

namespace {

// Times three operations on one large encoded profile: a typed decode and re-encode, an untyped
// JSON parse and dump, and the checks on the decoded snapshot. The text is built once, on the
// first call, and shared by reference. Both round trips report throughput against its size, so
// their figures compare directly.
const std::string& profileDocument() {
    static const std::string text = clientcore::encodeSnapshot(benchfixture::makeProfile(10000, 20, 40));
    return text;
}

void reportSize(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * profileDocument().size()));
}

void BM_TypedRoundTrip(benchmark::State& state) {
    const std::string& text = profileDocument();
    for (auto _ : state) {
        std::string written = clientcore::encodeSnapshot(clientcore::decodeSnapshot(text));
        benchmark::DoNotOptimize(written);
    }
    reportSize(state);
}

void BM_PlainParseDump(benchmark::State& state) {
    const std::string& text = profileDocument();
    for (auto _ : state) {
        std::string written = nlohmann::json::parse(text).dump();
        benchmark::DoNotOptimize(written);
    }
    reportSize(state);
}

void BM_FixtureIsValid(benchmark::State& state) {
    // Decoding happens ahead of the loop, so only the checks are timed.
    const clientcore::ProfileSnapshot snapshot = clientcore::decodeSnapshot(profileDocument());
    for (auto _ : state) {
        try {
            clientcore::Validation::snapshot(snapshot);
        } catch (const clientcore::Error&) {
            state.SkipWithError("the fixture profile fails the profile checks");
            return;
        }
    }
}

}  // namespace

BENCHMARK(BM_TypedRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainParseDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixtureIsValid)->Unit(benchmark::kMillisecond);
