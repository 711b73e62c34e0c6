// The configuration tab on a large subscribed profile (20,000 and 100,000 nodes): making the tab, showing it,
// its first paints and every turn of the event loop until the loop is idle; the longest single turn (wall and
// main-thread CPU) is the stall the user feels. The first iteration is the cold one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <filesystem>
#include <memory>

#include "OffscreenApp.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "ProfileFixture.h"
#include "Screens/Configuration/RulesView.h"
#include "StallProbe.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/SharedStorage.h"
#include "Tunnel/VPNController.h"
#include "clientcore/ProfileStore.h"

namespace {

namespace fs = std::filesystem;
using namespace tavorin;
using namespace benchprobe;

// The profile in a shared directory of its own, its model, and a controller over an
// in-process tunnel system.
struct Setting {
    explicit Setting(std::size_t nodes) {
        benchprobe::offscreenApplication();
        root =
            fs::temp_directory_path() / ("pellux-configuration-bench-" + clientcore::Uuid::random().text());
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        SharedStorage::directoryOverride = root;
        SharedStorage::setKeychain(std::make_shared<InMemoryKeychain>());
        LaunchArguments::setOverride(LaunchArguments({"bench"}));
        Preferences::setStandard(std::make_shared<InMemoryPreferences>());
        flags.setBoolean(preferencekeys::subscriptions, true);
        clientcore::ProfileStore(root / "profiles.json").save(benchfixture::makeSubscribedProfile(nodes));
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"bench"}));
        model = std::make_unique<AppModel>(root / "profiles.json");
        VPNController::Environment environment;
        environment.system = &system;
        environment.clock = &clock;
        environment.monitorsNetwork = false;
        vpn = std::make_unique<VPNController>(environment);
        // The first sheet of the process also loads what the application loads once (fonts,
        // the style's caches), which the real window has done before any click: shown once,
        // untimed, in the first profile of the run.
        static bool warm = false;
        if (!warm) {
            warm = true;
            RulesView view(*features, *model, *vpn, false);
            view.resize(860, 780);
            view.show();
            Stalls ignored;
            runUntilIdle(std::chrono::milliseconds(200), ignored);
        }
    }
    ~Setting() {
        vpn.reset();
        model.reset();
        features.reset();
        SharedStorage::setKeychain(nullptr);
        Preferences::setStandard(nullptr);
        LaunchArguments::setOverride(std::nullopt);
        SharedStorage::directoryOverride.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root;
    FakeClock clock;
    FakeTunnelSystem system{clock};
    InMemoryPreferences flags;
    std::unique_ptr<ClientFeatures> features;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<VPNController> vpn;
};

void BM_openConfigurationTab(benchmark::State& state) {
    Setting setting(static_cast<std::size_t>(state.range(0)));
    Stalls worst;
    Stalls cold;
    bool first = true;
    for (auto _ : state) {
        Stalls stalls;
        {
            std::unique_ptr<RulesView> view;
            {
                const Turn opening;
                view = std::make_unique<RulesView>(*setting.features, *setting.model, *setting.vpn, false);
                view->resize(860, 780);
                view->show();
                stalls.add(opening);
            }
            runUntilIdle(std::chrono::milliseconds(200), stalls);
            if (static_cast<std::size_t>(view->connectionList().model()->rowCount()) !=
                setting.model->snapshot().nodes.size())
                state.SkipWithError("the tab does not list every node");
        }
        if (first) cold = stalls;
        first = false;
        worst.wall = std::max(worst.wall, stalls.wall);
        worst.cpu = std::max(worst.cpu, stalls.cpu);
    }
    state.counters["longest_stall_ms"] = worst.wall;
    state.counters["longest_stall_cpu_ms"] = worst.cpu;
    state.counters["cold_stall_ms"] = cold.wall;
    state.counters["cold_stall_cpu_ms"] = cold.cpu;
}
BENCHMARK(BM_openConfigurationTab)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
