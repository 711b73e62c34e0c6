// What one change of a large profile costs the code that makes it: copying the snapshot, and
// a change saved to "profiles.json" on the disk (copy, change, checks, encoding, the synced
// write) as the application makes it, each on top of the one saved before.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "ProfileFixture.h"
#include "clientcore/Models.h"
#include "clientcore/ProfileStore.h"

namespace {

using clientcore::ProfileSnapshot;
using clientcore::ProfileStore;
using clientcore::RoutingMode;

// A fresh directory on the disk, removed with the bench.
class StoreDirectory {
   public:
    StoreDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "profile-save-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    StoreDirectory(const StoreDirectory&) = delete;
    StoreDirectory& operator=(const StoreDirectory&) = delete;
    ~StoreDirectory() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    const std::filesystem::path& path() const { return path_; }

   private:
    std::filesystem::path path_;
};

void BM_copySnapshot(benchmark::State& state) {
    const ProfileSnapshot snapshot =
        benchfixture::makeSubscribedProfile(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        ProfileSnapshot copy = snapshot;
        benchmark::DoNotOptimize(copy);
    }
}

// Saves `change` of the last saved snapshot, again and again, as the application's changes do.
template <typename Change>
void saveChanges(benchmark::State& state, const Change& change) {
    const StoreDirectory directory;
    if (directory.path().empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const ProfileStore store = ProfileStore::inDirectory(directory.path());
    ProfileSnapshot saved = benchfixture::makeSubscribedProfile(static_cast<std::size_t>(state.range(0)));
    store.save(saved);
    std::size_t round = 0;
    for (auto _ : state) {
        ProfileSnapshot next = saved;
        change(next, round++);
        store.save(next);
        saved = std::move(next);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(store.url()));
}

void BM_saveSettingsChange(benchmark::State& state) {
    saveChanges(state, [](ProfileSnapshot& next, std::size_t round) {
        next.settings.mode = round % 2 == 0 ? RoutingMode::global : RoutingMode::rule;
    });
}

void BM_saveOneNodeEdit(benchmark::State& state) {
    saveChanges(state, [](ProfileSnapshot& next, std::size_t round) {
        next.nodes[round % next.nodes.size()].name = "编辑 " + std::to_string(round);
    });
}

}  // namespace

BENCHMARK(BM_copySnapshot)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_saveSettingsChange)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_saveOneNodeEdit)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
