// The main window on a 20,000-node profile. Opening it once the profile is read: the window
// root, its controller, the home page, showing it, the first paints and every turn of the
// event loop until the loop is idle; the longest single turn (wall and main-thread CPU) is the
// stall the user feels. The first iteration is the cold one (first fonts, icons, styles).
// And one statistics report of 300 connections a second: the time to take it in, the
// widgets it repaints and the part of the window they cover beyond the figures that changed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QSet>
#include <QTimer>
#include <ctime>
#include <filesystem>
#include <memory>

#include "Kit/KitAccessibility.h"
#include "OffscreenApp.h"
#include "PaintProbe.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "ProfileFixture.h"
#include "Shell/Home/ConnectionSectionView.h"
#include "Shell/Home/HomePage.h"
#include "Shell/Window/ContentView.h"
#include "Shell/Window/WindowRoot.h"
#include "StallProbe.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/SharedStorage.h"
#include "Tunnel/VPNStatusPresentation.h"
#include "clientcore/ProfileStore.h"
#include "screenshots/PresentedConnection.h"
#include "tests/support/OfflineWindowServices.h"

namespace {

namespace fs = std::filesystem;
using namespace tavorin;
using namespace benchprobe;

// A subscription download that ends only when it is cancelled.
QCoro::Task<QByteArray> downloadUnderWay(std::string, CancellationToken token) {
    QTimer cancelled;
    cancelled.setSingleShot(true);
    const auto observation = token.onCancel([&cancelled] { cancelled.start(0); });
    co_await qCoro(&cancelled, &QTimer::timeout);
    throw CancellationError();
}

// A shared directory holding the profile (three subscriptions, two groups), in-memory
// keychain and preferences, and an in-process tunnel system.
struct Setting {
    explicit Setting(std::size_t nodes) {
        benchprobe::offscreenApplication();
        root = fs::temp_directory_path() / ("pellux-window-bench-" + clientcore::Uuid::random().text());
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        SharedStorage::directoryOverride = root;
        SharedStorage::setKeychain(std::make_shared<InMemoryKeychain>());
        LaunchArguments::setOverride(LaunchArguments({"bench"}));
        Preferences::setStandard(std::make_shared<InMemoryPreferences>());
        flags.setBoolean(preferencekeys::subscriptions, true);
        const auto profile = benchfixture::makeProfile(nodes, 3, 2);
        clientcore::ProfileStore(root / "profiles.json").save(profile);
        for (const auto& subscription : profile.subscriptions)
            SharedStorage::saveSecret("https://provider.example.com/" + subscription.id.text(),
                                      subscription.id, false);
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

    // Reads the profile: what comes before the window. Its subscriptions are due, so the
    // window starts their automatic update, whose downloads are still under way at the end.
    std::unique_ptr<AppModel> model() const {
        return std::make_unique<AppModel>(root / "profiles.json", downloadUnderWay);
    }

    // The window's root over a model made by model(), as the window makes it.
    std::unique_ptr<WindowRoot> windowRoot(std::unique_ptr<AppModel> model) {
        WindowRoot::Services services = test::offlineWindowServices(clock, system);
        return std::make_unique<WindowRoot>(*account, *features, LaunchArguments({"bench"}), std::move(model),
                                            std::move(services));
    }

    fs::path root;
    FakeClock clock;
    FakeTunnelSystem system{clock};
    InMemoryPreferences flags;
    std::unique_ptr<ClientFeatures> features;
    std::unique_ptr<AccountStore> account;
};

void BM_openWindow(benchmark::State& state) {
    Setting setting(static_cast<std::size_t>(state.range(0)));
    Stalls worst;
    Stalls cold;
    bool first = true;
    bool unpainted = false;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = setting.model();
        PaintCounter paints;
        benchprobe::offscreenApplication().installEventFilter(&paints);
        state.ResumeTiming();
        Stalls stalls;
        {
            std::unique_ptr<ContentView> view;
            {
                const Turn opening;
                view = std::make_unique<ContentView>(setting.windowRoot(std::move(model)));
                view->resize(860, 780);
                view->show();
                stalls.add(opening);
            }
            runUntilIdle(std::chrono::milliseconds(300), stalls);
            state.PauseTiming();
            view->root().model().cancelSubscriptionUpdate();
            QApplication::processEvents();
            unpainted = unpainted || !paints.painted.contains(&view->home().connection());
        }
        benchprobe::offscreenApplication().removeEventFilter(&paints);
        state.ResumeTiming();
        if (first) cold = stalls;
        first = false;
        worst.wall = std::max(worst.wall, stalls.wall);
        worst.cpu = std::max(worst.cpu, stalls.cpu);
    }
    if (unpainted) state.SkipWithError("the home page was never painted");
    state.counters["longest_stall_ms"] = worst.wall;
    state.counters["longest_stall_cpu_ms"] = worst.cpu;
    state.counters["cold_stall_ms"] = cold.wall;
    state.counters["cold_stall_cpu_ms"] = cold.cpu;
}
BENCHMARK(BM_openWindow)->Arg(20'000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The home page's row of traffic figures and their arrows: all that a report changes.
QRegion trafficRow(const ContentView& view) {
    auto* row = view.findChild<QWidget*>(QStringLiteral("trafficSummary"));
    if (!row || !row->isVisible()) return {};
    return QRect(row->mapTo(row->window(), QPoint()), row->size());
}

void BM_statisticsReport(benchmark::State& state) {
    // Still backdrop and orb: what repaints then is what the reports change.
    const bool motion = !KitAccessibility::reduceMotion();
    KitAccessibility::setReduceMotion(true);
    Setting setting(20'000);
    auto owned = setting.windowRoot(setting.model());
    WindowRoot& root = *owned;
    ContentView view(std::move(owned));
    view.resize(860, 780);
    view.show();
    VPNStatusInputs inputs;
    inputs.active = true;
    inputs.status = TunnelStatus::connected;
    inputs.phase = clientcore::ConnectionVerification::Verified{48};
    ConnectionState connected = screenshots::presentedConnection(inputs);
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
    Stalls settling;
    runUntilIdle(std::chrono::milliseconds(300), settling);
    if (trafficRow(view).isEmpty()) state.SkipWithError("the traffic figures are not shown");

    PaintCounter counter;
    benchprobe::offscreenApplication().installEventFilter(&counter);
    std::int64_t second = 0;
    double widgets = 0;
    double repainted = 0;
    double outside = 0;
    std::int64_t reports = 0;
    for (auto _ : state) {
        ++second;
        connected.stats->uplinkRate = 1'000 + second;
        connected.stats->downlinkRate = 50'000 + second * 7;
        connected.stats->uplinkTotal += connected.stats->uplinkRate;
        connected.stats->downlinkTotal += connected.stats->downlinkRate;
        for (auto& connection : connected.stats->connections) connection.downlink += second;
        counter.clear();
        root.setConnectionForPicture(connected);
        QApplication::processEvents();
        QApplication::processEvents();
        widgets += counter.painted.size();
        repainted += static_cast<double>(pixels(counter.area));
        outside += static_cast<double>(pixels(counter.area - trafficRow(view)));
        ++reports;
    }
    benchprobe::offscreenApplication().removeEventFilter(&counter);
    KitAccessibility::setReduceMotion(!motion);
    state.counters["widgets_repainted"] = widgets / static_cast<double>(reports);
    state.counters["pixels_repainted"] = repainted / static_cast<double>(reports);
    state.counters["pixels_repainted_outside_traffic_row"] = outside / static_cast<double>(reports);
}
BENCHMARK(BM_statisticsReport)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
