// The profile check runs on every load and save, so it must cost less than decoding the same
// profile and grow linearly with it. Decode and check of one profile side by side, the check
// over growing profiles, and a whole store load (read, decode, check).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ProfileFixture.h"
#include "clientcore/Errors.h"
#include "clientcore/Models.h"
#include "clientcore/ProfileStore.h"
#include "clientcore/Validation.h"

namespace {

// 10,000 nodes, 50 subscriptions, 100 groups.
const clientcore::ProfileSnapshot& largeProfile() {
    static const clientcore::ProfileSnapshot snapshot = benchfixture::makeProfile(10000, 50, 100);
    return snapshot;
}

const std::string& largeDocument() {
    static const std::string text = clientcore::encodeSnapshot(largeProfile());
    return text;
}

void BM_DecodeLargeProfile(benchmark::State& state) {
    for (auto _ : state) {
        clientcore::ProfileSnapshot snapshot = clientcore::decodeSnapshot(largeDocument());
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeDocument().size()));
}

void checkOrSkip(benchmark::State& state, const clientcore::ProfileSnapshot& snapshot) {
    for (auto _ : state) {
        try {
            clientcore::Validation::snapshot(snapshot);
        } catch (const clientcore::Error&) {
            state.SkipWithError("the fixture profile fails the profile checks");
            return;
        }
    }
}

void BM_ValidateLargeProfile(benchmark::State& state) { checkOrSkip(state, largeProfile()); }

// Nodes, with subscriptions and groups in the large profile's proportions.
void BM_ValidateScaling(benchmark::State& state) {
    const auto nodes = static_cast<std::size_t>(state.range(0));
    const auto snapshot = benchfixture::makeProfile(nodes, nodes / 200 + 1, nodes / 100 + 1);
    checkOrSkip(state, snapshot);
    state.SetComplexityN(state.range(0));
}

void BM_StoreLoadLargeProfile(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "validation-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const auto store = clientcore::ProfileStore::inDirectory(pattern);
    store.save(largeProfile());
    for (auto _ : state) {
        clientcore::ProfileSnapshot snapshot = store.load();
        benchmark::DoNotOptimize(snapshot);
    }
    std::filesystem::remove_all(pattern);
}

}  // namespace

BENCHMARK(BM_DecodeLargeProfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateLargeProfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateScaling)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_StoreLoadLargeProfile)->Unit(benchmark::kMillisecond);
