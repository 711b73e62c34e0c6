// The storage roads as a user meets them: the real Secret Service of the session (run under
// dbus-run-session and scripts/with-keyring: bench/run-storage-benches) and the real disk.
// Importing 1,000 links, adding a 1,000-node subscription and refreshing it, onto a profile
// whose nodes' secrets are stored, timed until the nodes are listed, with the longest turn of
// the main thread meanwhile; and reading every secret a connection over a 12,500-node group
// needs (the tunnel handoff); and connecting from the window. Arguments: the profile's nodes, and how many of
// them have a stored secret.
#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>
#include <filesystem>
#include <memory>
#include <string>

#include "OffscreenApp.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "ProfileFixture.h"
#include "SecretServiceSession.h"
#include "StallProbe.h"
#include "State/AppModel.h"
#include "State/Credentials.h"
#include "State/SharedStorage.h"
#include "Tunnel/SystemExtensionActivator.h"
#include "Tunnel/VPNController.h"
#include "clientcore/ProfileStore.h"

namespace {

namespace fs = std::filesystem;
using tavorin::AppModel;

constexpr std::size_t addedNodes = 1000;
const std::string subscriptionURL = "https://subscriptions.bench.example/nodes";

// A directory of its own for the profile, in the process's UI-free storage.
struct StoreDirectory {
    fs::path root = fs::temp_directory_path() / ("pellux-storage-bench-" + clientcore::Uuid::random().text());
    StoreDirectory() {
        fs::create_directories(root);
        tavorin::SharedStorage::directoryOverride = root;
        tavorin::LaunchArguments::setOverride(tavorin::LaunchArguments({"bench"}));
        tavorin::Preferences::setStandard(std::make_shared<tavorin::InMemoryPreferences>());
    }
    ~StoreDirectory() {
        tavorin::Preferences::setStandard(nullptr);
        tavorin::LaunchArguments::setOverride(std::nullopt);
        tavorin::SharedStorage::directoryOverride.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path profile() const { return root / "profiles.json"; }
};

// The first `count` nodes of `snapshot` get a secret in the credentials vault of the current
// shared directory, in one write, as an import would have left them.
void storeSecrets(const clientcore::ProfileSnapshot& snapshot, std::size_t count) {
    tavorin::SharedStorage::CredentialChanges secrets;
    for (std::size_t i = 0; i < count && i < snapshot.nodes.size(); ++i)
        secrets.save("stored-secret-" + std::to_string(i), snapshot.nodes[i].id,
                     tavorin::SharedStorage::SecretKind::secret);
    (void)tavorin::Credentials::openShared()->apply(secrets);
}

// The profile of `nodes` nodes on disk, `stored` of them with their secret stored.
clientcore::ProfileSnapshot storedProfile(const StoreDirectory& directory, std::size_t nodes,
                                          std::size_t stored) {
    clientcore::ProfileSnapshot snapshot = benchfixture::makeSubscribedProfile(nodes);
    clientcore::ProfileStore(directory.profile()).save(snapshot);
    storeSecrets(snapshot, stored);
    return snapshot;
}

// Runs `change` (its own call is a turn of the main thread) and the event loop until the model
// has published the change's saved profile with `listed` nodes (a refresh lists as many as
// before); gives the time until then and the longest turn.
template <typename Change>
void measureUntilListed(benchmark::State& state, AppModel& model, std::size_t listed, Change&& change) {
    benchprobe::Stall longest;
    const std::int64_t before = model.revision();
    QElapsedTimer clock;
    clock.start();
    longest.widen(benchprobe::timed(change));
    while ((model.snapshot().nodes.size() != listed || model.revision() == before) &&
           clock.elapsed() < 3'600'000)
        longest.widen(benchprobe::timed([] { QApplication::processEvents(QEventLoop::AllEvents); }));
    const double untilListed = benchprobe::milliseconds(clock);
    if (model.snapshot().nodes.size() != listed) state.SkipWithError("the nodes were not listed");
    if (model.error()) state.SkipWithError(model.error()->c_str());
    state.SetIterationTime(untilListed / 1e3);
    state.counters["listed_ms"] = untilListed;
    state.counters["longest_turn_ms"] = longest.wall;
    state.counters["longest_turn_cpu_ms"] = longest.processor;
}

// A task the event loop finishes while the caller measures; failures end the benchmark.
QCoro::Task<void> finishing(QCoro::Task<void> task, benchmark::State& state) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void BM_importLinksOntoStoredSecrets(benchmark::State& state) {
    benchprobe::offscreenApplication();
    if (!benchprobe::secretServiceAnswers())
        return state.SkipWithError("no Secret Service on the session bus");
    const auto nodes = static_cast<std::size_t>(state.range(0));
    const std::string links = benchfixture::shareLinks(addedNodes, "import");
    for (auto _ : state) {
        const StoreDirectory directory;
        storedProfile(directory, nodes, static_cast<std::size_t>(state.range(1)));
        AppModel model(directory.profile());
        const std::size_t before = model.snapshot().nodes.size();
        QCoro::Task<AppModel::ImportOutcome> importing;
        measureUntilListed(state, model, before + addedNodes, [&] { importing = model.importText(links); });
        // The change goes on after its nodes are listed (its event is recorded).
        while (!importing.isReady()) QApplication::processEvents(QEventLoop::AllEvents);
    }
}
BENCHMARK(BM_importLinksOntoStoredSecrets)
    ->Args({5000, 5000})
    ->Args({99000, 5000})
    ->ArgNames({"nodes", "stored"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Adds the subscription (range(2) == 0) or refreshes it once added (1); its document comes
// from memory, the rest (checks, secrets, the save) is the application's own.
void BM_subscriptionOntoStoredSecrets(benchmark::State& state) {
    benchprobe::offscreenApplication();
    if (!benchprobe::secretServiceAnswers())
        return state.SkipWithError("no Secret Service on the session bus");
    const auto nodes = static_cast<std::size_t>(state.range(0));
    const bool refresh = state.range(2) == 1;
    const QByteArray document = QByteArray::fromStdString(benchfixture::shareLinks(addedNodes, "subscribed"));
    AppModel::FetchOperation fetch = [document](std::string,
                                                tavorin::CancellationToken) -> QCoro::Task<QByteArray> {
        co_return document;
    };
    for (auto _ : state) {
        const StoreDirectory directory;
        storedProfile(directory, nodes, static_cast<std::size_t>(state.range(1)));
        AppModel model(directory.profile(), fetch);
        const std::size_t listed = model.snapshot().nodes.size() + addedNodes;
        QCoro::Task<void> running;
        if (refresh) {
            running = finishing(model.addSubscription("Bench", subscriptionURL), state);
            while (model.snapshot().nodes.size() != listed && !state.error_occurred())
                QApplication::processEvents(QEventLoop::AllEvents);
            while (!running.isReady()) QApplication::processEvents(QEventLoop::AllEvents);
            const clientcore::Uuid id = model.snapshot().subscriptions.back().id;
            measureUntilListed(state, model, listed,
                               [&] { running = finishing(model.updateSubscription(id), state); });
        } else {
            measureUntilListed(state, model, listed, [&] {
                running = finishing(model.addSubscription("Bench", subscriptionURL), state);
            });
        }
        // The change goes on after its nodes are listed (the old nodes' credentials leave).
        while (!running.isReady()) QApplication::processEvents(QEventLoop::AllEvents);
    }
}
BENCHMARK(BM_subscriptionOntoStoredSecrets)
    ->Args({5000, 5000, 0})
    ->Args({5000, 5000, 1})
    ->ArgNames({"nodes", "stored", "refresh"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A connection over a group of `range(0)` nodes of 100,000 (12,500: a region group's size
// there), each with its secret stored: the handoff reads each member's secret and plugin
// secret. (A missing secret fails the handoff, so every member's is stored first.)
void BM_readGroupSecrets(benchmark::State& state) {
    benchprobe::offscreenApplication();
    if (!benchprobe::secretServiceAnswers())
        return state.SkipWithError("no Secret Service on the session bus");
    const StoreDirectory directory;
    clientcore::ProfileSnapshot snapshot = benchfixture::makeSubscribedProfile(100000);
    clientcore::ProfileSnapshot members;
    for (std::size_t i = 0; members.nodes.size() < static_cast<std::size_t>(state.range(0)); i += 8)
        members.nodes.push_back(snapshot.nodes[i]);
    clientcore::ProxyGroup group{benchfixture::fixtureID(3, 99),
                                 "Bench",
                                 clientcore::GroupKind::select,
                                 {},
                                 {},
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt};
    for (const clientcore::NodeProfile& node : members.nodes) group.nodeIDs.push_back(node.id);
    group.selectedNodeID = group.nodeIDs.front();
    snapshot.groups.push_back(group);
    snapshot.selectedID = group.id;
    storeSecrets(members, members.nodes.size());
    for (auto _ : state) {
        const std::string option = tavorin::Credentials::openShared()->startOption(snapshot);
        benchmark::DoNotOptimize(option.size());
    }
}
BENCHMARK(BM_readGroupSecrets)
    ->Arg(1250)
    ->Arg(12500)
    ->ArgName("members")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The power button at `range(0)` nodes, each with its secret stored: the check before
// connecting, then the controller's connect against the fake tunnel system, as the window
// runs them; the time until the tunnel is asked to start, and the longest turn of the main
// thread meanwhile.
QCoro::Task<void> connectLikeTheWindow(AppModel& model, tavorin::VPNController& vpn, bool& done) {
    tavorin::ConnectionStart start = co_await model.validateConnection();
    co_await vpn.connect(std::move(start));
    done = true;
}

void BM_connectFromTheWindow(benchmark::State& state) {
    benchprobe::offscreenApplication();
    if (!benchprobe::secretServiceAnswers())
        return state.SkipWithError("no Secret Service on the session bus");
    const auto nodes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        const StoreDirectory directory;
        clientcore::ProfileSnapshot snapshot = benchfixture::makeSubscribedProfile(nodes);
        snapshot.selectedID = snapshot.nodes.front().id;
        snapshot.settings.rules.clear();  // no rule-set files to download first
        clientcore::ProfileStore(directory.profile()).save(snapshot);
        storeSecrets(snapshot, nodes);
        AppModel model(directory.profile());
        tavorin::FakeClock clock;
        tavorin::FakeTunnelSystem system(clock);
        tavorin::SystemExtensionActivator::System activation;
        activation.serviceAnswers = []() -> QCoro::Task<bool> { co_return true; };
        activation.isInstalled = [] { return true; };
        activation.clock = &clock;
        tavorin::SystemExtensionActivator activator(std::move(activation));
        tavorin::VPNController::Environment environment;
        environment.system = &system;
        environment.clock = &clock;
        environment.activator = &activator;
        environment.monitorsNetwork = false;
        environment.checksConnection = false;
        tavorin::VPNController vpn(environment);
        // The model's owner has published the vault, as it has long before a user connects.
        (void)model.credentials().secret(snapshot.nodes.front().id);

        bool done = false;
        benchprobe::Stall longest;
        QElapsedTimer elapsed;
        elapsed.start();
        QCoro::Task<void> connecting;
        longest.widen(benchprobe::timed(
            [&] { connecting = finishing(connectLikeTheWindow(model, vpn, done), state); }));
        while (!done && !state.error_occurred() && elapsed.elapsed() < 600'000)
            longest.widen(benchprobe::timed([] { QApplication::processEvents(QEventLoop::AllEvents); }));
        state.SetIterationTime(benchprobe::milliseconds(elapsed) / 1e3);
        state.counters["longest_turn_ms"] = longest.wall;
        state.counters["longest_turn_cpu_ms"] = longest.processor;
        while (!connecting.isReady()) QApplication::processEvents(QEventLoop::AllEvents);
        vpn.disconnect();
        clock.advance(std::chrono::seconds(60));
    }
}
BENCHMARK(BM_connectFromTheWindow)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("nodes")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
