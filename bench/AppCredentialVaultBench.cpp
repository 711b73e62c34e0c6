// The credentials vault with the real parts: the key in the real Secret Service, the vault on
// the real disk. Reading every secret of a 12,500-node group (its secret and its plugin
// secret, as the tunnel hand-off of a connection over that group reads them) through
// the credentials' owner after one apply of 12,500 nodes; the first read of a process (the one search
// of the Secret Service, reading and opening the file); and an import's batch of 1,000 nodes
// onto those 12,500 (one sealed, durable write).
//
// It needs a session bus with an unlocked keyring: bench/run-storage-benches runs it in one.
// Without, each benchmark says so and ends.
// Under UI testing, so that it keeps to the "tavorin.ui-tests" service of whatever keyring it
// finds, with a directory of its own.
#include <benchmark/benchmark.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OffscreenApp.h"
#include "Platform/LaunchArguments.h"
#include "SecretServiceSession.h"
#include "State/Credentials.h"
#include "State/SharedStorage.h"

namespace {

namespace fs = std::filesystem;
namespace storage = tavorin::SharedStorage;
using clientcore::Uuid;

constexpr int groupSize = 12'500;

// A directory of its own holding a vault of `count` nodes, each with a secret, every fourth
// with a plugin secret too.
class StoredGroup {
   public:
    explicit StoredGroup(int count) {
        root_ = fs::temp_directory_path() / ("pellux-vault-bench-" + Uuid::random().text());
        fs::create_directories(root_);
        fs::permissions(root_, fs::perms::owner_all);
        storage::directoryOverride = root_;
        tavorin::LaunchArguments::setOverride(
            tavorin::LaunchArguments({"bench", std::string(tavorin::LaunchArguments::uiTestingFlag)}));
        storage::setKeychain(nullptr);  // the Secret Service
        storage::CredentialChanges changes;
        for (int i = 0; i < count; ++i) {
            ids_.push_back(Uuid::random());
            changes.save("password-" + std::to_string(i), ids_.back(), storage::SecretKind::secret);
            if (i % 4 == 0)
                changes.save("kcp-key-" + std::to_string(i), ids_.back(), storage::SecretKind::pluginSecret);
        }
        try {
            owner_ = tavorin::Credentials::openShared();
            owner_->apply(changes);
        } catch (...) {
            leave();
            throw;
        }
    }
    ~StoredGroup() { leave(); }
    StoredGroup(const StoredGroup&) = delete;
    StoredGroup& operator=(const StoredGroup&) = delete;

    const std::vector<Uuid>& ids() const { return ids_; }
    tavorin::Credentials& owner() const { return *owner_; }

   private:
    void leave() {
        storage::setKeychain(nullptr);
        tavorin::LaunchArguments::setOverride(std::nullopt);
        storage::directoryOverride.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path root_;
    std::shared_ptr<tavorin::Credentials> owner_;
    std::vector<Uuid> ids_;
};

// The stored group, or none when the session's keyring cannot hold it (the benchmark then
// ends, saying why).
std::unique_ptr<StoredGroup> storedGroup(benchmark::State& state) {
    benchprobe::offscreenApplication();
    if (!benchprobe::secretServiceAnswers()) {
        state.SkipWithError("no Secret Service on the session bus");
        return nullptr;
    }
    try {
        return std::make_unique<StoredGroup>(groupSize);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return nullptr;
    }
}

void BM_readEveryGroupSecret(benchmark::State& state) {
    const std::unique_ptr<StoredGroup> group = storedGroup(state);
    if (!group) return;
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const Uuid& id : group->ids()) {
            bytes += group->owner().secret(id).size();
            if (const std::optional<std::string> plugin = group->owner().pluginSecret(id))
                bytes += plugin->size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * groupSize);
}
BENCHMARK(BM_readEveryGroupSecret)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// As in a process started anew: nothing held in memory, the key not yet asked for.
void BM_firstReadOfAProcess(benchmark::State& state) {
    const std::unique_ptr<StoredGroup> group = storedGroup(state);
    if (!group) return;
    for (auto _ : state) {
        state.PauseTiming();
        storage::setKeychain(nullptr);
        state.ResumeTiming();
        benchmark::DoNotOptimize(tavorin::Credentials::openShared()->secret(group->ids().front()));
    }
}
BENCHMARK(BM_firstReadOfAProcess)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_applyAnImportOntoTheGroup(benchmark::State& state) {
    const std::unique_ptr<StoredGroup> group = storedGroup(state);
    if (!group) return;
    for (auto _ : state) {
        state.PauseTiming();
        storage::CredentialChanges changes;
        for (int i = 0; i < 1000; ++i)
            changes.save("imported-" + std::to_string(i), Uuid::random(), storage::SecretKind::secret);
        state.ResumeTiming();
        benchmark::DoNotOptimize(group->owner().apply(changes));
    }
}
BENCHMARK(BM_applyAnImportOntoTheGroup)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
