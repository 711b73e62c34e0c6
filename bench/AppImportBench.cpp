// Batch import through the application model: parse, validation, one keychain write per node
// (in memory), one atomic save of the whole profile and one event line. The time per node
// should stay flat from 100 to 1,000 links.
#include <benchmark/benchmark.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "OffscreenApp.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "State/AppModel.h"
#include "State/SharedStorage.h"
#include "tests/support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using tavorin::AppModel;

std::string links(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "ss://aes-256-gcm:secret" + std::to_string(i) + "@203.0.113." + std::to_string(i % 250 + 1) +
                ":" + std::to_string(10000 + i) + "#node%20" + std::to_string(i) + "\n";
    }
    return text;
}

void BM_importText(benchmark::State& state) {
    benchprobe::offscreenApplication();
    const int count = static_cast<int>(state.range(0));
    const std::string text = links(count);
    const fs::path root =
        fs::temp_directory_path() / ("pellux-import-bench-" + clientcore::Uuid::random().text());
    fs::create_directories(root);
    tavorin::SharedStorage::directoryOverride = root;
    tavorin::LaunchArguments::setOverride(tavorin::LaunchArguments({"bench"}));
    tavorin::Preferences::setStandard(std::make_shared<tavorin::InMemoryPreferences>());

    for (auto _ : state) {
        state.PauseTiming();
        // Each import starts from an empty directory: the vault an earlier one left is sealed
        // under the key of a keychain that is gone.
        std::error_code ignored;
        fs::remove_all(root, ignored);
        fs::create_directories(root);
        tavorin::SharedStorage::setKeychain(std::make_shared<tavorin::InMemoryKeychain>());
        AppModel model(root / "profiles.json");
        state.ResumeTiming();

        try {
            const AppModel::ImportOutcome outcome = tavorin::test::waitFor(model.importText(text));
            benchmark::DoNotOptimize(outcome.count);
            if (outcome.count != count) {
                state.SkipWithError("import lost nodes");
                break;
            }
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);

    tavorin::SharedStorage::setKeychain(nullptr);
    tavorin::Preferences::setStandard(nullptr);
    tavorin::LaunchArguments::setOverride(std::nullopt);
    tavorin::SharedStorage::directoryOverride.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(BM_importText)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
