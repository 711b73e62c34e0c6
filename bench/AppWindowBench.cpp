// The main window on a 20,000-node profile: opening it once the profile is read (the longest
// turn of the event loop while the window root, the home page and the first paints are
// made), and one statistics report of 300 connections a second (the time to take it in and
// the widgets it repaints: only the traffic figures change).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSet>
#include <filesystem>
#include <memory>

#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "ProfileFixture.h"
#include "Shell/ContentView.h"
#include "Shell/Kit/KitLook.h"
#include "Shell/WindowRoot.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/SharedStorage.h"
#include "Tunnel/VPNStatusPresentation.h"
#include "clientcore/ProfileStore.h"

namespace {

namespace fs = std::filesystem;
using namespace tavorin;

QApplication& application() {
    static int argc = 1;
    static char name[] = "AppWindowBench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = [] {
        auto* made = new QApplication(argc, argv);
        KitLook::apply(*made);
        return made;
    }();
    return *app;
}

// A shared directory holding the profile (three subscriptions, two groups), in-memory
// keychain and preferences, and an in-process tunnel system.
struct Setting {
    explicit Setting(std::size_t nodes) {
        application();
        root = fs::temp_directory_path() / ("pellux-window-bench-" + clientcore::Uuid::random().text());
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        SharedStorage::directoryOverride = root;
        SharedStorage::setKeychain(std::make_shared<InMemoryKeychain>());
        LaunchArguments::setOverride(LaunchArguments({"bench"}));
        Preferences::setStandard(std::make_shared<InMemoryPreferences>());
        flags.setBoolean(preferencekeys::subscriptions, true);
        clientcore::ProfileStore(root / "profiles.json").save(benchfixture::makeProfile(nodes, 3, 2));
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"bench"}));
        account = std::make_unique<AccountStore>(AppAccountAPI(), flags,
                                                 LaunchArguments({"bench", "--ui-testing"}));
    }
    ~Setting() {
        account.reset();
        features.reset();
        SharedStorage::setKeychain(nullptr);
        Preferences::setStandard(nullptr);
        LaunchArguments::setOverride(std::nullopt);
        SharedStorage::directoryOverride.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The profile is read here, before the window is made.
    std::unique_ptr<WindowRoot> windowRoot() {
        WindowRoot::Services services;
        services.clock = &clock;
        services.latency.followNetwork = false;
        services.controller.system = &system;
        services.controller.clock = &clock;
        services.controller.monitorsNetwork = false;
        return std::make_unique<WindowRoot>(*account, *features, LaunchArguments({"bench"}),
                                            std::make_unique<AppModel>(root / "profiles.json"),
                                            std::move(services));
    }

    fs::path root;
    FakeClock clock;
    FakeTunnelSystem system{clock};
    InMemoryPreferences flags;
    std::unique_ptr<ClientFeatures> features;
    std::unique_ptr<AccountStore> account;
};

double milliseconds(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// Runs the event loop for `span` and gives its longest turn.
double longestTurn(std::chrono::milliseconds span, double already) {
    double longest = already;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < span.count()) {
        QElapsedTimer turn;
        turn.start();
        QApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, milliseconds(turn));
    }
    return longest;
}

void BM_openWindow(benchmark::State& state) {
    Setting setting(static_cast<std::size_t>(state.range(0)));
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto root = setting.windowRoot();
        state.ResumeTiming();
        QElapsedTimer opening;
        opening.start();
        ContentView view(std::move(root));
        view.resize(860, 780);
        view.show();
        worst = std::max(worst, longestTurn(std::chrono::milliseconds(300), milliseconds(opening)));
    }
    state.counters["longest_stall_ms"] = worst;
}
BENCHMARK(BM_openWindow)->Arg(20'000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Counts the widgets that receive a paint event.
struct PaintCounter : QObject {
    QSet<QObject*> painted;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted.insert(watched);
        return false;
    }
};

void BM_statisticsReport(benchmark::State& state) {
    Setting setting(20'000);
    auto owned = setting.windowRoot();
    WindowRoot& root = *owned;
    ContentView view(std::move(owned));
    view.resize(860, 780);
    view.show();
    VPNStatusInputs inputs;
    inputs.active = true;
    inputs.status = TunnelStatus::connected;
    inputs.phase = clientcore::ConnectionVerification::Verified{48};
    ConnectionState connected;
    connected.status = inputs.status;
    connected.active = true;
    connected.verified = VPNStatusPresentation::verified(inputs);
    connected.orbState = VPNStatusPresentation::orbState(inputs);
    connected.statusText = VPNStatusPresentation::statusText(inputs);
    connected.connectionDetail = VPNStatusPresentation::connectionDetail(inputs);
    connected.verification.phase = inputs.phase;
    TunnelStatsReport report;
    report.available = true;
    for (int index = 0; index < 300; ++index) {
        TunnelStatsReport::Connection connection;
        connection.id = std::to_string(index);
        connection.host = "host-" + std::to_string(index) + ".example.com";
        connection.network = "tcp";
        connection.outbound = "proxy";
        connection.rule = "final";
        report.connections.push_back(connection);
    }
    connected.stats = report;
    root.setConnectionForPicture(connected);
    longestTurn(std::chrono::milliseconds(300), 0);

    PaintCounter counter;
    application().installEventFilter(&counter);
    std::int64_t second = 0;
    double widgets = 0;
    std::int64_t reports = 0;
    for (auto _ : state) {
        ++second;
        connected.stats->uplinkRate = 1'000 + second;
        connected.stats->downlinkRate = 50'000 + second * 7;
        connected.stats->uplinkTotal += connected.stats->uplinkRate;
        connected.stats->downlinkTotal += connected.stats->downlinkRate;
        for (auto& connection : connected.stats->connections) connection.downlink += second;
        counter.painted.clear();
        root.setConnectionForPicture(connected);
        QApplication::processEvents();
        QApplication::processEvents();
        widgets += counter.painted.size();
        ++reports;
    }
    application().removeEventFilter(&counter);
    state.counters["widgets_repainted"] = widgets / static_cast<double>(reports);
}
BENCHMARK(BM_statisticsReport)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
